// Opening a 1 MiB journal vault and saving a note that rewrites it (one key derivation each). The
// anchor is the same work written plainly in one function: read the vault and the key, parse the
// vault's JSON, decode its Base64, check the HMAC, derive, decipher, parse the entries into
// QStrings; then encode them again, derive with a fresh salt, encipher, MAC, Base64, write a
// temporary file, fsync, rename and fsync the folder (by process CPU time, the store derives on
// workers). The floor is the openssl command line decrypting and encrypting the same bytes with the
// same derivation, started without a shell (by wall time, and by the children's CPU time).
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <QtCore/QDateTime>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "app/common/orvo_clock.h"
#include "app/personal/journal/orvo_journal_store.h"
#include "tests/support/orvo_wait.h"

namespace {

// The store, the openssl password files and the plain anchor all use this one PIN. The openssl
// side encodes it with toLatin1 and plainDerive with toUtf8, which give the same bytes for ASCII
// only, so keep it ASCII.
const QString kPin = QStringLiteral("2468");

// Member order matters: the store is built from root's path and the clock, so both come before it,
// and on destruction the store goes first, before root removes the directory.
struct JournalBenchFolder {
  QTemporaryDir root;
  OrvoFakeClock clock;
  OrvoJournalStore store{root.path() + QStringLiteral("/journal"), clock};
  QString text;
  QString entryId;

