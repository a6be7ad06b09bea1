/*
 * Puts the program's one settings section on top of SettingsBackend, taking the file from
 * TESSALY_SETTINGS_FILE or else the per-user location. Backend write failures are rethrown as
 * StepFailure, the failure a numbered step reports. ToBoolean and BooleanText convert between
 * stored text and booleans.
 */
#include "core/SettingsStore.h"

#include <QRegularExpression>

#include "core/NumberedProcedure.h"
#include "core/SettingsKeys.h"

namespace tessaly {
namespace {

QString DefaultFilePath() {
  // An empty variable counts as unset.
  const QString chosen = qEnvironmentVariable(SettingsStore::kFileVariable);
  if (!chosen.isEmpty()) {
    return chosen;
  }
  // The store name serves as both organization and application, so the path ends in
  // "Morvane/Morvane.ini".
  return SettingsBackend::UserFilePath(settings::kStoreName, settings::kStoreName);
}

}  // namespace

SettingsStore::SettingsStore() : m_backend(DefaultFilePath()) {}

SettingsStore::SettingsStore(const QString& filePath) : m_backend(filePath) {}

QString SettingsStore::GetSetting(const QString& key, const QString& defaultText) const {
  return m_backend.Read(settings::kSection, key).value_or(defaultText);
}

void SettingsStore::SaveSetting(const QString& key, const QString& text) {
  try {
    m_backend.Write(settings::kSection, key, text);
  } catch (const SettingsError& failure) {
    throw StepFailure(QString::fromUtf8(failure.what()));
  }
}

bool ToBoolean(const QString& text) {
  if (text.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0) {
    return true;
  }
  if (text.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0) {
    return false;
  }
  // Takes an optional sign, then digits with an optional point or a leading point, then an
  // optional exponent, with spaces around it: " 2 ", "+.5" and "1e3" match, while "1,5", "." and
  // "" do not.
  static const QRegularExpression number(
      QStringLiteral(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$)"));
  if (!number.match(text).hasMatch()) {
    throw StepFailure(QStringLiteral("Type mismatch"));
  }
  return text.trimmed().toDouble() != 0.0;
}

QString BooleanText(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

}  // namespace tessaly
