#pragma once

#include <QList>
#include <QQueue>
#include <QString>

#include "core/Messages.h"

namespace tessaly {

/// Messages for tests: records every question and answers it from a script.
/// Unscripted boxes get the cautious answer (Ok, or No for Yes/No) and unscripted
/// prompts give back their initial text. A scripted answer that does not fit the box
/// it meets, or one still unused when the object goes away, fails the current test.
class ScriptedMessages : public Messages {
 public:
  struct ShownMessage {
    QString title;
    QString text;
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::None;
    MessageAnswer answer = MessageAnswer::Ok;
  };
  struct PromptCall {
    QString title;
    QString text;
    QString initial;
    QString answer;
  };

  ~ScriptedMessages() override;

  /// The answer to the next Show, in order.
  void AnswerNext(MessageAnswer answer) { m_answers.enqueue(answer); }
  /// The text the next Prompt returns, in order.
  void AnswerNextPrompt(const QString& text) { m_promptAnswers.enqueue(text); }
  void CancelNextPrompt() { m_promptAnswers.enqueue(QString()); }

  MessageAnswer Show(const QString& title, const QString& text, MessageButtons buttons,
                     MessageIcon icon) override;
  QString Prompt(const QString& title, const QString& text, const QString& initial) override;

  const QList<ShownMessage>& Shown() const { return m_shown; }
  const QList<PromptCall>& Prompts() const { return m_prompts; }
  /// The texts of all boxes shown, in order; handy for one comparison.
  QStringList ShownTexts() const;
  void Clear();

 private:
  QQueue<MessageAnswer> m_answers;
  QQueue<QString> m_promptAnswers;
  QList<ShownMessage> m_shown;
  QList<PromptCall> m_prompts;
};

}  // namespace tessaly
