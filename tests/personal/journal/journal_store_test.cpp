/*
 * Exercises the journal's vault store on real files: choosing a PIN, sealing notes and
 * conversations, locking, unlocking, and refusing damaged or replaced files. The fixture gives a
 * case its own directory, fake clock and store, and collects the store's unlock signals in a list.
 * Many cases change the files between a lock and an unlock, then open them through a second store
 * on the same directory, so that what they check comes from disk and not from the first store's
 * memory. Refusals are compared by message text.
 */
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/time.h>
#include <fcntl.h>
#include <unistd.h>
#include <ctime>
#include <functional>
#include <optional>

#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_json.h"
#include "app/personal/journal/orvo_journal_store.h"
#include "tests/support/orvo_wait.h"

namespace {

// Uses lstat, so a link reports its own mode and not its target's. The mask keeps the permission
// bits together with setuid, setgid and sticky; -1 equals no mode, so a missing path fails the
// comparison.
int journalModeOf(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

class JournalStoreTest : public ::testing::Test {
 protected:
  // Declaration order matters: dir is derived from root, and store is built from dir and clock.
  // Destruction runs in reverse, so the store is gone before its directory is deleted.
  QTemporaryDir root;
  OrvoFakeClock clock;
  // A path that the fixture does not create. Cases that plant files before setup call mkpath
  // first; the others leave the creation to setup.
  QString dir = root.path() + QStringLiteral("/orvo/journal");
  OrvoJournalStore store{dir, clock};
  QList<bool> events;

  void SetUp() override {
    // Connected before the case body runs, so the list also holds the unlock that setup emits.
    QObject::connect(&store, &OrvoJournalStore::unlockStates, [this](bool on) { events.append(on); });
  }
  QString file(const char* name) const { return dir + QLatin1Char('/') + QLatin1String(name); }
  // A file that cannot be opened reads as empty bytes, so a check of size or prefix on it fails as
  // an ordinary mismatch.
  QByteArray read(const char* name) const {
    QFile f(file(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // Runs a task to its end and turns a thrown Error into its message, so a refusal can be checked
  // in one comparison. Success gives a marker text instead, which lets a missing failure show up
  // in the same comparison. An exception of an unrelated type is not caught here and fails the
  // case.
  template <typename Error = OrvoError>
  QString failure(QCoro::Task<void>&& task) {
    try {
      orvo::test::waitFor(std::move(task));
    } catch (const Error& error) {
      return error.message();
    }
    return QStringLiteral("(no failure)");
  }
};

}  // namespace

TEST_F(JournalStoreTest, SetupWriteEditLockAndUnlock) {
  orvo::test::waitFor(store.setup(QStringLiteral("1234")));
  EXPECT_TRUE(store.isUnlocked());
  EXPECT_EQ(events, QList<bool>{true});
  EXPECT_EQ(read("device.key").size(), 32);
  EXPECT_EQ(journalModeOf(file("device.key")), 0600);
  EXPECT_EQ(journalModeOf(file("vault.json")), 0600);
  EXPECT_EQ(journalModeOf(dir), 0700);
  EXPECT_TRUE(read("vault.json").startsWith("{\"version\":1,\"ciphertext\":\""));

  // The title comes from the first line with its outer blanks removed: " First line " becomes
  // "First line".
  orvo::test::waitFor(store.saveNote(QStringLiteral(" First line \nmore")));
  clock.advanceSeconds(5);
  orvo::test::waitFor(store.saveConversation(QStringLiteral("jesus"), QStringLiteral("Talk")));
  ASSERT_EQ(store.entries().size(), 2);
  // A copy, so the entry as first written can still be compared after the edit has changed the
  // store's list.
  const OrvoJournalEntry note = store.entries()[0];
  EXPECT_EQ(note.title(), QStringLiteral("First line"));
  EXPECT_EQ(note.id.size(), 24);
  EXPECT_EQ(note.createdAt, QStringLiteral("2026-01-01T00:00:00.000Z"));

  // The clock has moved five seconds before the conversation and five more here, so the edit is
  // stamped at second 10 while createdAt stays at second 0.
  clock.advanceSeconds(5);
  orvo::test::waitFor(store.saveNote(QStringLiteral("Edited"), note.id));
  EXPECT_EQ(store.entries()[0].id, note.id);
  EXPECT_EQ(store.entries()[0].createdAt, note.createdAt);
  EXPECT_EQ(store.entries()[0].updatedAt, QStringLiteral("2026-01-01T00:00:10.000Z"));
  // Three refusals by cause: an id that belongs to a conversation, an id that no entry has, and
  // "note" passed as the source of a conversation.
  EXPECT_EQ(failure(store.saveNote(QStringLiteral("x"), store.entries()[1].id)),
            QStringLiteral("Saved conversations cannot be edited as notes."));
  EXPECT_EQ(failure(store.saveNote(QStringLiteral("x"), QStringLiteral("nope"))),
            QStringLiteral("Journal entry does not exist."));
  EXPECT_EQ(failure(store.saveConversation(QStringLiteral("note"), QStringLiteral("x"))),
            QStringLiteral("Unsupported journal conversation source."));

  store.lock();
  EXPECT_FALSE(store.isUnlocked());
  EXPECT_TRUE(store.entries().isEmpty());
  EXPECT_EQ(failure(store.unlock(QStringLiteral("9999"))), QStringLiteral("Unable to unlock journal: incorrect PIN or damaged vault."));
  EXPECT_FALSE(store.isUnlocked());
  // Starts with nothing in memory, so the two entries it shows were decrypted from the file, edit
  // included.
  OrvoJournalStore other(dir, clock);
  orvo::test::waitFor(other.unlock(QStringLiteral("1234")));
  ASSERT_EQ(other.entries().size(), 2);
  EXPECT_EQ(other.entries()[0].text, QStringLiteral("Edited"));
  EXPECT_EQ(other.entries()[1].source, QStringLiteral("jesus"));
  // One true from setup and one false from lock. The refused unlock emitted nothing, and the other
  // store's signals do not reach this list.
  EXPECT_EQ(events, (QList<bool>{true, false}));
}

// Temporaries that no live writer holds were left by saves that were killed, whenever they were
// written; one another store or process is still writing stays.
TEST_F(JournalStoreTest, OpeningRemovesTheTemporariesOfKilledSavesOnly) {
  orvo::test::waitFor(store.setup(QStringLiteral("1234")));
  store.lock();
  // A name that begins with a slash is taken as a full path, which lets the same helper plant a
  // file outside the journal directory. The checks inside are EXPECT, since ASSERT cannot be used
  // in a function that returns a value.
  const auto put = [this](const QString& name, bool earlier) {
    const QString path = name.startsWith(u'/') ? name : dir + QLatin1Char('/') + name;
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly)) << name.toStdString();
    out.write("{}");
    // Closing flushes the buffered bytes; a write that came after utimes would set the
    // modification time back to now.
    out.close();
    if (earlier) {
      // Written an hour before this run began.
      const struct timeval times[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
      EXPECT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0);
    }
    return path;
  };
  // Twenty-four characters, the length of the ids the store makes, with the two punctuation marks
  // of URL-style Base64 among them.
  const QString id = QStringLiteral("AbCdEfGhIjKlMnOpQrStUv-_");
  const QString stale = put(".vault-" + id + ".tmp", true);
  const QString staleToo = put(".vault-" + QString(24, u'x') + ".tmp", true);
  const QString justLeft = put(".vault-" + QString(24, u'z') + ".tmp", false);
  const QString current = put(".vault-" + QString(24, u'y') + ".tmp", false);  // a live save's
  // flock belongs to the open file description, so a lock taken through this descriptor conflicts
  // with one tried through a separate open, even in the same process. That lets the test play the
  // part of another live writer.
  const int held = ::open(QFile::encodeName(current).constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // Near misses that have to survive although they are old and unlocked: an id of the wrong
  // length, a name of another form, and, further down, a fitting name in a neighbouring directory.
  const QString otherName = put(".vault-short.tmp", true);
  const QString otherFile = put("notes.tmp", true);
  const QString keyTemporary = put(".key-" + id + ".tmp", true);
  ASSERT_TRUE(QDir().mkpath(root.path() + "/elsewhere"));
  const QString outside = put(root.path() + "/elsewhere/.vault-" + id + ".tmp", true);

  orvo::test::waitFor(store.unlock(QStringLiteral("1234")));
  EXPECT_TRUE(store.isUnlocked());
  EXPECT_FALSE(QFile::exists(stale));
  EXPECT_FALSE(QFile::exists(staleToo));
  EXPECT_FALSE(QFile::exists(justLeft));
  EXPECT_FALSE(QFile::exists(keyTemporary));
  for (const QString& kept : {current, otherName, otherFile, outside}) {
    EXPECT_TRUE(QFile::exists(kept)) << kept.toStdString();
  }
  EXPECT_EQ(store.entries().size(), 0);
  orvo::test::waitFor(store.saveNote(QStringLiteral("after")));
  EXPECT_EQ(store.entries().size(), 1);
  EXPECT_TRUE(QFile::exists(current)) << "a save passes the live writer's file by";
  ::close(held);
}

TEST_F(JournalStoreTest, PinAndReplacementRules) {
  // Covers a wrong length, a letter, digits of another script and a trailing line break. "123\n"
  // has four characters but three digits; "1234\n" would pass a pattern whose end anchor tolerates
  // a final line break.
  for (const char* pin : {"123", "12345", "12a4", "١٢٣٤", "123\n", "1234\n"}) {
    EXPECT_EQ(failure(store.setup(QString::fromUtf8(pin))), QStringLiteral("The journal PIN must be exactly four digits."));
  }
  // A directory stands where the vault belongs. Anything under that name counts as an existing
  // journal, and the refusal comes before a device key is written.
  QDir().mkpath(file("vault.json"));
  EXPECT_EQ(failure(store.setup(QStringLiteral("1234"))), QStringLiteral("An existing journal cannot be replaced."));
  EXPECT_TRUE(orvo::test::waitFor(store.exists()));
  EXPECT_FALSE(QFile::exists(file("device.key")));
}

TEST_F(JournalStoreTest, SetupReusesAKeyAndReplacesAShortOne) {
  QDir().mkpath(dir);
  // A key of the right length has to survive setup byte for byte.
  const QByteArray key(32, 'k');
  orvoAtomicWriteFile(file("device.key"), key);
  orvo::test::waitFor(store.setup(QStringLiteral("1234")));
  EXPECT_EQ(read("device.key"), key);

  QTemporaryDir second;
  const QString secondDir = second.path() + QStringLiteral("/j");
  QDir().mkpath(secondDir);
  // Five bytes cannot serve as the key, so setup puts a new one of 32 bytes in its place.
  orvoAtomicWriteFile(secondDir + QStringLiteral("/device.key"), "short");
  OrvoJournalStore fresh(secondDir, clock);
  orvo::test::waitFor(fresh.setup(QStringLiteral("1234")));
  QFile replaced(secondDir + QStringLiteral("/device.key"));
  ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
  EXPECT_EQ(replaced.readAll().size(), 32);
  // Without QDir::Hidden the listing would skip names that begin with a dot, and a leftover
  // temporary would go unnoticed.
  EXPECT_TRUE(QDir(secondDir).entryList({QStringLiteral(".key-*")}, QDir::Hidden | QDir::Files).isEmpty());
}

TEST_F(JournalStoreTest, DamagedVaultsDuplicateIdsAndLinksAreRefused) {
  orvo::test::waitFor(store.setup(QStringLiteral("1234")));
  orvo::test::waitFor(store.saveNote(QStringLiteral("a")));
  store.lock();
  const QByteArray good = read("vault.json");
  const QString unlockFailed = QStringLiteral("Unable to unlock journal: incorrect PIN or damaged vault.");

  OrvoJson object = orvoJsonParseObject(good, QStringLiteral("bad"));
  QByteArray cipher = QByteArray::fromBase64(QByteArray::fromStdString(object["ciphertext"].get<std::string>()));
  // Flipping one bit of byte 20 keeps the length and the Base64 valid, so the file still parses
  // and just its sealed content is wrong.
  cipher[20] = static_cast<char>(cipher[20] ^ 1);
  object["ciphertext"] = cipher.toBase64().toStdString();
  OrvoJson wrongMac = orvoJsonParseObject(good, QStringLiteral("bad"));
  wrongMac["mac"] = QByteArray(32, '\0').toBase64().toStdString();  // the cipher text itself is whole
  // The later samples fail at other stages: a version the store does not accept, arrays that are
  // never closed, and a number beyond the range of a double. They end in the same message as a
  // wrong PIN, so the text does not tell the causes apart.
  for (const QByteArray& damaged : {orvoJsonEncodeBytes(object), orvoJsonEncodeBytes(wrongMac), QByteArray("{\"version\":2}"), QByteArray("[[[[[["),
                                    QByteArray("{\"version\":1e400}")}) {
    orvoAtomicWriteFile(file("vault.json"), damaged);
    OrvoJournalStore probe(dir, clock);  // a store of its own: no waits after repeated failures
    EXPECT_EQ(failure(probe.unlock(QStringLiteral("1234"))), unlockFailed) << damaged.toStdString();
  }
  orvoAtomicWriteFile(file("vault.json"), good);

  // A payload with two entries of one id, sealed properly, still cannot be opened.
  OrvoJournalSecret key(read("device.key").constData(), 32);
  const QByteArray payload = "{\"version\":1,\"entries\":["
                             "{\"id\":\"a\",\"text\":\"\",\"source\":\"note\",\"createdAt\":\"2026-01-01T00:00:00Z\",\"updatedAt\":\"2026-01-01T00:00:00Z\"},"
                             "{\"id\":\"a\",\"text\":\"\",\"source\":\"note\",\"createdAt\":\"2026-01-01T00:00:00Z\",\"updatedAt\":\"2026-01-01T00:00:00Z\"}]}";
  // Sealed with the real device key and PIN, and the MAC below is taken over the resulting cipher
  // text. The repeated id is then the one thing left that can make the unlock fail.
  OrvoJournalSecret sealed = OrvoJournalPortableCrypto::transformNow(
      OrvoJournalSecret(payload.constData(), static_cast<std::size_t>(payload.size())), QStringLiteral("1234"), key, false);
  OrvoJson twin = OrvoJson::object();
  twin["version"] = 1;
  twin["ciphertext"] = sealed.view().toBase64().toStdString();
  twin["mac"] = orvoJournalMac(key, sealed.view()).toBase64().toStdString();
  orvoAtomicWriteFile(file("vault.json"), orvoJsonEncodeBytes(twin));
  OrvoJournalStore twins(dir, clock);
  EXPECT_EQ(failure(twins.unlock(QStringLiteral("1234"))), unlockFailed);

  // Links in place of the vault or the key are refused.
  orvoAtomicWriteFile(root.filePath(QStringLiteral("elsewhere")), good);
  store.lock();
  OrvoJournalStore linked(dir, clock);
  // QFile::link does not replace an existing name, so the vault has to be removed first.
  QFile::remove(file("vault.json"));
  ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("elsewhere")), file("vault.json")));
  // The link leads to an intact vault, so the refusal is about the link itself. Its message also
  // differs from the one for a wrong PIN.
  EXPECT_EQ(failure(linked.unlock(QStringLiteral("1234"))), QStringLiteral("Journal file is missing or unsafe."));
  QFile::remove(file("vault.json"));
  // The vault returns as a regular file, so the second refusal can come from the key alone. The
  // key behind the link holds the right bytes.
  orvoAtomicWriteFile(file("vault.json"), good);
  QFile::rename(file("device.key"), root.filePath(QStringLiteral("key")));
  ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("key")), file("device.key")));
  EXPECT_EQ(failure(linked.unlock(QStringLiteral("1234"))), QStringLiteral("Journal file is missing or unsafe."));
  EXPECT_FALSE(linked.isUnlocked());
}

