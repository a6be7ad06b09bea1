#pragma once

#include <QByteArray>
#include <QString>

namespace tessaly {

/// Writes at `path` an .xlsx workbook with one sheet, "Data", whose sheetData element holds
/// `rows` (<row> elements in SpreadsheetML, e.g. a formula cell with a cached value:
/// `<row r="1"><c r="A1"><f>B1*2</f><v>999</v></c></row>`): for what only another program
/// writes, such as cached values the office would not have left. False with `error` set
/// when it cannot be written.
bool WriteXlsx(const QString& path, const QByteArray& rows, QString* error = nullptr);

}  // namespace tessaly
