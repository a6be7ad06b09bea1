#pragma once

#include <QString>
#include <string>

namespace tessaly {

/// A test name from a case's number and a description of it: "3_A_ODS_to_a_ods". The
/// number keeps names unique, the text makes them readable; characters a test name may
/// not hold become "_". Stable from build to build, unlike printed parameter bytes.
std::string CaseName(size_t index, const QString& description);

/// A name generator for INSTANTIATE_TEST_SUITE_P: `describe` turns a parameter into text.
template <class Describe>
auto CaseNames(Describe describe) {
  return [describe](const auto& info) { return CaseName(info.index, describe(info.param)); };
}

}  // namespace tessaly
