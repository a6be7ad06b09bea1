// The window's run on its worker thread: the office is called there only, the window's
// side (view and boxes) on the thread that made the worker, failures raised on either side
// reported at their steps, and a cancel that ends the run without waiting for the window
// or for a stuck office.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>

#include "conversion/window/WindowRun.h"
#include "core/NumberedProcedure.h"
#include "tests/support/RecordingOffice.h"
#include "tests/support/ScriptedMessages.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;

// Remembers every thread it was called on; `onLoad` may hold a load up (on the worker).
class ThreadOffice : public RecordingOffice {
 public:
  // Each recorded call adds its thread to the set; the run test expects one entry, the office
  // thread of the worker.
  OfficeRef CreateServiceManager() override {
    threads.insert(QThread::currentThread());
    return RecordingOffice::CreateServiceManager();
  }
  OfficeRef LoadComponentFromUrl(const OfficeRef& desktop, const QString& url,
                                 const QString& target, qint16 flags,
                                 const std::vector<PropertyValue>& properties) override {
    threads.insert(QThread::currentThread());
    // Runs before the recorded load, on the calling thread, so a test can hold the run in the
    // middle of a load.
    if (onLoad) onLoad();
    return RecordingOffice::LoadComponentFromUrl(desktop, url, target, flags, properties);
  }
  void SetLimits(const ConversionLimits& given) override {
    threads.insert(QThread::currentThread());
    RecordingOffice::SetLimits(given);
  }
  void Shutdown() override {
    // Atomic because the office thread writes it and the test reads it on its own thread.
    shutDownOn = QThread::currentThread();
    RecordingOffice::Shutdown();
  }
  QSet<QThread*> threads;
  std::function<void()> onLoad;
  std::atomic<QThread*> shutDownOn{nullptr};
};

// Hands the test's office to the run, which makes it on its own thread as it would a real one.
class Borrowed : public OfficeFactory {
 public:
  explicit Borrowed(Office& office) : m_office(office) {}
  // Each Make wraps the test's office in a Lent that forwards all three parts, so the run owns and
  // destroys only the wrapper while the fixture keeps the office.
  std::unique_ptr<Office> Make() override {
    struct Lent : Office {
      explicit Lent(Office& o) : office(o) {}
      OfficeControl& Control() override { return office.Control(); }
      OfficeWindowCalls& WindowCalls() override { return office.WindowCalls(); }
      OfficeExport& Export() override { return office.Export(); }
      Office& office;
    };
    return std::make_unique<Lent>(m_office);
  }
  int Available() const override { return 1; }
  QString Description() const override { return QStringLiteral("the test's office"); }

 private:
  Office& m_office;
};

// A test view over a job list. Setters log their values in events, and every call made off the
// application's main thread is counted in offThread.
class WindowSide : public BatchRunView {
 public:
  int JobCount() override { return Noted(static_cast<int>(list.size())); }
  QString JobText(int index) override {
    Noted(0);
    // The index starts at 1, as in the view's job list: 0 or anything past the end throws the
    // StepFailure that the run reports at step 110.
    if (index < 1 || index > list.size()) throw StepFailure(QStringLiteral("Index out of bounds"));
    const QString text = list.at(index - 1);
    // std::exchange clears the hook before calling it, so it fires on the first read only.
    if (afterFirstRead) std::exchange(afterFirstRead, nullptr)();
    return text;
  }
  bool ChosenFolderSelected() override { return Noted(false); }
  bool SourceFolderSelected() override { return Noted(true); }
  QString OutputFolderText() override { return Noted(QString()); }
  void SetProgressValue(double percent) override {
    events << QStringLiteral("value %1").arg(Noted(percent));
  }
  void SetProgressCaption(const QString& caption) override { events << Noted(caption); }
  void SetMousePointer(MousePointer pointer) override {
    events << QStringLiteral("pointer %1").arg(Noted(static_cast<int>(pointer)));
  }

  template <class T>
  T Noted(T value) {
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++offThread;
    return value;
  }

  QStringList list;
  QStringList events;
  std::function<void()> afterFirstRead;
  int offThread = 0;
};

class WindowRunTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

  QString AddSource(const QString& name) {
    const QString path = m_dir.filePath(name);
    // Opening for writing creates an empty file, and the temporary QFile closes it at once.
    QFile(path).open(QIODevice::WriteOnly);
    m_window.list << path;
    return path;
  }

  std::unique_ptr<WindowRun> MakeWorker(std::function<bool()> mayShowBox = {}) {
    return std::make_unique<WindowRun>(
        m_window, m_messages, m_offices, [] { return QStringLiteral("Title"); },
        std::move(mayShowBox));
  }

  // Polls done while processing the main thread's events, which the relay needs to answer the
  // worker's reads and boxes; it gives up after ms (10 s by default) and answers the last result.
  static bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QThread::msleep(1);
    }
    return done();
  }

  QStringList Steps() const {
    QStringList shown;
    for (const auto& box : m_messages.Shown()) {
      // An error box becomes its first line plus its step number, for example "Index out of bounds
      // at 110"; other boxes keep their text.
      shown << (box.title == QStringLiteral("Application Error")
                    ? box.text.section(QStringLiteral("\r\n"), 0, 0) + QStringLiteral(" at ") +
                          box.text.section(QStringLiteral("at line "), 1).section(u'\r', 0, 0)
                    : box.text);
    }
    return shown;
  }

  QTemporaryDir m_dir;
  WindowSide m_window;
  ThreadOffice m_office;
  Borrowed m_offices{m_office};
  ScriptedMessages m_messages;
};

