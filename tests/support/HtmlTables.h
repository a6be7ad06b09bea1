#pragma once

#include <QList>
#include <QString>

namespace tessaly {

/// How wide each row of each table of an HTML file is, in grid columns as a browser lays
/// them out: a cell counts its colspan, and a cell with a rowspan takes its columns in the
/// rows below too. One list per table, in document order. Empty, with `error` set, when the
/// file cannot be read.
QList<QList<int>> HtmlTableRowWidths(const QString& htmlPath, QString* error = nullptr);

}  // namespace tessaly
