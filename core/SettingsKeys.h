#pragma once

#include <QString>

#include "core/ConversionLimits.h"

// Every setting the program keeps, with the default it is read with.
namespace tessaly::settings {

// The store and its one section.
inline const QString kStoreName = QStringLiteral("Morvane");
inline const QString kSection = QStringLiteral("Tessaly");

// The recorded sample files. Start-up reads it with "" (empty means: record them now);
// the sample-files button reads it with the boolean false.
inline const QString kSnapshot = QStringLiteral("Snapshot");
inline const QString kSnapshotDefaultAtStartup = QString();
inline const QString kSnapshotDefaultForSamples = QStringLiteral("False");

// The output folder text. Its default, the desktop folder followed by "/", is computed
// by start-up on every start.
inline const QString kText1 = QStringLiteral("Text1");

// The output-folder choice, "True" or "False"; always written together, Option1 first.
inline const QString kOption1 = QStringLiteral("Option1");
inline const QString kOption1Default = QStringLiteral("1");
inline const QString kOption2 = QStringLiteral("Option2");
inline const QString kOption2Default = QStringLiteral("0");

// The folder last chosen for the output folder; the picker's starting folder.
inline const QString kLastFolderDot = QStringLiteral("LastFolderDot");
inline const QString kLastFolderDotDefault = QString();

// The extension last entered for the folder command, without a dot; "*" means all files.
inline const QString kExtension = QStringLiteral("Extension");
inline const QString kExtensionDefault = QStringLiteral("*");

// The folder last chosen for the folder command.
inline const QString kLastFolder = QStringLiteral("LastFolder");
inline const QString kLastFolderDefault = QString();

// Seconds a call into the office may take before the office counts as hung and is
// replaced; 0 waits for ever. Read at the start of every conversion run.
inline const QString kOfficeTimeout = QStringLiteral("OfficeTimeout");
inline const QString kOfficeTimeoutDefault =
    QString::number(ConversionLimits::kDefaultCallTimeoutSeconds);

// Documents after which the office is restarted before the next one; 0 never restarts it.
// Read at the start of every conversion run.
inline const QString kOfficeRestartAfter = QStringLiteral("OfficeRestartAfter");
inline const QString kOfficeRestartAfterDefault =
    QString::number(ConversionLimits::kDefaultRestartAfterDocuments);

// The memory allowance of the office in MB (its address space); an office that needs more
// for a document is stopped and the document fails. 0 sets no cap. Read at the start of
// every conversion run; its default is a share of the machine's memory,
// ConversionLimits::DefaultMemoryLimitMb(1).
inline const QString kOfficeMemoryLimitMB = QStringLiteral("OfficeMemoryLimitMB");

}  // namespace tessaly::settings
