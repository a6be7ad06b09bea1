#pragma once

#include "core/Messages.h"

class QWidget;

namespace tessaly {

/// Messages shown as real modal message boxes and input prompts.
class QtMessages : public Messages {
 public:
  explicit QtMessages(QWidget* parent = nullptr) : m_parent(parent) {}
  void SetParent(QWidget* parent) { m_parent = parent; }

  MessageAnswer Show(const QString& title, const QString& text, MessageButtons buttons,
                     MessageIcon icon) override;
  QString Prompt(const QString& title, const QString& text, const QString& initial) override;

 private:
  QWidget* m_parent;
};

}  // namespace tessaly
