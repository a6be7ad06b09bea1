#include "office/OfficeProcess.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <csignal>

#include "office/OfficeTypes.h"

namespace tessaly {

namespace {

const char* const kDebianOffice = "/usr/lib/libreoffice/program/soffice";
constexpr int kProfileSlots = 64;

QString RandomPipeName() {
  quint64 words[2];
  QRandomGenerator::system()->fillRange(words);
  return QStringLiteral("tessaly-%1%2")
      .arg(words[0], 16, 16, QLatin1Char('0'))
      .arg(words[1], 16, 16, QLatin1Char('0'));
}

// The soffice launcher starts oosplash, which starts soffice.bin; running soffice.bin
// ourselves gives us the process that really holds the documents, so it can be killed.
QString RealOfficeProgram(const QString& executable) {
  const QFileInfo info(executable);
  const QString resolved = info.canonicalFilePath();
  if (QFileInfo(resolved).fileName() == QLatin1String("soffice")) {
    const QString bin = QFileInfo(resolved).absolutePath() + QStringLiteral("/soffice.bin");
    if (QFileInfo(bin).isExecutable()) return bin;
  }
  return resolved.isEmpty() ? executable : resolved;
}

// The memory cap is a limit on the office's address space (RLIMIT_AS), set in the child
// before it runs the office and changed later with prlimit. A cgroup would limit resident
// memory more exactly, but creating one needs privileges or a delegated systemd scope
// that not every desktop gives an unprivileged program; a resource limit works everywhere.
rlimit AddressSpaceLimit(int megabytes) {
  const rlim_t bytes = megabytes > 0 ? static_cast<rlim_t>(megabytes) * 1024 * 1024 : RLIM_INFINITY;
  return rlimit{bytes, bytes};
}

// The office's end of our connection is a socket in the temporary folder, which it removes
// only when it ends by itself; stopped or killed, it would leave one behind for every start.
void RemoveLeftPipe(const QString& pipeName) {
  for (const char* folder : {"/tmp", "/var/tmp"}) {
    const QByteArray path = QStringLiteral("%1/OSL_PIPE_%2_%3")
                                .arg(QLatin1String(folder))
                                .arg(geteuid())
                                .arg(pipeName)
                                .toLocal8Bit();
    struct stat status {};
    if (lstat(path.constData(), &status) == 0 && S_ISSOCK(status.st_mode) &&
        status.st_uid == geteuid()) {
      ::unlink(path.constData());
    }
  }
}

// What an office of ours leaves when it is killed, kept beside its profile: its own
// temporary folder (which may hold a copy of a document), and a list of the sockets it
// listened on. The office makes those in the system's temporary folder whatever its
// environment says, and removes them only when it ends by itself.
QString TemporaryFolderOf(const QString& profileDir) {
  const QFileInfo profile(profileDir);
  return profile.path() + QStringLiteral("/tmp-") + profile.fileName().section(u'-', 1);
}
QString SocketListOf(const QString& profileDir) { return profileDir + QStringLiteral(".sockets"); }

// Removes the sockets listed beside a profile, and the list: only sockets of this user
// that no process listens on any longer.
void RemoveListedSockets(const QString& profileDir) {
  QFile list(SocketListOf(profileDir));
  if (!list.open(QIODevice::ReadOnly)) return;
  const QList<QByteArray> paths = list.readAll().split('\n');
  list.close();
  for (const QByteArray& path : paths) {
    if (path.isEmpty()) continue;
    struct stat status {};
    if (lstat(path.constData(), &status) == 0 && S_ISSOCK(status.st_mode) &&
        status.st_uid == geteuid()) {
      ::unlink(path.constData());
    }
  }
  QFile::remove(list.fileName());
}

// The paths of the unix sockets that process `pid` listens on.
QStringList ListeningSockets(qint64 pid) {
  QSet<QByteArray> inodes;
  QDirIterator fds(QStringLiteral("/proc/%1/fd").arg(pid), QDir::System | QDir::Files);
  while (fds.hasNext()) {
    // The link reads "socket:[INODE]"; Qt would make that a path.
    char target[64] = {};
    const ssize_t length =
        ::readlink(QFile::encodeName(fds.next()).constData(), target, sizeof target - 1);
    const QByteArray link(target, std::max<ssize_t>(length, 0));
    if (link.startsWith("socket:[") && link.endsWith(']')) inodes.insert(link.mid(8).chopped(1));
  }
  QStringList paths;
  QFile table(QStringLiteral("/proc/net/unix"));
  if (!table.open(QIODevice::ReadOnly)) return paths;
  // "Num RefCount Protocol Flags Type St Inode Path"; a listening socket has the flag
  // 00010000 (it accepts connections).
  for (const QByteArray& line : table.readAll().split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 8 || fields[3] != "00010000" || !inodes.contains(fields[6])) continue;
    if (fields[7].startsWith('/')) paths << QString::fromLocal8Bit(fields[7]);
  }
  return paths;
}

// Whatever a killed office of this profile slot left; the slot is ours now.
void RemoveLeftoversOf(const QString& profileDir) {
  RemoveListedSockets(profileDir);
  const QString temporary = TemporaryFolderOf(profileDir);
  if (QFileInfo(temporary).isDir() && !QFileInfo(temporary).isSymLink()) {
    QDir(temporary).removeRecursively();
  } else if (QFileInfo(temporary).isSymLink()) {
    QFile::remove(temporary);
  }
}

}  // namespace

