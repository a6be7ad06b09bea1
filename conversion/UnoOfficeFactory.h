#pragma once

#include "conversion/OfficeFactory.h"
#include "office/OfficeProcess.h"

namespace tessaly {

/// Real offices of our own over UNO, headless or not as `launch` says, each with a
/// profile of its own.
class UnoOfficeFactory : public OfficeFactory {
 public:
  /// `callTimeoutSeconds` 0 lets a call take as long as it takes; `restartAfter` 0 never
  /// restarts an office between documents.
  UnoOfficeFactory(OfficeLaunch launch, int callTimeoutSeconds, int restartAfter);

  std::unique_ptr<OfficeAutomation> Make() override;
  void Kill(OfficeAutomation& office) override;
  /// The profiles of the profile folder that no office uses now.
  int Available() const override;
  QString Description() const override;

 private:
  OfficeLaunch m_launch;
  int m_callTimeoutSeconds;
  int m_restartAfter;
};

}  // namespace tessaly
