#pragma once

#include <QString>

namespace tessaly::config {

// Values of the product's own configuration, kept in one place.
inline const QString kProductName = QStringLiteral("Tessaly");
// More than one word: the application title is cut from it at its last space.
inline const QString kProductDisplayName = QStringLiteral("Tessaly Spreadsheet to HTML Converter");
inline const QString kSupportEmail = QStringLiteral("support@tessaly.example");
inline const QString kOfficeDownloadPage = QStringLiteral("https://www.libreoffice.org/download/");
inline const QString kHomePage = QStringLiteral("https://tessaly.example/");

}  // namespace tessaly::config
