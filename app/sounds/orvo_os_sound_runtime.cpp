/*
 * Brings the sound service up in stages and then serializes calls to its engine. The bootstrap
 * runs the start once and shares its result with every caller: it waits for the backend, checks
 * the sound package on a worker thread, loads the preferences and builds the engine. A failure in
 * the backend, package or engine stage yields no runtime and a reason code, while a preferences
 * failure only falls back to default settings and passes its code along. The package check
 * compares the files on disk with a fixed layout and with the sizes and hashes in the manifest.
 * The running engine stores settings through a callback that shares the preferences state set up
 * here.
 */
#include "app/sounds/orvo_os_sound_runtime.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
#include <fcntl.h>
#include <qcoro/qcorofuture.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_environment.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_regular_file.h"
#include "app/common/orvo_worker_pool.h"
#include "app/sounds/orvo_os_sound_preferences.h"
#include "app/sounds/orvo_sound_errors.h"

namespace {

// Passes 0 as the error number, since most callers report a broken package rule and not a failed
// system call.
[[noreturn]] void failFs(const char* message) { throw OrvoIoError(QString::fromUtf8(message), 0); }

enum class Kind { missing, file, directory, link, other };

struct Entry {
  Kind kind = Kind::missing;
  qint64 size = 0;
};

// Uses lstat, so a link is reported as a link whatever it points to. Any lstat failure, not just
// an absent file, comes back as missing, which the callers refuse because they accept only the
// kinds they name.
Entry examine(const QString& path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return {};
  if (S_ISLNK(info.st_mode)) return {Kind::link, 0};
  if (S_ISREG(info.st_mode)) return {Kind::file, qint64(info.st_size)};
  if (S_ISDIR(info.st_mode)) return {Kind::directory, 0};
  return {Kind::other, 0};
}

// One level, links not followed, hidden entries included.
QStringList listDirectory(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// With the root /p/v1, the path /p/v1/awake gives "awake", while /p/v1/awake/a.wav fails because a
// slash is left in the rest. The added slash in the prefix keeps a sibling such as /p/v10 from
// matching.
QString directChildName(const QString& root, const QString& entryPath) {
  const QString prefix = root + QLatin1Char('/');
  if (!entryPath.startsWith(prefix)) failFs("OS sound package entry escapes its root");
  const QString rest = entryPath.mid(prefix.size());
  if (rest.isEmpty() || rest.contains(QLatin1Char('/'))) failFs("OS sound package entry is not direct");
  return rest;
}

// canonicalFilePath resolves links in every part of the path and absoluteFilePath does not, so a
// link in a parent folder also makes them differ. The root must therefore be given in resolved
// form, or its entries all fail.
bool canonical(const QString& path) { return QFileInfo(path).canonicalFilePath() == QFileInfo(path).absoluteFilePath(); }

QString sha256Of(const QString& path) {
  // The entry was a regular file when listed; one swapped for a FIFO since is refused, not waited on.
  const int fd = orvoOpenRegularFile(QFile::encodeName(path).constData(), O_RDONLY);
  if (fd < 0) failFs("OS sound package file could not be read");
  QFile file;
  // AutoCloseHandle gives the descriptor to the QFile once the open succeeds; until then it is
  // still ours, hence the explicit close on the failure path.
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    failFs("OS sound package file could not be read");
  }
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&file)) failFs("OS sound package file could not be read");
  // toHex gives lower-case digits and the later comparison is exact, so the manifest's hashes must
  // be lower case as well.
  return QString::fromLatin1(hash.result().toHex());
}

// A manifest of every event in every theme stays far below this.
constexpr qint64 kMaxManifestBytes = 8 * 1024 * 1024;

QByteArray readManifestFile(const QString& path) {
  const OrvoFileRead read = orvoReadFile(path, kMaxManifestBytes);
  if (!read.ok()) failFs("OS sound manifest could not be read");
  return read.bytes;
}

// Carries the outcome back from the worker thread. When failure is set, the other two fields may
// be only partly filled and must not be used.
struct LibraryCheck {
  std::shared_ptr<const OrvoOsSoundLibrary> library;
  OrvoOsSoundPackageInventory inventory;
  std::exception_ptr failure;
};