TEST_F(JournalStoreTest, LockVoidsQueuedWorkAndUnlockReopens) {
  orvo::test::waitFor(store.setup(QStringLiteral("1234")));
  const QByteArray before = read("vault.json");
  // Neither save is awaited before the lock, so both still belong to the session that the lock
  // ends.
  auto first = store.saveNote(QStringLiteral("one"));
  auto second = store.saveNote(QStringLiteral("two"));
  store.lock();
  EXPECT_EQ(failure(std::move(first)), QStringLiteral("Journal session was locked."));
  EXPECT_EQ(failure(std::move(second)), QStringLiteral("Journal session was locked."));
  // The same bytes as before the two saves: neither of them reached the file.
  EXPECT_EQ(read("vault.json"), before);
  store.lock();  // on a locked store: nothing more is emitted
  EXPECT_EQ(events, (QList<bool>{true, false}));
  // A save requested after the lock is turned away with a different message from one that was
  // already under way when the lock came.
  EXPECT_EQ(failure(store.saveNote(QStringLiteral("x"))), QStringLiteral("Unlock the journal before saving."));

  orvo::test::waitFor(store.unlock(QStringLiteral("1234")));
  events.clear();
  orvo::test::waitFor(store.unlock(QStringLiteral("1234")));
  // Unlocking a store that is already open ends the old session first, so listeners see false and
  // then true.
  EXPECT_EQ(events, (QList<bool>{false, true}));

  // A replaced device key stops the next save.
  orvoAtomicWriteFile(file("device.key"), QByteArray(32, 'z'));
  EXPECT_EQ(failure(store.saveNote(QStringLiteral("x"))),
            QStringLiteral("Journal device key changed; refusing to overwrite vault."));
  // The refused save is no lock: the session stays open and the entries remain readable.
  EXPECT_TRUE(store.isUnlocked());
}

