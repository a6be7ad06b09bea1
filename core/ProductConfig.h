#pragma once

#include <QString>

#include "core/ProductBuild.h"

namespace tessaly::config {

// Values of the product's own configuration, kept in one place. The version, the desktop
// id, the home page and the support address come from the build's configuration.
inline const QString kProductName = QStringLiteral("Tessaly");
// More than one word: the application title is cut from it at its last space.
inline const QString kProductDisplayName = QStringLiteral("Tessaly Spreadsheet to HTML Converter");
inline const QString kVersion = QStringLiteral(TESSALY_VERSION);
/// Names the desktop entry, the icon and the metainfo, and is the window's desktop file name.
inline const QString kDesktopId = QStringLiteral(TESSALY_DESKTOP_ID);
/// An e-mail or web address; empty when the build names none.
inline const QString kSupportAddress = QStringLiteral(TESSALY_SUPPORT_ADDRESS);
inline const QString kOfficeDownloadPage = QStringLiteral("https://www.libreoffice.org/download/");
/// Empty when the build names none; then it is never opened.
inline const QString kHomePage = QStringLiteral(TESSALY_HOME_PAGE);

/// "tessaly VERSION": what --version answers, for the window and the command line alike.
QString VersionText();

/// The request that ends a problem report, without its "Please"/"please": "email WHAT to
/// ADDRESS" for an e-mail address, "send WHAT to ADDRESS" for a web address, and with no
/// address the project's issue tracker, since a made-up address would lead nowhere.
QString SupportRequest(const QString& what, const QString& address = kSupportAddress);

}  // namespace tessaly::config
