#pragma once

#include <QString>

namespace tessaly {

/// Has a headless Chromium load the page at `pagePath` into a window of `width` x
/// `height` and write what it shows to the PNG file `picturePath`. The browser works in
/// folders of its own that go with it, with no network of its own making, and is stopped
/// when it has not finished within a minute. Returns false and sets `error` when no
/// picture was written.
bool BrowserScreenshot(const QString& pagePath, const QString& picturePath, int width, int height,
                       QString* error = nullptr);

}  // namespace tessaly
