#pragma once

#include "conversion/office-work/OfficeFactory.h"
#include "core/Command.h"

namespace tessaly {

/// `tessaly [OPTION]... [FILE|FOLDER]...`: the main window, with its real dependencies,
/// and its start-up; help, version and wrong usage are answered without any display.
class WindowCommand : public Command {
 public:
  /// `offices` makes the window's one office, whose limits come from the settings at every
  /// run.
  explicit WindowCommand(OfficeFactoryMaker offices) : m_offices(std::move(offices)) {}

  int Run(int& argc, char** argv) override;

 private:
  OfficeFactoryMaker m_offices;
};

}  // namespace tessaly