  JournalBenchFolder() {
    // Varied text of 1 MiB, so the vault is about as large once encrypted.
    text.reserve(1 << 20);
    for (int line = 0; text.size() < (1 << 20); ++line) {
      text += QStringLiteral("Day %1: a quiet morning, a long walk and a letter to write.\n").arg(line);
    }
    orvo::test::waitFor(store.setup(kPin));
    orvo::test::waitFor(store.saveNote(text));
    // The id is taken while the store is still open; the timed loops pass it back to saveNote.
    entryId = store.entries().first().id;
    // Each store benchmark begins an iteration with unlock, so the fixture is handed over locked.
    store.lock();
  }
  // A file that can't be opened gives an empty array. For vault.json that surfaces in the caller,
  // where json::parse throws on empty input.
  QByteArray read(const char* name) const {
    QFile file(root.path() + QStringLiteral("/journal/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // Files go into root itself and not its journal folder, so they can't overwrite the store's own.
  // The QFile closes, and so flushes, on return, before a child process opens the path.
  QString write(const char* name, const QByteArray& bytes) const {
    const QString path = root.path() + QLatin1Char('/') + QLatin1String(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) std::abort();
    return path;
  }
};

// Made on first use, removed (with the key material written for openssl) before the program ends.
std::unique_ptr<JournalBenchFolder> gFolder;

// The first benchmark to call this pays for the setup. Each calls it ahead of its timing loop, so
// that derivation and first save aren't measured.
JournalBenchFolder& folder() {
  if (!gFolder) gFolder = std::make_unique<JournalBenchFolder>();
  return *gFolder;
}

void runOpenssl(const QStringList& arguments) {
  QProcess process;
  process.start(QStringLiteral("/usr/bin/openssl"), arguments);
  // A failed start, a run over 60 seconds, a crash or a nonzero exit code ends the program, so a
  // broken run can't be reported as a fast one. Waiting also matters to childCpuSeconds, which
  // sees only children that have ended and been waited for.
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    std::fprintf(stderr, "openssl failed: %s\n", process.readAllStandardError().constData());
    std::abort();
  }
}

void BM_OpensslDecryptAndEncrypt(benchmark::State& state) {
  JournalBenchFolder& journal = folder();
  const nlohmann::json vault = nlohmann::json::parse(journal.read("vault.json").toStdString());
  const QString cipher = journal.write("ct.b64", QByteArray::fromStdString(vault["ciphertext"].get<std::string>()));
  // openssl takes the first line of this file as the password. toBase64 adds no line breaks, so
  // the whole Base64(key):PIN string is on it, matching what plainDerive builds.
  const QString pass = journal.write("pass", journal.read("device.key").toBase64() + ':' + kPin.toLatin1());
  const QString plain = journal.root.path() + QStringLiteral("/plain.json");
  const QString out = journal.root.path() + QStringLiteral("/out.bin");
  // Cipher, iteration count and digest must stay equal to those in plainDerive and plainCipher, or
  // openssl can't decrypt the vault and runOpenssl aborts.
  const QStringList common{QStringLiteral("-aes-256-cbc"), QStringLiteral("-pbkdf2"), QStringLiteral("-iter"),
                           QStringLiteral("200000"), QStringLiteral("-md"), QStringLiteral("sha256"),
                           QStringLiteral("-pass"), QStringLiteral("file:") + pass};
  // -a reads Base64 and -A takes it as a single line, which is how the ciphertext stands in the
  // JSON.
  const QStringList decrypt = QStringList{QStringLiteral("enc"), QStringLiteral("-d")} + common +
                              QStringList{QStringLiteral("-a"), QStringLiteral("-A"), QStringLiteral("-in"), cipher,
                                          QStringLiteral("-out"), plain};
  // The input is the file the decrypt step has just written, so decrypt must run first in each
  // iteration.
  const QStringList encrypt =
      QStringList{QStringLiteral("enc")} + common + QStringList{QStringLiteral("-in"), plain, QStringLiteral("-out"), out};
  for (auto _ : state) {
    runOpenssl(decrypt);
    runOpenssl(encrypt);
  }
}

void BM_JournalUnlockAndSave(benchmark::State& state) {
  JournalBenchFolder& journal = folder();
  for (auto _ : state) {
    orvo::test::waitFor(journal.store.unlock(kPin));
    orvo::test::waitFor(journal.store.saveNote(journal.text, journal.entryId));
    // Locking is needed so that the next unlock has work to do, but it isn't part of the measured
    // operation.
    state.PauseTiming();
    journal.store.lock();
    state.ResumeTiming();
  }
}

// The same two sides by CPU time: the process's own (the store derives on workers) against what the
// openssl children used, each reported as the iteration's time.
double childCpuSeconds() {
  rusage usage{};
  // RUSAGE_CHILDREN is a running total over all children waited for so far, so callers take the
  // difference of two readings.
  getrusage(RUSAGE_CHILDREN, &usage);
  // User and system time are added. For example, 1 s 250000 µs user and 0 s 500000 µs system give
  // 1 + 750000 * 1e-6 = 1.75.
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double processCpuSeconds() {
  timespec now{};
  // This clock adds up the CPU time of every thread in the process, so work on the store's threads
  // counts even while this thread waits. Readings can therefore grow faster than wall time.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void BM_OpensslCpu(benchmark::State& state) {
  JournalBenchFolder& journal = folder();
  const nlohmann::json vault = nlohmann::json::parse(journal.read("vault.json").toStdString());
  // The -cpu names keep these files apart from those of the wall time benchmark, which share the
  // folder.
  const QString cipher = journal.write("ct-cpu.b64", QByteArray::fromStdString(vault["ciphertext"].get<std::string>()));
  const QString pass = journal.write("pass-cpu", journal.read("device.key").toBase64() + ':' + kPin.toLatin1());
  const QString plain = journal.root.path() + QStringLiteral("/plain-cpu.json");
  const QString out = journal.root.path() + QStringLiteral("/out-cpu.bin");
  const QStringList common{QStringLiteral("-aes-256-cbc"), QStringLiteral("-pbkdf2"), QStringLiteral("-iter"),
                           QStringLiteral("200000"), QStringLiteral("-md"), QStringLiteral("sha256"),
                           QStringLiteral("-pass"), QStringLiteral("file:") + pass};
  const QStringList decrypt = QStringList{QStringLiteral("enc"), QStringLiteral("-d")} + common +
                              QStringList{QStringLiteral("-a"), QStringLiteral("-A"), QStringLiteral("-in"), cipher,
                                          QStringLiteral("-out"), plain};
  const QStringList encrypt =
      QStringList{QStringLiteral("enc")} + common + QStringList{QStringLiteral("-in"), plain, QStringLiteral("-out"), out};
  for (auto _ : state) {
    const double before = childCpuSeconds();
    runOpenssl(decrypt);
    runOpenssl(encrypt);
    // Only the children's CPU time is reported; what QProcess costs in this process is left out.
    state.SetIterationTime(childCpuSeconds() - before);
  }
}

void BM_JournalCpu(benchmark::State& state) {
  JournalBenchFolder& journal = folder();
  for (auto _ : state) {
    const double before = processCpuSeconds();
    orvo::test::waitFor(journal.store.unlock(kPin));
    orvo::test::waitFor(journal.store.saveNote(journal.text, journal.entryId));
    // The time is taken before lock, which keeps locking out of the result without pausing the
    // timer.
    state.SetIterationTime(processCpuSeconds() - before);
    journal.store.lock();
  }
}

// The plain anchor's copy of the journal: the same vault and key, in a folder of its own.
struct PlainJournal {
  QString directory;
  PlainJournal() {
    JournalBenchFolder& journal = folder();
    directory = journal.root.path() + QStringLiteral("/plain");
    QDir().mkpath(directory);
    // The two files belong together: the key is both the HMAC key and part of the derivation
    // password, so a vault copied without its key would fail the MAC check.
    for (const char* name : {"vault.json", "device.key"}) {
      QFile file(directory + QLatin1Char('/') + QLatin1String(name));
      const QByteArray bytes = journal.read(name);
      if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) std::abort();
    }
  }
};

struct PlainEntry {
  // plainOpenAndRewrite fills these by position, so the order here must match its braces.
  QString id, text, source, createdAt, updatedAt;
};

QByteArray plainRead(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) std::abort();
  return file.readAll();
}

QByteArray plainMac(const QByteArray& key, const QByteArray& cipher) {
  // The literal has 15 characters, so its closing NUL makes 16 bytes. sizeof feeds that NUL into
  // the HMAC too; leaving it out would change every MAC.
  static const unsigned char label[16] = "orvo-journal-v1";
  EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* context = EVP_MAC_CTX_new(hmac);
  // OSSL_PARAM_construct_utf8_string takes a non-const char pointer, hence an array and not a
  // literal. The length 0 passed with it means the string's own length.
  char digest[] = "SHA256";
  const OSSL_PARAM parameters[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                   OSSL_PARAM_construct_end()};
  unsigned char mac[EVP_MAX_MD_SIZE];
  size_t length = 0;
  if (EVP_MAC_init(context, reinterpret_cast<const unsigned char*>(key.constData()), size_t(key.size()), parameters) != 1 ||
      EVP_MAC_update(context, label, sizeof label) != 1 ||
      EVP_MAC_update(context, reinterpret_cast<const unsigned char*>(cipher.constData()), size_t(cipher.size())) != 1 ||
      EVP_MAC_final(context, mac, &length, sizeof mac) != 1) {
    std::abort();
  }
  EVP_MAC_CTX_free(context);
  EVP_MAC_free(hmac);
  return QByteArray(reinterpret_cast<const char*>(mac), qsizetype(length));
}

QByteArray plainBase64Decode(const std::string& text) {
  // EVP_DecodeBlock writes three bytes for every four characters and counts padding as zero bytes.
  // A 32-byte MAC is 44 characters, decodes to 33 bytes and loses one for its single '='. Text
  // whose length isn't a multiple of four makes it return -1, which aborts below.
  QByteArray out(qsizetype(text.size() / 4 * 3), Qt::Uninitialized);
  const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  if (written != out.size()) std::abort();
  const qsizetype padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : !text.empty() && text.back() == '=' ? 1 : 0;
  out.truncate(out.size() - padding);
  return out;
}

// Key and IV from Base64(device key) + ":" + PIN and the salt, as openssl enc -pbkdf2 derives them.
QByteArray plainDerive(const QByteArray& key, const QString& pin, const QByteArray& salt) {
  const QByteArray password = key.toBase64() + ':' + pin.toUtf8();
  // 48 bytes are a 32-byte AES-256 key followed by a 16-byte IV; plainCipher splits them at offset
  // 32.
  QByteArray derived(48, Qt::Uninitialized);
  if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                        int(salt.size()), 200000, EVP_sha256(), 48, reinterpret_cast<unsigned char*>(derived.data())) != 1) {
    std::abort();
  }
  return derived;
}

