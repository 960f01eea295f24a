// Where the files a program reads at run time lie, found from the folder of its executable.
//
// A build tree keeps everything beside the program (build/bin): the app library and its data in
// "data", the media module beside the program, the media tools in "media-tools". An installed
// tree keeps the programs in <prefix>/bin, the app with its libraries and the media tools in
// <prefix>/lib/orvo and the data in <prefix>/share/orvo. A folder counts as installed when
// ../lib/orvo is a folder and no "data" folder lies beside the program; otherwise it is a build
// tree, as it always was.
#pragma once

#include <QtCore/QString>

class OrvoProgramLayout {
 public:
  static OrvoProgramLayout forProgramFolder(const QString& programFolder);
  // The layout of the running program (the folder of its resolved executable).
  static OrvoProgramLayout ofRunningProgram();

  bool installed() const { return installed_; }
  const QString& programFolder() const { return programFolder_; }

  // Relative to the program folder, as the engine's project takes them.
  QString appFolder() const;      // app.so
  QString libraryFolder() const;  // the media module and media-tools
  QString dataFolder() const;     // the data: the engine's "assets" folder and the files in it

  // The same joined to the program folder and cleaned (absolute when the program folder is).
  QString absolute(const QString& relative) const;
  QString absoluteAppFolder() const { return absolute(appFolder()); }
  QString absoluteLibraryFolder() const { return absolute(libraryFolder()); }
  QString absoluteDataFolder() const { return absolute(dataFolder()); }

 private:
  OrvoProgramLayout(QString programFolder, bool installed)
      : programFolder_(std::move(programFolder)), installed_(installed) {}

  QString programFolder_;
  bool installed_ = false;
};
