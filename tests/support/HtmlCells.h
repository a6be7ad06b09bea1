#pragma once

#include <QString>
#include <QStringList>

namespace tessaly {

/// The texts a reader sees in the table cells (td and th) of an HTML file written by
/// the office, in document order across all tables: tags stripped, entities and the
/// declared charset decoded, runs of whitespace collapsed to one space, a <br> read as
/// a line break, surrounding spaces and empty lines dropped (an empty cell gives "").
/// A no-break space stays U+00A0. Returns an empty list and sets `error` when the file
/// cannot be read or declares a charset this build cannot decode.
QStringList HtmlCellTexts(const QString& htmlPath, QString* error = nullptr);

}  // namespace tessaly
