#include "tests/support/DialogAnswerer.h"

#include <QProcess>
#include <QRegularExpression>

#include "office/OfficeDialogs.h"

namespace tessaly {

namespace {

QString RunXdotool(const QStringList& arguments) {
  QProcess process;
  process.start(QStringLiteral("xdotool"), arguments);
  if (!process.waitForFinished(10000)) {
    process.kill();
    process.waitForFinished();
    return {};
  }
  return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

}  // namespace

DialogAnswerer::DialogAnswerer(std::function<qint64()> officePid,
                               std::chrono::milliseconds firstDelay,
                               std::chrono::milliseconds laterDelay, QString key, QString typed)
    : m_officePid(std::move(officePid)),
      m_firstDelay(firstDelay),
      m_laterDelay(laterDelay),
      m_key(std::move(key)),
      m_typed(std::move(typed)) {
  m_thread = std::thread([this] { Run(); });
}

DialogAnswerer::~DialogAnswerer() {
  m_stopping = true;
  m_thread.join();
}

QStringList DialogAnswerer::Answered() const {
  std::lock_guard lock(m_mutex);
  return m_answered;
}

void DialogAnswerer::Clear() {
  std::lock_guard lock(m_mutex);
  m_answered.clear();
}

void DialogAnswerer::Run() {
  using Clock = std::chrono::steady_clock;
  QString shown;
  Clock::time_point shownSince;
  while (!m_stopping) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const qint64 pid = m_officePid();
    const QStringList dialogs = OfficeDialogs::OpenDialogs(pid);
    if (dialogs.isEmpty()) {
      shown.clear();
      continue;
    }
    if (dialogs.first() != shown) {
      shown = dialogs.first();
      shownSince = Clock::now();
      continue;
    }
    bool first = false;
    {
      std::lock_guard lock(m_mutex);
      first = m_answered.isEmpty();
    }
    if (Clock::now() - shownSince < (first ? m_firstDelay : m_laterDelay)) continue;
    // xdotool matches names as extended regular expressions: every other character is a wildcard.
    QString pattern = shown;
    pattern.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9 ]")), QStringLiteral("."));
    const QString window =
        RunXdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"),
                    QLatin1Char('^') + pattern + QLatin1Char('$')})
            .split(QLatin1Char('\n'))
            .value(0);
    if (window.isEmpty()) continue;
    if (m_typed.isEmpty()) {
      RunXdotool({QStringLiteral("windowfocus"), window, QStringLiteral("key"), m_key});
    } else {
      // The office's dialog hands the focus on to its field, so "windowfocus --sync" may
      // wait for ever for the dialog itself to have it, and ends the calls chained after it:
      // the text then never reached the field. Focus, give the field a moment, then type;
      // "type" takes every argument after it as text, so the key goes in a call of its own.
      RunXdotool({QStringLiteral("windowfocus"), window});
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      RunXdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"),
                  QStringLiteral("--"), m_typed});
      RunXdotool({QStringLiteral("key"), m_key});
    }
    {
      std::lock_guard lock(m_mutex);
      m_answered << shown;
    }
    shown.clear();
  }
}

}  // namespace tessaly
