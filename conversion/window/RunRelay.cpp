/*
 * Carries a batch run's view and message calls from its worker thread to the thread that made the
 * relay. The three setters become signals that queued connections deliver there. Reads and boxes
 * become Questions: Ask posts a queued call to Answer, blocks on the condition variable until it
 * is done, and rethrows on the worker whatever the work raised. Answer holds a box back by
 * re-posting itself while mayShowBox says no. Abandon wakes any waiting Ask and makes every later
 * one return false without posting, so reads give empty values and boxes their default answers.
 */
#include "conversion/window/RunRelay.h"

#include <QTimer>

#include "core/NumberedProcedure.h"

namespace tessaly {

namespace {

// How soon a box held back for another modal window is offered again.
constexpr int kBoxRetryMs = 50;

}  // namespace

// One call waiting for the window's thread, held by shared_ptr so it outlives whichever of Ask and
// the queued Answer ends first.
struct RunRelay::Question {
  std::function<void()> work;
  bool showsBox = false;
  // Under the relay's mutex.
  bool answered = false;
  // Set by Ask when it gave up on an abandoned relay, so a late Answer skips the work.
  bool dropped = false;
  std::exception_ptr failure;
};

RunRelay::RunRelay(BatchRunView& view, Messages& messages, std::function<bool()> mayShowBox)
    : m_view(view), m_messages(messages), m_mayShowBox(std::move(mayShowBox)) {
  // Queued, so each view setter runs on the relay's thread even when the worker emits the signal;
  // the value travels as a copy in the event.
  connect(
      this, &RunRelay::progressValueChanged, this,
      [this](double percent) { m_view.SetProgressValue(percent); }, Qt::QueuedConnection);
  connect(
      this, &RunRelay::progressCaptionChanged, this,
      [this](const QString& caption) { m_view.SetProgressCaption(caption); }, Qt::QueuedConnection);
  connect(
      this, &RunRelay::mousePointerChanged, this,
      [this](int pointer) { m_view.SetMousePointer(static_cast<MousePointer>(pointer)); },
      Qt::QueuedConnection);
}

bool RunRelay::Ask(std::function<void()> work, bool showsBox) {
  auto question = std::make_shared<Question>();
  question->work = std::move(work);
  question->showsBox = showsBox;
  {
    std::lock_guard lock(m_mutex);
    // After Abandon nothing more is posted to the window's thread.
    if (m_abandoned) return false;
  }
  QMetaObject::invokeMethod(
      this, [this, question] { Answer(question); }, Qt::QueuedConnection);
  std::unique_lock lock(m_mutex);
  // Woken by Answer or Abandon; the predicate also covers an answer that came before the wait
  // began.
  m_answered.wait(lock, [&] { return question->answered || m_abandoned; });
  if (!question->answered) {
    // The question may still be queued or retrying; marking it dropped keeps Answer from running
    // work whose result nobody reads.
    question->dropped = true;
    return false;
  }
  // A failure raised on the window's thread, such as StepFailure from JobText, fails the asking
  // step here on the worker.
  if (question->failure) std::rethrow_exception(question->failure);
  return true;
}

void RunRelay::Answer(const std::shared_ptr<Question>& question) {
  {
    std::lock_guard lock(m_mutex);
    if (question->dropped || m_abandoned) return;
  }
  // Another modal window is up: the same question is offered again every 50 ms while the worker
  // stays blocked in Ask, until the check above sees an abandon.
  if (question->showsBox && m_mayShowBox && !m_mayShowBox()) {
    QTimer::singleShot(kBoxRetryMs, this, [this, question] { Answer(question); });
    return;
  }
  std::exception_ptr failure;
  // Caught so nothing escapes into the event loop; the worker receives it instead.
  try {
    question->work();
  } catch (...) {
    failure = std::current_exception();
  }
  {
    std::lock_guard lock(m_mutex);
    question->failure = failure;
    question->answered = true;
  }
  m_answered.notify_all();
}

void RunRelay::Abandon() {
  {
    std::lock_guard lock(m_mutex);
    m_abandoned = true;
  }
  // Wakes an Ask that is already waiting; its predicate now holds through m_abandoned.
  m_answered.notify_all();
}

bool RunRelay::Abandoned() const {
  std::lock_guard lock(m_mutex);
  return m_abandoned;
}

void RunRelay::Sync() {
  // Queued calls to one object run in the order they were posted, so this empty question is
  // answered only after the signals emitted before it.
  Ask([] {}, false);
}

int RunRelay::JobCount() {
  return Read<int>([this] { return m_view.JobCount(); });
}

QString RunRelay::JobText(int index) {
  return Read<QString>([this, index] { return m_view.JobText(index); });
}

bool RunRelay::ChosenFolderSelected() {
  return Read<bool>([this] { return m_view.ChosenFolderSelected(); });
}

bool RunRelay::SourceFolderSelected() {
  return Read<bool>([this] { return m_view.SourceFolderSelected(); });
}

QString RunRelay::OutputFolderText() {
  return Read<QString>([this] { return m_view.OutputFolderText(); });
}

// Checked here too, where the step can still fail: the window takes the value later, in
// a queued call that must not raise.
void RunRelay::SetProgressValue(double percent) {
  // The negated range test rejects NaN too; for example, 2 of 1 files gives 200 and throws.
  if (!(percent >= 0 && percent <= 100))
    throw StepFailure(QStringLiteral("Invalid property value"));
  emit progressValueChanged(percent);
}

void RunRelay::SetProgressCaption(const QString& caption) { emit progressCaptionChanged(caption); }

void RunRelay::SetMousePointer(MousePointer pointer) {
  emit mousePointerChanged(static_cast<int>(pointer));
}

MessageAnswer RunRelay::Show(const QString& title, const QString& text, MessageButtons buttons,
                             MessageIcon icon) {
  // The answer lives in shared memory so a box answered after Ask gave up still has somewhere to
  // write.
  auto answer = std::make_shared<MessageAnswer>();
  const bool shown = Ask([this, answer, title, text, buttons,
                          icon] { *answer = m_messages.Show(title, text, buttons, icon); },
                         true);
  if (shown) return *answer;
  // An unshown box answers No to a YesNo question and Ok to any other button set; an unshown
  // prompt answers an empty string.
  return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
}

QString RunRelay::Prompt(const QString& title, const QString& text, const QString& initial) {
  auto answer = std::make_shared<QString>();
  const bool shown = Ask(
      [this, answer, title, text, initial] { *answer = m_messages.Prompt(title, text, initial); },
      true);
  return shown ? *answer : QString();
}

}  // namespace tessaly
