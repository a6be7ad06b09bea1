#include "resources/PointerFiles.h"

#include <QDataStream>
#include <QIODevice>

namespace tessaly {

namespace {

// Padded to 32 columns with transparent pixels when written.
const QStringList kHand = {
    ".....XX",
    "....XooX",
    "....XooX",
    "....XooX",
    "....XooX",
    "....XooXXX",
    "....XooXooXXX",
    "....XooXooXooXX",
    "....XooXooXooXoX",
    ".XX.XooXooXooXooX",
    "XooXXoooooooooooX",
    "XoooXooooooooooooX",
    ".XoooooooooooooooX",
    "..XooooooooooooooX",
    "..XooooooooooooooX",
    "...XoooooooooooooX",
    "...XoooooooooooooX",
    "....XoooooooooooX",
    "....XoooooooooooX",
    ".....XooooooooooX",
    ".....XooooooooooX",
    ".....XXXXXXXXXXXX",
};
const QPoint kHandHotSpot{5, 0};

// An up-and-down arrow around the middle, where an icon used as a pointer has its hot spot.
QStringList DragRows() {
  QStringList rows(PointerFiles::kSize, QString(PointerFiles::kSize, u'.'));
  const auto inside = [](int x, int y) {
    constexpr int kHead = 7;
    if (y >= 3 && y < 3 + kHead) return x >= 15 - (y - 3) && x <= 16 + (y - 3);
    if (y >= 3 + kHead && y <= 28 - kHead) return x >= 14 && x <= 17;
    if (y > 28 - kHead && y <= 28) return x >= 15 - (28 - y) && x <= 16 + (28 - y);
    return false;
  };
  for (int y = 0; y < PointerFiles::kSize; ++y) {
    for (int x = 0; x < PointerFiles::kSize; ++x) {
      if (inside(x, y)) {
        rows[y][x] = u'o';
        continue;
      }
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          if (inside(x + dx, y + dy)) rows[y][x] = u'X';
        }
      }
    }
  }
  return rows;
}

}  // namespace

QByteArray PointerFiles::HandCursor() { return IconFileFromRows(kHand, &kHandHotSpot); }

QPoint PointerFiles::HandHotSpot() { return kHandHotSpot; }

QByteArray PointerFiles::DragIcon() { return IconFileFromRows(DragRows(), nullptr); }

QByteArray PointerFiles::IconFileFromRows(const QStringList& rows, const QPoint* hotSpot) {
  constexpr quint32 kPixelBytes = kSize * kSize * 4;
  constexpr quint32 kMaskBytes = kSize * kSize / 8;  // 32 pixels fill whole 32-bit rows
  constexpr quint32 kInfoHeaderBytes = 40;
  constexpr quint32 kDirectoryBytes = 6 + 16;

  const auto pixel = [&rows](int x, int y) {
    return y < rows.size() && x < rows[y].size() ? rows[y][x] : QChar(u'.');
  };

  QByteArray file;
  QDataStream out(&file, QIODevice::WriteOnly);
  out.setByteOrder(QDataStream::LittleEndian);

  // Directory: one image; a cursor keeps its hot spot where an icon keeps planes and depth.
  out << quint16(0) << quint16(hotSpot ? 2 : 1) << quint16(1);
  out << quint8(kSize) << quint8(kSize) << quint8(0) << quint8(0);
  out << quint16(hotSpot ? hotSpot->x() : 1) << quint16(hotSpot ? hotSpot->y() : 32);
  out << quint32(kInfoHeaderBytes + kPixelBytes + kMaskBytes) << quint32(kDirectoryBytes);

  // The bitmap's height counts the colour rows and the mask rows.
  out << kInfoHeaderBytes << qint32(kSize) << qint32(2 * kSize) << quint16(1) << quint16(32)
      << quint32(0) << quint32(kPixelBytes + kMaskBytes) << qint32(0) << qint32(0) << quint32(0)
      << quint32(0);

  // Rows run from the bottom up, in blue, green, red, alpha order.
  for (int y = kSize - 1; y >= 0; --y) {
    for (int x = 0; x < kSize; ++x) {
      const QChar c = pixel(x, y);
      const quint8 level = c == u'o' ? 0xFF : 0x00;
      const quint8 alpha = c == u'X' || c == u'o' ? 0xFF : 0x00;
      out << level << level << level << alpha;
    }
  }
  // The mask marks transparent pixels, for readers that ignore the alpha channel.
  for (int y = kSize - 1; y >= 0; --y) {
    for (int byte = 0; byte < kSize / 8; ++byte) {
      quint8 bits = 0;
      for (int bit = 0; bit < 8; ++bit) {
        const QChar c = pixel(byte * 8 + bit, y);
        if (c != u'X' && c != u'o') bits |= quint8(0x80 >> bit);
      }
      out << bits;
    }
  }
  return file;
}

}  // namespace tessaly
