// The Zizerod Paint store: slot keys, the stored form and its reader, the slot files, damaged
// slots, write order, and PNG export into the documents folder.
#include <gtest/gtest.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QImage>
#include <sys/stat.h>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/paint/orvo_paint_slot_storage.h"
#include "app/paint/orvo_trinity_paint_store.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_wait.h"

namespace {

// Callers that start from the same x get equal strokes. The half-pixel y and the 0.75 opacity
// would show up in a round trip that rounded numbers. The glossy flag follows x > 50, so in
// storeDocument, where x is i * 10, stroke 5 (x = 50) is matt and stroke 6 (x = 60) is the first
// glossy one.
PaintStroke storeStroke(double x, PaintStrokeFinish finish = PaintStrokeFinish::ink) {
  PaintStroke stroke;
  stroke.start = QPointF(x, 20.5);
  stroke.end = QPointF(x + 30, 40);
  stroke.color = QColor::fromRgba(0xFF2F77B4);
  stroke.size = 8;
  stroke.opacity = 0.75;
  stroke.glossy = x > 50;
  stroke.finish = finish;
  return stroke;
}

// The result depends on nothing but the title and the stroke count, so a test can build the
// document a second time and compare it with what was loaded. Size, ratio, canvas colour and
// glossyBrush differ from the values the reader fills in for absent fields, so a field lost in
// storage does not pass as a default.
OrvoPaintDocument storeDocument(const QString& title, int strokes = 3) {
  OrvoPaintDocument document;
  document.title = title;
  document.paletteName = QStringLiteral("Woodblock Sea");
  for (int i = 0; i < strokes; ++i) {
    // The finish wraps round after four strokes: stroke 5 gets finish 1.
    document.strokes.append(storeStroke(i * 10.0, static_cast<PaintStrokeFinish>(i % 4)));
  }
  document.canvasColor = QColor::fromRgba(0xFFFDFBF5);
  document.canvasSize = QSizeF(320, 240);
  document.pixelRatio = 2;
  document.glossyBrush = false;
  document.canvasFrame = true;
  return document;
}

// Turns a thrown OrvoError into its message so that a test can compare the sentence. A run that
// succeeds gives "no failure", which matches none of the expected sentences. Other exception types
// pass through and fail the test by themselves.
std::string storeFailure(const std::function<void()>& run) {
  try {
    run();
  } catch (const OrvoError& error) {
    return error.message().toStdString();
  }
  return "no failure";
}

// A storage in memory that can fail, answer false, or hold each write until released.
class MemorySlots : public OrvoPaintSlotStorage {
 public:
  // Indexed by the full storage key with its scope, as keyFor builds it, not by the bare slot
  // name.
  QHash<QString, QByteArray> values;
  QStringList setAsideKeys;
  // Filled on entry to write(), before a hold or a refusal, so it counts attempts and keeps their
  // order. An empty list proves that the store never got as far as writing.
  QList<QByteArray> writeStarts;
  bool failReads = false;
  bool refuseWrites = false;
  bool refuseSetAside = false;
  bool holdWrites = false;
  // One gate for each held write, in the order the writes started. Completing the gate at index n
  // lets that write go on.
  QList<OrvoCompletion<void>> held;
  int reads = 0;

  // The count goes up before the failure check, so failed reads count too. Because this is a
  // coroutine, the exception reaches the caller when the task is awaited. An absent key gives
  // nullopt, which is not the same as a stored empty value.
  QCoro::Task<std::optional<QByteArray>> read(QString key) override {
    ++reads;
    if (failReads) throw OrvoIoError(QStringLiteral("The disk is gone."), 5);
    if (!values.contains(key)) co_return std::nullopt;
    co_return values.value(key);
  }
  // The hold comes before the refusal check, so refuseWrites is looked at after the gate opens.
  // The value becomes visible to read() at the very end, which means a held write leaves the old
  // value readable.
  QCoro::Task<bool> write(QString key, QByteArray bytes) override {
    writeStarts.append(bytes);
    if (holdWrites) {
      OrvoCompletion<void> gate;
      held.append(gate);
      auto waiting = gate.wait();
      co_await std::move(waiting);
    }
    if (refuseWrites) co_return false;
    values.insert(key, bytes);
    co_return true;
  }
  // A refusal leaves the value in place and records nothing. Success removes the value, so a later
  // read of the key finds nothing until the next write.
  QCoro::Task<bool> setAside(QString key) override {
    if (refuseSetAside) co_return false;
    setAsideKeys.append(key);
    values.remove(key);
    co_return true;
  }
};

// GoogleTest builds a new fixture for each test, so folder, clock and memory start afresh. The
// stores get the clock as a plain pointer and must not outlive the fixture; as locals of the test
// bodies they do not.
class PaintStore : public ::testing::Test {
 protected:
  orvo::test::TempHome home;
  OrvoFakeClock clock;
  std::shared_ptr<MemorySlots> memory = std::make_shared<MemorySlots>();

