#include "core/SettingsBackend.h"

#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>

namespace tessaly {

QString SettingsBackend::UserFilePath(const QString& organization, const QString& application) {
  return QSettings(QSettings::IniFormat, QSettings::UserScope, organization, application)
      .fileName();
}

std::optional<QString> SettingsBackend::Read(const QString& section, const QString& key) const {
  QSettings settings(m_filePath, QSettings::IniFormat);
  settings.sync();
  settings.beginGroup(section);
  if (!settings.contains(key)) {
    return std::nullopt;
  }
  const QVariant value = settings.value(key);
  // A value edited by hand with unquoted commas comes back as a list.
  if (value.userType() == QMetaType::QStringList) {
    return value.toStringList().join(u',');
  }
  return value.toString();
}

void SettingsBackend::Write(const QString& section, const QString& key, const QString& value) {
  QSettings::Status status = WriteOnce(section, key, value, {});
  if (status == QSettings::FormatError) {
    status = WriteOnce(section, key, value, SetAsideDamagedFile());
  }
  switch (status) {
    case QSettings::NoError:
      return;
    case QSettings::AccessError:
      throw SettingsError(QStringLiteral("Cannot write the settings file %1").arg(m_filePath));
    case QSettings::FormatError:
      throw SettingsError(
          QStringLiteral("The settings file %1 is damaged and was not written").arg(m_filePath));
  }
}

QSettings::Status SettingsBackend::WriteOnce(const QString& section, const QString& key,
                                             const QString& value, const KeyValues& rescued) {
  QSettings settings(m_filePath, QSettings::IniFormat);
  for (const auto& [oldKey, oldValue] : rescued) settings.setValue(oldKey, oldValue);
  settings.beginGroup(section);
  settings.setValue(key, value);
  settings.sync();
  return settings.status();
}

// A file that QSettings cannot parse refuses every write for ever. It is kept beside
// as "<file>.damaged"; the keys that could still be read from it are answered, to be
// written to the new file.
SettingsBackend::KeyValues SettingsBackend::SetAsideDamagedFile() {
  KeyValues readable;
  {
    QSettings damaged(m_filePath, QSettings::IniFormat);
    // Only keys that look like ours: garbage read as a key could damage the new file too.
    static const QRegularExpression plainKey(QStringLiteral("^[A-Za-z0-9_]+(/[A-Za-z0-9_]+)*$"));
    for (const QString& key : damaged.allKeys()) {
      if (plainKey.match(key).hasMatch()) readable.append({key, damaged.value(key)});
    }
  }
  const QString aside = m_filePath + QStringLiteral(".damaged");
  QFile::remove(aside);
  if (!QFile::rename(m_filePath, aside)) {
    throw SettingsError(
        QStringLiteral("The settings file %1 is damaged and cannot be replaced").arg(m_filePath));
  }
  return readable;
}

}  // namespace tessaly
