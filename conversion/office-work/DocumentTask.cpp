/*
 * Submits each document's conversion as one pool task. DocumentJob runs an ExportRecipe over the
 * office's export calls, wrapped in GivenUpExport so that a Cancel from another thread makes the
 * next call throw, and also in TimedOffice when a call log is set. The job keeps the pages written
 * and the cause of an OfficeError, and SubmitDocument's report callback packs them with the report
 * into a DocumentResult.
 */
#include "conversion/office-work/DocumentTask.h"

#include <QFileInfo>
#include <atomic>

#include "conversion/office-work/TimedOffice.h"
#include "conversion/page/ExportRecipe.h"

namespace tessaly {

namespace {

// The office's export calls until the task is given up: then the next call fails at once.
class GivenUpExport : public OfficeExport {
 public:
  // Holds references only; the flag belongs to the job and outlives this wrapper.
  GivenUpExport(OfficeExport& office, const std::atomic<bool>& givenUp)
      : m_office(office), m_givenUp(givenUp) {}

  OfficeRef LoadFrameless(const QString& url,
                          const std::vector<PropertyValue>& loadProperties) override {
    Check();
    return m_office.LoadFrameless(url, loadProperties);
  }
  std::vector<SheetInfo> ListSheets(const OfficeRef& document) override {
    Check();
    return m_office.ListSheets(document);
  }
  void ShowSheets(const OfficeRef& document, const QStringList& shown,
                  const QStringList& hidden) override {
    Check();
    m_office.ShowSheets(document, shown, hidden);
  }
  int KeepPrintRanges(const OfficeRef& document) override {
    Check();
    return m_office.KeepPrintRanges(document);
  }
  int MendMergesOverHiddenLines(const OfficeRef& document) override {
    Check();
    return m_office.MendMergesOverHiddenLines(document);
  }
  std::vector<SheetTable> ReadTables(const OfficeRef& document, const QStringList& sheets,
                                     bool formulas) override {
    Check();
    return m_office.ReadTables(document, sheets, formulas);
  }
  QString DocumentLanguage(const OfficeRef& document) override {
    Check();
    return m_office.DocumentLanguage(document);
  }
  void Recalculate(const OfficeRef& document) override {
    Check();
    m_office.Recalculate(document);
  }
  void StoreToUrl(const OfficeRef& document, const QString& url,
                  const std::vector<PropertyValue>& properties) override {
    Check();
    m_office.StoreToUrl(document, url, properties);
  }
  // Close skips Check, so a document opened before the task was given up can still be closed.
  void Close(const OfficeRef& document) override { m_office.Close(document); }

 private:
  // Read on every call: a Cancel does not interrupt a call already running, but the next call
  // throws.
  void Check() const {
    if (m_givenUp.load()) throw OfficeError(QStringLiteral("the conversion was given up"));
  }

  OfficeExport& m_office;
  const std::atomic<bool>& m_givenUp;
};

// The one office task for a document, keeping what it wrote and what failed.
class DocumentJob : public OfficeTask {
 public:
  explicit DocumentJob(DocumentTask task) : m_task(std::move(task)) {}

  void Run(Office& office) override {
    const ExportRecipe recipe(m_task.pages, m_task.plan.get());
    GivenUpExport guarded(office.Export(), m_givenUp);
    try {
      // Without a log, the timing wrapper is skipped.
      if (!m_task.callLog) {
        pages = recipe.Convert(guarded, m_task.source, m_task.output);
        return;
      }
      TimedOffice timed(guarded, m_task.callLog);
      // The subject is only the file name: "/data/a.ods" becomes "a.ods".
      timed.SetSubject(QFileInfo(m_task.source).fileName());
      pages = recipe.Convert(timed, m_task.source, m_task.output);
    } catch (const OfficeError& failure) {
      // The cause is recorded before rethrowing, so the pool still sees the failure and the report
      // carries the cause.
      cause = failure.WhatFailed();
      throw;
    }
  }

  // Only raises the flag; the running export stops at its next checked call.
  void Cancel() override { m_givenUp = true; }

  ExportedPages pages;
  // Stays Document when Run ends without an OfficeError.
  OfficeError::Cause cause = OfficeError::Cause::Document;

 private:
  DocumentTask m_task;
  std::atomic<bool> m_givenUp{false};
};

}  // namespace

TaskHandle SubmitDocument(OfficePool& pool, DocumentTask task,
                          std::function<void(const DocumentResult&)> done) {
  auto job = std::make_shared<DocumentJob>(std::move(task));
  // The report comes after Run has ended, so the job's pages and cause are its own then.
  return pool.Submit(job, [job, done = std::move(done)](const TaskReport& report) {
    // `done` may be empty; `job` is held by the shared pointer until the report, so its pages and
    // cause are still there to read.
    if (done) done({report, job->pages, job->cause});
  });
}

}  // namespace tessaly