// The whole package check: it lists, reads and hashes every file, so it runs off the UI thread.
LibraryCheck checkLibrary(const OrvoOsSoundAssetResolver& resolver, const std::optional<QByteArray>& bundledManifest) {
  // The order matters: parse() needs the WAV paths found by the inspection, and the verification
  // needs both results. An exception is stored rather than thrown, so that startNow can rethrow it
  // in its original type after the worker has finished.
  LibraryCheck check;
  try {
    // A bundled manifest takes precedence over the one in the package. The package's own
    // manifest.json must exist all the same, because the inspection demands it.
    const QByteArray manifest =
        bundledManifest ? *bundledManifest : readManifestFile(resolver.resolve(QStringLiteral("manifest.json")));
    check.inventory = orvoOsSoundInspectPackage(resolver.root());
    check.library = OrvoOsSoundLibrary::parse(manifest, check.inventory.wavPaths);
    orvoOsSoundVerifyInstalledAssets(*check.library, check.inventory);
  } catch (...) {
    check.failure = std::current_exception();
  }
  return check;
}

}  // namespace

// Accepts only known names of the right kind, so a stray file, a hidden entry or a link named
// "awake" fails the whole package. The byte total covers the top-level files, the licences and the
// WAV files; directories add nothing.
OrvoOsSoundPackageInventory orvoOsSoundInspectPackage(const QString& root) {
  OrvoOsSoundPackageInventory inventory;
  qint64 total = 0;
  QSet<QString> files;
  QSet<QString> folders;
  static const QSet<QString> kFiles{QStringLiteral("manifest.json"), QStringLiteral("provenance.json"),
                                    QStringLiteral("source-lock.json"), QStringLiteral("build-receipt.json")};
  static const QSet<QString> kFolders{QStringLiteral("LICENSES"), QStringLiteral("awake"), QStringLiteral("lucid"),
                                      QStringLiteral("dreaming")};
  for (const QString& listed : listDirectory(root)) {
    const QString path = root + QLatin1Char('/') + listed;
    const QString name = directChildName(root, path);
    const Entry entry = examine(path);
    if (entry.kind == Kind::file && kFiles.contains(name)) {
      files.insert(name);
      // The size that is counted comes from this second look, which also refuses an entry that
      // stopped being a regular file after the first.
      const Entry again = examine(path);
      if (again.kind != Kind::file) failFs("OS sound package contains a non-regular file");
      if (!canonical(path)) failFs("OS sound package file is not canonical");
      total += again.size;
    } else if (entry.kind == Kind::directory && kFolders.contains(name)) {
      folders.insert(name);
      if (!canonical(path)) failFs("OS sound package directory is not canonical");
    } else {
      failFs("OS sound package contains an unrecognized entry");
    }
  }
  // Only allowed names were inserted, so equal counts mean that all four files and all four
  // folders are present. An unlisted or absent root gives zero of each and fails here too.
  if (files.size() != kFiles.size() || folders.size() != kFolders.size()) failFs("OS sound package topology is incomplete");

  // Anchored because hasMatch() would otherwise accept a match in the middle of a name.
  // "Foo-1.0-License.txt" passes; "-License.txt" does not, as a letter or digit must come first.
  static const QRegularExpression licencePattern(
      QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9][A-Za-z0-9._-]*-License\\.txt")));
  const QString licences = root + QStringLiteral("/LICENSES");
  int licenceCount = 0;
  for (const QString& listed : listDirectory(licences)) {
    const QString path = licences + QLatin1Char('/') + listed;
    const QString name = directChildName(licences, path);
    if (!licencePattern.match(name).hasMatch()) {
      failFs("OS sound package contains an unrecognized license entry");
    }
    const Entry entry = examine(path);
    if (entry.kind != Kind::file) failFs("OS sound package contains a non-regular file");
    if (!canonical(path)) failFs("OS sound package file is not canonical");
    total += entry.size;
    ++licenceCount;
  }
  if (licenceCount == 0) failFs("OS sound package has no license receipt");

  for (OrvoOsSoundTheme theme : OrvoOsSoundThemes::packaged()) {
    const QString themeWire = OrvoOsSoundThemes::wireName(theme);
    const QString folder = root + QLatin1Char('/') + themeWire;
    // A theme folder without files passes this loop; whether a theme has enough sounds is left to
    // the manifest check.
    for (const QString& listed : listDirectory(folder)) {
      const QString path = folder + QLatin1Char('/') + listed;
      const QString name = directChildName(folder, path);
      if (!name.endsWith(QLatin1String(".wav"))) failFs("OS sound theme contains an unrecognized file");
      const Entry entry = examine(path);
      if (entry.kind != Kind::file) failFs("OS sound package contains a non-regular file");
      if (!canonical(path)) failFs("OS sound package file is not canonical");
      // Built as "awake/name.wav", the form the manifest uses for its paths, so the set and the
      // map can be searched with an asset's path as it stands.
      const QString relative = themeWire + QLatin1Char('/') + name;
      inventory.wavPaths.insert(relative);
      inventory.files.insert(relative, {entry.size, sha256Of(path)});
      total += entry.size;
    }
  }
  inventory.packagedBytes = total;
  return inventory;
}

