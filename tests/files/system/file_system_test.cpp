// The folder listing, path names, the mount table, the text reader and the home folder.
#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <algorithm>
#include <fcntl.h>
#include <iterator>

#include "app/common/orvo_error.h"
#include "app/files/system/orvo_file_system.h"
#include "app/files/system/orvo_file_system_error.h"
#include "tests/files/system/files_test_support.h"
#include "tests/support/orvo_failure.h"
#include "tests/support/orvo_wait.h"

using orvo::test::failureOf;

namespace {

// Runs the folder layer against real files in a temporary home, and its text parsers against plain
// strings. Tests on this fixture make their entries first, wait for the loader's result, then
// compare it; names() keeps the listing's order, so those comparisons check sorting too. Exact
// mode is checked full circle: bytes on disk, listed path, native bytes again, then the file's
// content. The tests declared with TEST need no tree, since their input is passed in as text,
// bytes or a map.
class FileSystemTest : public orvo::test::FilesTree {};

QStringList names(const OrvoDirectoryListing& listing) {
  QStringList out;
  for (const auto& entry : listing.entries) out << orvoFileName(entry.path);
  return out;
}

// The limit counts visible entries: 500 files beside 10 dot files give 500 entries and no
// truncation, while 501 files give 500 entries and the flag. So truncated means that something
// visible was left out, not that the limit was reached.
TEST_F(FileSystemTest, ListingStopsAtFiveHundredVisibleEntries) {
  struct Case {
    int visible;
    int dotFiles;
    qsizetype shown;
    bool truncated;
  };
  for (const Case& c : {Case{600, 10, 500, true}, Case{500, 10, 500, false}, Case{501, 0, 500, true}, Case{0, 3, 0, false}}) {
    const QString dir = folder(QStringLiteral("big-%1-%2").arg(c.visible).arg(c.dotFiles));
    for (int i = 0; i < c.visible; ++i) file(QStringLiteral("big-%1-%2/f%3").arg(c.visible).arg(c.dotFiles).arg(i));
    for (int i = 0; i < c.dotFiles; ++i) file(QStringLiteral("big-%1-%2/.h%3").arg(c.visible).arg(c.dotFiles).arg(i));
    const OrvoDirectoryListing listing = orvo::test::waitFor(loadOrvoDirectory(dir));
    EXPECT_EQ(listing.entries.size(), c.shown) << c.visible;
    EXPECT_EQ(listing.truncated, c.truncated) << c.visible;
    for (const QString& name : names(listing)) EXPECT_FALSE(name.startsWith('.'));
  }
}

TEST_F(FileSystemTest, FoldersComeFirstThenNamesWithoutCase) {
  folder("tree/b");
  folder("tree/A");
  folder("tree/.config");
  file("tree/B.txt");
  file("tree/a.txt");
  file("tree/.hidden");
  link(path("tree/A"), "tree/alink");  // a link to a folder sorts as a non-folder
  const OrvoDirectoryListing listing = orvo::test::waitFor(loadOrvoDirectory(path("tree")));
  // Without case, a.txt comes before B.txt; by character codes the capital would come first. The
  // '.' of a.txt sorts before the 'l' of alink. The checks below index into this order, so entry 3
  // is alink.
  EXPECT_EQ(names(listing), (QStringList{"A", "b", "a.txt", "alink", "B.txt"}));
  EXPECT_EQ(listing.entries[0].path, path("tree/A"));
  EXPECT_EQ(listing.entries[0].kind, OrvoEntryKind::directory);
  EXPECT_EQ(listing.entries[3].kind, OrvoEntryKind::link);
  EXPECT_FALSE(listing.entries[3].isDirectory());
  EXPECT_FALSE(listing.truncated);
}

TEST_F(FileSystemTest, HostileNamesAreListedAndSpecialFilesAreNotOpened) {
  file(QStringLiteral("odd/line\nbreak.txt"));
  // A name whose bytes are not UTF-8 at all.
  const QByteArray raw = QFile::encodeName(path("odd")) + "/bad\xff\xfe.txt";
  ::close(::open(raw.constData(), O_CREAT | O_WRONLY, 0600));
  fifo("odd/pipe.txt");
  const OrvoDirectoryListing listing = orvo::test::waitFor(loadOrvoDirectory(path("odd")));
  EXPECT_EQ(listing.entries.size(), 3);
  EXPECT_TRUE(names(listing).contains(QStringLiteral("line\nbreak.txt")));
  // The FIFO is reported as a file, and reading it fails at once instead of waiting for a writer.
  QElapsedTimer timer;
  timer.start();
  EXPECT_FALSE(failureOf(loadOrvoTextFile(path("odd/pipe.txt"))).isEmpty());
  EXPECT_LT(timer.elapsed(), 2000);
  // The temporary folder's removal decodes names as UTF-8 and cannot remove this one.
  ::unlink(raw.constData());
}

// An exact listing carries each name so that its path gives the name's own bytes back: the
// path reads that file, and no two names meet in one path (the U+FFFD a bad byte is shown as is a
// different name). A character outside the BMP whose second half lies where escaped bytes do
// stays one character.
TEST_F(FileSystemTest, ExactListingGivesEveryNameBackItsBytes) {
  struct Case {
    const char* what;
    QByteArray name;
    const char16_t* listed;
  };
  // A byte outside a valid UTF-8 sequence is listed as the code unit 0xDC00 plus the byte, so C0
  // AF becomes DCC0 DCAF. In the first row a valid character ends in DCA1, the same unit a stray
  // A1 byte would give. A hex escape in these literals swallows following hex digits, so a letter
  // from a to f must not come straight after one.
  const Case cases[] = {
      {"valid, outside the BMP", "card \xF0\x9F\x82\xA1", u"card \xD83C\xDCA1"},
      {"a byte no sequence starts with", "bad\xFF", u"bad\xDCFF"},
      {"the U+FFFD a bad byte is shown as", "bad\xEF\xBF\xBD", u"bad\xFFFD"},
      {"an overlong slash", "over\xC0\xAF", u"over\xDCC0\xDCAF"},
      {"a lone continuation byte", "cont\x80", u"cont\xDC80"},
      {"an encoded surrogate", "half\xED\xA0\x80", u"half\xDCED\xDCA0\xDC80"},
      {"past U+10FFFF", "far\xF4\x90\x80\x80", u"far\xDCF4\xDC90\xDC80\xDC80"},
      {"a sequence cut short", "cut\xE2\x82x", u"cut\xDCE2\xDC82x"},
      {"a sequence cut by the end", "end\xE2\x82", u"end\xDCE2\xDC82"},
  };
  // The text, or the failure's sentence: one row that cannot be read leaves the others to run.
  const auto read = [](const QString& path) {
    try {
      return orvo::test::waitFor(loadOrvoTextFile(path));
    } catch (const OrvoError& error) {
      return QStringLiteral("failed: ") + error.message();
    }
  };
  const QByteArray parent = folderBytes("names");
  // The row's description is the file's content, so reading a listed path back proves which file
  // was opened.
  for (const Case& c : cases) rawFile(parent, c.name, c.what);
  const OrvoDirectoryListing listing = orvo::test::waitFor(loadOrvoDirectory(path("names"), OrvoEntryNames::exact));
  EXPECT_EQ(listing.entries.size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString expected = path("names") + u'/' + QString::fromUtf16(c.listed);
    EXPECT_EQ(std::count_if(listing.entries.begin(), listing.entries.end(),
                            [&](const OrvoDirectoryEntry& entry) { return entry.path == expected; }),
              1);
    EXPECT_EQ(orvoNativePath(expected).toHex(), (parent + '/' + c.name).toHex());
    EXPECT_EQ(read(expected), QString::fromUtf8(c.what));
  }

  // A folder whose own name is not UTF-8 lists too.
  const QByteArray odd = rawFolder(parent, "dir\xFF");
  rawFile(odd, "inside.txt", "inside");
  const QString oddPath = path("names") + QString::fromUtf16(u"/dir\xDCFF");
  const OrvoDirectoryListing inner = orvo::test::waitFor(loadOrvoDirectory(oddPath, OrvoEntryNames::exact));
  ASSERT_EQ(inner.entries.size(), 1);
  EXPECT_EQ(read(inner.entries[0].path), "inside");
}

TEST_F(FileSystemTest, ListingFailuresPassTheErrorOn) {
  file("plain.txt");
  for (const QString& target : {path("missing"), path("plain.txt")}) {
    try {
      orvo::test::waitFor(loadOrvoDirectory(target));
      ADD_FAILURE() << "listed " << target.toStdString();
    } catch (const OrvoFileSystemError& error) {
      EXPECT_EQ(error.path(), target);
      EXPECT_NE(error.errorNumber(), 0);
    }
  }
}

TEST(FileNameTest, LastComponent) {
  // One trailing slash is dropped before the last component is taken, and no more: /home/u/Music/
  // gives Music, but a// still ends in a slash and gives an empty name.
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u/Music/", "Music"}, {"Music", "Music"}, {"/", ""}, {"a//", ""}, {"/a/b.txt", "b.txt"}, {"", ""}};
  for (const auto& [path, name] : cases) EXPECT_EQ(orvoFileName(QString::fromUtf8(path)), QString::fromUtf8(name)) << path;
}

TEST(RemovableMountsTest, ParsesTheMountTable) {
  // The fifth field is the mount point. Lines end in LF, CRLF or a lone CR; if the CR did not
  // split, the MY CARD row would be lost in the /mnt row. The row for four has its path in the
  // fourth field and is dropped, while the one for five has just enough fields and is kept.
  const QString table = QStringLiteral(
      "36 35 98:0 / / rw - ext4 /dev/root rw\n"
      "37 36 98:1 / /boot rw - vfat /dev/sda1 rw\r\n"
      "38 36 0:5 / /mnt rw - tmpfs none rw\r"
      "39 36 8:17 / /run/media/u/MY\\040CARD rw - vfat /dev/sdb1 rw\n"
      "40 36 8:18 / /mnt/usb rw - vfat /dev/sdc1 rw\n"
      "41 36 8:19 / /media/card rw - vfat /dev/sdd1 rw\n"
      "42 36 8:20 / /media/card rw - vfat /dev/sdd2 rw\n"
      "a b c /media/four\n"
      "a b c d /media/five\n"
      "43 36 0:6 / /mnt/ rw - tmpfs none rw\n"
      "44 36 8:21 / /media/tab\\011and\\134back rw - vfat x rw\n");
  // The result is sorted, and /media/card appears once although it is mounted twice. /mnt and
  // /mnt/ are left out, as a mount has to lie below that folder. Octal escapes are decoded: 040 is
  // a space, 011 a tab, 134 a backslash.
  EXPECT_EQ(parseOrvoRemovableMounts(table),
            (QStringList{"/media/card", "/media/five", "/media/tab\tand\\back", "/mnt/usb", "/run/media/u/MY CARD"}));
}

TEST(RemovableMountsTest, ReaderOutcomes) {
  // A reader with nothing to give means no mounts, not a failure.
  EXPECT_TRUE(orvo::test::waitFor(discoverOrvoRemovableMounts([] { return std::optional<QByteArray>(); })).isEmpty());
  EXPECT_EQ(orvo::test::waitFor(discoverOrvoRemovableMounts(
                [] { return std::optional<QByteArray>("1 2 3 / /media/a rw - vfat x\n1 2 3 / /run/media/u/CARD rw\n"); })),
            (QStringList{"/media/a", "/run/media/u/CARD"}));
  // Bytes that are not UTF-8 are an error here, where the text reader puts in U+FFFD instead.
  EXPECT_THROW(orvo::test::waitFor(discoverOrvoRemovableMounts([] { return std::optional<QByteArray>("1 2 3 / /media/\xff rw\n"); })),
               OrvoFormatError);
}

TEST_F(FileSystemTest, TextReaderLimitsAndDecoding) {
  // The limit is inclusive: exactly kOrvoTextFileLimit bytes load whole, and one byte more is
  // refused with an error that carries no path.
  const QString exact = file("exact.txt", QByteArray(kOrvoTextFileLimit, 'a'));
  EXPECT_EQ(orvo::test::waitFor(loadOrvoTextFile(exact)).size(), kOrvoTextFileLimit);
  const QString over = file("over.txt", QByteArray(kOrvoTextFileLimit + 1, 'a'));
  try {
    orvo::test::waitFor(loadOrvoTextFile(over));
    ADD_FAILURE();
  } catch (const OrvoFileSystemError& error) {
    EXPECT_EQ(error.message(), "File is too large for the text reader");
    EXPECT_TRUE(error.path().isEmpty());
  }
  const QString bad = file("bad.txt", "ok \xff end");
  EXPECT_EQ(orvo::test::waitFor(loadOrvoTextFile(bad)), QString::fromUtf8("ok \xEF\xBF\xBD end"));
  EXPECT_THROW(orvo::test::waitFor(loadOrvoTextFile(path("none.txt"))), OrvoFileSystemError);
  EXPECT_THROW(orvo::test::waitFor(loadOrvoTextFile(folder("a-folder"))), OrvoFileSystemError);
}

TEST(HomeDirectoryTest, ResolutionOrder) {
  struct Case {
    OrvoEnvironmentMap environment;
    QString expected;
  };
  // An empty HOME counts as unset, so the second row falls through to USERPROFILE. HOMEDRIVE and
  // HOMEPATH are joined and needed together: the drive alone gives the fallback folder.
  const Case cases[] = {
      {{{"HOME", "/home/u"}, {"USERPROFILE", "/p"}}, "/home/u"},
      {{{"HOME", ""}, {"USERPROFILE", "C:\\Users\\u"}}, "C:\\Users\\u"},
      {{{"HOMEDRIVE", "C:"}, {"HOMEPATH", "\\Users\\u"}}, "C:\\Users\\u"},
      {{{"HOMEDRIVE", "C:"}}, "/cwd"},
      {{}, "/cwd"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolveOrvoHomeDirectory(c.environment, "/cwd"), c.expected);
}

}  // namespace
