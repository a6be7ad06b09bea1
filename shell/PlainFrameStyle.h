#pragma once

#include <QProxyStyle>

namespace tessaly {

/// The application's style for the output-option frames, with the inside of a frame in
/// the frame's own background colour. Some styles shade the inside of a group box, so the
/// option buttons, which fill their background like the window, would show as patches.
class PlainFrameStyle : public QProxyStyle {
  Q_OBJECT

 public:
  /// Follows the application's style.
  PlainFrameStyle() = default;

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

}  // namespace tessaly
