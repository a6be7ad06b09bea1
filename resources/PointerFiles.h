#pragma once

#include <QByteArray>
#include <QPoint>
#include <QStringList>

namespace tessaly {

/// The pointer images delivered beside the program, drawn here and written in the icon
/// file format (a cursor file is the same format with type 2 and a hot spot).
class PointerFiles {
 public:
  static constexpr int kSize = 32;

  /// The hand shown over the push buttons ("HAND-M.CUR"); its hot spot is the fingertip.
  static QByteArray HandCursor();
  static QPoint HandHotSpot();
  /// The image the list shows while an entry is dragged ("drag.ico").
  static QByteArray DragIcon();

  /// One 32 x 32 image, 32 bits per pixel, from rows of "X" (black), "o" (white) and
  /// anything else (transparent). A hot spot makes it a cursor file.
  static QByteArray IconFileFromRows(const QStringList& rows, const QPoint* hotSpot);
};

}  // namespace tessaly
