#pragma once

#include <QProgressBar>

namespace tessaly {

/// A progress bar that shows a caption of its own instead of a percentage. The caption is
/// shown as it is: a "%" in a file name is not taken for a placeholder.
class CaptionProgressBar : public QProgressBar {
  Q_OBJECT

 public:
  explicit CaptionProgressBar(QWidget* parent = nullptr);

  void SetCaption(const QString& caption);
  QString text() const override { return m_caption; }

 private:
  QString m_caption;
};

}  // namespace tessaly