  // Stores made here within one test share the same memory and clock. With documents left empty,
  // an export has to find the folder itself from the user's directory settings or the home folder.
  OrvoTrinityPaintStore memoryStore(const QString& scope = QStringLiteral("ada")) {
    return OrvoTrinityPaintStore(scope, {.storage = memory, .documents = {}, .clock = &clock});
  }
  QString paintFolder() const { return home.configHome() + QStringLiteral("/orvo/paint"); }
  // Each call makes its own storage object over the same folder, so two stores can pass paintings
  // to each other through the files alone.
  OrvoTrinityPaintStore fileStore(const QString& scope = QStringLiteral("ada")) {
    return OrvoTrinityPaintStore(
        scope, {.storage = std::make_shared<OrvoPaintFileSlotStorage>(paintFolder()), .documents = {}, .clock = &clock});
  }
  // Works out the file name separately from the storage: the SHA-256 of the UTF-8 key in hex, then
  // ".json". A change to the key format or the hash would orphan slots already on disk, and the
  // tests that use this path would then fail.
  QString slotFile(const QString& scope, const QString& slot) const {
    const QByteArray key = OrvoTrinityPaintStore::keyFor(scope, slot).toUtf8();
    return paintFolder() + QLatin1Char('/') + QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex() +
           QStringLiteral(".json");
  }
  static void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path);
    // A fatal assertion returns from this helper alone, and the calling test carries on after it.
    // It also requires the helper to return void.
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes);
  }
  // The word "missing" stands for a file that cannot be opened, which keeps it apart from an empty
  // file.
  static QByteArray readFile(const QString& path) {
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("missing");
  }
  // Keeps the nine permission bits and drops the file type, so a regular file's 0100600 becomes
  // 0600. A path that cannot be examined gives 0, which matches none of the expected modes.
  static unsigned modeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 0777u) : 0u;
  }
};

}  // namespace

TEST_F(PaintStore, KeysEncodeTheScopeAsAUriComponent) {
  EXPECT_EQ(OrvoTrinityPaintStore::keyFor(QStringLiteral("signed-out-local"), QStringLiteral("velmor_os_paint_slot_1")),
            QStringLiteral("orvo.trinity.paint.signed-out-local.velmor_os_paint_slot_1"));
  // The u with diaeresis becomes its two UTF-8 bytes, %C3%BC, and the space, slash and hash are
  // escaped too. The marks ! ~ * ' ( ) stay as they are, as in encodeURIComponent; a stricter
  // encoder would produce other keys and lose sight of stored slots.
  EXPECT_EQ(OrvoTrinityPaintStore::keyFor(QStringLiteral("ada lovelace/\u00FC!~*'()#"), QStringLiteral("velmor_os_paint_strokes_v1")),
            QStringLiteral("orvo.trinity.paint.ada%20lovelace%2F%C3%BC!~*'()%23.velmor_os_paint_strokes_v1"));
  // The index counts from 0 and the name from 1, so the ten indexes 0 to 9 give slots 1 to 10.
  EXPECT_EQ(OrvoTrinityPaintStore::slotName(0), QStringLiteral("velmor_os_paint_slot_1"));
  EXPECT_EQ(OrvoTrinityPaintStore::slotName(9), QStringLiteral("velmor_os_paint_slot_10"));
}

TEST_F(PaintStore, RefusesUnknownSlotsBeforeTouchingStorage) {
  OrvoTrinityPaintStore store = memoryStore();
  // 0 and 11 lie just outside the numbered range, and the last name shows that case matters.
  for (const QString& slot : {QStringLiteral("velmor_os_paint_slot_11"), QStringLiteral("velmor_os_paint_slot_0"),
                             QString(), QStringLiteral("VELMOR_OS_PAINT_SLOT_1")}) {
    SCOPED_TRACE(slot.toStdString());
    EXPECT_EQ(storeFailure([&] { orvo::test::waitFor(store.save(slot, storeDocument(QStringLiteral("x")))); }), "Unknown paint slot");
    EXPECT_EQ(storeFailure([&] { orvo::test::waitFor(store.load(slot)); }), "Unknown paint slot");
  }
  EXPECT_TRUE(memory->writeStarts.isEmpty());
  EXPECT_EQ(memory->reads, 0);
}

