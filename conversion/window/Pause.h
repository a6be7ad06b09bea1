#pragma once

#include <functional>

namespace tessaly {

/// Processes pending window events once.
using EventPump = std::function<void()>;
/// The time of day in seconds since midnight.
using TimeOfDay = std::function<float()>;

EventPump DefaultEventPump();
TimeOfDay DefaultTimeOfDay();

/// Waits `seconds` while keeping the window alive. The time of day is taken in single
/// precision; a clock that passes midnight ends the wait.
void Pause(int seconds, const EventPump& pump = DefaultEventPump(),
           const TimeOfDay& now = DefaultTimeOfDay());

}  // namespace tessaly
