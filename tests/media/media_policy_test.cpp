/*
 * Runs file names through the media policy and program paths through the search for the included
 * song. One table holds the answers of accepts, kind and isOrvoPlayableMedia against each other
 * for the same path. The song tests give orvoDefaultMediaPath a program path and compare the
 * folder it derives from a plain folder, a macOS bundle and an installed prefix.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include "app/common/orvo_error.h"
#include "app/media/orvo_native_media_policy.h"
#include "tests/support/orvo_qt_printers.h"

// The build's program folder (orvo_test_paths in the CMakeLists).
extern const char kOrvoBinDir[];

namespace {

// The two answers are kept apart because one does not follow from the other: film.mkv has no kind
// and is playable all the same.
struct PolicyCase {
  QString path;
  std::optional<OrvoMediaKind> kind;  // none: not accepted
  bool playable;
};

TEST(NativeMediaPolicy, ExtensionsKindsAndPlayableFiles) {
  const QString longStem(252, u'a');  // 252 + ".mp3" = 256 units
  const std::vector<PolicyCase> cases{
      {"song.mp3", OrvoMediaKind::audio, true},
      {"SONG.FLAC", OrvoMediaKind::audio, true},
      {"/home/u/Music/a.M4A", OrvoMediaKind::audio, true},
      {"clip.MOV", OrvoMediaKind::video, true},
      {"clip.webm", OrvoMediaKind::video, true},
      {".mp3", std::nullopt, false},
      {"song.", std::nullopt, false},
      {"song", std::nullopt, false},
      {"music.d/track", std::nullopt, false},
      {"C:\\Music\\a.wav", OrvoMediaKind::audio, true},
      {longStem + ".mp3", std::nullopt, false},
      {longStem + ".mp4", std::nullopt, true},  // the video surface still renders it
      {"film.mkv", std::nullopt, true},
      {"notes.txt", std::nullopt, false},
      {"", std::nullopt, false},
      {QStringLiteral("a") + QChar(u'\0') + QStringLiteral(".mp3"), std::nullopt, false},
  };
  for (const PolicyCase& row : cases) {
    SCOPED_TRACE(row.path.toStdString());
    EXPECT_EQ(OrvoNativeMediaPolicy::accepts(row.path), row.kind.has_value());
    EXPECT_EQ(isOrvoPlayableMedia(row.path), row.playable);
    if (row.kind) {
      EXPECT_EQ(OrvoNativeMediaPolicy::kind(row.path), *row.kind);
    } else {
      // A path that accepts refuses must make kind throw. ADD_FAILURE is reached if kind returns
      // normally.
      try {
        OrvoNativeMediaPolicy::kind(row.path);
        ADD_FAILURE() << "no format error";
      } catch (const OrvoFormatError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Unsupported media file."));
      }
    }
  }
  EXPECT_EQ(toString(OrvoMediaKind::video), QStringLiteral("OrvoMediaKind.video"));
}

TEST(NativeMediaPolicy, TheIncludedSongLiesInTheDataFolderBesideTheProgram) {
  EXPECT_EQ(orvoDefaultMediaPath(QStringLiteral("/opt/orvo/bin/orvodesk")),
            QStringLiteral("/opt/orvo/bin/data/assets/media/default-song.mp3"));
  EXPECT_EQ(orvoDefaultMediaPath(QStringLiteral("/Applications/Orvo.app/Contents/MacOS/orvodesk")),
            QStringLiteral("/Applications/Orvo.app/Contents/Resources/assets/media/default-song.mp3"));
  // The build puts the song where the host program finds it.
  const QFileInfo song(orvoDefaultMediaPath(QString::fromUtf8(kOrvoBinDir) + QStringLiteral("/orvodesk")));
  EXPECT_TRUE(song.isFile()) << song.filePath().toStdString();
  // An empty or cut-off copy would still pass isFile, so the size is held above a floor too.
  EXPECT_GT(song.size(), 10'000);
}

TEST(NativeMediaPolicy, AnInstalledProgramFindsTheSongInTheSharedDataFolder) {
  QTemporaryDir prefix;
  // These folders have to exist on disk: a program in /opt/orvo/bin gets bin/data in the test
  // above, while here lib/orvo stands beside bin and share/orvo is answered. The share folder is
  // not made, so the path is derived without the song being there.
  ASSERT_TRUE(QDir(prefix.path()).mkpath(QStringLiteral("bin")));
  ASSERT_TRUE(QDir(prefix.path()).mkpath(QStringLiteral("lib/orvo")));
  EXPECT_EQ(orvoDefaultMediaPath(prefix.filePath(QStringLiteral("bin/orvodesk"))),
            prefix.filePath(QStringLiteral("share/orvo/assets/media/default-song.mp3")));
}

}  // namespace
