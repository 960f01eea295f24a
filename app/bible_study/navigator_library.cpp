/*
 * Fetches study modules from a callable backend function and keeps verified copies in a private
 * cache folder, one envelope file and one small manifest sidecar per module. load() reads the
 * cached copy first, then asks the remote catalogue whether it is still current, and downloads,
 * verifies and saves a new one if not. When the remote side fails, the catalogue falls back to the
 * cached manifests and a load to the cached module. File access, parsing of replies and decoding
 * run on workers, while the coroutines carry the results between steps. The library object must
 * outlive its running tasks, since they read options_ after suspending.
 */
#include "app/bible_study/navigator_library.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "app/account/firebase_project_config.h"
#include "app/bible_study/navigator_commentaries.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_environment.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_network.h"
#include "app/common/orvo_regular_file.h"
#include "app/common/orvo_worker.h"

namespace {

// 20 MiB is 20971520 bytes; Base64 turns each started group of three into four characters, so
// 6990507 groups make 27962028.
constexpr qint64 kBase64Limit = 27962028;  // the Base64 length of 20 MiB
constexpr qint64 kSidecarLimit = 16384;
// 30 MiB, which leaves about 3.3 MiB above the largest allowed Base64 text for the manifest and
// the JSON around it.
constexpr qint64 kCacheFileLimit = 31457280;
constexpr int kCatalogLimit = 1000;
// A whole reply may take long at 30 MiB; the Part's limits are the 20 s gaps, this only ends a
// trickle that never stops.
constexpr qint64 kCallGuardMs = 30 * 60 * 1000;

// Patterns matched on workers are compiled before first use, once.
QRegularExpression compiledPattern(const QString& pattern) {
  QRegularExpression expression(QRegularExpression::anchoredPattern(pattern));
  expression.optimize();
  return expression;
}

const QRegularExpression& libraryIdPattern() {
  // One letter and up to 79 more characters, 80 in all. With no dot or slash allowed, a matching
  // id can be used as a file name and stays inside the cache folder.
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-z][a-z0-9-]{0,79}")));
  return pattern;
}

// The captured id cannot contain a dot, so "abc.json" matches but "abc.manifest.json" does not,
// and a sidecar is never taken for a module.
const QRegularExpression& moduleFilePattern() {
  static const QRegularExpression pattern = compiledPattern(QStringLiteral("([a-z][a-z0-9-]{0,79})\\.json"));
  return pattern;
}

const QRegularExpression& sidecarFilePattern() {
  static const QRegularExpression pattern =
      compiledPattern(QStringLiteral("([a-z][a-z0-9-]{0,79})\\.manifest\\.json"));
  return pattern;
}

QByteArray nativePathOf(const QString& path) { return QFile::encodeName(path); }

