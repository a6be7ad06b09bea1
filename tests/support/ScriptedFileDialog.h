#pragma once

#include <QList>
#include <QQueue>
#include <QStringList>

#include "core/FileDialog.h"

namespace tessaly {

/// A file dialog for tests: records every call and answers from a script. An unscripted
/// call answers an empty list, as if the user had cancelled.
class ScriptedFileDialog : public FileDialog {
 public:
  struct Call {
    QString title;
    QString filter;
  };

  /// The paths the next call answers; an empty list stands for a cancel.
  void AnswerNext(const QStringList& paths) { m_answers.enqueue(paths); }

  QStringList GetOpenFileNames(const QString& title, const QString& filter) override {
    m_calls.append({title, filter});
    return m_answers.isEmpty() ? QStringList() : m_answers.dequeue();
  }

  const QList<Call>& Calls() const { return m_calls; }

 private:
  QQueue<QStringList> m_answers;
  QList<Call> m_calls;
};

}  // namespace tessaly
