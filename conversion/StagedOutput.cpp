#include "conversion/StagedOutput.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include "office/OfficeAutomation.h"

namespace tessaly {

namespace {

const QString kPrefix = QStringLiteral(".tessaly-");

QByteArray Encoded(const QString& path) { return QFile::encodeName(path); }

bool Rename(const QString& from, const QString& to) {
  return ::rename(Encoded(from).constData(), Encoded(to).constData()) == 0;
}

QByteArray FirstLineOf(const char* path) {
  QFile file(QString::fromLatin1(path));
  return file.open(QIODevice::ReadOnly) ? file.readLine().trimmed() : QByteArray();
}

// Whose process ids a staging folder's name speaks of: this boot of this machine, seen from
// this process's pid namespace (two containers on one host count as two machines). When it
// cannot be told, a random one, so that no other run's folder is ever judged as ours.
const QString& MachineId() {
  static const QString id = [] {
    const QByteArray boot = FirstLineOf("/proc/sys/kernel/random/boot_id");
    char pidSpace[64] = {};
    const ssize_t length = ::readlink("/proc/self/ns/pid", pidSpace, sizeof pidSpace - 1);
    QByteArray seed;
    if (!boot.isEmpty() && length > 0) {
      seed = boot + '/' + QByteArray(pidSpace, static_cast<int>(length));
    } else {
      seed = QByteArray::number(QRandomGenerator::system()->generate64());
    }
    return QString::fromLatin1(
        QCryptographicHash::hash(seed, QCryptographicHash::Sha1).toHex().left(16));
  }();
  return id;
}

// Ended, or never there; a zombie that nobody has reaped has ended too.
bool ProcessHasEnded(qint64 pid) {
  if (pid <= 0) return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return errno == ESRCH;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray text = stat.readAll();
  const qsizetype close = text.lastIndexOf(')');
  return close >= 0 && close + 2 < text.size() &&
         (text[close + 2] == 'Z' || text[close + 2] == 'X');
}

void RemoveContents(int folder);

// Removes `name` in the folder `parent` when it is a real folder of this user, with all it
// holds, never following a link: a link planted under a staging folder's name (or inside
// one) is never a way to remove files elsewhere.
void RemoveOwnFolder(int parent, const QByteArray& name) {
  const int folder =
      ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return;
  struct stat status {};
  if (::fstat(folder, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
    ::close(folder);
    return;
  }
  RemoveContents(folder);
  ::close(folder);
  // Fails, as it should, when the name was swapped for something else meanwhile.
  ::unlinkat(parent, name.constData(), AT_REMOVEDIR);
}

void RemoveContents(int folder) {
  const int listed = ::dup(folder);
  if (listed < 0) return;
  DIR* entries = ::fdopendir(listed);
  if (!entries) {
    ::close(listed);
    return;
  }
  QList<QByteArray> names;
  while (const dirent* entry = ::readdir(entries)) {
    const QByteArray name(entry->d_name);
    if (name != "." && name != "..") names << name;
  }
  ::closedir(entries);
  for (const QByteArray& name : names) {
    struct stat status {};
    if (::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(status.st_mode)) {
      RemoveOwnFolder(folder, name);
    } else {
      ::unlinkat(folder, name.constData(), 0);
    }
  }
}

// Removes the staging folders in `folder` that runs of this machine left when they were
// killed; what another machine's runs or another user left is not ours to judge.
void RemoveAbandonedFolders(const QString& folder) {
  static const QRegularExpression ours(
      QStringLiteral("^\\.tessaly-([0-9a-f]{16})-(\\d+)-[0-9a-f]{16}$"));
  const int parent = ::open(Encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return;
  const QStringList entries =
      QDir(folder).entryList({kPrefix + u'*'}, QDir::AllEntries | QDir::Hidden | QDir::System);
  for (const QString& entry : entries) {
    const auto match = ours.match(entry);
    if (!match.hasMatch() || match.captured(1) != MachineId()) continue;
    const qint64 pid = match.captured(2).toLongLong();
    if (pid != QCoreApplication::applicationPid() && ProcessHasEnded(pid)) {
      RemoveOwnFolder(parent, Encoded(entry));
    }
  }
  ::close(parent);
}

// The office names a page's pictures after it: "a.html" gets "a_html_<checksum>.png".
bool IsPictureOf(const QString& file, const QString& page) {
  const QFileInfo name(page);
  return file.startsWith(name.completeBaseName() + u'_' + name.suffix() + u'_');
}

}  // namespace

StagedOutput::StagedOutput(const QString& folder)
    : m_outputFolder(QDir::cleanPath(QFileInfo(folder).absoluteFilePath())),
      m_name(kPrefix +
             QStringLiteral("%1-%2-%3")
                 .arg(MachineId())
                 .arg(QCoreApplication::applicationPid())
                 .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))),
      m_folder(m_outputFolder + u'/' + m_name) {}

StagedOutput::~StagedOutput() { Clear(); }

void StagedOutput::Clear() {
  if (!m_prepared) return;
  m_prepared = false;
  const int parent =
      ::open(Encoded(m_outputFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return;
  RemoveOwnFolder(parent, Encoded(m_name));
  ::close(parent);
}

QString StagedOutput::StorePathOf(const QString& target) const {
  return m_folder + u'/' + QFileInfo(target).fileName();
}

void StagedOutput::Prepare() {
  if (m_prepared) return;
  RemoveAbandonedFolders(m_outputFolder);
  // Made new, never taken over: a name that is there already is not ours.
  if (!QDir().mkpath(m_outputFolder) || ::mkdir(Encoded(m_folder).constData(), 0700) != 0) {
    throw OfficeError(QStringLiteral("Cannot write into the folder %1.").arg(m_outputFolder));
  }
  m_prepared = true;
}

QHash<QString, QStringList> StagedOutput::Commit(const QStringList& targets) {
  QHash<QString, QStringList> pictures;
  const QStringList files = QDir(m_folder).entryList(QDir::Files | QDir::Hidden);
  const QByteArray inHere = m_name.toUtf8() + '/';
  for (const QString& target : targets) {
    const QString page = StorePathOf(target);
    if (!QFileInfo(page).isFile()) {
      throw OfficeError(
          QStringLiteral("The office reported the document as saved, but %1 was not written.")
              .arg(target));
    }
    const QString name = QFileInfo(target).fileName();
    const bool pictured = std::any_of(files.begin(), files.end(),
                                      [&](const QString& file) { return IsPictureOf(file, name); });
    if (!pictured) continue;
    // The office wrote the links to the pictures as from the page's place to this folder;
    // the folder's random name can stand nowhere else in the page.
    QFile staged(page);
    if (!staged.open(QIODevice::ReadWrite)) {
      throw OfficeError(QStringLiteral("Cannot write %1.").arg(target));
    }
    QByteArray text = staged.readAll();
    if (text.contains(inHere)) {
      text.replace(inHere, QByteArray());
      if (!staged.seek(0) || staged.write(text) != text.size() || !staged.resize(text.size())) {
        throw OfficeError(QStringLiteral("Cannot write %1.").arg(target));
      }
    }
  }
  for (const QString& target : targets) {
    const QString name = QFileInfo(target).fileName();
    for (const QString& file : files) {
      if (!IsPictureOf(file, name)) continue;
      if (!Rename(m_folder + u'/' + file, m_outputFolder + u'/' + file)) {
        throw OfficeError(QStringLiteral("Cannot move %1 into %2.").arg(file, m_outputFolder));
      }
      pictures[target] << file;
    }
  }
  for (const QString& target : targets) {
    if (!Rename(StorePathOf(target), target)) {
      throw OfficeError(QStringLiteral("Cannot write %1.").arg(target));
    }
  }
  return pictures;
}

}  // namespace tessaly
