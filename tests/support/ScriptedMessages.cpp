/*
 * Plays the Messages interface from two queues filled by AnswerNext and AnswerNextPrompt: each
 * Show or Prompt takes the head of its own queue, falls back to a default when the queue is empty,
 * and appends a record of the call, so a test reads back what was asked, in order.
 */
#include "tests/support/ScriptedMessages.h"

#include <gtest/gtest.h>

namespace tessaly {

ScriptedMessages::~ScriptedMessages() {
  // Answers still queued here mean the code under test asked fewer questions than the test
  // scripted.
  EXPECT_TRUE(m_answers.isEmpty()) << m_answers.size() << " scripted answer(s) never asked for";
  EXPECT_TRUE(m_promptAnswers.isEmpty())
      << m_promptAnswers.size() << " scripted prompt answer(s) never asked for";
}

MessageAnswer ScriptedMessages::Show(const QString& title, const QString& text,
                                     MessageButtons buttons, MessageIcon icon) {
  // The default when nothing is scripted: No for a Yes/No box, Ok for any other.
  MessageAnswer answer = buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
  if (!m_answers.isEmpty()) {
    const MessageAnswer scripted = m_answers.dequeue();
    // A Yes/No box takes any answer but Ok, any other box only Ok; a misfit is still used up and
    // reported, and the default is returned.
    const bool fits = buttons == MessageButtons::YesNo ? scripted != MessageAnswer::Ok
                                                       : scripted == MessageAnswer::Ok;
    if (fits)
      answer = scripted;
    else
      ADD_FAILURE() << "The scripted answer does not fit the box \"" << title.toStdString()
                    << "\": \"" << text.toStdString() << "\"";
  }
  m_shown.append({title, text, buttons, icon, answer});
  return answer;
}

QString ScriptedMessages::Prompt(const QString& title, const QString& text,
                                 const QString& initial) {
  // An empty queue gives back the initial text; CancelNextPrompt queues a null string instead.
  const QString answer = m_promptAnswers.isEmpty() ? initial : m_promptAnswers.dequeue();
  m_prompts.append({title, text, initial, answer});
  return answer;
}

QStringList ScriptedMessages::ShownTexts() const {
  QStringList texts;
  for (const ShownMessage& message : m_shown) texts.append(message.text);
  return texts;
}

// Emptying the queues here also keeps the destructor from failing the test on them.
void ScriptedMessages::Clear() {
  m_answers.clear();
  m_promptAnswers.clear();
  m_shown.clear();
  m_prompts.clear();
}

}  // namespace tessaly
