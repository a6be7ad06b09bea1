#pragma once

#include <QString>

#include "core/SettingsBackend.h"

namespace tessaly {

/// The per-user settings: one text value per key, all in the section "Tessaly" of the
/// store "Morvane" (keys and defaults: SettingsKeys.h). Nothing is cached: each read
/// sees the file as it is now, each write reaches the file at once.
class SettingsStore {
 public:
  /// Environment variable naming an ini file to use instead of the user's own.
  static inline const char* const kFileVariable = "TESSALY_SETTINGS_FILE";

  /// The file named by TESSALY_SETTINGS_FILE when set, else the user's own settings file.
  SettingsStore();
  /// The store kept in `filePath`.
  explicit SettingsStore(const QString& filePath);

  QString FilePath() const { return m_backend.FilePath(); }

  /// The stored text of `key`; `defaultText` when the key does not exist. A key stored
  /// with an empty value answers the empty text.
  QString GetSetting(const QString& key, const QString& defaultText) const;

  /// Stores `text` under `key` at once. Throws StepFailure when the store cannot be written.
  void SaveSetting(const QString& key, const QString& text);

 private:
  SettingsBackend m_backend;
};

/// A stored text read as a boolean: "True" or "False" in any letter case, or a number
/// (true unless zero). Anything else throws StepFailure("Type mismatch").
bool ToBoolean(const QString& text);

/// A boolean as it is stored: "True" or "False".
QString BooleanText(bool value);

}  // namespace tessaly
