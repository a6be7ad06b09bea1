#include "office/OfficeProcess.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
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
      return;
    }
  }
  throw OfficeError(QStringLiteral("All %1 office profiles in %2 are in use.")
                        .arg(kProfileSlots)
                        .arg(m_launch.profileRoot));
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
  if (m_signatureToolsWithheld || !m_launch.threadedParsing) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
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
  if (pid > 0) {
    const rlimit memory = AddressSpaceLimit(m_memoryLimitMb);
    prlimit(static_cast<pid_t>(pid), RLIMIT_AS, &memory, nullptr);
  }
}

// An allocation refused at the cap leaves the peak just below it: within a tenth of the
// cap (the largest single request seen near it was far smaller). An office that crashes
// for any other reason stays at its usual 0.9 GB, well below every allowed cap.
bool OfficeProcess::ReachedMemoryLimit() {
  if (m_memoryLimitMb <= 0) return false;
  const long long capKib = static_cast<long long>(m_memoryLimitMb) * 1024;
  return m_addressSpace.PeakKib() >= capKib - capKib / 10;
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