OfficeLaunch OfficeLaunch::FromEnvironment() {
  OfficeLaunch launch;
  const QByteArray forced = qgetenv("TESSALY_HEADLESS");
  if (!forced.isEmpty()) {
    launch.headless = forced != "0";
  } else {
    launch.headless = qEnvironmentVariableIsEmpty("DISPLAY");
  }
  return launch;
}

QString FindOfficeExecutable() {
  const QString forced = qEnvironmentVariable("TESSALY_OFFICE");
  if (!forced.isEmpty()) return forced;
  const QString onPath = QStandardPaths::findExecutable(QStringLiteral("soffice"));
  if (!onPath.isEmpty()) return onPath;
  return QString::fromLatin1(kDebianOffice);
}

QString DefaultProfileRoot() {
  const QString forced = qEnvironmentVariable("TESSALY_OFFICE_PROFILES");
  if (!forced.isEmpty()) return forced;
  QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  if (cache.isEmpty()) cache = QDir::tempPath();
  return cache + QStringLiteral("/Tessaly/office");
}

OfficeProcess::OfficeProcess(OfficeLaunch launch) : m_launch(std::move(launch)) {
  if (m_launch.executable.isEmpty()) m_launch.executable = FindOfficeExecutable();
  if (m_launch.profileRoot.isEmpty()) m_launch.profileRoot = DefaultProfileRoot();
}

OfficeProcess::~OfficeProcess() { Stop(); }

void OfficeProcess::AcquireProfile() {
  if (m_profileLock) return;
  if (!QDir().mkpath(m_launch.profileRoot)) {
    throw OfficeError(
        QStringLiteral("Cannot create the office profile folder %1.").arg(m_launch.profileRoot));
  }
  // A profile is reused by later runs (a warm profile starts faster), but never shared
  // by two offices at once: the lock belongs to a live process of ours or is stale.
  for (int slot = 0; slot < kProfileSlots; ++slot) {
    const QString dir = m_launch.profileRoot + QStringLiteral("/profile-%1").arg(slot);
    auto lock = std::make_unique<QLockFile>(dir + QStringLiteral(".lock"));
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
      m_profileLock = std::move(lock);
      m_profileDir = dir;
      // An office of ours that was killed leaves its own lock behind; we hold the slot now.
      QFile::remove(dir + QStringLiteral("/.lock"));
      RemoveLeftovers();
      return;
    }
  }
  throw OfficeError(QStringLiteral("All %1 office profiles in %2 are in use.")
                        .arg(kProfileSlots)
                        .arg(m_launch.profileRoot));
}

// What offices of ours left when their program was killed: in this slot, and once per
// program in every slot that no office uses now.
void OfficeProcess::RemoveLeftovers() {
  RemoveLeftoversOf(m_profileDir);
  static std::atomic<bool> swept{false};
  if (swept.exchange(true)) return;
  for (int slot = 0; slot < kProfileSlots; ++slot) {
    const QString dir = m_launch.profileRoot + QStringLiteral("/profile-%1").arg(slot);
    if (dir == m_profileDir) continue;
    if (!QFileInfo::exists(TemporaryFolderOf(dir)) && !QFileInfo::exists(SocketListOf(dir))) {
      continue;
    }
    QLockFile lock(dir + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) continue;
    RemoveLeftoversOf(dir);
    lock.unlock();
  }
}

