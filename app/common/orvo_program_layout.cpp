/*
 * Decides from the folders around the program whether it runs installed or from a build tree, and
 * answers the matching relative folders. absolute() joins them to the program's folder.
 */
#include "app/common/orvo_program_layout.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace {

const QString kBuildFolder = QStringLiteral("data");
const QString kInstalledLibraries = QStringLiteral("../lib/orvo");
const QString kInstalledData = QStringLiteral("../share/orvo");

}  // namespace

OrvoProgramLayout OrvoProgramLayout::forProgramFolder(const QString& programFolder) {
  const QDir folder(programFolder);
  // A "data" entry beside the program wins, even if ../lib/orvo exists. For /usr/bin, installed
  // means that /usr/lib/orvo is a folder and /usr/bin/data is absent.
  const bool installed =
      QFileInfo(folder.filePath(kInstalledLibraries)).isDir() && !QFileInfo(folder.filePath(kBuildFolder)).exists();
  return OrvoProgramLayout(programFolder, installed);
}

OrvoProgramLayout OrvoProgramLayout::ofRunningProgram() {
  // The application path needs a QCoreApplication; before there is one, the kernel's link to the
  // running program serves.
  QString executable = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
  if (executable.isEmpty()) executable = QStringLiteral("/proc/self/exe");
  // A link to the program (bin/orvodesk -> elsewhere) counts where the program really lies.
  const QString resolved = QFileInfo(executable).canonicalFilePath();
  return forProgramFolder(QFileInfo(resolved.isEmpty() ? executable : resolved).absolutePath());
}

QString OrvoProgramLayout::appFolder() const { return installed_ ? kInstalledLibraries : kBuildFolder; }

QString OrvoProgramLayout::libraryFolder() const { return installed_ ? kInstalledLibraries : QStringLiteral("."); }

QString OrvoProgramLayout::dataFolder() const { return installed_ ? kInstalledData : kBuildFolder; }

QString OrvoProgramLayout::absolute(const QString& relative) const {
  // Resolves the dots as text: "/usr/bin" with "../lib/orvo" gives "/usr/lib/orvo".
  return QDir::cleanPath(programFolder_ + QLatin1Char('/') + relative);
}
