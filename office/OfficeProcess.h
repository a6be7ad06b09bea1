#pragma once

#include <QLockFile>
#include <QProcess>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

#include "office/AddressSpaceWatch.h"
#include "office/OfficeEnd.h"

namespace tessaly {

/// How an office of ours is started.
struct OfficeLaunch {
  QString executable;    // soffice (or a soffice.bin); found by FindOfficeExecutable when empty
  bool headless = true;  // no display: the office runs without any window
  QString profileRoot;   // folder holding our private profiles; DefaultProfileRoot() when empty
  int startTimeoutMs = 60000;
  /// False for an office that only converts: it finds none of the tools that check
  /// document signatures, which a conversion never shows.
  bool signatureTools = true;
  /// False: the office reads a document's XML on the thread that loads it. The reading
  /// thread it starts for larger documents costs more processor time than it saves (40
  /// sheets of 2,000 rows with two offices: 5.8 s against 4.5 s), and the output is the
  /// same.
  bool threadedParsing = true;
  /// Told, on the office's thread, each time an office ends for one of the reasons above;
  /// the next call that needs one starts its successor.
  std::function<void(OfficeEnd)> ended;

  /// Headless when TESSALY_HEADLESS is "1", or when no display is available.
  static OfficeLaunch FromEnvironment();
};

/// The office executable: TESSALY_OFFICE, else soffice on PATH, else the Debian location.
QString FindOfficeExecutable();
QString DefaultProfileRoot();

/// One office process of ours: a private profile that no other office uses at the same
/// time, accepting UNO connections only on a local pipe with an unguessable name.
/// It dies with this program, and Stop() leaves no office process behind.
class OfficeProcess {
 public:
  explicit OfficeProcess(OfficeLaunch launch);
  ~OfficeProcess();
  OfficeProcess(const OfficeProcess&) = delete;
  OfficeProcess& operator=(const OfficeProcess&) = delete;

  /// Starts the process; raises OfficeError when it cannot be started.
  void Start();
  /// From the next start on, the office can reach the tools that check signatures.
  void AllowSignatureTools() { m_launch.signatureTools = true; }
  /// Whether the office running now was started without the signature tools in reach.
  bool SignatureToolsWithheld() const { return m_signatureToolsWithheld; }
  bool IsRunning();
  /// Whether the process has ended, and with which exit code.
  bool HasExited(int* exitCode);
  /// Kills the process and everything it started, then waits for it, and removes what it
  /// left: its temporary folder and its sockets.
  void Stop();
  /// Waits up to `ms` for the process to end by itself; whether it has.
  bool WaitForExit(int ms);
  /// Notes the sockets the running office listens on, to be removed once it has ended,
  /// also by a later program of ours should this one die first.
  void RecordSockets();
  /// The office's private temporary folder (its TMPDIR), empty when none runs.
  const QString& TemporaryFolder() const { return m_temporaryFolder; }
  /// The sockets noted by RecordSockets.
  const QStringList& Sockets() const { return m_sockets; }
  /// Kills the process and everything it started, without waiting; safe from any thread.
  void Kill();
  /// Kills the process group of `pid` (an office of ours started earlier), without waiting;
  /// safe from any thread.
  static void Kill(qint64 pid);

  /// The address space the office may reserve, in MB; 0 sets no cap. A lower cap counts
  /// for the running office at once; a higher one (which only a privileged process may
  /// give a running one) from the next start, and RestartForLimit tells that one is due.
  void SetMemoryLimitMb(int megabytes);
  /// The cap of the running office (of the next one when none runs).
  int MemoryLimitMb() const { return m_appliedLimitMb; }
  /// The cap asked for last.
  int WantedMemoryLimitMb() const { return m_memoryLimitMb; }
  /// Whether the running office has a lower cap than it should have.
  bool RestartForLimit() const { return m_memoryLimitMb != m_appliedLimitMb; }
  /// Whether the office (running, or the last one, when it has died) has reached its
  /// memory allowance: then an allocation failed in it, whatever it did next.
  bool ReachedMemoryLimit();

  QString ConnectString() const;
  /// Whether a running office (of this or another program of ours) uses `profileDir`.
  static bool ProfileInUse(const QString& profileDir);
  /// How many of the profiles in `profileRoot` no running office uses now.
  static int FreeProfiles(const QString& profileRoot);
  qint64 Pid() const { return m_pid.load(); }
  const OfficeLaunch& Launch() const { return m_launch; }
  const QString& ProfileDir() const { return m_profileDir; }

 private:
  void AcquireProfile();
  void ReleaseProfile();
  void RemoveLeftovers();

  OfficeLaunch m_launch;
  QString m_program;
  bool m_signatureToolsWithheld = false;
  QString m_pipeName;
  QString m_profileDir;
  QString m_temporaryFolder;
  QStringList m_sockets;
  std::unique_ptr<QLockFile> m_profileLock;
  std::unique_ptr<QProcess> m_process;
  std::atomic<qint64> m_pid{0};
  int m_memoryLimitMb = 0;   // as asked for
  int m_appliedLimitMb = 0;  // as the running office has it
  AddressSpaceWatch m_addressSpace;
};

}  // namespace tessaly