void OfficeProcess::RecordSockets() {
  const qint64 pid = m_pid.load();
  if (pid <= 0) return;
  m_sockets = ListeningSockets(pid);
  QFile list(SocketListOf(m_profileDir));
  if (list.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    for (const QString& path : std::as_const(m_sockets)) list.write(path.toLocal8Bit() + '\n');
  }
}

bool OfficeProcess::WaitForExit(int ms) {
  if (!m_process) return true;
  if (m_process->state() == QProcess::NotRunning) return true;
  return m_process->waitForFinished(ms);
}

void OfficeProcess::ReleaseProfile() {
  if (!m_profileLock) return;
  QFile::remove(m_profileDir + QStringLiteral("/.lock"));
  m_profileLock->unlock();
  m_profileLock.reset();
}

void OfficeProcess::Start() {
  Stop();
  const QFileInfo exe(m_launch.executable);
  if (!exe.exists() || !exe.isExecutable()) {
    throw OfficeError(
        QStringLiteral("The office could not be found: %1 does not exist or cannot be run. "
                       "Install LibreOffice, or set TESSALY_OFFICE to the path of soffice.")
            .arg(m_launch.executable));
  }
  AcquireProfile();
  m_program = RealOfficeProgram(m_launch.executable);
  m_pipeName = RandomPipeName();
  // Its own temporary folder, beside its profile, goes with it.
  m_temporaryFolder = TemporaryFolderOf(m_profileDir);
  if (!QDir().mkpath(m_temporaryFolder)) {
    throw OfficeError(
        QStringLiteral("Cannot create the office's temporary folder %1.").arg(m_temporaryFolder));
  }
  QFile::setPermissions(m_temporaryFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  QStringList args;
  if (m_launch.headless) args << QStringLiteral("--headless");
  args << QStringLiteral("--norestore") << QStringLiteral("--nologo")
       << QStringLiteral("--nodefault") << QStringLiteral("--nofirststartwizard")
       << QStringLiteral("--nolockcheck")
       << QStringLiteral("-env:UserInstallation=") +
              QUrl::fromLocalFile(m_profileDir).toString(QUrl::FullyEncoded)
       << QStringLiteral("--accept=pipe,name=%1;urp;StarOffice.ComponentContext").arg(m_pipeName);

  m_process = std::make_unique<QProcess>();
  m_process->setProgram(m_program);
  m_process->setArguments(args);
  m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  m_process->setStandardOutputFile(QProcess::nullDevice());
  m_process->setStandardInputFile(QProcess::nullDevice());
  // Only the office itself goes without its PATH: a script that starts it may need it.
  m_signatureToolsWithheld =
      !m_launch.signatureTools && QFileInfo(m_program).fileName() == QLatin1String("soffice.bin");
  {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), m_temporaryFolder);
    if (m_signatureToolsWithheld) {
      // Its first load looks for the tools that check document signatures and runs five
      // of them to learn their versions: 80 ms of every start. Its own folder holds what
      // the office itself runs.
      environment.insert(QStringLiteral("PATH"), QFileInfo(m_program).absolutePath());
    }
    if (!m_launch.threadedParsing) environment.insert(QStringLiteral("SAX_DISABLE_THREADS"), "1");
    m_process->setProcessEnvironment(environment);
  }
  const rlimit memory = AddressSpaceLimit(m_memoryLimitMb);
  m_appliedLimitMb = m_memoryLimitMb;
  m_process->setChildProcessModifier([memory] {
    // Its own process group, so that Stop() reaches every process it starts; and it
    // dies with us, so a killed program leaves no office behind.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    setrlimit(RLIMIT_AS, &memory);
  });
  m_process->start();
  if (!m_process->waitForStarted(10000)) {
    const QString why = m_process->errorString();
    m_process.reset();
    throw OfficeError(
        QStringLiteral("The office could not be started (%1): %2").arg(m_program, why));
  }
  m_pid = m_process->processId();
  m_addressSpace.Start(static_cast<pid_t>(m_pid.load()));
}