QByteArray plainCipher(const QByteArray& derived, const char* data, qsizetype size, bool decrypt) {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  // Encrypting adds 1 to 16 bytes of padding, so one spare block is enough. 20 bytes become 32:
  // Update writes 16 and Final 16. Decrypting those 32 gives 16 from Update and 4 from Final, and
  // the truncate below cuts to 20.
  QByteArray out(size + 16, Qt::Uninitialized);
  int written = 0, last = 0;
  const auto* keyBytes = reinterpret_cast<const unsigned char*>(derived.constData());
  if (EVP_CipherInit_ex(context, EVP_aes_256_cbc(), nullptr, keyBytes, keyBytes + 32, decrypt ? 0 : 1) != 1 ||
      EVP_CipherUpdate(context, reinterpret_cast<unsigned char*>(out.data()), &written,
                       reinterpret_cast<const unsigned char*>(data), int(size)) != 1 ||
      EVP_CipherFinal_ex(context, reinterpret_cast<unsigned char*>(out.data()) + written, &last) != 1) {
    std::abort();
  }
  EVP_CIPHER_CTX_free(context);
  out.truncate(written + last);
  return out;
}

void plainOpenAndRewrite(const QString& directory, const QString& pin, const QString& newText) {
  // Open.
  const QByteArray key = plainRead(directory + QStringLiteral("/device.key"));
  // Each call reads the vault that the previous one wrote, so the rewrite must produce exactly the
  // layout checked here.
  const QByteArray vaultBytes = plainRead(directory + QStringLiteral("/vault.json"));
  const nlohmann::json vault = nlohmann::json::parse(vaultBytes.constData(), vaultBytes.constData() + vaultBytes.size());
  if (vault.at("version").get<int>() != 1) std::abort();
  // get_ref hands over the string inside the parsed JSON, avoiding a copy of more than a megabyte.
  const QByteArray cipher = plainBase64Decode(vault.at("ciphertext").get_ref<const std::string&>());
  const QByteArray mac = plainBase64Decode(vault.at("mac").get_ref<const std::string&>());
  // The smallest valid input is 32 bytes: 8 of "Salted__", 8 of salt and one 16-byte cipher block.
  // These checks come before the fixed offsets below are used.
  if (plainMac(key, cipher) != mac || cipher.size() < 32 || !cipher.startsWith("Salted__")) std::abort();
  const QByteArray plain =
      plainCipher(plainDerive(key, pin, cipher.mid(8, 8)), cipher.constData() + 16, cipher.size() - 16, true);
  const nlohmann::ordered_json payload = nlohmann::ordered_json::parse(plain.constData(), plain.constData() + plain.size());
  if (payload.at("version").get<int>() != 1) std::abort();
  QList<PlainEntry> entries;
  for (const nlohmann::ordered_json& item : payload.at("entries")) {
    // at throws on a missing field and get_ref on one that isn't a string, so a malformed entry
    // ends the run instead of being read as empty.
    const auto text = [&](const char* name) { return QString::fromStdString(item.at(name).get_ref<const std::string&>()); };
    entries.append({text("id"), text("text"), text("source"), text("createdAt"), text("updatedAt")});
  }
  // Rewrite, with the first entry's text saved again.
  entries.first().text = newText;
  entries.first().updatedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  // as_const keeps the loop from detaching the list, which would copy the entries.
  for (const PlainEntry& entry : std::as_const(entries)) {
    // A braced list whose items are all pairs starting with a string becomes a JSON object, and
    // ordered_json keeps the fields in this order.
    list.push_back({{"id", entry.id.toStdString()},
                    {"text", entry.text.toStdString()},
                    {"source", entry.source.toStdString()},
                    {"createdAt", entry.createdAt.toStdString()},
                    {"updatedAt", entry.updatedAt.toStdString()}});
  }
  const std::string encoded = nlohmann::ordered_json{{"version", 1}, {"entries", std::move(list)}}.dump();
  QByteArray salt(8, Qt::Uninitialized);
  if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), 8) != 1) std::abort();
  // The header, the salt and then the cipher blocks, the same layout that openssl enc writes and
  // that the open step takes apart at offsets 8 and 16.
  const QByteArray written =
      "Salted__" + salt + plainCipher(plainDerive(key, pin, salt), encoded.data(), qsizetype(encoded.size()), false);
  // The MAC covers the header and salt as well as the cipher blocks, because the open step checks
  // it over the whole decoded ciphertext.
  const std::string document = nlohmann::ordered_json{{"version", 1},
                                                      {"ciphertext", written.toBase64().toStdString()},
                                                      {"mac", plainMac(key, written).toBase64().toStdString()}}
                                   .dump();
  // The temporary file sits in the target's own folder, so the rename stays within one file system
  // and replaces the vault in one step.
  const QByteArray temporary = QFile::encodeName(directory + QStringLiteral("/.vault.tmp"));
  const QByteArray target = QFile::encodeName(directory + QStringLiteral("/vault.json"));
  const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // The order counts: the bytes are written and synced before the rename, so the name vault.json
  // never points to a half-written file. The chain stops at the first failing step, leaving the
  // old vault in place.
  if (fd < 0 || ::write(fd, document.data(), document.size()) != ssize_t(document.size()) || ::fsync(fd) != 0 ||
      ::close(fd) != 0 || ::rename(temporary.constData(), target.constData()) != 0) {
    std::abort();
  }
  // The rename changes the folder, not the file, so the folder needs an fsync of its own to make
  // the new name last through a power loss.
  const int folderFd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0 || ::fsync(folderFd) != 0) std::abort();
  ::close(folderFd);
}

