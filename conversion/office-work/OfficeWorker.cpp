#include "conversion/office-work/OfficeWorker.h"

#include <QElapsedTimer>
#include <exception>

namespace tessaly {

OfficeWorker::OfficeWorker(OfficeFactory& factory, Source& source, bool warm)
    : m_factory(factory), m_source(source), m_warm(warm) {}

OfficeWorker::~OfficeWorker() { Wait(); }

void OfficeWorker::Start() {
  m_thread.reset(QThread::create([this] { Work(); }));
  m_thread->setObjectName(QStringLiteral("office"));
  m_thread->start();
}

void OfficeWorker::Wait() {
  if (m_thread) m_thread->wait();
}

void OfficeWorker::Take(Office* office) {
  std::lock_guard lock(m_mutex);
  m_office = office;
}

void OfficeWorker::Abort() {
  std::lock_guard lock(m_mutex);
  if (m_office) m_office->Control().Abort();
}

bool OfficeWorker::OfficeUp() const {
  std::lock_guard lock(m_mutex);
  return m_office && m_office->Control().OfficePid() > 0;
}

namespace {

QString StartFailure(OfficeControl& control) {
  try {
    control.Start();
    return {};
  } catch (const std::exception& failure) {
    const QString why = QString::fromUtf8(failure.what());
    return why.isEmpty() ? QStringLiteral("the office could not be started") : why;
  }
}

}  // namespace

void OfficeWorker::Renew(OfficeControl& control) {
  if (!control.RestartDue() || !m_source.BeginStart(*this)) return;
  StartFailure(control);
  m_source.EndStart(*this);
}

void OfficeWorker::Work() {
  // Made here: the office lives in this thread and must end before it does.
  std::unique_ptr<Office> office = m_factory.Make();
  Take(office.get());
  OfficeControl& control = office->Control();
  if (m_warm) Renew(control);
  for (;;) {
    quint64 id = 0;
    std::shared_ptr<OfficeTask> task = m_source.Next(*this, &id);
    if (!task) break;
    if (task->NeedsRunningOffice()) {
      const QString why = StartFailure(control);
      if (!why.isEmpty()) {
        m_source.GiveBack(*this, id, std::move(task), why);
        break;
      }
    }
    QElapsedTimer timer;
    timer.start();
    QString error;
    try {
      task->Run(*office);
    } catch (const OfficeError& failure) {
      // Its own text keeps the bytes of a name that are no UTF-8.
      error = failure.Description();
      if (error.isEmpty()) error = QStringLiteral("failed");
    } catch (const std::exception& failure) {
      error = QString::fromUtf8(failure.what());
      if (error.isEmpty()) error = QStringLiteral("failed");
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    task.reset();
    m_source.Ran(*this, id, error, seconds);
    // An office lost under the task (or due for its restart) is replaced now, not when the
    // next task waits for it.
    if (m_warm) Renew(control);
  }
  try {
    control.Shutdown();
  } catch (const std::exception&) {
    // The office is killed with its object below.
  }
  Take(nullptr);
  office.reset();
  m_source.Ended(*this);
}

}  // namespace tessaly