TEST_F(PaintStore, RoundTripsAScopesElevenSlotsThroughPrivateFiles) {
  OrvoTrinityPaintStore store = fileStore(QStringLiteral("ada lovelace"));
  QStringList slots{QString::fromLatin1(OrvoTrinityPaintStore::kAutosaveSlot)};
  for (int i = 0; i < 10; ++i) slots.append(OrvoTrinityPaintStore::slotName(i));
  for (qsizetype i = 0; i < slots.size(); ++i) {
    // A slot never written is an empty result, not a failure.
    EXPECT_EQ(orvo::test::waitFor(store.load(slots[i])), std::nullopt);
    // The stroke count grows with the index, from 1 to 11, so a mix-up between slots shows in the
    // content as well as in the title.
    EXPECT_TRUE(orvo::test::waitFor(store.save(slots[i], storeDocument(QStringLiteral("Painting %1").arg(i), int(i) + 1))));
  }
  // Another store of the same scope sees the same slots; another scope sees none of them.
  OrvoTrinityPaintStore again = fileStore(QStringLiteral("ada lovelace"));
  for (qsizetype i = 0; i < slots.size(); ++i) {
    const std::optional<OrvoPaintDocument> loaded = orvo::test::waitFor(again.load(slots[i]));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, storeDocument(QStringLiteral("Painting %1").arg(i), int(i) + 1));
    EXPECT_EQ(modeOf(slotFile(QStringLiteral("ada lovelace"), slots[i])), 0600u);
  }
  EXPECT_EQ(modeOf(paintFolder()), 0700u);
  // This slot was filled for the other scope above, so an empty answer shows that the scope is
  // part of the file name.
  EXPECT_EQ(orvo::test::waitFor(fileStore(QStringLiteral("grace")).load(slots[3])), std::nullopt);
  // One file for each slot: neither the saves nor the other scope's load left a further visible
  // file. QDir::Files without QDir::Hidden does not list dot files.
  EXPECT_EQ(QDir(paintFolder()).entryList(QDir::Files).size(), 11);
}

