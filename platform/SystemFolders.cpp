/*
 * Takes a snapshot of which devices carry kernel pseudo file systems and where the user's home
 * trash lives, then classifies paths against it with one stat each. Current reads
 * /proc/self/mountinfo and stats the trash folder once. KindOf compares a path's device and inode
 * with that snapshot, and checks the path's last name for trash folders at the top of a mount.
 * Mounts made after Current are not seen by that snapshot.
 */
#include "platform/SystemFolders.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QDir>
#include <QFile>
#include <algorithm>

#include "platform/NativePath.h"

namespace tessaly {

namespace {

// Kernel interfaces mounted as folders; none holds a user's documents.
const QSet<QByteArray> kPseudoFileSystems = {
    "proc",      "sysfs",       "devtmpfs", "devpts",     "cgroup",   "cgroup2",  "securityfs",
    "debugfs",   "tracefs",     "pstore",   "bpf",        "configfs", "fusectl",  "mqueue",
    "hugetlbfs", "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs",     "selinuxfs"};

// The devices of the pseudo mounts in /proc/self/mountinfo, whose lines read
// "ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - TYPE SOURCE ...".
QSet<dev_t> PseudoDevices() {
  QSet<dev_t> devices;
  QFile table(QStringLiteral("/proc/self/mountinfo"));
  if (!table.open(QIODevice::ReadOnly)) return devices;
  for (const QByteArray& line : table.readAll().split('\n')) {
    const QList<QByteArray> fields = line.split(' ');
    // The search starts at index 6, past the six fixed fields. In "22 1 0:21 / /proc rw - proc
    // proc rw" the "-" is field 6 and the type "proc" is field 7.
    const qsizetype separator = fields.indexOf(QByteArrayLiteral("-"), 6);
    // Short lines, the empty piece after the final newline, and lines with no type after the
    // separator are skipped.
    if (fields.size() < 3 || separator < 0 || separator + 1 >= fields.size()) continue;
    if (!kPseudoFileSystems.contains(fields[separator + 1])) continue;
    const QList<QByteArray> numbers = fields[2].split(':');
    bool majorOk = false;
    bool minorOk = false;
    const unsigned major = numbers.value(0).toUInt(&majorOk);
    const unsigned minor = numbers.value(1).toUInt(&minorOk);
    // A device counts only when both halves parse, so "0:21" gives makedev(0, 21).
    if (majorOk && minorOk) devices.insert(makedev(major, minor));
  }
  return devices;
}

// The user's own trash: "Trash" in the data folder of the desktop's base directories.
QString HomeTrashFolder() {
  const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
  // An empty or relative XDG_DATA_HOME is ignored, and ~/.local/share is used instead.
  const QString base = QDir::isAbsolutePath(dataHome)
                           ? dataHome
                           : QDir::homePath() + QStringLiteral("/.local/share");
  return base + QStringLiteral("/Trash");
}

}  // namespace

SystemFolders SystemFolders::Current() {
  SystemFolders folders;
  folders.m_pseudoDevices = PseudoDevices();
  struct stat trash {};
  // stat follows links, so the trash is known by its target's device and inode. A missing trash,
  // or one that is no folder, leaves m_hasHomeTrash false.
  if (::stat(NativePath::Encode(HomeTrashFolder()).constData(), &trash) == 0 &&
      S_ISDIR(trash.st_mode)) {
    folders.m_hasHomeTrash = true;
    folders.m_homeTrashDevice = trash.st_dev;
    folders.m_homeTrashNode = trash.st_ino;
  }
  return folders;
}

bool SystemFolders::IsTrashName(const QString& name) {
  // ".Trash-1000" passes, while ".Trash-" alone and ".Trash-12a" fail the digit test below.
  if (name == QStringLiteral(".Trash")) return true;
  const QString prefix = QStringLiteral(".Trash-");
  return name.size() > prefix.size() && name.startsWith(prefix) &&
         std::all_of(name.begin() + prefix.size(), name.end(),
                     [](QChar c) { return c >= u'0' && c <= u'9'; });
}

SystemFolders::Kind SystemFolders::KindOf(const QString& path) const {
  QString bare = path;
  while (bare.size() > 1 && bare.endsWith(u'/')) bare.chop(1);
  struct stat info {};
  // stat follows links, so a link to a folder is judged as the folder it leads to; anything that
  // is no directory is None.
  if (bare.isEmpty() || ::stat(NativePath::Encode(bare).constData(), &info) != 0 ||
      !S_ISDIR(info.st_mode)) {
    return Kind::None;
  }
  const bool system =
      m_pseudoDevices.contains(info.st_dev) ||
      (m_hasHomeTrash && info.st_dev == m_homeTrashDevice && info.st_ino == m_homeTrashNode) ||
      IsTrashName(bare.mid(bare.lastIndexOf(u'/') + 1));
  return system ? Kind::System : Kind::Folder;
}

}  // namespace tessaly