// Checks in one direction: every asset the manifest lists for a packaged theme must be on disk
// with the same size and hash. It does not look for WAV files that the manifest leaves out. It
// asks for each event's own list, since a borrowed list belongs to another event and is checked
// there.
void orvoOsSoundVerifyInstalledAssets(const OrvoOsSoundLibrary& library, const OrvoOsSoundPackageInventory& inventory) {
  for (OrvoOsSoundTheme theme : OrvoOsSoundThemes::packaged()) {
    for (OrvoOsSoundEvent event : OrvoOsSoundEvent::values()) {
      for (const OrvoOsSoundAsset& asset : *library.assetsFor(theme, event)) {
        auto found = inventory.files.constFind(asset.path);
        if (found == inventory.files.constEnd() || found->bytes != asset.bytes || found->sha256 != asset.sha256) {
          failFs("OS sound asset integrity verification failed");
        }
      }
    }
  }
}

// Only HOME from the adjusted environment counts: /home/u gives
// /home/u/.local/share/orvo/os-sounds.json. Without it there is no path, and startNow goes on with
// default settings that cannot be saved.
std::optional<QString> orvoOsSoundDefaultPreferencesFile(const OrvoEnvironmentMap& environment) {
  const OrvoEnvironmentMap adjusted = orvoDesktopEnvironment(environment);
  const QString home = adjusted.value(QStringLiteral("HOME"));
  if (home.isEmpty()) return std::nullopt;
  return home + QStringLiteral("/.local/share/orvo/os-sounds.json");
}

OrvoOsSoundRuntime::OrvoOsSoundRuntime(std::unique_ptr<OrvoOsSoundEngine> engine) : engine_(std::move(engine)) {}

OrvoOsSoundRuntime::~OrvoOsSoundRuntime() = default;

QCoro::Task<void> OrvoOsSoundRuntime::applySettings(OrvoOsSoundSettingsState settings) {
  // The local pointer keeps the runtime alive across the suspensions below, even if the caller
  // drops its own. It requires the object to be owned by a shared_ptr, as the one made in startNow
  // is; otherwise shared_from_this throws.
  const std::shared_ptr<OrvoOsSoundRuntime> self = shared_from_this();
  OrvoOsSoundSerialChain::Turn turn = self->chain_.take();
  co_await turn.ready();
  co_await self->engine_->applySettings(settings);
}

QCoro::Task<void> OrvoOsSoundRuntime::dispose() {
  const std::shared_ptr<OrvoOsSoundRuntime> self = shared_from_this();
  // Uses the same chain as applySettings, so settings changes requested earlier get their turn
  // before the engine is disposed.
  OrvoOsSoundSerialChain::Turn turn = self->chain_.take();
  co_await turn.ready();
  co_await self->engine_->dispose();
}