TEST_F(JournalStoreTest, PeriodsLockTheSession) {
  // The content of the setting file and the period it should give; no value means that time alone
  // does not end the session.
  struct Case {
    QByteArray file;
    std::optional<int> minutes;
  };
  // "oneHour" is understood despite its line break, an unknown word falls back to ten minutes, and
  // "untilLocked" sets no limit.
  for (const Case& c : {Case{"oneHour\n", 60}, Case{"whenever", 10}, Case{"untilLocked", std::nullopt}}) {
    QTemporaryDir each;
    const QString journal = each.path() + QStringLiteral("/j");
    OrvoJournalStore periodic(journal, clock);
    orvo::test::waitFor(periodic.setup(QStringLiteral("1234")));
    orvoAtomicWriteFile(journal + QStringLiteral("/unlock-period"), c.file);
    orvo::test::waitFor(periodic.restoreUnlockPeriod());
    // For oneHour the clock first stops at 3599 seconds, still unlocked, and at 3600 the session
    // has to be closed. The case without a limit is probed over a whole day, 1440 minutes.
    const int minutes = c.minutes.value_or(24 * 60);
    clock.advanceSeconds(minutes * 60 - 1);
    EXPECT_TRUE(periodic.isUnlocked()) << c.file.toStdString();
    clock.advanceSeconds(1);
    EXPECT_EQ(periodic.isUnlocked(), !c.minutes.has_value()) << c.file.toStdString();
  }
  // A directory under the setting's name is an error, unlike unknown text in a regular file, which
  // falls back.
  QDir().mkpath(file("unlock-period"));
  EXPECT_EQ(failure(store.restoreUnlockPeriod()), QStringLiteral("Journal unlock setting is not a regular file."));
}

