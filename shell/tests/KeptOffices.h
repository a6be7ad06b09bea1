#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "conversion/office-work/OfficeFactory.h"

namespace tessaly {

/// Makes the window's office with `make` and keeps it in view, for a test to look at from
/// its own thread (its process id, the limits it was given) while the window lives.
class KeptOffices : public OfficeFactory {
 public:
  explicit KeptOffices(std::function<std::unique_ptr<Office>()> make) : m_make(std::move(make)) {}

  std::unique_ptr<Office> Make() override {
    auto office = m_make();
    m_last = office.get();
    return office;
  }
  int Available() const override { return 1; }
  QString Description() const override { return QStringLiteral("the test's office"); }

  /// The office made last; null before the window's run thread made it.
  Office* Last() const { return m_last.load(); }
  qint64 OfficePid() const { return Last() ? Last()->Control().OfficePid() : 0; }

 private:
  std::function<std::unique_ptr<Office>()> m_make;
  std::atomic<Office*> m_last{nullptr};
};

}  // namespace tessaly