void OfficeProcess::SetMemoryLimitMb(int megabytes) {
  m_memoryLimitMb = std::max(0, megabytes);
  const qint64 pid = m_pid.load();
  if (pid <= 0 || !IsRunning()) {
    m_appliedLimitMb = m_memoryLimitMb;
    return;
  }
  const auto bytes = [](int mb) { return mb > 0 ? static_cast<rlim_t>(mb) : RLIM_INFINITY; };
  // Only a privileged process may raise a hard limit: a higher cap waits for a restart.
  if (bytes(m_memoryLimitMb) > bytes(m_appliedLimitMb)) return;
  const rlimit memory = AddressSpaceLimit(m_memoryLimitMb);
  if (prlimit(static_cast<pid_t>(pid), RLIMIT_AS, &memory, nullptr) == 0) {
    m_appliedLimitMb = m_memoryLimitMb;
  }
}

// A refused allocation is not counted in the peak, so the peak stays below the cap by the
// size of that one request: a growing array doubling near a 4 GB cap asks for 400 MB and
// more, which leaves it further than a tenth below. Three quarters of the cap covers such a
// request, yet an office that crashes for any other reason, at its usual 0.9 GB, stays
// below three quarters of even the smallest cap we set (1.5 GB).
bool OfficeProcess::ReachedMemoryLimit() {
  if (m_appliedLimitMb <= 0) return false;
  const long long capKib = static_cast<long long>(m_appliedLimitMb) * 1024;
  return m_addressSpace.PeakKib() >= capKib / 4 * 3;
}

bool OfficeProcess::HasExited(int* exitCode) {
  if (!m_process) return true;
  if (m_process->state() != QProcess::NotRunning) m_process->waitForFinished(0);
  if (m_process->state() != QProcess::NotRunning) return false;
  if (exitCode) *exitCode = m_process->exitCode();
  return true;
}

bool OfficeProcess::IsRunning() { return !HasExited(nullptr); }

void OfficeProcess::Stop() {
  if (m_process) {
    const auto group = -static_cast<pid_t>(m_pid.load());
    if (m_process->state() != QProcess::NotRunning) {
      ::kill(group, SIGTERM);
      if (!m_process->waitForFinished(3000)) {
        ::kill(group, SIGKILL);
        m_process->waitForFinished(5000);
      }
    }
    // Whatever the office started in its group goes too.
    ::kill(group, SIGKILL);
    m_process.reset();
    m_pid = 0;
    RemoveLeftPipe(m_pipeName);
    RemoveListedSockets(m_profileDir);
    m_sockets.clear();
    if (!m_temporaryFolder.isEmpty()) QDir(m_temporaryFolder).removeRecursively();
    m_temporaryFolder.clear();
  }
  m_addressSpace.Stop();
  ReleaseProfile();
}

void OfficeProcess::Kill() { Kill(m_pid.load()); }

void OfficeProcess::Kill(qint64 pid) {
  if (pid > 0) ::kill(-static_cast<pid_t>(pid), SIGKILL);
}

bool OfficeProcess::ProfileInUse(const QString& profileDir) {
  const QString lockPath = profileDir + QStringLiteral(".lock");
  // Most slots were never used: asking costs no lock file written and flushed to disk.
  if (!QFileInfo::exists(lockPath)) return false;
  QLockFile lock(lockPath);
  lock.setStaleLockTime(0);
  if (!lock.tryLock(0)) return true;
  lock.unlock();
  return false;
}

int OfficeProcess::FreeProfiles(const QString& profileRoot) {
  if (!QFileInfo(profileRoot).isDir()) return kProfileSlots;
  int free = 0;
  for (int slot = 0; slot < kProfileSlots; ++slot) {
    if (!ProfileInUse(profileRoot + QStringLiteral("/profile-%1").arg(slot))) ++free;
  }
  return free;
}

QString OfficeProcess::ConnectString() const {
  return QStringLiteral("uno:pipe,name=%1;urp;StarOffice.ComponentContext").arg(m_pipeName);
}

}  // namespace tessaly
