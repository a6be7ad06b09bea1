#pragma once

#include <QObject>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "conversion/window/BatchRun.h"
#include "core/Messages.h"

namespace tessaly {

/// The run's view and messages as its worker thread sees them. Progress, caption and
/// pointer travel to the window's thread by queued signals; reads and boxes are answered
/// there while the worker waits, so a failed step is reported and the run goes on with
/// the next one, one box at a time. Once abandoned, the worker waits no more: reads
/// answer empty, boxes go unshown.
class RunRelay : public QObject, public BatchRunView, public Messages {
  Q_OBJECT

 public:
  /// `view` and `messages` are used on the thread that makes the relay. `mayShowBox`,
  /// asked there, holds a box back while it answers false (another modal window is up).
  RunRelay(BatchRunView& view, Messages& messages, std::function<bool()> mayShowBox = {});

  int JobCount() override;
  QString JobText(int index) override;
  bool ChosenFolderSelected() override;
  bool SourceFolderSelected() override;
  QString OutputFolderText() override;
  void SetProgressValue(double percent) override;
  void SetProgressCaption(const QString& caption) override;
  void SetMousePointer(MousePointer pointer) override;
  MessageAnswer Show(const QString& title, const QString& text, MessageButtons buttons,
                     MessageIcon icon) override;
  QString Prompt(const QString& title, const QString& text, const QString& initial) override;

  /// The run's event pass: waits until the window's thread has taken in all sent before.
  void Sync();
  /// `read` answered on the window's thread; the empty value once abandoned.
  template <class T>
  T Read(std::function<T()> read) {
    auto value = std::make_shared<std::optional<T>>();
    if (!Ask([read = std::move(read), value] { *value = read(); }, false)) return T{};
    return value->value_or(T{});
  }

  /// From the window's thread: the worker stops waiting, now and from now on.
  void Abandon();
  bool Abandoned() const;

 signals:
  void progressValueChanged(double percent);
  void progressCaptionChanged(const QString& caption);
  void mousePointerChanged(int pointer);

 private:
  struct Question;
  // Runs `work` on the window's thread and waits for it; rethrows what it raised there.
  // Answers false when abandoned before `work` was done: what it writes is then not to be read.
  bool Ask(std::function<void()> work, bool showsBox);
  void Answer(const std::shared_ptr<Question>& question);

  BatchRunView& m_view;
  Messages& m_messages;
  std::function<bool()> m_mayShowBox;
  mutable std::mutex m_mutex;
  std::condition_variable m_answered;
  bool m_abandoned = false;
};

}  // namespace tessaly
