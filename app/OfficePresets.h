#pragma once

#include "conversion/office-work/OfficeFactory.h"

namespace tessaly {

/// How the program launches its offices, for each front end: the one place that names the
/// office's launch and its factory.
namespace OfficePresets {
/// The window's office: headless only where there is no display (or TESSALY_HEADLESS says
/// so), with every tool an open document may need.
OfficeFactoryMaker Window();
/// Offices that only convert (`convert`, `serve`): headless, without the tools that check
/// signatures, which a page never shows, and reading a document on one thread, which costs
/// less processor time for the same page.
OfficeFactoryMaker Converting();
}  // namespace OfficePresets

}  // namespace tessaly
