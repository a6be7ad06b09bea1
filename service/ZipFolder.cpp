/*
 * Packs chosen files of a folder into a new zip archive with libzip: it creates the archive, adds
 * a file source for each name under that same name, then closes it. On any failure it sets the
 * error text and discards the archive, so no partial archive is written.
 */
#include "service/ZipFolder.h"

#include <zip.h>

#include <QFile>

namespace tessaly {

bool ZipFiles(const QString& folder, const QStringList& names, const QString& zipPath,
              QString* error) {
  int code = 0;
  // ZIP_EXCL makes the open fail when anything already exists at zipPath, so an existing file is
  // never overwritten.
  zip_t* archive = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_EXCL, &code);
  if (archive == nullptr) {
    zip_error_t failure;
    zip_error_init_with_code(&failure, code);
    *error = QStringLiteral("cannot write %1: %2")
                 .arg(zipPath, QString::fromLocal8Bit(zip_error_strerror(&failure)));
    zip_error_fini(&failure);
    return false;
  }
  for (const QString& name : names) {
    const QByteArray path = QFile::encodeName(folder + u'/' + name);
    zip_source_t* source = zip_source_file(archive, path.constData(), 0, -1);
    if (source == nullptr ||
        zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
      // On success the archive owns the source, so only a source the archive did not take is freed
      // here.
      if (source) zip_source_free(source);
      *error = QStringLiteral("cannot add %1 to %2: %3")
                   .arg(name, zipPath, QString::fromLocal8Bit(zip_strerror(archive)));
      zip_discard(archive);
      return false;
    }
  }
  // The files are read and compressed here.
  if (zip_close(archive) != 0) {
    *error = QStringLiteral("cannot write %1: %2")
                 .arg(zipPath, QString::fromLocal8Bit(zip_strerror(archive)));
    zip_discard(archive);
    return false;
  }
  return true;
}

}  // namespace tessaly
