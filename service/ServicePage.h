#pragma once

#include <QByteArray>

namespace tessaly {

/// The page at "/": drop a spreadsheet, see its page in a sandboxed frame, download it.
/// Self-contained: it loads nothing from anywhere else.
namespace ServicePage {
QByteArray Html();
/// Allows the page's own script and nothing it does not need.
QByteArray ContentSecurityPolicy();
}  // namespace ServicePage

}  // namespace tessaly