// lstat looks at the entry itself instead of what it points to; a missing entry gives false.
bool isSymbolicLink(const QString& path) {
  struct stat info {};
  return ::lstat(nativePathOf(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool isRegularFile(const QString& path) {
  struct stat info {};
  return ::lstat(nativePathOf(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

[[noreturn]] void failUnsafeEntry() {
  throw OrvoIoError(QStringLiteral("Unsafe Didedevad cache entry."), ELOOP);
}

// Writes a cache file whole: a fresh temporary file beside it, flushed, renamed over the target,
// never through a link in the target's place. Temporaries of writes that were killed go first.
void libraryAtomicWrite(const QString& directory, const QString& name, const QByteArray& bytes, OrvoClock&) {
  const QString target = directory + QLatin1Char('/') + name;
  if (isSymbolicLink(target)) failUnsafeEntry();
  std::unique_ptr<OrvoPendingFile> pending;
  try {
    pending = OrvoPendingFile::fresh(directory, QStringLiteral(".") + name + QLatin1Char('-'), QStringLiteral(".tmp"),
                                     OrvoFileMode::Private);
    pending->write(bytes);
  } catch (const OrvoIoError& error) {
    // Only the message is replaced; the system's error number is passed on so that a caller can
    // still tell a full disk from a refused permission.
    throw OrvoIoError(QStringLiteral("The study library cache could not be written."), error.errorNumber());
  }
  // The target is looked at again because it may have become a link while the bytes were being
  // written. Both link checks stand outside the try blocks, so their own message reaches the
  // caller.
  if (isSymbolicLink(target)) failUnsafeEntry();
  try {
    pending->replace(target);
  } catch (const OrvoIoError& error) {
    throw OrvoIoError(QStringLiteral("The study library cache could not be written."), error.errorNumber());
  }
}

// The module of an envelope ({"manifest": ..., "bytesBase64": ...}), verified in full.
StudyModule decodeEnvelope(const OrvoJson& envelope) {
  const QString invalid = QStringLiteral("Invalid resource response.");
  if (!envelope.is_object()) throw OrvoFormatError(invalid);
  const auto manifest = envelope.find("manifest");
  const auto encoded = envelope.find("bytesBase64");
  if (manifest == envelope.end() || !manifest->is_object() || encoded == envelope.end() || !encoded->is_string()) {
    throw OrvoFormatError(invalid);
  }
  const std::string& text = encoded->get_ref<const std::string&>();
  // The length is tested on the encoded text, before the manifest is parsed or any decoded bytes
  // are allocated.
  if (qint64(text.size()) > kBase64Limit) throw OrvoFormatError(QStringLiteral("Resource exceeds size limit."));
  const StudyModuleManifest read = StudyModuleManifest::fromJson(*manifest);
  // fromRawData wraps the string without copying it, which holds because the envelope outlives
  // this call. With AbortOnBase64DecodingErrors a single stray character fails the decoding
  // instead of being skipped.
  const QByteArray::FromBase64Result bytes = QByteArray::fromBase64Encoding(
      QByteArray::fromRawData(text.data(), qsizetype(text.size())), QByteArray::AbortOnBase64DecodingErrors);
  if (!bytes) throw OrvoFormatError(invalid);
  return StudyModule::fromBytes(read, *bytes);
}

// The cached module of an id, or none when there is no usable copy. Runs on a worker.
std::optional<StudyModule> readCachedModule(const QString& directory, const QString& id) {
  const OrvoFileRead file = orvoReadFile(directory + QLatin1Char('/') + id + QStringLiteral(".json"), kCacheFileLimit,
                                         /*followLinks=*/false);
  if (!file.ok()) return std::nullopt;
  try {
    const OrvoJson envelope = orvoJsonParseObject(file.bytes, QStringLiteral("Invalid resource JSON."));
    StudyModule module = decodeEnvelope(envelope);
    // A file must hold the module its name promises; a valid module stored under another id counts
    // as no copy.
    if (module.manifest().id != id) return std::nullopt;
    return module;
  } catch (const std::exception&) {
    // A damaged copy is treated like a missing one, so load() goes on to download instead of
    // failing here.
    return std::nullopt;
  }
}

// Stores the envelope as received, so a later read runs the same verification as the download did.
// The envelope must already have passed decodeEnvelope, because the manifest is looked up below
// without a check. The module is written before its sidecar: if a first save stops between the
// two, scanCache can rebuild the sidecar from the module.
void saveEnvelope(const QString& directory, const QString& id, const OrvoJson& envelope, OrvoClock& clock) {
  libraryAtomicWrite(directory, id + QStringLiteral(".json"), orvoJsonEncodeBytes(envelope), clock);
  const StudyModuleManifest manifest = StudyModuleManifest::fromJson(envelope["manifest"]);
  libraryAtomicWrite(directory, id + QStringLiteral(".manifest.json"), manifest.encoded(), clock);
}

// The manifests of the cached modules, by id. Runs on a worker; every failure skips its entry.
QList<StudyModuleManifest> scanCache(const QString& directory, OrvoClock* clock) {
  // Keyed by id, so the two passes below cannot list a module twice and the result comes out in id
  // order.
  std::map<QString, StudyModuleManifest> kept;
  QStringList names;
  try {
    names = QDir(directory).entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  } catch (...) {
    return {};
  }
  for (const QString& name : names) {
    const QRegularExpressionMatch match = sidecarFilePattern().match(name);
    if (!match.hasMatch()) continue;
    const QString id = match.captured(1);
    try {
      const OrvoFileRead file = orvoReadFile(directory + QLatin1Char('/') + name, kSidecarLimit, false);
      if (!file.ok()) continue;
      const StudyModuleManifest manifest =
          StudyModuleManifest::fromJson(orvoJsonParseObject(file.bytes, QStringLiteral("Invalid resource JSON.")));
      // The sidecar stands in for the module only if its id matches its file name and a regular
      // module file lies beside it. The module's bytes are not opened in this pass;
      // readCachedModule verifies them when the module is loaded.
      if (manifest.id == id && isRegularFile(directory + QLatin1Char('/') + id + QStringLiteral(".json"))) {
        kept.insert_or_assign(id, manifest);
      }
    } catch (const std::exception&) {
    }
  }
  for (const QString& name : names) {
    const QRegularExpressionMatch match = moduleFilePattern().match(name);
    // Only modules without an accepted sidecar are read and decoded in full, which can mean tens
    // of megabytes each. Writing the sidecar afterwards spares the next scan that work.
    if (!match.hasMatch() || kept.count(match.captured(1))) continue;
    const QString id = match.captured(1);
    const std::optional<StudyModule> module = readCachedModule(directory, id);
    if (!module) continue;
    try {
      libraryAtomicWrite(directory, id + QStringLiteral(".manifest.json"), module->manifest().encoded(), *clock);
    } catch (const std::exception&) {
      // The module itself verified; listing it does not need the sidecar.
    }
    kept.insert_or_assign(id, module->manifest());
  }
  QList<StudyModuleManifest> manifests;
  for (const auto& [id, manifest] : kept) {
    // The family filter comes last, so files of excluded families may stay in the folder without
    // being listed.
    if (NavigatorCommentaries::availableModule(id)) manifests.append(manifest);
  }
  return manifests;
}

// Posts one payload to the function and answers its "result" object.
QCoro::Task<OrvoJson> callLibrary(NavigatorLibraryOptions options, OrvoJson payload) {
  OrvoNetworkOptions networkOptions;
  networkOptions.ssl = options.ssl;
  // A fresh client for each call, closed with everything in it when the call ends: on a later turn,
  // since the call may end inside the reply's own finished signal.
  const std::unique_ptr<OrvoNetwork, void (*)(OrvoNetwork*)> network(new OrvoNetwork(networkOptions),
                                                                      [](OrvoNetwork* n) { n->deleteLater(); });
  // Qt's transfer time-out counts from the last bytes moved: connecting, the reply's start and each gap.
  QNetworkRequest request = network->request(options.endpoint, options.timeLimitMs);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
  OrvoJson envelope = OrvoJson::object();
  // Firebase callable functions expect the arguments under "data" and answer under "result", which
  // is why the payload is wrapped here and the reply unwrapped below.
  envelope["data"] = std::move(payload);
  QNetworkReply* reply = network->manager()->post(request, orvoJsonEncodeBytes(envelope));
  // Shared between the signal handler and this coroutine, so the flag stays valid whichever of the
  // two goes first.
  auto declaredTooLarge = std::make_shared<bool>(false);
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, declaredTooLarge, options]() {
    bool ok = false;
    const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    if (ok && declared > options.maxBodyBytes) *declaredTooLarge = true;
  });
  const QString unavailable = QStringLiteral("Didedevad library unavailable.");
  OrvoHttpResponse response;
  try {
    auto finishing = orvoFinishReply(reply, OrvoRequestLimits{kCallGuardMs, options.maxBodyBytes});
    response = co_await finishing;
  } catch (const OrvoNetworkError& error) {
    // Two kinds of oversized reply are told apart. With a cap of 100 bytes, a Content-Length of
    // 101 sets the flag, and the failure is reported as the library being unavailable. A reply
    // that declares no length and grows past the cap ends as a format error about the size limit.
    if (error.kind() == OrvoNetworkError::Kind::HttpStatus || *declaredTooLarge) {
      throw OrvoNetworkError(OrvoNetworkError::Kind::HttpStatus, unavailable, error.status());
    }
    if (error.kind() == OrvoNetworkError::Kind::TooLarge) {
      throw OrvoFormatError(QStringLiteral("Resource response exceeds size limit."));
    }
    throw;
  }
  // A success status other than 200, such as 204, is refused as well, since only a 200 reply is
  // parsed for a result.
  if (response.status != 200) throw OrvoNetworkError(OrvoNetworkError::Kind::HttpStatus, unavailable, response.status);
  const QByteArray body = response.body;
  // The body can be many megabytes, so it is parsed on a worker. The lambda holds its own
  // reference to the bytes, and an exception thrown in it is meant to surface at the co_await.
  auto decoding = orvoInBackground([body] {
    OrvoJson object = orvoJsonParseObject(body, QStringLiteral("Invalid resource JSON."));
    const auto result = object.find("result");
    if (result == object.end() || !result->is_object()) {
      throw OrvoFormatError(QStringLiteral("Invalid callable response."));
    }
    return OrvoJson(std::move(*result));
  });
  co_return co_await decoding;
}

OrvoJson actionPayload(const char* action) {
  OrvoJson payload = OrvoJson::object();
  payload["action"] = action;
  return payload;
}

}  // namespace

NavigatorLibrary::NavigatorLibrary(NavigatorLibraryOptions options) : options_(std::move(options)) {
  if (options_.endpoint.isEmpty()) {
    options_.endpoint = FirebaseProjectConfig::fromBuild().callableEndpoint(QStringLiteral("navigatorLibrary"));
  }
  // From here on the clock is never null, which scanCache and load() rely on when they dereference
  // it on a worker.
  if (!options_.clock) options_.clock = &OrvoClock::system();
}

// Checks and creates the folder on each call instead of remembering the result, so a folder that
// was removed or replaced during the run is noticed at the next use.
QString NavigatorLibrary::cacheDirectory() const {
  QString root = options_.cacheDirectory;
  if (root.isEmpty()) {
    const std::optional<QString> data = OrvoFolders::fromProcess().orvoData();
    if (!data) throw OrvoStateError(QStringLiteral("The study library cache is unavailable."));
    root = *data + QStringLiteral("/navigator/library");
  }
  // The path is made absolute and free of ".." first, so that the walk below climbs through real
  // parents and ends at "/".
  const QString path = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
  // Every part that exists must be a real folder: a link anywhere could send the cache elsewhere.
  for (QString part = path; !part.isEmpty(); part = QFileInfo(part).path()) {
    struct stat info {};
    // For /a/b/c the walk tests /a/b/c, /a/b, /a and then /. Parts that do not exist yet make
    // lstat fail and are passed over; they are created only after the whole chain has been
    // checked.
    if (::lstat(nativePathOf(part).constData(), &info) == 0 && (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode))) {
      throw OrvoIoError(QStringLiteral("Unsafe Didedevad cache directory."), ENOTDIR);
    }
    if (part == QLatin1String("/")) break;
  }
  orvoEnsurePrivateDirectory(path);
  return path;
}

std::optional<QString> NavigatorLibrary::defaultResourceId(std::optional<int> book, bool word,
                                                           const QString& commentary) {
  // A word lookup uses the dictionary whatever the book, and the commentary name is not checked in
  // that case.
  if (word) return QStringLiteral("dictionary-easton");
  return NavigatorCommentaries::moduleId(commentary, book);
}

QCoro::Task<QList<StudyModuleManifest>> NavigatorLibrary::remoteCatalog() {
  auto calling = callLibrary(options_, actionPayload("catalog"));
  const OrvoJson result = co_await calling;
  const auto schema = result.find("schema");
  const auto modules = result.find("modules");
  // A wrong schema, a missing list or more than 1000 modules rejects the catalogue as a whole,
  // whereas a single malformed item further down is only skipped.
  if (schema == result.end() || *schema != "quorrel.navigator.catalog.v1" || modules == result.end() ||
      !modules->is_array() || modules->size() > kCatalogLimit) {
    throw OrvoFormatError(QStringLiteral("Invalid Didedevad catalog."));
  }
  std::map<QString, StudyModuleManifest> byId;
  for (const OrvoJson& item : *modules) {
    if (!item.is_object()) continue;
    try {
      StudyModuleManifest manifest = StudyModuleManifest::fromJson(item);
      byId.try_emplace(manifest.id, std::move(manifest));  // of one id only the first counts
    } catch (const OrvoError&) {
    }
  }
  QList<StudyModuleManifest> manifests;
  for (const auto& [id, manifest] : byId) manifests.append(manifest);
  co_return manifests;
}

QCoro::Task<QList<StudyModuleManifest>> NavigatorLibrary::catalog() {
  // Kept optional to tell a failed request from an empty catalogue: an empty reply is returned as
  // an empty list and does not bring up the cached modules.
  std::optional<QList<StudyModuleManifest>> remote;
  try {
    auto fetching = remoteCatalog();
    remote = co_await fetching;
  } catch (...) {
  }
  // The fallback stands after the try block because C++ does not allow co_await inside a catch
  // handler.
  if (!remote) {
    auto cached = cachedManifests();
    co_return co_await cached;
  }
  QList<StudyModuleManifest> available;
  for (const StudyModuleManifest& manifest : *remote) {
    if (NavigatorCommentaries::availableModule(manifest.id)) available.append(manifest);
  }
  co_return available;
}

QCoro::Task<QList<StudyModuleManifest>> NavigatorLibrary::cachedManifests() {
  QString directory;
  try {
    directory = cacheDirectory();
  } catch (const OrvoError&) {
    // An unusable cache folder means nothing is cached, so listing gives an empty list here, while
    // load() lets the same error through.
    co_return {};
  }
  OrvoClock* clock = options_.clock;
  auto scanning = orvoInBackground([directory, clock] { return scanCache(directory, clock); });
  co_return co_await scanning;
}

QCoro::Task<StudyModule> NavigatorLibrary::load(QString id) {
  // The excluded families are tested before the id's form, so "haydock-gen" gets the message about
  // the edition and causes no file access or request.
  if (!NavigatorCommentaries::availableModule(id)) {
    throw OrvoStateError(QStringLiteral("This commentary is not included in the desktop edition."));
  }
  if (!libraryIdPattern().match(id).hasMatch()) throw OrvoFormatError(QStringLiteral("Invalid Didedevad resource ID."));
  // This stands outside the try below, so an unusable cache folder fails the load before anything
  // is requested.
  const QString directory = cacheDirectory();
  auto readingCache = orvoInBackground([directory, id] { return readCachedModule(directory, id); });
  const std::optional<StudyModule> cached = co_await readingCache;

  std::exception_ptr failure;
  try {
    auto fetching = remoteCatalog();
    const QList<StudyModuleManifest> remote = co_await fetching;
    const auto listed = std::find_if(remote.begin(), remote.end(),
                                     [&id](const StudyModuleManifest& manifest) { return manifest.id == id; });
    // Thrown inside the try, so a module that has left the catalogue is still served from the
    // cache if a verified copy was read above.
    if (listed == remote.end()) throw OrvoFormatError(QStringLiteral("Didedevad resource unavailable."));
    const StudyModuleManifest manifest = *listed;
    // The encoded manifests are compared whole, so a change in any encoded field leads to a new
    // download, not just a changed id.
    if (cached && cached->manifest().encoded() == manifest.encoded()) co_return *cached;

    OrvoJson payload = actionPayload("module");
    payload["id"] = orvoJsonText(id);
    auto downloading = callLibrary(options_, std::move(payload));
    const OrvoJson envelope = co_await downloading;
    auto verifying = orvoInBackground([envelope] { return decodeEnvelope(envelope); });
    const StudyModule module = co_await verifying;
    // The catalogue and the module arrive in separate calls and may disagree if the module was
    // replaced in between. Such a download is not saved, and the earlier cached copy is used if
    // there is one.
    if (module.manifest().encoded() != manifest.encoded()) {
      throw OrvoFormatError(QStringLiteral("Catalog and resource identity differ."));
    }
    OrvoClock* clock = options_.clock;
    auto saving = orvoInBackground([directory, id, envelope, clock] {
      saveEnvelope(directory, id, envelope, *clock);
      return true;
    });
    // The save is awaited inside the try, so a failed write counts like a failed download and ends
    // in the fallback below.
    co_await saving;
    co_return module;
  } catch (...) {
    failure = std::current_exception();
  }
  // This is the copy read at the start, possibly older than the catalogue's. Without one, the
  // first failure is passed on unchanged.
  if (cached) co_return *cached;
  std::rethrow_exception(failure);
}

// Gives a list of one module, or an empty list when a commentary is asked for without a valid
// book; in that case nothing is requested. Errors from load() and from an unknown commentary reach
// the caller.
QCoro::Task<QList<StudyModule>> NavigatorLibrary::loadDefault(std::optional<int> book, bool word, QString commentary) {
  const std::optional<QString> id = defaultResourceId(book, word, commentary);
  if (!id) co_return {};
  auto loading = load(*id);
  const StudyModule module = co_await loading;
  QList<StudyModule> modules;
  modules.append(module);
  co_return modules;
}
