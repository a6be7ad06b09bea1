// One document through the engine on a pool of recording offices: what it writes and
// tells, what a failure's cause says, and a document given up while the office works on it.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <mutex>
#include <optional>

#include "conversion/office-work/DocumentTask.h"
#include "tests/support/RecordingOffice.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;

// A recording office whose load can be held by the test, and whose store can fail with a
// cause of the test's choice.
class HeldOffice : public RecordingOffice {
 public:
  // Turns on RecordingOffice's documentRules, as ExportRecipeTest's fixture also does.
  HeldOffice() { documentRules = true; }
  OfficeRef LoadFrameless(const QString& url,
                          const std::vector<PropertyValue>& properties) override {
    // Set before the wait, so the test can see that the load has begun while it is still held.
    loading = true;
    QElapsedTimer timer;
    // The load is held for at most 10 s, polled every 2 ms, so a test that never clears hold still
    // ends; after that the load goes through as recorded.
    timer.start();
    while (hold && timer.elapsed() < 10000) QThread::msleep(2);
    return RecordingOffice::LoadFrameless(url, properties);
  }
  void StoreToUrl(const OfficeRef& document, const QString& url,
                  const std::vector<PropertyValue>& properties) override {
    // Each cause gets the same text, so the test can check that the cause is passed on apart from
    // the message.
    if (storeFails) throw OfficeError(QStringLiteral("the office took too long"), *storeFails);
    RecordingOffice::StoreToUrl(document, url, properties);
  }

  // hold and loading are atomic because the test thread writes and polls them while the office
  // thread runs the load.
  std::atomic<bool> hold{false};
  std::atomic<bool> loading{false};
  std::optional<OfficeError::Cause> storeFails;
};

// Copies its hold and storeFails settings into each office at Make time, so a test must set them
// before the pool makes its office.
class OneOffice : public OfficeFactory {
 public:
  std::unique_ptr<Office> Make() override {
    auto office = std::make_unique<HeldOffice>();
    office->hold = hold;
    office->storeFails = storeFails;
    // Atomic because the test polls it from its own thread while the pool may still be making the
    // office.
    made = office.get();
    return office;
  }
  int Available() const override { return 1; }
  QString Description() const override { return QStringLiteral("a recording office"); }

  bool hold = false;
  std::optional<OfficeError::Cause> storeFails;
  std::atomic<HeldOffice*> made{nullptr};
};

class DocumentTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    QFile source(m_source);
    ASSERT_TRUE(source.open(QIODevice::WriteOnly) && source.write("a spreadsheet") > 0);
  }

  DocumentTask Task() const { return {m_source, m_output, {}, nullptr, {}}; }

  QTemporaryDir m_dir;
  // These two depend on m_dir, which is declared above them and so is constructed first.
  QString m_source = m_dir.filePath(QStringLiteral("a.ods"));
  QString m_output = m_dir.filePath(QStringLiteral("a.html"));
  OneOffice m_offices;
};

TEST_F(DocumentTaskTest, AConvertedDocumentTellsItsPagesOnceOnTheOfficesThread) {
  OfficePool pool(m_offices, 1);
  std::mutex mutex;
  std::vector<DocumentResult> told;
  QThread* toldOn = nullptr;
  const TaskHandle handle = SubmitDocument(pool, Task(), [&](const DocumentResult& result) {
    std::lock_guard lock(mutex);
    told.push_back(result);
    toldOn = QThread::currentThread();
  });
  // Waits for the task and then for the pool to settle before reading told, so the callback has
  // finished writing it.
  ASSERT_TRUE(handle.Wait(10s));
  ASSERT_TRUE(pool.WaitUntilSettled(10s));
  std::lock_guard lock(mutex);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].Converted());
  EXPECT_EQ(told[0].pages.pages, QStringList{m_output});
  EXPECT_FALSE(told[0].pages.upToDate);
  // The callback runs on a pool thread, not on the test's thread.
  EXPECT_NE(toldOn, QThread::currentThread());
  EXPECT_TRUE(QFile::exists(m_output));
}

TEST_F(DocumentTaskTest, AFailureTellsItsCauseAndWritesNothing) {
  for (const OfficeError::Cause cause : {OfficeError::Cause::Document, OfficeError::Cause::TimedOut,
                                         OfficeError::Cause::OfficeEnded}) {
    SCOPED_TRACE(static_cast<int>(cause));
    // Set before the pool is built, so the new office copies this cause.
    m_offices.storeFails = cause;
    OfficePool pool(m_offices, 1);
    std::optional<DocumentResult> told;
    const TaskHandle handle =
        SubmitDocument(pool, Task(), [&](const DocumentResult& result) { told = result; });
    // Only the pool is awaited: by the time it settles, the callback must already have set told.
    ASSERT_TRUE(pool.WaitUntilSettled(10s));
    ASSERT_TRUE(told);
    EXPECT_FALSE(told->Converted());
    EXPECT_EQ(told->report.outcome, TaskReport::Outcome::Ran);
    EXPECT_EQ(told->report.error, QStringLiteral("the office took too long"));
    EXPECT_EQ(told->cause, cause);
    EXPECT_FALSE(QFile::exists(m_output));
  }
}

TEST_F(DocumentTaskTest, GivenUpWhileLoadingItMakesNoFurtherCallButTheCloseAndIsNotTold) {
  m_offices.hold = true;
  OfficePool pool(m_offices, 1);
  std::atomic<int> told{0};
  TaskHandle handle = SubmitDocument(pool, Task(), [&](const DocumentResult&) { ++told; });
  QElapsedTimer timer;
  timer.start();
  // Polls up to 10 s until the office exists and has entered its held load.
  while ((!m_offices.made || !m_offices.made.load()->loading) && timer.elapsed() < 10000)
    QThread::msleep(2);
  HeldOffice* office = m_offices.made;
  ASSERT_TRUE(office && office->loading);

  // The task is abandoned mid-load. Releasing hold then lets the load return, and the task must
  // skip the store and only close.
  EXPECT_EQ(handle.Abandon(), TaskHandle::Abandoned::Running);
  office->hold = false;
  ASSERT_TRUE(handle.Wait(10s));
  ASSERT_TRUE(pool.WaitUntilSettled(10s));
  EXPECT_EQ(handle.Report()->error, QStringLiteral("the conversion was given up"));
  EXPECT_EQ(told.load(), 0);
  // Exactly two calls, LoadFrameless then Close, show that no StoreToUrl was made after the
  // abandon.
  ASSERT_EQ(office->calls.size(), 2);
  EXPECT_TRUE(office->calls[0].startsWith(QStringLiteral("LoadFrameless(")));
  EXPECT_EQ(office->calls[1], QStringLiteral("Close(Document#1, true:bool)"));
  EXPECT_FALSE(QFile::exists(m_output));
}

}  // namespace
}  // namespace tessaly
