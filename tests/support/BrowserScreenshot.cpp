/*
 * Runs the chromium command headless on one local page and waits for it to write a screenshot
 * file, reporting any failure through the optional error string. The browser gets a temporary
 * folder as its profile and as its home, config, cache and temp folders, so it writes nothing
 * outside that folder, which is deleted on return.
 */
#include "tests/support/BrowserScreenshot.h"

#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUrl>

namespace tessaly {

bool BrowserScreenshot(const QString& pagePath, const QString& picturePath, int width, int height,
                       QString* error) {
  const auto fail = [error](const QString& why) {
    if (error) *error = why;
    return false;
  };
  QTemporaryDir home;
  if (!home.isValid()) return fail(QStringLiteral("no folder for the browser"));
  // An earlier picture is removed first, so the existence check at the end only passes for a
  // picture this run wrote.
  QFile::remove(picturePath);
  QStringList arguments = {
      QStringLiteral("--headless"),
      QStringLiteral("--disable-gpu"),
      QStringLiteral("--no-first-run"),
      QStringLiteral("--disable-background-networking"),
      QStringLiteral("--disable-component-update"),
      QStringLiteral("--disable-sync"),
      QStringLiteral("--hide-scrollbars"),
      QStringLiteral("--user-data-dir=") + home.filePath(QStringLiteral("profile")),
      QStringLiteral("--window-size=%1,%2").arg(width).arg(height),
      QStringLiteral("--screenshot=") + picturePath,
  };
  // Its sandbox refuses to run as root.
  if (::geteuid() == 0) arguments << QStringLiteral("--no-sandbox");
  arguments << QUrl::fromLocalFile(pagePath).toString(QUrl::FullyEncoded);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"HOME", "TMPDIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
    environment.insert(QLatin1String(name), home.path());
  QProcess browser;
  browser.setProcessEnvironment(environment);
  // Merged so that readAll at the end also returns what the browser printed on stderr.
  browser.setProcessChannelMode(QProcess::MergedChannels);
  browser.start(QStringLiteral("chromium"), arguments);
  // Also false when chromium could not be started at all; errorString then says why.
  if (!browser.waitForFinished(60000)) {
    browser.kill();
    browser.waitForFinished();
    return fail(QStringLiteral("chromium did not finish: ") + browser.errorString());
  }
  if (browser.exitStatus() != QProcess::NormalExit || browser.exitCode() != 0 ||
      !QFile::exists(picturePath)) {
    return fail(QStringLiteral("chromium wrote no picture:\n") +
                QString::fromLocal8Bit(browser.readAll().right(2000)));
  }
  return true;
}

}  // namespace tessaly