TEST_F(WindowRunTest, OfficeOnTheWorkerWindowOnItsOwnThreadFailuresOfBothReported) {
  AddSource("a.ods");
  AddSource("b.ods");
  // The second entry goes while the first file is read: the window answers "no such
  // entry" for it, and the bar's value for 2 of 1 fails on the worker.
  m_window.afterFirstRead = [this] { m_window.list.removeLast(); };
  auto worker = MakeWorker();
  QThread* probedOn = nullptr;
  worker->OnOfficeThread([&](Office& office) {
    probedOn = QThread::currentThread();
    office.WindowCalls().CreateServiceManager();
  });
  // Start returns at once; the run goes on on the worker while this thread answers it inside
  // WaitFor.
  worker->Start({.callTimeoutSeconds = 7});
  EXPECT_TRUE(worker->Running());
  ASSERT_TRUE(WaitFor([&] { return !worker->Running(); }));

  // i = 2 still runs because the loop's end, 2, was taken at its start. JobText(2) fails at 110
  // with source still a.ods, and 2 / 1 * 100 = 200 fails at 112.
  EXPECT_EQ(Steps(),
            (QStringList{"Index out of bounds at 110", "Invalid property value at 112", "Done."}));
  // Value 100 is 1 of 1 after the removal. The second pass has no value, shows a.ods again because
  // its read failed, and the run's ending then resets pointer, value and caption.
  EXPECT_EQ(m_window.events,
            (QStringList{"value 100", "Processing: a.ods", "pointer 11", "Processing: a.ods",
                         "pointer 11", "pointer 0", "value 0", "Progress Bar"}));
  // Every view call was asked on the worker but made on the main thread.
  EXPECT_EQ(m_window.offThread, 0);
  // The probe and every recorded office call ran on one thread, and it is not the test's thread.
  EXPECT_EQ(m_office.threads, QSet<QThread*>{probedOn});
  EXPECT_NE(probedOn, QThread::currentThread());
  EXPECT_EQ(m_office.limits.callTimeoutSeconds, 7);

  // Shutdown runs on that same office thread, and no abort is needed since no call is stuck.
  worker->CancelAndShutDown();
  EXPECT_EQ(m_office.shutDownOn.load(), probedOn);
  EXPECT_EQ(m_office.aborts, 0);
}

TEST_F(WindowRunTest, CancelWhileABoxWaitsShowsNothingMoreAndClosesTheDocument) {
  AddSource("a.ods");
  m_office.failing << QStringLiteral("ExecuteDispatch");
  // Another modal window stays up: the report of the failed save is held back.
  auto worker = MakeWorker([] { return false; });
  worker->Start({});
  ASSERT_TRUE(WaitFor([&] { return m_office.calls.filter("ExecuteDispatch").size() == 1; }));
  // Gives the held report time to be offered and held back at least once before the cancel.
  QThread::msleep(100);
  worker->CancelAndShutDown();

  // The held box is dropped without being shown, and the run still closes its document before the
  // office shuts down.
  EXPECT_TRUE(m_messages.Shown().isEmpty());
  EXPECT_EQ(m_office.calls.last(), QStringLiteral("Close(Document#3, true:bool)"));
  EXPECT_NE(m_office.shutDownOn.load(), nullptr);
  EXPECT_EQ(m_office.aborts, 0);
}

TEST_F(WindowRunTest, OfficeCallThatDoesNotLetGoIsStoppedOnCancel) {
  AddSource("a.ods");
  std::atomic<bool> loading{false};
  // Acts as a stuck office call: the load returns only after the office has been aborted, and then
  // it fails.
  m_office.onLoad = [&] {
    loading = true;
    while (m_office.aborts == 0) QThread::msleep(5);
    throw OfficeError(QStringLiteral("The office ended"));
  };
  auto worker = MakeWorker();
  // A short grace keeps the test quick; the cancel below must end by aborting the office exactly
  // once.
  worker->SetAbortGrace(200ms);
  worker->Start({});
  ASSERT_TRUE(WaitFor([&] { return loading.load(); }));
  QElapsedTimer timer;
  timer.start();
  worker->CancelAndShutDown();
  EXPECT_EQ(m_office.aborts, 1);
  // The cancel did not wait for the stuck load to finish on its own.
  EXPECT_LT(timer.elapsed(), 5000);
  // The failure caused by the abort is not reported.
  EXPECT_TRUE(m_messages.Shown().isEmpty());
  // No second run after the shutdown.
  const qsizetype calls = m_office.calls.size();
  // After CancelAndShutDown the worker refuses to start another run.
  worker->Start({});
  EXPECT_FALSE(worker->Running());
  // Processes events for 200 ms, so a run that started anyway would have time to call the office.
  WaitFor([] { return false; }, 200);
  EXPECT_EQ(m_office.calls.size(), calls);
}

}  // namespace
}  // namespace tessaly