TEST_F(PaintStore, ReadsStoredDocumentsWithTheirDefaultsAndLimits) {
  // The colour 4294901760 is 0xFFFF0000, opaque red, which the loop below compares with.
  const std::string stroke = R"({"sx":1,"sy":2,"ex":3,"ey":4,"color":4294901760,"size":2,"opacity":1})";
  // The fields go in front of "strokes", so a text that is not empty must end with a comma. Empty
  // strokes stand for the one valid stroke above.
  const auto doc = [&](const std::string& fields, const std::string& strokes = "") {
    return QByteArray::fromStdString(R"({"version":1,"title":"T","paletteName":"P",)" + fields + R"("strokes":[)" +
                                     (strokes.empty() ? stroke : strokes) + "]}");
  };
  // The initial values are what the reader must supply for absent fields, so a case lists just
  // what it changes.
  struct Case {
    const char* name;
    QByteArray bytes;
    std::string failure;  // empty: it loads
    QSizeF size = {300, 225};
    double ratio = 1;
    bool glossy = true;
    QRgb canvas = 0xFF1C1814;
  };
  // The limit applies to width times ratio: 2048 * 2 = 4096 loads, 2000 * 3 = 6000 does not. A
  // glossyBrush of 0 is not the literal false and reads as true. Version 1.0 is refused although
  // it equals 1 as a number. 1e400 is too large for a double and fails as unreadable text, while a
  // value of the wrong type names its field.
  const Case cases[] = {
      {"defaults", doc(""), ""},
      {"exactly 4096", doc(R"("canvasWidth":2048,"canvasHeight":100,"pixelRatio":2,)"), "", {2048, 100}, 2},
      {"over 4096", doc(R"("canvasWidth":2000,"pixelRatio":3,)"), "Invalid canvas size"},
      {"zero ratio", doc(R"("pixelRatio":0,)"), "Invalid canvas size"},
      {"negative height", doc(R"("canvasHeight":-5,)"), "Invalid canvas size"},
      {"glossy 0", doc(R"("glossyBrush":0,"canvasColor":4294967295,)"), "", {300, 225}, 1, true, 0xFFFFFFFF},
      {"glossy off", doc(R"("glossyBrush":false,)"), "", {300, 225}, 1, false},
      {"version 2", QByteArray(R"({"version":2,"title":"T","paletteName":"P","strokes":[]})"), "Unknown paint document"},
      {"version 1.0", QByteArray(R"({"version":1.0,"title":"T","paletteName":"P","strokes":[]})"), "Unknown paint document"},
      {"no version", QByteArray(R"({"title":"T","paletteName":"P","strokes":[]})"), "Unknown paint document"},
      {"opacity 1.2", doc("", stroke + R"(,{"sx":1,"sy":2,"ex":3,"ey":4,"color":1,"size":2,"opacity":1.2})"), "Invalid paint strokes"},
      {"size 0", doc("", stroke + R"(,{"sx":1,"sy":2,"ex":3,"ey":4,"color":1,"size":0,"opacity":1})"), "Invalid paint strokes"},
      {"stroke not an object", doc("", stroke + ",7"), "The field \"strokes\" is missing or not valid."},
      {"color 1.5", doc("", R"({"sx":1,"sy":2,"ex":3,"ey":4,"color":1.5,"size":2,"opacity":1})"), "The field \"color\" is missing or not valid."},
      {"width text", doc(R"("canvasWidth":"wide",)"), "The field \"canvasWidth\" is missing or not valid."},
      {"no title", QByteArray(R"({"version":1,"paletteName":"P","strokes":[]})"), "The field \"title\" is missing or not valid."},
      {"not JSON", QByteArray("{\"version\":1,"), "The painting could not be read."},
      {"huge number", doc(R"("canvasWidth":1e400,)"), "The painting could not be read."},
      {"an array", QByteArray("[]"), "The painting could not be read."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.failure.empty()) {
      EXPECT_EQ(storeFailure([&] { OrvoTrinityPaintStore::decode(c.bytes); }), c.failure);
      continue;
    }
    const OrvoPaintDocument document = OrvoTrinityPaintStore::decode(c.bytes);
    EXPECT_EQ(document.canvasSize, c.size);
    EXPECT_EQ(document.pixelRatio, c.ratio);
    EXPECT_EQ(document.glossyBrush, c.glossy);
    EXPECT_TRUE(document.canvasFrame);
    EXPECT_EQ(document.canvasColor.rgba(), c.canvas);
    // Fatal, because the next line indexes the first stroke.
    ASSERT_EQ(document.strokes.size(), 1);
    EXPECT_EQ(document.strokes[0].color.rgba(), 0xFFFF0000u);
  }
}

TEST_F(PaintStore, RefusesToSaveWhatItWouldNotReadBack) {
  OrvoTrinityPaintStore store = memoryStore();
  OrvoPaintDocument strokes = storeDocument(QStringLiteral("x"));
  // The second stroke is the bad one, so checking the first alone would not be enough.
  strokes.strokes[1].opacity = 1.2;
  OrvoPaintDocument canvas = storeDocument(QStringLiteral("x"));
  // With the document's ratio of 2 this makes 4098, just over the limit of 4096.
  canvas.canvasSize = QSizeF(2049, 10);
  EXPECT_EQ(storeFailure([&] { orvo::test::waitFor(store.save(OrvoTrinityPaintStore::slotName(0), strokes)); }), "Invalid paint strokes");
  EXPECT_EQ(storeFailure([&] { orvo::test::waitFor(store.save(OrvoTrinityPaintStore::slotName(0), canvas)); }), "Invalid canvas size");
  EXPECT_TRUE(memory->writeStarts.isEmpty());
  // The slot's order is not left waiting on a refused save.
  EXPECT_TRUE(orvo::test::waitFor(store.save(OrvoTrinityPaintStore::slotName(0), storeDocument(QStringLiteral("ok")))));
}

