// The user-directories file: its grammar, value resolution, limits and the Downloads fallback.
#include <gtest/gtest.h>

#include "app/files/system/orvo_user_directories.h"
#include "tests/files/system/files_test_support.h"
#include "tests/support/orvo_wait.h"


namespace {

// A fixed home passed to the resolver, so the expected expansions of $HOME are plain text and do
// not depend on the machine's own home folder.
const QString kHome = QStringLiteral("/home/u");

// Each line is resolved on its own: an ignored one must leave the map empty, an accepted one must
// give exactly its single entry.
TEST(UserDirectoriesTest, LinesAndValues) {
  struct Case {
    const char* line;
    const char* name;      // the key expected, or nullptr when the line is ignored
    const char* expected;  // its path
  };
  const Case cases[] = {
      {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"", "DOWNLOAD", "/home/u/Downloads"},
      {" \t XDG_MUSIC_DIR=\"/srv/music\"  # shared", "MUSIC", "/srv/music"},
      {"XDG_DESKTOP_DIR=\"$HOME/\"", "DESKTOP", "/home/u"},
      {"XDG_DESKTOP_DIR=\"$HOME\"", "DESKTOP", "/home/u"},
      {"XDG_DOCUMENTS_DIR=\"/d/say \\\"hi\\\"\"", "DOCUMENTS", "/d/say \"hi\""},
      {"XDG_PICTURES_DIR=\"/p/a\\b\"", "PICTURES", "/p/a\\b"},
      {"XDG_VIDEOS_DIR=\"/v/\\$x\\`y\\\\\"", "VIDEOS", "/v/$x`y\\"},
      {"XDG_TEMPLATES_DIR=\"Templates\"", nullptr, nullptr},        // relative
      {"XDG_TEMPLATES_DIR=\"$HOME/$(rm -rf x)\"", nullptr, nullptr},  // a command
      {"XDG_TEMPLATES_DIR=\"/t/`id`\"", nullptr, nullptr},
      {"XDG_TEMPLATES_DIR=\"$HOMEX/t\"", nullptr, nullptr},
      {"XDG_TEMPLATES_DIR=\"/t/\x01\"", nullptr, nullptr},            // a control character
      {"XDG_TEMPLATES_DIR=\"/t/\\\x01\"", nullptr, nullptr},
      {"XDG_PROJECTS_DIR=\"/projects\"", nullptr, nullptr},          // not one of the eight
      {"XDG_MUSIC_DIR=\"/m\" trailing", nullptr, nullptr},
      {"xdg_MUSIC_DIR=\"/m\"", nullptr, nullptr},
      {"XDG_MUSIC_DIR=/m", nullptr, nullptr},
      {"XDG_MUSIC_DIR=\"\"", nullptr, nullptr},
      {"XDG_MUSIC_DIR=\"/m\\\"", nullptr, nullptr},                  // the closing quote is escaped
  };
  for (const Case& c : cases) {
    const OrvoUserDirectories dirs = resolveOrvoUserDirectories(QString::fromUtf8(c.line), kHome);
    if (!c.name) {
      EXPECT_TRUE(dirs.isEmpty()) << c.line;
    } else {
      EXPECT_EQ(dirs.value(c.name, "<none>"), QString::fromUtf8(c.expected)) << c.line;
      EXPECT_EQ(dirs.size(), 1) << c.line;
    }
  }
}

// The text mixes all three line ends: "\r\n", a lone "\r" and "\n". Were the lone "\r" not a line
// end, MUSIC would keep "/a" instead of "/b". A text over a size limit gives nothing at all, even
// when its first line is valid.
TEST(UserDirectoriesTest, LaterLinesReplaceAndBadLinesLeaveOthers) {
  const OrvoUserDirectories dirs = resolveOrvoUserDirectories(
      u"XDG_MUSIC_DIR=\"/a\"\r\nXDG_DOWNLOAD_DIR=\"`x`\"\rXDG_MUSIC_DIR=\"/b\"\nnonsense\nXDG_VIDEOS_DIR=\"$HOME/V\"", kHome);
  EXPECT_EQ(dirs, (OrvoUserDirectories{{"MUSIC", "/b"}, {"VIDEOS", "/home/u/V"}}));
  EXPECT_TRUE(resolveOrvoUserDirectories(QString(65537, u'#'), kHome).isEmpty());
  // 40,000 characters of two bytes each: under the character limit, over the byte limit.
  EXPECT_TRUE(resolveOrvoUserDirectories(QStringLiteral("XDG_MUSIC_DIR=\"/m\"\n") + QString(40000, QChar(0xE9)), kHome).isEmpty());
}

// Gives the tests that read a real file a folder tree; the ones above work on text alone.
class UserDirectoriesFileTest : public orvo::test::FilesTree {};

TEST_F(UserDirectoriesFileTest, ReadsTheConfigFileAndFallsBack) {
  qputenv("XDG_CONFIG_HOME", "relative/config");  // ignored for HOME/.config
  file(".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\nXDG_MUSIC_DIR=\"/srv/m\"\n");
  EXPECT_EQ(orvo::test::waitFor(loadOrvoUserDirectories(home())),
            (OrvoUserDirectories{{"DOWNLOAD", home() + "/Incoming"}, {"MUSIC", "/srv/m"}}));
  // The Downloads lookup takes the DOWNLOAD entry of the same file rather than the default folder.
  EXPECT_EQ(orvo::test::waitFor(loadOrvoDownloads(home())), home() + "/Incoming");

  struct Case {
    const char* name;
    QByteArray bytes;
  };
  // Both contents hold a DOWNLOAD line that would otherwise name /x, so an empty result shows that
  // the whole file is refused. The first is 22 + 65,536 = 65,558 bytes; in the second, 0xFF is a
  // byte that UTF-8 never uses.
  const Case broken[] = {{"over 64 KiB", "XDG_DOWNLOAD_DIR=\"/x\"\n" + QByteArray(65536, '#')},
                         {"not UTF-8", "XDG_DOWNLOAD_DIR=\"/x\xff\"\n"}};
  for (const Case& c : broken) {
    file(".config/user-dirs.dirs", c.bytes);
    EXPECT_TRUE(orvo::test::waitFor(loadOrvoUserDirectories(home())).isEmpty()) << c.name;
    EXPECT_EQ(orvo::test::waitFor(loadOrvoDownloads(home())), home() + "/Downloads") << c.name;
  }
  // A FIFO in the file's place is not waited on.
  QFile::remove(path(".config/user-dirs.dirs"));
  // The regular file is removed first because a FIFO cannot be made under a name already taken.
  // Nothing opens it for writing, so a plain blocking open for reading would hang here.
  fifo(".config/user-dirs.dirs");
  EXPECT_TRUE(orvo::test::waitFor(loadOrvoUserDirectories(home())).isEmpty());

  // An absolute XDG_CONFIG_HOME is used.
  file("elsewhere/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n");
  qputenv("XDG_CONFIG_HOME", path("elsewhere").toUtf8());
  // "$HOME/" resolves against the home passed in, not the config folder, and loses its slash.
  EXPECT_EQ(orvo::test::waitFor(loadOrvoDownloads(home())), home());
}

}  // namespace
