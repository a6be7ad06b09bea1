/*
 * Reads and writes single string values in an INI file at m_filePath, building a fresh QSettings
 * for each call so every read or write goes to the file as it is on disk. UserFilePath only asks
 * Qt where the per-user INI file for an organization and application would lie.
 */
#include "platform/SettingsBackend.h"

#include <QSettings>
#include <QStringList>

namespace tessaly {

QString SettingsBackend::UserFilePath(const QString& organization, const QString& application) {
  return QSettings(QSettings::IniFormat, QSettings::UserScope, organization, application)
      .fileName();
}

std::optional<QString> SettingsBackend::Read(const QString& section, const QString& key) const {
  QSettings settings(m_filePath, QSettings::IniFormat);
  // Syncing before the read makes the object load the file as it is now.
  settings.sync();
  settings.beginGroup(section);
  // A missing key gives nullopt, while a key present with an empty value gives an empty string.
  if (!settings.contains(key)) {
    return std::nullopt;
  }
  const QVariant value = settings.value(key);
  // A value edited by hand with unquoted commas comes back as a list.
  if (value.userType() == QMetaType::QStringList) {
    // For example a hand-written a,b reads back as the list a and b, and is joined back into the
    // single string "a,b".
    return value.toStringList().join(u',');
  }
  return value.toString();
}

void SettingsBackend::Write(const QString& section, const QString& key, const QString& value) {
  QSettings settings(m_filePath, QSettings::IniFormat);
  settings.beginGroup(section);
  settings.setValue(key, value);
  // The status is only known once sync has written the file; NoError returns, and each error
  // throws a SettingsError that names the file.
  settings.sync();
  switch (settings.status()) {
    case QSettings::NoError:
      return;
    case QSettings::AccessError:
      throw SettingsError(QStringLiteral("Cannot write the settings file %1").arg(m_filePath));
    case QSettings::FormatError:
      throw SettingsError(
          QStringLiteral("The settings file %1 is damaged and was not written").arg(m_filePath));
  }
}

}  // namespace tessaly
