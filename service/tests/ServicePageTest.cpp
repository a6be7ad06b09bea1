// The page at "/" in a real browser: headless Chromium, driven over the DevTools protocol
// on a pipe, converts a spreadsheet through the real service and shows its table.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <optional>

#include "conversion/page/PageOptions.h"
#include "resources/OdsWriter.h"
#include "tests/support/OdsFixtures.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/TestEnvironment.h"

// The test's own environment, passed unchanged to the spawned browser by posix_spawn.
extern char** environ;

namespace tessaly {
namespace {

// A headless Chromium with the DevTools protocol on a pipe: commands go to its fd 3, its
// answers and events come from its fd 4, each a JSON text ended by a NUL.
class Browser {
 public:
  // kill with a negative pid signals the whole process group whose id is m_pid. That group exists
  // because Start puts the browser in a new group led by itself. waitpid then reaps the browser.
  // An m_pid of 0 means nothing was started, or the spawn failed, so nothing is signalled.
  ~Browser() {
    // The browser and the helper processes it started, which share its process group.
    if (m_pid > 0) {
      ::kill(-m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    // -1 marks a pipe end that was never opened.
    if (m_toBrowser >= 0) ::close(m_toBrowser);
    if (m_fromBrowser >= 0) ::close(m_fromBrowser);
  }

  // Two pipes are made: the browser reads commands from one and writes answers to the other. The
  // child gets the command pipe's read end as fd 3 and the answer pipe's write end as fd 4. The
  // flag --remote-debugging-pipe is what makes Chromium speak the protocol on those two
  // descriptors. On failure `error` is set and false is returned; the destructor still closes
  // whatever ends were kept.
  bool Start(const QString& program, const QString& profile, QString* error) {
    int commands[2];
    int answers[2];
    // O_CLOEXEC keeps the original four descriptors out of the browser. Only the dup2 copies at 3
    // and 4 survive the exec, because dup2 clears close-on-exec on the copy.
    if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0) {
      *error = QStringLiteral("no pipe");
      return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, commands[0], 3);
    posix_spawn_file_actions_adddup2(&actions, answers[1], 4);
    const QList<QByteArray> arguments = {QFile::encodeName(program),
                                         "--headless",
                                         "--no-sandbox",
                                         "--disable-gpu",
                                         "--no-first-run",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--remote-debugging-pipe",
                                         "--user-data-dir=" + QFile::encodeName(profile),
                                         "about:blank"};
    std::vector<char*> argv;
    // The pointers point into `arguments`, which outlives the spawn call. The list ends with
    // nullptr, as execve-style argv requires.
    for (const QByteArray& argument : arguments) argv.push_back(const_cast<char*>(argument.data()));
    argv.push_back(nullptr);
    // A process group of its own, so that it ends with every helper process it started.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's group id equal to its own pid, which is what the destructor's
    // kill(-m_pid) relies on.
    posix_spawnattr_setpgroup(&attributes, 0);
    // posix_spawn does no PATH search, so argv[0] must be a usable path, such as the absolute one
    // the test gets from findExecutable.
    const int spawned = ::posix_spawn(&m_pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(commands[0]);
    ::close(answers[1]);
    // The parent closed the child's ends above and keeps only its own. Once the browser exits, no
    // writer is left on the answer pipe, so read returns 0 and Call fails instead of blocking.
    m_toBrowser = commands[1];
    m_fromBrowser = answers[0];
    if (spawned != 0) {
      // m_pid may hold no meaningful pid after a failed spawn. Zeroing it stops the destructor
      // from signalling some unrelated group.
      m_pid = 0;
      *error = QStringLiteral("cannot start %1").arg(program);
      return false;
    }
    return true;
  }

  /// Sends a command and waits (at most `seconds`) for its answer's result.
  std::optional<QJsonObject> Call(const QString& method, const QJsonObject& params = {},
                                  const QString& session = {}, int seconds = 60) {
    // Ids start at 1 and only increase, so an answer is matched to exactly one command. Events
    // carry no id; their toInt() of 0 never matches.
    const int id = ++m_lastId;
    QJsonObject command{{QStringLiteral("id"), id},
                        {QStringLiteral("method"), method},
                        {QStringLiteral("params"), params}};
    if (!session.isEmpty()) command.insert(QStringLiteral("sessionId"), session);
    const QByteArray text = QJsonDocument(command).toJson(QJsonDocument::Compact) + '\0';
    // Anything short of a full write returns nullopt and leaves m_lastError as it was.
    if (::write(m_toBrowser, text.constData(), static_cast<size_t>(text.size())) != text.size())
      return std::nullopt;
    const QDeadlineTimer deadline(seconds * 1000);
    // Complete messages already buffered are handled before waiting for more input. Any message
    // whose id differs is dropped: an event, or a late answer to an earlier call that timed out.
    // For example, with id 5 and a buffer holding
    // {"method":"Page.loadEventFired"}\0{"id":5,"result":{}}\0, the first message is discarded and
    // {} is returned.
    while (!deadline.hasExpired()) {
      const qsizetype end = m_pending.indexOf('\0');
      if (end >= 0) {
        const QJsonObject message = QJsonDocument::fromJson(m_pending.left(end)).object();
        m_pending.remove(0, end + 1);
        if (message.value(QStringLiteral("id")).toInt() != id) continue;  // an event
        if (message.contains(QStringLiteral("error"))) {
          // The whole error message, in compact form, becomes LastError's text.
          m_lastError = QJsonDocument(message).toJson(QJsonDocument::Compact);
          return std::nullopt;
        }
        return message.value(QStringLiteral("result")).toObject();
      }
      pollfd ready{m_fromBrowser, POLLIN, 0};
      // The 200 ms poll timeout makes the deadline get checked at least that often. A message may
      // arrive split over several reads; m_pending keeps the partial text until its NUL arrives.
      if (::poll(&ready, 1, 200) > 0) {
        char buffer[65536];
        const ssize_t n = ::read(m_fromBrowser, buffer, sizeof buffer);
        // 0 means the browser closed its end. Like a read error, it returns nullopt without
        // updating m_lastError.
        if (n <= 0) return std::nullopt;
        m_pending.append(buffer, n);
      }
    }
    // Reached only when the deadline passes before an answer with this id arrives.
    m_lastError = QStringLiteral("no answer to %1").arg(method);
    return std::nullopt;
  }

  QString LastError() const { return m_lastError; }

 private:
  // 0 while no browser is running; otherwise both the browser's pid and its process group id.
  pid_t m_pid = 0;
  int m_toBrowser = -1;
  int m_fromBrowser = -1;
  int m_lastId = 0;
  // Bytes read from the browser but not yet consumed, possibly ending in part of a message.
  QByteArray m_pending;
  QString m_lastError;
};

// What a converted page shows: its table cells' texts and its pictures' sources.
struct Shown {
  // One entry per outermost TD or TH, in the order those cells close, which for siblings is
  // document order. Each entry is the cell's text with whitespace collapsed.
  QStringList cells;
  QStringList pictures;
};

// What is shown below `node` of a DOM tree the browser sent, frames included.
void Collect(const QJsonObject& node, bool inCell, Shown& shown, QString& current) {
  // Text is gathered into `current` only while inside a cell. Only the outermost cell flushes, so
  // a cell nested in a cell adds its text to the outer one.
  const QString name = node.value(QStringLiteral("nodeName")).toString();
  const bool cell = name == QLatin1String("TD") || name == QLatin1String("TH");
  // nodeType 3 is a DOM text node. The browser sends its value with entities already decoded, so
  // <td>Tea &amp; &lt;cake&gt;</td> yields "Tea & <cake>".
  if (node.value(QStringLiteral("nodeType")).toInt() == 3 && inCell)
    current += node.value(QStringLiteral("nodeValue")).toString();
  if (name == QLatin1String("IMG")) {
    // Attributes come as a flat list: name, value, name, value, ...
    const QJsonArray attributes = node.value(QStringLiteral("attributes")).toArray();
    for (qsizetype i = 0; i + 1 < attributes.size(); i += 2) {
      if (attributes[i].toString() == QLatin1String("src"))
        shown.pictures << attributes[i + 1].toString();
    }
  }
  // A node's own text is taken before its children's, so the text inside a cell is gathered in
  // document order.
  for (const QJsonValue child : node.value(QStringLiteral("children")).toArray())
    Collect(child.toObject(), inCell || cell, shown, current);
  // With pierce set, DOM.getDocument puts a frame's document under contentDocument. Its cells
  // count as cells of their own unless the frame element itself sits in a cell.
  if (node.contains(QStringLiteral("contentDocument")))
    Collect(node.value(QStringLiteral("contentDocument")).toObject(), inCell, shown, current);
  // For <td> a <b>b</b></td>, current is " a b" and the stored cell is "a b".
  if (cell && !inCell) {
    shown.cells << current.simplified();
    current.clear();
  }
}

// A picture of one red pixel.
const QByteArray kPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC");

TEST(ServicePageTest, ConvertsAChosenSpreadsheetAndShowsItsPageWithItsPictures) {
  // findExecutable searches PATH and returns an empty string when nothing is found, in which case
  // the test is skipped rather than failed.
  const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
  if (chromium.isEmpty()) GTEST_SKIP() << "chromium is not installed";
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString sheet = folder.filePath(QStringLiteral("prices.ods"));
  QString error;
  // The data row mixes "&" and "<…>" with a number. If the page parsed these as markup, the
  // expected cell "Tea & <cake>" could not appear, since <cake> would become an element rather
  // than text.
  ASSERT_TRUE(WriteOds(sheet,
                       {Sheet{QStringLiteral("Prices"),
                              {{QStringLiteral("Item"), QStringLiteral("Price")},
                               {QStringLiteral("Tea & <cake>"), 3.5}}}},
                       &error))
      << qPrintable(error);
  // A second spreadsheet, this one carrying kPng as an embedded picture.
  const QString pictured = folder.filePath(QStringLiteral("pictured.ods"));
  OdsExtras picture;
  picture.embeddedPng = kPng;
  ASSERT_TRUE(WriteOds(pictured, {Sheet{QStringLiteral("Logo"), {{QStringLiteral("with logo")}}}},
                       picture, &error))
      << qPrintable(error);

  ServiceProcess service;
  // Port 0 lets the system choose a free port; the test later reaches the service through
  // service.TcpUrl().
  ASSERT_TRUE(service.Start({QStringLiteral("--jobs"), QStringLiteral("1"),
                             QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")},
                            &error, ServiceOfficeEnvironment()))
      << qPrintable(error);

  Browser browser;
  // The profile lives inside the temporary folder, so it is removed with it.
  ASSERT_TRUE(browser.Start(chromium, folder.filePath(QStringLiteral("browser-profile")), &error))
      << qPrintable(error);
  // Sent without a session, this goes to the browser itself. The last target of type "page", here
  // the about:blank tab, is kept.
  const auto targets = browser.Call(QStringLiteral("Target.getTargets"));
  ASSERT_TRUE(targets) << qPrintable(browser.LastError());
  QString targetId;
  for (const QJsonValue target : targets->value(QStringLiteral("targetInfos")).toArray()) {
    if (target[QStringLiteral("type")].toString() == QLatin1String("page"))
      targetId = target[QStringLiteral("targetId")].toString();
  }
  ASSERT_FALSE(targetId.isEmpty());
  // flatten makes the tab's session share this pipe. Later calls address it by adding sessionId,
  // which Call does when `session` is non-empty.
  const auto attached =
      browser.Call(QStringLiteral("Target.attachToTarget"),
                   {{QStringLiteral("targetId"), targetId}, {QStringLiteral("flatten"), true}});
  ASSERT_TRUE(attached) << qPrintable(browser.LastError());
  const QString session = attached->value(QStringLiteral("sessionId")).toString();
  // returnByValue makes the answer carry the expression's value itself rather than a remote object
  // handle. A failed call yields an undefined QJsonValue, whose toBool() is false and whose
  // toString() is empty.
  const auto evaluate = [&](const QString& expression) {
    const auto result = browser.Call(
        QStringLiteral("Runtime.evaluate"),
        {{QStringLiteral("expression"), expression}, {QStringLiteral("returnByValue"), true}},
        session);
    return result ? result->value(QStringLiteral("result"))[QStringLiteral("value")] : QJsonValue();
  };

  // Page.navigate answers once navigation starts, not when the page has loaded, hence the polling
  // that follows.
  ASSERT_TRUE(browser.Call(QStringLiteral("Page.navigate"),
                           {{QStringLiteral("url"), service.TcpUrl() + u'/'}}, session))
      << qPrintable(browser.LastError());
  // The loop waits up to 60 s for a loaded page that contains the #file field. When the time runs
  // out it simply stops, and the steps after it fail instead.
  QDeadlineTimer loaded(60000);
  while (evaluate(QStringLiteral("document.readyState === 'complete' && "
                                 "!!document.getElementById('file')"))
                 .toBool() == false &&
         !loaded.hasExpired()) {
    QThread::msleep(100);
  }

  // Chooses `file` in the page's file field, as a user would, and returns the status the
  // page shows once the service has answered.
  const auto convert = [&](const QString& file) -> QString {
    // Node ids are only valid within the document DOM.getDocument returns, so the tree is fetched
    // anew at each conversion before #file is looked up in it.
    const auto document = browser.Call(QStringLiteral("DOM.getDocument"), {}, session);
    if (!document) return browser.LastError();
    const auto input =
        browser.Call(QStringLiteral("DOM.querySelector"),
                     {{QStringLiteral("nodeId"),
                       document->value(QStringLiteral("root"))[QStringLiteral("nodeId")]},
                      {QStringLiteral("selector"), QStringLiteral("#file")}},
                     session);
    if (!input) return browser.LastError();
    if (!browser.Call(QStringLiteral("DOM.setFileInputFiles"),
                      {{QStringLiteral("files"), QJsonArray{file}},
                       {QStringLiteral("nodeId"), input->value(QStringLiteral("nodeId"))}},
                      session)) {
      return browser.LastError();
    }
    // The status is polled every 200 ms for up to 120 s. Whatever it last read is returned even on
    // timeout, so a failed expectation shows the page's actual status.
    QDeadlineTimer converted(120000);
    QString status;
    while (!converted.hasExpired()) {
      status = evaluate(QStringLiteral("document.getElementById('status').textContent")).toString();
      // "converted" marks success; "(" marks a refusal that ends with a status code, such as the
      // "(422)" expected below.
      if (status.contains(QStringLiteral("converted")) || status.contains(u'(')) break;
      QThread::msleep(200);
    }
    return status;
  };

  // What the result frame shows once it shows a cell saying `expected`. A sandboxed frame
  // may live in a process of its own, and then it is a target of its own.
  const auto shownWith = [&](const QString& expected) {
    // Each round starts from nothing and retries every 200 ms for up to 30 s until a cell equals
    // `expected`. The last collection is returned even when the cell never appears.
    Shown shown;
    QDeadlineTimer deadline(30000);
    while (!shown.cells.contains(expected) && !deadline.hasExpired()) {
      shown = {};
      QStringList sessions{session};
      // Every "iframe" target is attached again in each round, so a frame that moved into its own
      // process after an earlier round is still read.
      const auto all = browser.Call(QStringLiteral("Target.getTargets"));
      if (!all) break;
      for (const QJsonValue target : all->value(QStringLiteral("targetInfos")).toArray()) {
        if (target[QStringLiteral("type")].toString() != QLatin1String("iframe")) continue;
        const auto frame =
            browser.Call(QStringLiteral("Target.attachToTarget"),
                         {{QStringLiteral("targetId"), target[QStringLiteral("targetId")]},
                          {QStringLiteral("flatten"), true}});
        if (frame) sessions << frame->value(QStringLiteral("sessionId")).toString();
      }
      for (const QString& in : sessions) {
        // depth -1 fetches the whole tree, and pierce includes the documents of frames in the same
        // process.
        const auto tree =
            browser.Call(QStringLiteral("DOM.getDocument"),
                         {{QStringLiteral("depth"), -1}, {QStringLiteral("pierce"), true}}, in);
        if (!tree) continue;
        QString current;
        // A fresh `current` for each session, so no cell text carries over from one tree into the
        // next.
        Collect(tree->value(QStringLiteral("root")).toObject(), false, shown, current);
      }
      if (!shown.cells.contains(expected)) QThread::msleep(200);
    }
    return shown;
  };

  // The page names the download after the spreadsheet, with .html in place of .ods.
  EXPECT_EQ(convert(sheet).toStdString(), "prices.ods converted.");
  EXPECT_EQ(evaluate(QStringLiteral("document.getElementById('download').hidden")).toBool(), false);
  EXPECT_EQ(evaluate(QStringLiteral("document.getElementById('download').download")).toString(),
            QStringLiteral("prices.html"));
  // The page is shown in a frame that may run nothing.
  EXPECT_EQ(evaluate(QStringLiteral("document.getElementById('result').getAttribute('sandbox')"))
                .toString(),
            QString());
  // The header row's cells come first, then the data row's: "Item|Price|Tea & <cake>|3.5".
  EXPECT_EQ(shownWith(QStringLiteral("Tea & <cake>")).cells.join(u'|').toStdString(),
            "Item|Price|Tea & <cake>|3.5");

  // A page with a picture is one page too: shown with its picture inside, not a zip.
  EXPECT_EQ(convert(pictured).toStdString(), "pictured.ods converted.");
  EXPECT_EQ(evaluate(QStringLiteral("document.getElementById('download').download")).toString(),
            QStringLiteral("pictured.html"));
  // A single picture whose source is a data: URL shows that the picture was embedded in the one
  // HTML page.
  const Shown withPicture = shownWith(QStringLiteral("with logo"));
  EXPECT_EQ(withPicture.cells.value(0).toStdString(), "with logo");
  ASSERT_EQ(withPicture.pictures.size(), 1);
  EXPECT_TRUE(withPicture.pictures.front().startsWith(QStringLiteral("data:image/png;base64,")))
      << qPrintable(withPicture.pictures.front().left(60));

  // Every page option of the table is offered, and what is chosen goes with the document.
  EXPECT_EQ(evaluate(QStringLiteral("[...document.querySelectorAll('[data-option]')]"
                                    ".map(option => option.dataset.option).join(',')"))
                .toString()
                .toStdString(),
            PageOptions::Names().join(u',').toStdString());
  // The sheet option is set to a sheet name the spreadsheet does not have. The next conversion is
  // expected to be refused with a status that names it and ends in "(422)".
  evaluate(QStringLiteral("document.querySelector('[data-option=sheet]').value = 'Nowhere'"));
  const QString refused = convert(sheet);
  EXPECT_TRUE(refused.contains(QStringLiteral("Nowhere")) &&
              refused.endsWith(QStringLiteral("(422)")))
      << qPrintable(refused);

  // The service must stop cleanly, with exit code 0, after serving all three conversions.
  EXPECT_EQ(service.Stop().exitCode, 0);
}

}  // namespace
}  // namespace tessaly