TEST_F(JournalStoreTest, RefreshLocksAnExpiredSessionEvenBeforeItsTimer) {
  orvo::test::waitFor(store.setup(QStringLiteral("1234")));
  EXPECT_TRUE(store.refreshUnlockState());
  // Moves the time without running timers. Eleven minutes is past the ten that apply without a
  // setting file, so the refresh has to compare times itself instead of relying on the timer.
  clock.setWallClock(clock.nowMicros() + 11LL * 60 * 1000000);  // the timer has not fired
  EXPECT_FALSE(store.refreshUnlockState());
  EXPECT_FALSE(store.isUnlocked());
  EXPECT_EQ(events, (QList<bool>{true, false}));
}

TEST_F(JournalStoreTest, RepeatedWrongPinsWaitLonger) {
  orvo::test::waitFor(store.setup(QStringLiteral("1234")));
  store.lock();
  // Five failures in a row bring no delay yet; the attempt after them is the first that has to
  // wait.
  for (int i = 0; i < 5; ++i) EXPECT_NE(failure(store.unlock(QStringLiteral("0000"))), QString());
  EXPECT_EQ(clock.pendingTimers(), 0);
  // The right PIN waits as well, since the delay depends on the failures before it and not on the
  // PIN now given.
  auto waiting = store.unlock(QStringLiteral("1234"));
  // Lets the attempt run as far as its timer on the fake clock; without it no timer might be
  // pending yet.
  QCoreApplication::processEvents();
  ASSERT_EQ(clock.pendingTimers(), 1);
  // One second in microseconds, measured from the present time of the fake clock.
  EXPECT_EQ(*clock.nextDueMicros() - clock.nowMicros(), 1000000);
  clock.advanceSeconds(1);
  orvo::test::waitFor(std::move(waiting));
  EXPECT_TRUE(store.isUnlocked());  // a success resets the count
  // If the count had gone on from five, the wrong PIN below would have to wait too. Zero pending
  // timers shows that it began again.
  store.lock();
  EXPECT_NE(failure(store.unlock(QStringLiteral("0000"))), QString());
  EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(JournalStoreHome, NeedsAnAbsoluteHome) {
  EXPECT_EQ(OrvoJournalStore::directoryFor({{QStringLiteral("HOME"), QStringLiteral("/home/a")}}),
            QStringLiteral("/home/a/.local/share/orvo/journal"));
  // A path with a drive letter counts as absolute as well. Its backslashes are kept and the rest
  // is appended with forward slashes.
  EXPECT_EQ(OrvoJournalStore::directoryFor({{QStringLiteral("HOME"), QStringLiteral("C:\\Users\\a")}}),
            QStringLiteral("C:\\Users\\a/.local/share/orvo/journal"));
  // A home that is not absolute is refused with an exception, not resolved against the working
  // directory.
  for (const char* home : {"", "relative/home"}) {
    EXPECT_THROW(OrvoJournalStore::directoryFor({{QStringLiteral("HOME"), QString::fromLatin1(home)}}), OrvoStateError);
  }
}

// However a vault's two fields spell their Base64, the vault opens exactly when a strict Base64
// reader gives back the sealed bytes: padded or not, padding inside or doubled, spare bits set in
// the last group, a space or a stray character.
TEST_F(JournalStoreTest, AVaultOpensExactlyWhenItsBase64IsStrict) {
  orvo::test::waitFor(store.setup(QStringLiteral("1234")));
  // A note long enough that the cipher text's Base64 ends in "==" (the MAC's always ends in "=").
  QString note = QStringLiteral("kept");
  // Base64 ends in "==" when the byte count leaves a remainder of one on division by three. The
  // note grows and is saved again until the cipher text has such a length.
  for (;;) {
    // The first round finds no entry and creates one; later rounds edit it by id, so the vault
    // holds a single entry throughout.
    orvo::test::waitFor(store.saveNote(note, store.entries().isEmpty() ? std::nullopt : std::optional(store.entries()[0].id)));
    if (orvoJsonParseObject(read("vault.json"), QStringLiteral("bad"))["ciphertext"].get<std::string>().ends_with("==")) break;
    note += QStringLiteral(" and more");
  }
  store.lock();
  const QByteArray good = read("vault.json");
  const OrvoJson object = orvoJsonParseObject(good, QStringLiteral("bad"));
  // Without the abort flag Qt's decoder skips characters it does not know, which would make the
  // expected result lenient.
  const auto strict = QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors;
  // The spare low bits of the last character before the padding set.
  const auto spareBits = [](QByteArray text) {
    // Needs text with padding. Before "==" the last character carries two data bits and four spare
    // ones, before a single "=" four and two. Setting the lowest bit turns "Q", index 16, into
    // "R", index 17: a lenient reader still gets the same bytes from it.
    const qsizetype last = text.indexOf('=') - 1;
    static const QByteArray alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    text[last] = alphabet[alphabet.indexOf(text[last]) | 1];
    return text;
  };
  struct Spelling {
    const char* name;
    std::function<QByteArray(const QByteArray&)> spell;
  };
  // The inner padding and the space are inserted after the eighth character and lengthen the text
  // by one; the stray character replaces the ninth, so the length stays as it was.
  const Spelling spellings[] = {
      {"as written", [](const QByteArray& t) { return t; }},
      {"without padding", [](QByteArray t) { return t.replace('=', QByteArray()); }},
      {"padding doubled", [](const QByteArray& t) { return t + "=="; }},
      {"padding inside", [](const QByteArray& t) { return t.left(8) + "=" + t.mid(8); }},
      {"spare bits set", spareBits},
      {"a space", [](const QByteArray& t) { return t.left(8) + " " + t.mid(8); }},
      {"a stray character", [](const QByteArray& t) { return t.left(8) + "*" + t.mid(9); }},
  };
  for (const char* field : {"ciphertext", "mac"}) {
    const QByteArray written = QByteArray::fromStdString(object[field].get<std::string>());
    const QByteArray sealed = QByteArray::fromBase64(written);
    for (const Spelling& s : spellings) {
      const QByteArray spelled = s.spell(written);
      const auto strictly = QByteArray::fromBase64Encoding(spelled, strict);
      // The expectation is computed with Qt's strict reader and not listed by hand. It takes both:
      // the text decodes without an error, and the bytes are the sealed ones.
      const bool opens = strictly && strictly.decoded == sealed;
      // Starts from the intact vault in each round, so one field at a time is respelled and a
      // refusal can be traced to it.
      OrvoJson changed = object;
      changed[field] = spelled.toStdString();
      orvoAtomicWriteFile(file("vault.json"), orvoJsonEncodeBytes(changed));
      // Fourteen attempts are made in all; a shared store would count the failures and begin to
      // delay.
      OrvoJournalStore probe(dir, clock);
      EXPECT_EQ(failure(probe.unlock(QStringLiteral("1234"))),
                opens ? QStringLiteral("(no failure)") : QStringLiteral("Unable to unlock journal: incorrect PIN or damaged vault."))
          << field << ", " << s.name;
      if (opens) {
        // value(0) gives a default entry when the list is empty, so a missing note fails the
        // comparison instead of indexing out of range.
        EXPECT_EQ(probe.entries().value(0).text, note) << field << ", " << s.name;
      }
    }
  }
  orvoAtomicWriteFile(file("vault.json"), good);
}

TEST_F(JournalStoreTest, TheVaultIsCompactJsonAndAnyLayoutOfItOpens) {
  orvo::test::waitFor(store.setup(QStringLiteral("1234")));
  orvo::test::waitFor(store.saveNote(QStringLiteral("kept")));
  store.lock();
  const QByteArray written = read("vault.json");
  const OrvoJson object = orvoJsonParseObject(written, QStringLiteral("bad"));
  EXPECT_EQ(orvoJsonEncodeBytes(object), written) << "the encoder's own form";
  // Spaces and another key order go through the JSON parser.
  OrvoJson reordered = OrvoJson::object();
  // OrvoJson keeps keys in the order they were added, as the check above shows, so starting with
  // the MAC really changes the layout.
  reordered["mac"] = object["mac"];
  reordered["ciphertext"] = object["ciphertext"];
  reordered["version"] = 1;
  orvoAtomicWriteFile(file("vault.json"), QByteArray::fromStdString(reordered.dump(2)));
  OrvoJournalStore other(dir, clock);
  orvo::test::waitFor(other.unlock(QStringLiteral("1234")));
  ASSERT_EQ(other.entries().size(), 1);
  EXPECT_EQ(other.entries()[0].text, QStringLiteral("kept"));
  // A quote inside the cipher text is not the written form: the parser refuses what follows it.
  orvoAtomicWriteFile(file("vault.json"), "{\"version\":1,\"ciphertext\":\"AA\"BB\",\"mac\":\"AA==\"}");
  OrvoJournalStore broken(dir, clock);
  EXPECT_EQ(failure(broken.unlock(QStringLiteral("1234"))),
            QStringLiteral("Unable to unlock journal: incorrect PIN or damaged vault."));
}
