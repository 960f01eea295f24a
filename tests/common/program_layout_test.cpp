/*
 * Checks how the folders of the program are worked out from what lies around its executable. Each
 * row builds a small tree in a temporary folder, asks for the layout of its bin folder and
 * compares the relative and absolute paths for an installed or a build tree.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include "app/common/orvo_program_layout.h"

namespace {

// A prefix with a program folder "bin" and whatever else a case lays out around it.
class Prefix {
 public:
  // mkpath also makes the parents of a folder, but opening a file does not, so a row must list the
  // folder its file goes into, as the one with lib does. The files stay empty.
  explicit Prefix(const QStringList& folders, const QStringList& files = {}) {
    QDir().mkpath(bin());
    for (const QString& folder : folders) QDir().mkpath(dir_.filePath(folder));
    for (const QString& file : files) {
      QFile made(dir_.filePath(file));
      made.open(QIODevice::WriteOnly);
    }
  }
  QString path() const { return dir_.path(); }
  QString bin() const { return dir_.filePath(QStringLiteral("bin")); }

 private:
  // Deletes the whole tree when the prefix goes, at the end of each row.
  QTemporaryDir dir_;
};

TEST(OrvoProgramLayout, AnInstalledTreeHasLibOrvoAndNoDataFolderBesideTheProgram) {
  // A tree counts as installed when lib/orvo is a folder and bin holds nothing called data; even a
  // plain file of that name is enough to make it a build tree.
  struct Row {
    const char* what;
    QStringList folders;
    QStringList files;
    bool installed;
  } rows[] = {
      {"a build tree", {"bin/data", "bin/media-tools"}, {}, false},
      {"an installed tree", {"lib/orvo/media-tools", "share/orvo/assets"}, {}, true},
      {"installed without data", {"lib/orvo"}, {}, true},
      // A build folder that also holds lib/orvo stays the build tree it is.
      {"both", {"bin/data", "lib/orvo"}, {}, false},
      {"a file named data", {"lib/orvo"}, {"bin/data"}, false},
      {"a file named lib/orvo", {"lib"}, {"lib/orvo"}, false},
      {"nothing around it", {}, {}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Prefix prefix(row.folders, row.files);
    const OrvoProgramLayout layout = OrvoProgramLayout::forProgramFolder(prefix.bin());
    EXPECT_EQ(layout.installed(), row.installed);
    const QString p = prefix.path();
    // Relative paths start at the program folder: ../lib/orvo seen from p/bin is p/lib/orvo, and
    // the absolute form has no dots left. The data folder is named even in the row that has none.
    if (row.installed) {
      EXPECT_EQ(layout.appFolder(), QStringLiteral("../lib/orvo"));
      EXPECT_EQ(layout.dataFolder(), QStringLiteral("../share/orvo"));
      EXPECT_EQ(layout.absoluteAppFolder(), p + QStringLiteral("/lib/orvo"));
      EXPECT_EQ(layout.absoluteLibraryFolder(), p + QStringLiteral("/lib/orvo"));
      EXPECT_EQ(layout.absoluteDataFolder(), p + QStringLiteral("/share/orvo"));
    } else {
      EXPECT_EQ(layout.appFolder(), QStringLiteral("data"));
      EXPECT_EQ(layout.dataFolder(), QStringLiteral("data"));
      EXPECT_EQ(layout.absoluteAppFolder(), p + QStringLiteral("/bin/data"));
      // In a build tree libraries lie beside the program, not in data.
      EXPECT_EQ(layout.absoluteLibraryFolder(), p + QStringLiteral("/bin"));
      EXPECT_EQ(layout.absoluteDataFolder(), p + QStringLiteral("/bin/data"));
    }
  }
}

TEST(OrvoProgramLayout, AFolderThatDoesNotExistIsABuildTreeAndKeepsItsForm) {
  const OrvoProgramLayout layout = OrvoProgramLayout::forProgramFolder(QStringLiteral("/nonexistent/orvo/bin"));
  EXPECT_FALSE(layout.installed());
  EXPECT_EQ(layout.absoluteDataFolder(), QStringLiteral("/nonexistent/orvo/bin/data"));
  EXPECT_EQ(layout.absoluteLibraryFolder(), QStringLiteral("/nonexistent/orvo/bin"));
}

}  // namespace
