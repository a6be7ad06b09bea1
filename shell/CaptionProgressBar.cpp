/*
 * Shows a caption in place of a percentage: SetCaption stores it and repaints only on change, and
 * text() returns it.
 */
#include "shell/CaptionProgressBar.h"

namespace tessaly {

CaptionProgressBar::CaptionProgressBar(QWidget* parent) : QProgressBar(parent) {
  setTextVisible(true);
  setAlignment(Qt::AlignCenter);
}

void CaptionProgressBar::SetCaption(const QString& caption) {
  if (caption == m_caption) return;
  m_caption = caption;
  update();
}

}  // namespace tessaly
