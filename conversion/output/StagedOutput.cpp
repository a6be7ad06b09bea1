#include "conversion/output/StagedOutput.h"

#include <dirent.h>
#include <fcntl.h>
#include <gumbo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>

#include "office/OfficeTypes.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "platform/PathText.h"

namespace tessaly {

namespace {

const QString kPrefix = QStringLiteral(".tessaly-");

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

int OpenFolder(const QString& folder) {
  return ::open(NativePath::Encode(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Removes the staging folders in `folder` that runs of this machine left when they were
// killed; what another machine's runs or another user left is not ours to judge.
// Done before every document: only the names are read (no look at each entry, no sorting),
// as a folder that receives a long batch holds thousands of pages.
void RemoveAbandonedFolders(const QString& folder) {
  static const QRegularExpression ours(
      QStringLiteral("^\\.tessaly-([0-9a-f]{16})-(\\d+)-[0-9a-f]{16}$"));
  const int parent = OpenFolder(folder);
  if (parent < 0) return;
  QList<QByteArray> candidates;
  const int listed = ::dup(parent);
  DIR* entries = listed < 0 ? nullptr : ::fdopendir(listed);
  if (entries) {
    while (const dirent* entry = ::readdir(entries)) {
      if (std::strncmp(entry->d_name, ".tessaly-", 9) == 0) candidates << entry->d_name;
    }
    ::closedir(entries);
  } else if (listed >= 0) {
    ::close(listed);
  }
  for (const QByteArray& name : std::as_const(candidates)) {
    const auto match = ours.match(QString::fromLatin1(name));
    if (!match.hasMatch() || match.captured(1) != MachineId()) continue;
    const qint64 pid = match.captured(2).toLongLong();
    if (pid != QCoreApplication::applicationPid() && ProcessHasEnded(pid)) {
      RemoveOwnFolder(parent, name);
    }
  }
  ::close(parent);
}

// The office names a page's pictures after it: "a.html" gets "a_html_<checksum>.png".
bool IsPictureOf(const QString& file, const QString& page) {
  const qsizetype dot = page.lastIndexOf(u'.');
  const QString prefix =
      dot < 0 ? page + QStringLiteral("__") : page.left(dot) + u'_' + page.mid(dot + 1) + u'_';
  return file.startsWith(prefix);
}

// `path`'s whole content; nothing when it cannot be read.
std::optional<QByteArray> ReadWhole(const QString& path) {
  QFile file;
  const int fd = ::open(NativePath::Encode(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    if (fd >= 0) ::close(fd);
    return std::nullopt;
  }
  return file.readAll();
}

bool WriteWhole(const QString& path, const QByteArray& text) {
  QFile file;
  const int fd = ::open(NativePath::Encode(path).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0 || !file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  return file.write(text) == text.size() && file.flush();
}

// Calls `visit` for every element of the tree below `node`.
void ForEachElement(const GumboNode* node, const std::function<void(const GumboElement&)>& visit) {
  if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) return;
  visit(node->v.element);
  const GumboVector& children = node->v.element.children;
  for (unsigned i = 0; i < children.length; ++i)
    ForEachElement(static_cast<const GumboNode*>(children.data[i]), visit);
}

// A page stored one folder below its place, as from there: every relative link to a file
// outside the private folder (a picture's "src", a "background") climbs one folder too
// many, and loses that "../". Found through an HTML parser; every other byte stays.
QByteArray LinksOneFolderUp(const QByteArray& html) {
  if (!html.contains("../")) return html;
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  GumboOutput* output =
      gumbo_parse_with_options(&options, html.constData(), static_cast<size_t>(html.size()));
  QList<qsizetype> climbs;
  ForEachElement(output->root, [&](const GumboElement& element) {
    for (unsigned i = 0; i < element.attributes.length; ++i) {
      const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
      const QByteArray name(attribute->name);
      if (name.compare("src", Qt::CaseInsensitive) != 0 &&
          name.compare("background", Qt::CaseInsensitive) != 0)
        continue;
      if (!QByteArray(attribute->value).startsWith("../")) continue;
      // The value's first byte in the page, after its quote when it has one.
      qsizetype at = attribute->original_value.data - html.constData();
      if (at < 0 || at >= html.size()) continue;
      if (html[at] == '"' || html[at] == '\'') ++at;
      if (html.mid(at, 3) == "../") climbs << at;
    }
  });
  gumbo_destroy_output(&options, output);
  QByteArray fixed = html;
  std::sort(climbs.begin(), climbs.end());
  for (auto it = climbs.rbegin(); it != climbs.rend(); ++it) fixed.remove(*it, 3);
  return fixed;
}

// `html` stored in the private folder `inHere` ("NAME/") with its place as base: every link
// into the folder is made as from the place. A link to the page itself becomes empty, as
// the office writes it when it stores the page at its place; the rest lose the folder.
QByteArray AsFromThePlace(const QByteArray& html, const QByteArray& inHere, const QString& page) {
  if (!html.contains(inHere)) return html;
  QByteArray fixed;
  fixed.reserve(html.size());
  qsizetype from = 0;
  for (qsizetype at = html.indexOf(inHere); at >= 0; at = html.indexOf(inHere, from)) {
    fixed += html.mid(from, at - from);
    from = at + inHere.size();
    qsizetype end = from;
    while (end < html.size() && !QByteArrayView("\"' >#?").contains(html[end])) ++end;
    const QByteArray rest = html.mid(from, end - from);
    if (NativePath::Decode(QByteArray::fromPercentEncoding(rest)) == page) from = end;
  }
  return fixed + html.mid(from);
}

}  // namespace

StagedOutput::StagedOutput(const QString& folder)
    : m_outputFolder(NativePath::Absolute(folder)),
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
  const int parent = OpenFolder(m_outputFolder);
  if (parent < 0) return;
  RemoveOwnFolder(parent, m_name.toLatin1());
  ::close(parent);
}

QString StagedOutput::StorePathOf(const QString& target) const {
  return m_folder + u'/' + FileNameOf(target);
}

void StagedOutput::Prepare() {
  if (m_prepared) return;
  RemoveAbandonedFolders(m_outputFolder);
  // Made new, never taken over: a name that is there already is not ours.
  if (!FileSystem::MakeFolders(m_outputFolder) ||
      ::mkdir(NativePath::Encode(m_folder).constData(), 0700) != 0) {
    throw OfficeError(QStringLiteral("Cannot write into the folder %1.").arg(m_outputFolder));
  }
  m_prepared = true;
}

QHash<QString, QStringList> StagedOutput::Commit(const QStringList& targets, Links links) {
  QHash<QString, QStringList> pictures;
  QStringList files;
  try {
    for (const FolderEntry& entry : FileSystem::ListFolder(m_folder)) {
      if (entry.kind == FolderEntry::Kind::File) files << entry.name;
    }
  } catch (const FileSystemError&) {
  }
  const QByteArray inHere = m_name.toLatin1() + '/';
  for (const QString& target : targets) {
    const QString page = StorePathOf(target);
    if (!FileSystem::FileSize(page)) {
      throw OfficeError(
          QStringLiteral("The office reported the document as saved, but %1 was not written.")
              .arg(target));
    }
    std::optional<QByteArray> text = ReadWhole(page);
    if (!text) throw OfficeError(QStringLiteral("Cannot write %1.").arg(target));
    QByteArray fixed;
    if (links == Links::AsFromItsPlace) {
      // The office wrote links to what it stored here (the pictures, and the page itself
      // for a linked object it has no picture of) as from the page's place to this folder;
      // the folder's random name can stand nowhere else in the page.
      fixed = AsFromThePlace(*text, inHere, FileNameOf(target));
    } else {
      fixed = LinksOneFolderUp(*text);
    }
    if (fixed != *text && !WriteWhole(page, fixed)) {
      throw OfficeError(QStringLiteral("Cannot write %1.").arg(target));
    }
  }
  // What each file is to replace is looked at before any is moved, so that a page that
  // cannot be put in place leaves the others' places as they were; and again at its move.
  QList<std::pair<QString, QString>> moves;
  for (const QString& target : targets) {
    const QString name = FileNameOf(target);
    for (const QString& file : std::as_const(files)) {
      if (!IsPictureOf(file, name)) continue;
      moves.append({m_folder + u'/' + file, m_outputFolder + u'/' + file});
      pictures[target] << file;
    }
  }
  for (const QString& target : targets) moves.append({StorePathOf(target), target});
  for (const auto& [from, to] : std::as_const(moves)) {
    const QString there = FileSystem::NoFileAt(to);
    if (!there.isEmpty()) {
      throw OfficeError(
          QStringLiteral("Cannot write %1: it is %2, not a file, and is never replaced.")
              .arg(to, there));
    }
  }
  for (const auto& [from, to] : std::as_const(moves)) {
    QString error;
    if (!FileSystem::MoveIntoPlace(from, to, &error)) {
      throw OfficeError(QStringLiteral("Cannot write %1: %2.").arg(to, error));
    }
  }
  return pictures;
}

}  // namespace tessaly