TEST_F(PaintStore, SetsADamagedSlotAsideBeforeWritingOverIt) {
  OrvoTrinityPaintStore store = fileStore();
  const QString slot = OrvoTrinityPaintStore::slotName(4);
  const QString file = slotFile(QStringLiteral("ada"), slot);
  writeFile(file, "{\"version\":1,\"title\":");
  EXPECT_EQ(storeFailure([&] { orvo::test::waitFor(store.load(slot)); }), "The painting could not be read.");
  // Loading must not move or rewrite the file: until the user saves, the damaged bytes stay where
  // they were.
  EXPECT_EQ(readFile(file), QByteArray("{\"version\":1,\"title\":"));  // a failed load leaves it as it is
  ASSERT_TRUE(orvo::test::waitFor(store.save(slot, storeDocument(QStringLiteral("Fresh")))));
  EXPECT_EQ(readFile(file + QStringLiteral(".damaged")), QByteArray("{\"version\":1,\"title\":"));
  EXPECT_EQ(orvo::test::waitFor(store.load(slot))->title, QStringLiteral("Fresh"));
  // Only the first write after the failed load sets anything aside.
  ASSERT_TRUE(orvo::test::waitFor(store.save(slot, storeDocument(QStringLiteral("Fresher")))));
  EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".damaged-1")));
  EXPECT_EQ(orvo::test::waitFor(store.load(slot))->title, QStringLiteral("Fresher"));
}

TEST_F(PaintStore, AnUnreadableSlotIsKeptAsideToo) {
  OrvoTrinityPaintStore store = fileStore();
  const QString slot = QString::fromLatin1(OrvoTrinityPaintStore::kAutosaveSlot);
  const QString file = slotFile(QStringLiteral("ada"), slot);
  // No store has written yet, so the folder has to be made before mkfifo can put an entry in it.
  QDir().mkpath(paintFolder());
  // A plain blocking open of a FIFO for reading waits for a writer, and none comes here. The load
  // has to fail without waiting, or the test would hang.
  ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
  EXPECT_EQ(storeFailure([&] { orvo::test::waitFor(store.load(slot)); }), "The painting could not be read.");
  ASSERT_TRUE(orvo::test::waitFor(store.save(slot, storeDocument(QStringLiteral("After")))));
  EXPECT_EQ(orvo::test::waitFor(store.load(slot))->title, QStringLiteral("After"));
  EXPECT_TRUE(QFileInfo::exists(file + QStringLiteral(".damaged")));
}

TEST_F(PaintStore, ReportsStorageFailuresAndRefusals) {
  OrvoTrinityPaintStore store = memoryStore();
  const QString slot = OrvoTrinityPaintStore::slotName(2);
  memory->values.insert(OrvoTrinityPaintStore::keyFor(QStringLiteral("ada"), slot), "old");
  memory->failReads = true;
  EXPECT_EQ(storeFailure([&] { orvo::test::waitFor(store.load(slot)); }), "The disk is gone.");
  // The slot cannot be set aside: nothing is written over it.
  memory->refuseSetAside = true;
  // The failed load above marked the slot, so this save tries to set the old value aside first.
  // The refusal comes back as false, not as an exception.
  EXPECT_FALSE(orvo::test::waitFor(store.save(slot, storeDocument(QStringLiteral("new")))));
  EXPECT_TRUE(memory->writeStarts.isEmpty());
  memory->refuseSetAside = false;
  memory->refuseWrites = true;
  EXPECT_FALSE(orvo::test::waitFor(store.save(slot, storeDocument(QStringLiteral("new")))));
  // One key, not two: the fake does not record the refused attempt. This time the old value was
  // moved away and the write after it was refused.
  EXPECT_EQ(memory->setAsideKeys, QStringList{OrvoTrinityPaintStore::keyFor(QStringLiteral("ada"), slot)});
  memory->refuseWrites = false;
  memory->failReads = false;
  EXPECT_TRUE(orvo::test::waitFor(store.save(slot, storeDocument(QStringLiteral("new")))));
  EXPECT_EQ(orvo::test::waitFor(store.load(slot))->title, QStringLiteral("new"));
  // Still one: the mark went when the value was set aside, even though the write that followed
  // failed, so the later save does not set anything aside again.
  EXPECT_EQ(memory->setAsideKeys.size(), 1);
}