namespace {

using Playback = std::function<QCoro::Task<void>(QString, double)>;

struct StartInputs {
  std::function<bool()> isCallBusy;
  std::function<QCoro::Task<void>()> ready;
  Playback playback;
  std::function<bool()> playbackBackendReady;
  std::function<bool()> verifiedFilteredSink;
};

// The preferences store and whether the first change must recover an invalid file.
struct PreferenceState {
  // Stays null when there is no usable path or the load threw; persist() then fails with an I/O
  // error.
  std::shared_ptr<OrvoOsSoundPreferences> store;
  bool recoveryPending = false;
};

QCoro::Task<void> persist(std::shared_ptr<PreferenceState> state, OrvoOsSoundSettingsState settings) {
  if (!state->store) throw OrvoIoError(QStringLiteral("OS sound preferences path is unavailable"), 0);
  if (state->recoveryPending) {
    co_await state->store->recoverAndSave(settings);
    // Cleared only after the recovery returned. If it throws, the flag stays set and the next
    // change goes through recoverAndSave again, because the store would refuse a plain save.
    state->recoveryPending = false;
  } else {
    co_await state->store->save(settings);
  }
}

QCoro::Task<OrvoOsSoundRuntimeStartResult> startNow(OrvoOsSoundRuntimeBootstrap::AssetTextLoader loader,
                                                    OrvoOsSoundRuntimeBootstrap::Environment environment,
                                                    StartInputs inputs) {
  const OrvoOsSoundRuntimeStartResult unavailable{nullptr, QStringLiteral("sound_service_unavailable")};
  try {
    // The wait comes first because the backend may only become ready during it. An empty ready
    // callback is skipped, but an empty playbackBackendReady counts as not ready.
    if (inputs.ready) co_await inputs.ready();
    if (!inputs.playbackBackendReady || !inputs.playbackBackendReady()) co_return unavailable;
  } catch (...) {
    co_return unavailable;
  }

  std::shared_ptr<const OrvoOsSoundLibrary> library;
  std::optional<OrvoOsSoundAssetResolver> resolver;
  OrvoOsSoundPackageInventory inventory;
  try {
    resolver = environment.resolver ? environment.resolver() : OrvoOsSoundAssetResolver::fromResolvedExecutable();
    std::optional<QByteArray> bundled;
    // A loader that throws is not an error here: bundled stays unset and checkLibrary reads the
    // manifest from the package instead.
    try {
      if (loader) bundled = (co_await loader(QStringLiteral("assets/common/sounds/v1/manifest.json"), true)).toUtf8();
    } catch (...) {
    }
    // The arguments are copied into the task, so the worker does not touch this coroutine's
    // locals. Awaiting the future leaves the calling thread free while the files are hashed.
    LibraryCheck check = co_await QtConcurrent::run(orvoWorkerPool(), checkLibrary, *resolver, bundled);
    if (check.failure) std::rethrow_exception(check.failure);
    library = std::move(check.library);
    inventory = std::move(check.inventory);
  } catch (...) {
    co_return OrvoOsSoundRuntimeStartResult{nullptr, QStringLiteral("sound_library_unavailable")};
  }

  // Shared because the persistSettings callback below holds it for as long as the engine keeps
  // that callback, well after this coroutine has ended.
  auto preferences = std::make_shared<PreferenceState>();
  OrvoOsSoundSettingsState settings;
  std::optional<QString> reason;
  try {
    const OrvoEnvironmentMap env = environment.environment ? environment.environment() : orvoProcessEnvironment();
    const std::optional<QString> file = orvoOsSoundDefaultPreferencesFile(env);
    if (!file) {
      reason = QStringLiteral("preferences_path_unavailable");
    } else {
      auto store = std::make_shared<OrvoOsSoundPreferences>(*file);
      const OrvoOsSoundPreferencesLoadResult loadResult = co_await store->load();
      settings = loadResult.settings;
      preferences->store = store;
      // The sounds still start, with the defaults the load returned. The flag makes the first
      // settings change keep the bad file aside instead of being refused by save().
      if (loadResult.status == OrvoOsSoundPreferencesLoadStatus::invalid) {
        reason = loadResult.message.isEmpty() ? QStringLiteral("preferences_unavailable") : loadResult.message;
        preferences->recoveryPending = true;
      }
    }
  } catch (...) {
    // Undoes whatever the block had set before it threw, so the engine starts from plain defaults
    // and without a half-prepared store.
    settings = OrvoOsSoundSettingsState();
    reason = QStringLiteral("preferences_unavailable");
    preferences->store.reset();
    preferences->recoveryPending = false;
  }

  try {
    OrvoOsSoundEngine::Inputs engineInputs;
    engineInputs.settings = settings;
    engineInputs.library = library;
    engineInputs.packagedBytes = inventory.packagedBytes;
    engineInputs.initialFailureCode = reason.value_or(QString());
    engineInputs.isCallBusy = inputs.isCallBusy;
    engineInputs.persistSettings = [preferences](OrvoOsSoundSettingsState next) { return persist(preferences, next); };
    engineInputs.playback = inputs.playback;
    // The lambda needs its own copy, since the resolver held here goes away when the coroutine
    // ends.
    const OrvoOsSoundAssetResolver resolverCopy = *resolver;
    engineInputs.resolveAsset = [resolverCopy](QString path) { return resolverCopy.resolve(path); };
    engineInputs.playbackBackendReady = inputs.playbackBackendReady;
    engineInputs.verifiedFilteredSink = inputs.verifiedFilteredSink;
    engineInputs.clock = environment.clock;
    auto engine = std::make_unique<OrvoOsSoundEngine>(std::move(engineInputs));
    // A reason next to a runtime means that it works but the preferences did not load properly;
    // only a null runtime means the start failed.
    co_return OrvoOsSoundRuntimeStartResult{std::make_shared<OrvoOsSoundRuntime>(std::move(engine)), reason};
  } catch (...) {
    co_return OrvoOsSoundRuntimeStartResult{nullptr, QStringLiteral("sound_engine_unavailable")};
  }
}

// Catches everything so that finish() is reached on every path; a caller waiting on the gate would
// otherwise never resume. The result is stored before the gate opens, because the waiters read it
// right after.
QCoro::Task<void> runStart(std::shared_ptr<OrvoOsSoundSerialGate> started,
                           std::shared_ptr<OrvoOsSoundRuntimeStartResult> result,
                           OrvoOsSoundRuntimeBootstrap::AssetTextLoader loader,
                           OrvoOsSoundRuntimeBootstrap::Environment environment, StartInputs inputs) {
  try {
    *result = co_await startNow(std::move(loader), std::move(environment), std::move(inputs));
  } catch (...) {
    *result = OrvoOsSoundRuntimeStartResult{nullptr, QStringLiteral("sound_service_unavailable")};
  }
  started->finish();
}

}  // namespace

