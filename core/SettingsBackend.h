#pragma once

#include <QList>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <optional>
#include <stdexcept>
#include <utility>

namespace tessaly {

/// Raised when a settings file cannot be written. what() holds UTF-8 text a user can read.
class SettingsError : public std::runtime_error {
 public:
  explicit SettingsError(const QString& description)
      : std::runtime_error(description.toStdString()) {}
};

/// Text values in one ini file, grouped in sections. Every call reads or writes the file
/// itself, so what another process wrote is seen by the next read.
class SettingsBackend {
 public:
  /// The per-user ini file that QSettings uses for `organization` and `application`.
  static QString UserFilePath(const QString& organization, const QString& application);

  explicit SettingsBackend(QString filePath) : m_filePath(std::move(filePath)) {}

  const QString& FilePath() const { return m_filePath; }

  /// The stored text, or nothing when the file, the section or the key does not exist.
  std::optional<QString> Read(const QString& section, const QString& key) const;

  /// Stores `value` and flushes the file at once. Throws SettingsError when that fails.
  void Write(const QString& section, const QString& key, const QString& value);

 private:
  using KeyValues = QList<std::pair<QString, QVariant>>;
  QSettings::Status WriteOnce(const QString& section, const QString& key, const QString& value,
                              const KeyValues& rescued);
  KeyValues SetAsideDamagedFile();

  QString m_filePath;
};

}  // namespace tessaly
