#pragma once

#include <QList>
#include <QQueue>
#include <QString>

#include "core/FolderPicker.h"

namespace tessaly {

/// A folder picker for tests: records every call and answers from a script. An unscripted
/// call answers "" as if the user had cancelled.
class ScriptedFolderPicker : public FolderPicker {
 public:
  struct Call {
    QString title;
    QString initialFolder;
  };

  /// The folder the next call answers; "" stands for a cancel.
  void AnswerNext(const QString& folder) { m_answers.enqueue(folder); }

  QString BrowseForFolder(const QString& title, const QString& initialFolder) override {
    m_calls.append({title, initialFolder});
    return m_answers.isEmpty() ? QString() : m_answers.dequeue();
  }

  const QList<Call>& Calls() const { return m_calls; }
  int UnusedAnswers() const { return static_cast<int>(m_answers.size()); }

 private:
  QQueue<QString> m_answers;
  QList<Call> m_calls;
};

}  // namespace tessaly