OrvoOsSoundRuntimeBootstrap::OrvoOsSoundRuntimeBootstrap(AssetTextLoader loader)
    : OrvoOsSoundRuntimeBootstrap(std::move(loader), Environment()) {}

OrvoOsSoundRuntimeBootstrap::OrvoOsSoundRuntimeBootstrap(AssetTextLoader loader, Environment environment)
    : loader_(std::move(loader)), environment_(std::move(environment)) {}

OrvoOsSoundRuntimeBootstrap::~OrvoOsSoundRuntimeBootstrap() = default;

QCoro::Task<OrvoOsSoundRuntimeStartResult> OrvoOsSoundRuntimeBootstrap::start(
    std::function<bool()> isCallBusy, std::function<QCoro::Task<void>()> ready,
    std::function<QCoro::Task<void>(QString, double)> playback, std::function<bool()> playbackBackendReady,
    std::function<bool()> verifiedFilteredSink) {
  // Only the first call starts anything. Later calls, whether during the start or after it, ignore
  // their arguments and receive the same result, a failed one included.
  if (!started_) {
    started_ = std::make_shared<OrvoOsSoundSerialGate>();
    result_ = std::make_shared<OrvoOsSoundRuntimeStartResult>();
    // The returned task is dropped: a QCoro task begins at once and runs on without its handle.
    // The gate is already stored by now, so a call made while the start is suspended finds it and
    // waits.
    runStart(started_, result_, loader_, environment_,
             StartInputs{std::move(isCallBusy), std::move(ready), std::move(playback), std::move(playbackBackendReady),
                         std::move(verifiedFilteredSink)});
  }
  // Local copies keep the gate and the result alive if the bootstrap is destroyed while this call
  // waits.
  std::shared_ptr<OrvoOsSoundSerialGate> started = started_;
  std::shared_ptr<OrvoOsSoundRuntimeStartResult> result = result_;
  co_await started->wait();
  // A copy: QCoro moves from a non-const lvalue given to co_return.
  co_return OrvoOsSoundRuntimeStartResult(*result);
}

QCoro::Task<QString> OrvoOsSoundRuntimeBootstrap::loadBundledAssetText(QString key, bool cache) {
  // One map for the whole process, filled only by successful reads, so a missing asset is looked
  // up again next time. With cache false it is neither read nor updated. It has no lock, so calls
  // belong on one thread.
  static QHash<QString, QString> cached;
  if (cache) {
    auto found = cached.constFind(key);
    if (found != cached.constEnd()) co_return found.value();
  }
  // The ":/" prefix selects Qt's compiled-in resources, so the key is given without a leading
  // slash.
  QFile file(QStringLiteral(":/") + key);
  if (!file.open(QIODevice::ReadOnly)) throw OrvoIoError(QStringLiteral("Asset is not bundled"), 0);
  const QString text = QString::fromUtf8(file.readAll());
  if (cache) cached.insert(key, text);
  co_return text;
}
