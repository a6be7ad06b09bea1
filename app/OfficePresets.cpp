/*
 * Builds the factory makers the front ends use: each holds its OfficeLaunch and gives every
 * factory it makes that launch with the caller's ended callback.
 */
#include "app/OfficePresets.h"

#include "conversion/UnoOfficeFactory.h"

namespace tessaly::OfficePresets {

namespace {

OfficeFactoryMaker Launching(OfficeLaunch launch) {
  return [launch](const ConversionLimits& limits, std::function<void(OfficeEnd)> ended) {
    // A fresh copy on each call, so factories never share a callback.
    OfficeLaunch told = launch;
    told.ended = std::move(ended);
    return std::make_unique<UnoOfficeFactory>(told, limits);
  };
}

}  // namespace

OfficeFactoryMaker Window() { return Launching(OfficeLaunch::FromEnvironment()); }

OfficeFactoryMaker Converting() {
  OfficeLaunch launch;
  launch.headless = true;
  launch.signatureTools = false;
  launch.threadedParsing = false;
  return Launching(launch);
}

}  // namespace tessaly::OfficePresets
