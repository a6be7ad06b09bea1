#pragma once

#include <QByteArray>
#include <QString>

namespace tessaly {

/// A spreadsheet in the office's flat XML format (.fods) holding `tables`: table:table
/// elements as a test writes them, with the prefixes office, table, text, xlink and of
/// (formulas) bound. For fixtures that need what the format can say and the fixture
/// writer does not: merges, hidden columns and rows, print ranges, links.
QByteArray FlatSpreadsheet(const QByteArray& tables);

/// Writes FlatSpreadsheet(tables) at `path`; false with `error` set when it cannot.
bool WriteFlatSpreadsheet(const QString& path, const QByteArray& tables, QString* error = nullptr);

}  // namespace tessaly