TEST_F(PaintStore, WritesToOneSlotEndInTheOrderTheyStarted) {
  OrvoTrinityPaintStore store = memoryStore();
  const QString slot = OrvoTrinityPaintStore::slotName(0);
  memory->holdWrites = true;
  // Empty until the save has finished. The last wait below tests whether both hold a value, not
  // whether that value is true.
  std::optional<bool> big;
  std::optional<bool> small;
  // The big painting takes far longer to encode; its write must still come first.
  // Parameters, not captures: a coroutine lambda's captures die with the lambda.
  const auto saveInto = [](OrvoTrinityPaintStore* into, QString name, OrvoPaintDocument document,
                           std::optional<bool>* result) -> QCoro::Task<void> {
    *result = co_await into->save(name, document);
  };
  // A QCoro::Task starts running when it is called, so the first save has taken its place in the
  // slot's order before the second begins.
  auto first = saveInto(&store, slot, storeDocument(QStringLiteral("big"), 40000), &big);
  auto second = saveInto(&store, slot, storeDocument(QStringLiteral("small"), 1), &small);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return memory->writeStarts.size() == 1; }, 20000));
  EXPECT_TRUE(memory->writeStarts[0].contains("\"title\":\"big\""));
  // While the first write is held the second does not start.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(memory->writeStarts.size(), 1);
  memory->held[0].complete();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return memory->writeStarts.size() == 2; }));
  memory->held[1].complete();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return big && small; }));
  EXPECT_EQ(orvo::test::waitFor(store.load(slot))->title, QStringLiteral("small"));
}

TEST_F(PaintStore, ExportsIntoTheDocumentsFolderWithoutLeftovers) {
  // The folder name has a space and starts from $HOME, so the reader must handle the quotes and
  // expand the variable.
  writeFile(home.configHome() + QStringLiteral("/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/My Papers\"\n");
  OrvoTrinityPaintStore store = memoryStore();
  const QString folder = home.path(QStringLiteral("My Papers/Zizerod Paint"));
  // The fake clock stands still, so the first stamp equals its current time and the file name is
  // known beforehand.
  const QString expected = folder + QStringLiteral("/trinity-%1.png").arg(clock.nowMicros());
  EXPECT_TRUE(orvo::test::waitFor(store.exportPng(storeDocument(QStringLiteral("Shown")))));
  QImage image;
  ASSERT_TRUE(image.load(expected, "png"));
  // The image is in device pixels: 320 x 240 at a ratio of 2.
  EXPECT_EQ(image.size(), QSize(640, 480));
  EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QFileInfo(expected).fileName()});
  EXPECT_EQ(modeOf(folder), 0700u);
  // A second export in the same microsecond still gets a name of its own.
  EXPECT_TRUE(orvo::test::waitFor(store.exportPng(storeDocument(QStringLiteral("Again")))));
  EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
}

TEST_F(PaintStore, ExportFallsBackToHomeDocumentsAndKeepsAnExistingFile) {
  OrvoTrinityPaintStore store = memoryStore();
  const QString folder = home.path(QStringLiteral("Documents/Zizerod Paint"));
  // With the clock at T, the first stamp is T and the next T + 1. The call below uses up T, so the
  // export arrives at this name.
  const QString taken = folder + QStringLiteral("/trinity-%1.png").arg(clock.nowMicros() + 1);
  writeFile(taken, "keep me");
  clock.uniqueStampMicros();  // the next stamp is the taken name's
  // A name already taken is a failure: the export neither overwrites the file nor tries another
  // stamp by itself.
  EXPECT_EQ(storeFailure([&] { orvo::test::waitFor(store.exportPng(storeDocument(QStringLiteral("x")))); }),
            "The PNG file could not be saved under its name.");
  EXPECT_EQ(readFile(taken), QByteArray("keep me"));
  EXPECT_TRUE(QFileInfo::exists(taken + QStringLiteral(".partial")));  // kept for recovery, never under the name
  EXPECT_TRUE(orvo::test::waitFor(store.exportPng(storeDocument(QStringLiteral("y")))));
  // The kept file and the new export. The pattern leaves out the partial file, whose name ends in
  // ".partial".
  EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files).size(), 2);
}

TEST_F(PaintStore, ExportNeedsAUsableHome) {
  OrvoTrinityPaintStore store = memoryStore();
  for (const QByteArray& value : {QByteArray(""), QByteArray("relative/home")}) {
    // The store already exists when HOME changes, so the export must look the variable up when it
    // runs.
    qputenv("HOME", value);
    EXPECT_EQ(storeFailure([&] { orvo::test::waitFor(store.exportPng(storeDocument(QStringLiteral("x")))); }), "Home directory is unavailable.");
  }
  // A relative home must not be resolved against the working directory, where an export would
  // otherwise leave folders behind.
  EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + QStringLiteral("/relative")));
  EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + QStringLiteral("/Documents/Zizerod Paint")));
}
