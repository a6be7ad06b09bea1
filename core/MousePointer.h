#pragma once

namespace tessaly {

/// The window system's pointer codes used by the main window and the list.
enum class MousePointer { Default = 0, Arrow = 1, Hourglass = 11, Custom = 99 };

}  // namespace tessaly
