#include "shell/PlainFrameStyle.h"

#include <QImage>
#include <QPainter>
#include <QStyleOption>
#include <QWidget>

namespace tessaly {

// The frame is drawn by the application's style into an image first, so that its border,
// its corners and where it places them stay the style's own; then the shading the style
// lays inside (the colour in the middle of the frame) becomes the frame's background.
void PlainFrameStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                    QPainter* painter, const QWidget* widget) const {
  if (element != PE_FrameGroupBox || !widget || option->rect.isEmpty()) {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }
  const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  QImage frame(option->rect.size() * ratio, QImage::Format_ARGB32_Premultiplied);
  frame.setDevicePixelRatio(ratio);
  frame.fill(Qt::transparent);
  {
    QPainter framePainter(&frame);
    framePainter.translate(-option->rect.topLeft());
    QProxyStyle::drawPrimitive(element, option, &framePainter, widget);
  }
  // The middle of the bottom half lies inside the frame whatever room the caption takes.
  const QRgb shading = frame.pixel(frame.width() / 2, frame.height() * 3 / 4);
  const QRgb background = widget->palette().color(widget->backgroundRole()).rgba();
  for (int y = 0; y < frame.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
    for (int x = 0; x < frame.width(); ++x) {
      if (line[x] == shading) line[x] = background;
    }
  }
  painter->drawImage(option->rect.topLeft(), frame);
}

}  // namespace tessaly
