/*
 * Reads a whole zip archive from memory into a map from entry name to content using libzip. It
 * opens the archive read-only with consistency checks, then stats, opens and reads each entry by
 * index. Any failure discards the archive and returns an empty map, with libzip's message or a
 * short-read note in `error`.
 */
#include "tests/support/ZipEntries.h"

#include <zip.h>

namespace tessaly {

QMap<QString, QByteArray> ZipEntries(const QByteArray& archive, QString* error) {
  QMap<QString, QByteArray> entries;
  zip_error_t failure;
  zip_error_init(&failure);
  // The 0 tells libzip not to free the buffer, so `archive` keeps owning it and must outlive
  // `zip`.
  zip_source_t* source = zip_source_buffer_create(
      archive.constData(), static_cast<zip_uint64_t>(archive.size()), 0, &failure);
  zip_t* zip =
      source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &failure) : nullptr;
  if (zip == nullptr) {
    if (error) *error = QString::fromLocal8Bit(zip_error_strerror(&failure));
    // A failed open leaves the source with the caller; after a successful one, `zip_discard`
    // releases it.
    if (source) zip_source_free(source);
    zip_error_fini(&failure);
    return {};
  }
  zip_error_fini(&failure);
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t status;
    zip_file_t* file = nullptr;
    if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &status) != 0 ||
        (file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0)) == nullptr) {
      if (error) *error = QString::fromLocal8Bit(zip_strerror(zip));
      zip_discard(zip);
      return {};
    }
    QByteArray content(static_cast<qsizetype>(status.size), Qt::Uninitialized);
    const zip_int64_t read = zip_fread(file, content.data(), status.size);
    zip_fclose(file);
    if (read != static_cast<zip_int64_t>(status.size)) {
      if (error) *error = QStringLiteral("cannot read %1").arg(QString::fromUtf8(status.name));
      zip_discard(zip);
      return {};
    }
    entries.insert(QString::fromUtf8(status.name), content);
  }
  zip_discard(zip);
  return entries;
}

}  // namespace tessaly
