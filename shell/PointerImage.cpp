#include "shell/PointerImage.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QtEndian>

#include "core/NumberedProcedure.h"

namespace tessaly {

namespace {

// A cursor file is an icon directory of type 2 whose first entry holds the hot spot
// where an icon keeps its colour planes and bit count.
QPoint HotSpotOf(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {-1, -1};
  const QByteArray head = file.read(6 + 16);
  if (head.size() < 6 + 16) return {-1, -1};
  const auto word = [&](int offset) {
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(head.constData()) + offset);
  };
  if (word(0) != 0 || word(2) != 2 || word(4) < 1) return {-1, -1};
  return {word(6 + 4), word(6 + 6)};
}

}  // namespace

QCursor PointerImage::Load(const QString& path) {
  QImageReader reader(path);
  reader.setDecideFormatFromContent(true);
  const QImage image = reader.read();
  if (image.isNull()) {
    throw StepFailure(QStringLiteral("Invalid picture: %1 (%2)").arg(path, reader.errorString()));
  }
  QPoint hotSpot = HotSpotOf(path);
  if (!image.rect().contains(hotSpot)) hotSpot = {-1, -1};
  return QCursor(QPixmap::fromImage(image), hotSpot.x(), hotSpot.y());
}

}  // namespace tessaly
