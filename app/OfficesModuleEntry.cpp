// The offices' module: real offices over UNO. Only this module links the office runtime,
// so a command that sends its files to a running service never loads it.
#include "app/OfficeModule.h"
#include "conversion/office-work/UnoOfficeFactory.h"

extern "C" tessaly::OfficeFactory* tessaly_make_offices(const tessaly::OfficeLaunch& launch,
                                                        const tessaly::ConversionLimits& limits) {
  return new tessaly::UnoOfficeFactory(launch, limits);
}