void BM_PlainJournalCpu(benchmark::State& state) {
  // Built once, on the first run, from the vault as it stands then. It holds only a path, so its
  // destruction after main has removed the folder touches no files.
  static PlainJournal plain;
  JournalBenchFolder& journal = folder();
  for (auto _ : state) {
    const double before = processCpuSeconds();
    plainOpenAndRewrite(plain.directory, kPin, journal.text);
    state.SetIterationTime(processCpuSeconds() - before);
  }
}

// Iterations(8) and UseManualTime add "/iterations:8" and "/manual_time" to the reported names.
// The pairs in main spell those out, so a change here must be made there too.
BENCHMARK(BM_OpensslDecryptAndEncrypt)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_JournalUnlockAndSave)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_OpensslCpu)->Unit(benchmark::kMillisecond)->Iterations(8)->UseManualTime();
BENCHMARK(BM_JournalCpu)->Unit(benchmark::kMillisecond)->Iterations(8)->UseManualTime();
BENCHMARK(BM_PlainJournalCpu)->Unit(benchmark::kMillisecond)->Iterations(8)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int status = orvoRunBenchmarks(argc, argv,
                                       {{"BM_JournalUnlockAndSave/iterations:8", "BM_OpensslDecryptAndEncrypt/iterations:8",
                                         "1 MiB vault opened and rewritten"},
                                        {"BM_JournalCpu/iterations:8/manual_time", "BM_OpensslCpu/iterations:8/manual_time",
                                         "1 MiB vault opened and rewritten, CPU, against openssl (a floor)"},
                                        {"BM_JournalCpu/iterations:8/manual_time", "BM_PlainJournalCpu/iterations:8/manual_time",
                                         "1 MiB vault opened and rewritten, CPU, against the same work done plainly"}});
  // Done by hand while app still exists; left to static destruction, the store and its folder
  // would outlive the QCoreApplication.
  gFolder.reset();
  return status;
}
