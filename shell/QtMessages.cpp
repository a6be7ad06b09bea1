/*
 * Shows the program's messages and prompts as Qt modal dialogs over the parent window, after
 * turning their line breaks into Qt's.
 */
#include "shell/QtMessages.h"

#include <QInputDialog>
#include <QMessageBox>

namespace tessaly {

namespace {

// The texts use a lone carriage return as a line break; Qt shows only "\n" as one.
QString ForDisplay(QString text) {
  // "\r\n" is replaced first so that it becomes one line break rather than two.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

}  // namespace

MessageAnswer QtMessages::Show(const QString& title, const QString& text, MessageButtons buttons,
                               MessageIcon icon) {
  QMessageBox box(
      icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon, title,
      ForDisplay(text),
      buttons == MessageButtons::YesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok,
      m_parent);
  // Plain text keeps a path or a text with angle brackets from being read as rich text.
  box.setTextFormat(Qt::PlainText);
  const int answer = box.exec();
  // An OK box answers Ok however it was closed. In a Yes/No box, anything but Yes, such as Escape,
  // counts as No.
  if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
  return answer == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}

QString QtMessages::Prompt(const QString& title, const QString& text, const QString& initial) {
  bool ok = false;
  const QString answer =
      QInputDialog::getText(m_parent, title, ForDisplay(text), QLineEdit::Normal, initial, &ok);
  // A cancelled prompt answers an empty text, the same as an accepted empty entry.
  return ok ? answer : QString();
}

}  // namespace tessaly
