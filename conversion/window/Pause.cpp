#include "conversion/window/Pause.h"

#include <QCoreApplication>
#include <QThread>
#include <QTime>

namespace tessaly {

EventPump DefaultEventPump() {
  return [] {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
  };
}

TimeOfDay DefaultTimeOfDay() {
  return [] { return static_cast<float>(QTime::currentTime().msecsSinceStartOfDay()) / 1000.0f; };
}

void Pause(int seconds, const EventPump& pump, const TimeOfDay& now) {
  const float start = now();
  for (;;) {
    const float t = now();
    if (t < start) return;  // past midnight
    if (t - start >= static_cast<float>(seconds)) return;
    pump();
    // Without a sleep the wait would keep one core busy for the whole second.
    QThread::msleep(5);
  }
}

}  // namespace tessaly
