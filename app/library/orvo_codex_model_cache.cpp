/*
 * Turns the URL of a GLB model into the path of a local file that needs no further request. A
 * resolve call either joins the resolution running for that URL or starts one: read the cache
 * file, check it through completeModel, download when it is absent or refused, check again, write.
 * completeModel parses the container, pulls textures named by URL into the binary chunk and
 * rebuilds the file; a file it leaves unchanged is complete. Parsing, chunk checks and disk work
 * run on workers, while the coroutines share the in-flight map and the options through one Impl.
 */
#include "app/library/orvo_codex_model_cache.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QtEndian>
#include <cerrno>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

#include "app/account/api/orvo_pattern_cache.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_network.h"
#include "app/common/orvo_worker.h"
#include "app/library/orvo_codex_library.h"
#include "app/library/orvo_codex_png.h"

namespace {

constexpr quint32 kGlbMagic = 0x46546C67;  // "glTF"
constexpr quint32 kJsonChunk = 0x4E4F534A;  // "JSON"
constexpr quint32 kBinChunk = 0x004E4942;   // "BIN\0"
// One to 128 characters without a dot, slash or percent sign, so a matching name can neither leave
// its folder nor carry a second extension.
const QString kNamePattern = QStringLiteral("[A-Za-z0-9][A-Za-z0-9_-]{0,127}");

[[noreturn]] void refuse(const char* sentence) { throw OrvoFormatError(QString::fromLatin1(sentence)); }

// An I/O error with EFBIG, kept apart from refuse's format error: an oversized model is reported
// differently from a malformed one.
[[noreturn]] void overLimit() { throw OrvoIoError(QStringLiteral("Zovud model exceeds its byte limit."), EFBIG); }

QString artifactHost() { return OrvoCodexLibrary::configuration().artifactHost; }

// A whole-text pattern on the configured host; none matches while no host is configured.
bool matchesOnHost(const QString& text, const QString& folderAndName) {
  // The host is escaped so that its dots match only dots, and the pattern is anchored so that text
  // before or after the URL makes the match fail.
  const QString host = artifactHost();
  if (host.isEmpty()) return false;
  const QRegularExpression pattern = orvoPattern(QRegularExpression::anchoredPattern(
      QStringLiteral("https://") + QRegularExpression::escape(host) + folderAndName));
  return pattern.match(text).hasMatch();
}

// Checks no bounds: the caller must know that four bytes exist at this position.
quint32 le32(const QByteArray& bytes, qsizetype at) { return qFromLittleEndian<quint32>(bytes.constData() + at); }

void appendLe32(QByteArray& bytes, quint32 value) {
  char raw[4];
  qToLittleEndian(value, raw);
  bytes.append(raw, 4);
}

constexpr quint64 kNotNatural = std::numeric_limits<quint64>::max();

// A JSON integer that is not negative; kNotNatural for doubles ("4.0"), negatives and other kinds,
// which fails every range test against a length or a count, as a huge value does.
quint64 naturalNumber(const OrvoJson& value) {
  // Tested before the signed kind because nlohmann's is_number_integer is also true for unsigned
  // values, and one above the signed range would turn negative when read as qint64.
  if (value.is_number_unsigned()) return value.get<quint64>();
  if (value.is_number_integer() && value.get<qint64>() >= 0) return quint64(value.get<qint64>());
  return kNotNatural;
}

// A missing member gives the caller's default. With kNotNatural as that default, a required member
// that is missing fails the same range test as a wrong one.
quint64 naturalField(const OrvoJson& object, const char* name, quint64 absent = kNotNatural) {
  const auto it = object.find(name);
  return it == object.end() ? absent : naturalNumber(*it);
}

// The container read: the document and where the binary chunk's data lies.
struct GlbParts {
  OrvoJson document;
  qsizetype binOffset = 0;
  qsizetype binLength = 0;
};

// Accepts one layout only: the 12-byte header, a JSON chunk, then one binary chunk that ends with
// the file. The result holds positions into the given bytes, not a copy of the binary data, so the
// caller needs those bytes to cut it out.
GlbParts readContainer(const QByteArray& bytes) {
  const qsizetype size = bytes.size();
  // Twenty bytes are the 12-byte header plus the first chunk's 8-byte header. The size test comes
  // first because the reads after it rely on it, and the declared length must equal the real one,
  // so truncated files and trailing bytes are refused.
  if (size < 20 || le32(bytes, 0) != kGlbMagic || le32(bytes, 4) != 2 || le32(bytes, 8) != quint64(size)) {
    refuse("Invalid Zovud GLB header.");
  }
  GlbParts parts;
  bool haveJson = false, haveBin = false;
  qsizetype offset = 12;
  while (offset < size) {
    if (size - offset < 8) refuse("Invalid Zovud GLB chunk.");
    const quint64 length = le32(bytes, offset);
    const quint32 type = le32(bytes, offset + 4);
    // The length is compared with what is left rather than added to the offset. With size 100 and
    // offset 12, 80 bytes are left after the chunk header, so 80 passes and 84 is refused.
    if (length % 4 != 0 || length > quint64(size - offset - 8)) refuse("Invalid Zovud GLB chunk.");
    const qsizetype data = offset + 8;
    // The JSON chunk counts only as the first one, at offset 12. A second JSON chunk, a second
    // binary chunk or an unknown type falls through to the refusal.
    if (type == kJsonChunk && offset == 12) {
      parts.document = orvoJsonParse(QByteArray::fromRawData(bytes.constData() + data, qsizetype(length)),
                                     QStringLiteral("Invalid Zovud GLB document."));
      if (!parts.document.is_object()) refuse("Invalid Zovud GLB document.");
      haveJson = true;
    } else if (type == kBinChunk && haveJson && !haveBin) {
      parts.binOffset = data;
      parts.binLength = qsizetype(length);
      haveBin = true;
    } else {
      refuse("Unsupported Zovud GLB chunk.");
    }
    offset = data + qsizetype(length);
  }
  if (!haveJson || !haveBin) refuse("Incomplete Zovud GLB.");

  const OrvoJson& document = parts.document;
  const auto buffers = document.find("buffers");
  const auto views = document.find("bufferViews");
  const auto images = document.find("images");
  // The order of the tests matters: front() below is reached only once buffers is known to be an
  // array of one. A missing images member is fine and means there are no textures.
  bool fits = buffers != document.end() && buffers->is_array() && buffers->size() == 1 &&
              views != document.end() && views->is_array() &&
              (images == document.end() || (images->is_array() && images->size() <= OrvoCodexModelCache::kMaxImages));
  if (fits) {
    const OrvoJson& buffer = buffers->front();
    // The buffer must live in the binary chunk, hence no uri. Its length may be smaller than the
    // chunk because of padding: 4093 bytes in a chunk of 4096 pass.
    fits = buffer.is_object() && !buffer.contains("uri") &&
           naturalField(buffer, "byteLength") <= quint64(parts.binLength);
  }
  if (!fits) refuse("Unsupported Zovud GLB resources.");
  return parts;
}

// The range [offset, offset + length) of the binary chunk that an embedded image's view names.
struct ViewRange {
  qsizetype offset = 0;
  qsizetype length = 0;
};

ViewRange embeddedRange(const OrvoJson& image, const OrvoJson& views, qsizetype binLength) {
  const auto mime = image.find("mimeType");
  const quint64 viewIndex = naturalField(image, "bufferView");
  // A missing or malformed bufferView reads as the largest quint64, so the range test catches it
  // before views is indexed.
  if (mime == image.end() || *mime != "image/png" || viewIndex >= views.size() || !views[size_t(viewIndex)].is_object()) {
    refuse("Incomplete Zovud image.");
  }
  const OrvoJson& view = views[size_t(viewIndex)];
  const quint64 offset = naturalField(view, "byteOffset", 0);
  const quint64 length = naturalField(view, "byteLength");
  // Both within the chunk, then their sum: nothing here can wrap.
  if (naturalField(view, "buffer") != 0 || offset > quint64(binLength) || length > quint64(binLength) - offset) {
    refuse("Invalid Zovud image bounds.");
  }
  return ViewRange{qsizetype(offset), qsizetype(length)};
}

// The absolute texture URL of an image's reference: the relative form lies in the artifact host's
// "/artifacts/images/" folder, beside the models' one.
QString textureUrl(const QString& modelUrl, const OrvoJson& reference) {
  if (!reference.is_string()) refuse("Invalid Zovud image URL.");
  const QString text = orvoJsonToQString(reference.get<std::string>());
  static const QRegularExpression relative = orvoPattern(
      QRegularExpression::anchoredPattern(QStringLiteral("\\.\\./images/(") + kNamePattern + QStringLiteral(")\\.png")));
  // For a model at /artifacts/models/a.glb, "../images/b.png" becomes /artifacts/images/b.png on
  // the same host. Both accepted forms thus give an absolute URL, which completeModel uses as its
  // key for repeated textures.
  if (relative.match(text).hasMatch()) return QUrl(modelUrl).resolved(QUrl(text)).toString(QUrl::FullyEncoded);
  if (matchesOnHost(text, QStringLiteral("/artifacts/images/") + kNamePattern + QStringLiteral("\\.png"))) return text;
  refuse("Unsupported Zovud image URL.");
}

// Writes the two-chunk layout that readContainer accepts. The binary must already be a multiple of
// 4 bytes long, which completeModel ensures by padding after each texture; only the JSON is padded
// here.
QByteArray rebuild(const OrvoJson& document, const QByteArray& binary, qint64 byteLimit) {
  QByteArray json = orvoJsonEncodeBytes(document);
  // Spaces are harmless after JSON. 1021 bytes get 3 of them; 1024 get none, thanks to the outer
  // remainder.
  json.append((4 - json.size() % 4) % 4, ' ');
  const qint64 total = 12 + 8 + qint64(json.size()) + 8 + qint64(binary.size());
  // Checked before the file is allocated and before the total is narrowed to the header's 32-bit
  // field. This is also where growth of the JSON text counts against the limit.
  if (total > byteLimit) overLimit();
  QByteArray file;
  file.reserve(qsizetype(total));
  appendLe32(file, kGlbMagic);
  appendLe32(file, 2);
  appendLe32(file, quint32(total));
  appendLe32(file, quint32(json.size()));
  appendLe32(file, kJsonChunk);
  file += json;
  appendLe32(file, quint32(binary.size()));
  appendLe32(file, kBinChunk);
  file += binary;
  return file;
}

}  // namespace

// Held by shared pointer so that a running resolution keeps the options and the map alive even
// when the cache object is destroyed meanwhile.
struct OrvoCodexModelCache::Impl {
  OrvoCodexModelCacheOptions options;
  // One entry per URL being resolved; resolve inserts it and runResolution removes it.
  QHash<QString, OrvoCompletion<QString>> inFlight;

  QCoro::Task<QByteArray> download(QUrl uri, qint64 cap) const;
  QCoro::Task<Completed> completeModel(QString url, QByteArray bytes) const;
  static QCoro::Task<QString> resolveOnce(std::shared_ptr<Impl> impl, QString url, QString path);
  static QCoro::Task<void> runResolution(std::shared_ptr<Impl> impl, QString url, QString path,
                                         OrvoCompletion<QString> done);
};

// Takes its arguments by value because the coroutine outlives the call that starts it. The shared
// pointer also keeps alive the object that the member coroutines completeModel and download run
// on.
QCoro::Task<QString> OrvoCodexModelCache::Impl::resolveOnce(std::shared_ptr<Impl> impl, QString url, QString path) {
  const qint64 limit = impl->options.byteLimit;
  const QString directory = impl->options.directory;
  auto makeFolder = [directory]() { orvoEnsurePrivateDirectory(directory); };
  auto making = orvoInBackground(std::move(makeFolder));
  co_await std::move(making);
  // Only a regular file counts, opened without blocking: a FIFO in its place is no cache file.
  auto readFile = [path, limit]() { return orvoReadFile(path, limit); };
  auto reading = orvoInBackground(std::move(readFile));
  const OrvoFileRead cached = co_await std::move(reading);
  std::optional<QByteArray> usable;
  if (cached.ok()) {
    try {
      auto checking = impl->completeModel(url, cached.bytes);
      OrvoCodexModelCache::Completed completed = co_await std::move(checking);
      // An unchanged file had its textures embedded already, so it is answered without a write.
      if (!completed.changed) co_return QFileInfo(path).absoluteFilePath();
      // The cached file still named textures by URL; they have just been inlined, so the model
      // itself is not downloaded again and only the write remains.
      usable = std::move(completed.bytes);
    } catch (const OrvoFormatError&) {
      // Damaged or from an older rule: downloaded again below and replaced.
    }
  }
  if (!usable) {
    auto downloading = impl->download(QUrl(url), limit);
    const QByteArray downloaded = co_await std::move(downloading);
    auto completing = impl->completeModel(url, downloaded);
    OrvoCodexModelCache::Completed completed = co_await std::move(completing);
    usable = std::move(completed.bytes);
  }
  // A name of its own per writer, so two processes never write into one temporary file.
  const QString suffix = QStringLiteral(".part.%1.%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(OrvoClock::system().uniqueStampMicros());
  const QByteArray bytes = std::move(*usable);
  auto write = [path, bytes, suffix]() { orvoAtomicWriteFile(path, bytes, OrvoFileMode::Private, suffix); };
  auto writing = orvoInBackground(std::move(write));
  co_await std::move(writing);
  co_return QFileInfo(path).absoluteFilePath();
}

// Runs one resolution to its end and takes it out of the in-flight map, whatever the outcome.
QCoro::Task<void> OrvoCodexModelCache::Impl::runResolution(std::shared_ptr<Impl> impl, QString url, QString path,
                                                           OrvoCompletion<QString> done) {
  std::exception_ptr failure;
  QString resolved;
  try {
    auto resolving = resolveOnce(impl, url, path);
    resolved = co_await std::move(resolving);
  } catch (...) {
    failure = std::current_exception();
  }
  const auto it = impl->inFlight.constFind(url);
  // Removed before the completion is settled, so a waiter that calls resolve again starts afresh
  // rather than joining a finished run. The identity test keeps an entry that belongs to another
  // run.
  if (it != impl->inFlight.constEnd() && it->isSameAs(done)) impl->inFlight.erase(it);
  if (failure) {
    done.fail(failure);
  } else {
    done.complete(resolved);
  }
}

QCoro::Task<QByteArray> OrvoCodexModelCache::Impl::download(QUrl uri, qint64 cap) const {
  const OrvoCodexConfig config = OrvoCodexLibrary::configuration();
  // The client is this download's own and is closed with it, after success and after failure.
  const std::unique_ptr<OrvoNetwork, void (*)(OrvoNetwork*)> network(
      new OrvoNetwork(OrvoNetworkOptions{config.ssl, false}), [](OrvoNetwork* n) { n->deleteLater(); });
  OrvoRequestLimits limits;
  limits.timeoutMs = 0;
  // The cap is the caller's remaining budget: the whole byte limit for a model, what is left of it
  // for a texture.
  limits.maxBodyBytes = cap;
  limits.headTimeoutMs = options.headTimeoutMs;
  limits.idleTimeoutMs = options.idleTimeoutMs;
  const QList<QPair<QByteArray, QByteArray>> headers = {{QByteArrayLiteral("User-Agent"), QByteArrayLiteral("VelmorOS/2.8.1")}};
  OrvoHttpResponse response;
  try {
    auto sending = network->send(QByteArrayLiteral("GET"), uri, {}, headers, limits);
    response = co_await std::move(sending);
  } catch (const OrvoNetworkError& error) {
    if (error.kind() == OrvoNetworkError::Kind::HttpStatus) {
      throw OrvoCodexHttpError(error.status(), uri, QStringLiteral("Zovud model request failed (%1).").arg(error.status()));
    }
    // Reported with the same error as the other byte limit checks, so callers see one failure for
    // an oversized model wherever it was noticed.
    if (error.kind() == OrvoNetworkError::Kind::TooLarge) overLimit();
    throw;
  }
  if (response.status != 200) {
    throw OrvoCodexHttpError(response.status, uri, QStringLiteral("Zovud model request failed (%1).").arg(response.status));
  }
  QByteArray body = std::move(response.body);
  co_return body;
}

// Walks the images in order and makes each one refer to a view of the binary chunk, then rebuilds
// the file if anything moved. It also runs on cached files, where it normally finds only embedded
// images and downloads nothing.
QCoro::Task<OrvoCodexModelCache::Completed> OrvoCodexModelCache::Impl::completeModel(QString url, QByteArray bytes) const {
  const qint64 byteLimit = options.byteLimit;
  auto read = [bytes]() { return readContainer(bytes); };
  auto reading = orvoInBackground(std::move(read));
  GlbParts parts = co_await std::move(reading);
  OrvoJson& document = parts.document;
  OrvoJson& views = document["bufferViews"];
  const auto imagesField = document.find("images");
  const qsizetype binLength = parts.binLength;
  // Starts as the original binary chunk and only grows at its end, so the offsets of existing
  // views stay valid.
  QByteArray working = bytes.mid(parts.binOffset, binLength);
  // From absolute texture URL to the view made for it, so images sharing a URL also share one
  // download and one copy of the bytes.
  QHash<QString, qsizetype> viewOfUrl;
  quint64 pixels = 0;
  bool changed = false;
  const size_t imageCount = imagesField != document.end() ? imagesField->size() : 0;
  for (size_t i = 0; i < imageCount; ++i) {
    OrvoJson& image = document["images"][i];
    if (!image.is_object()) refuse("Invalid Zovud image.");
    QByteArray texture;
    const auto reference = image.find("uri");
    // A null uri counts as none, so such an image must be embedded.
    if (reference == image.end() || reference->is_null()) {
      // Bounded by the original chunk length, so an image that names a view appended during this
      // walk is refused.
      const ViewRange range = embeddedRange(image, views, binLength);
      texture = bytes.mid(parts.binOffset + range.offset, range.length);
    } else {
      const QString absolute = textureUrl(url, *reference);
      qsizetype viewIndex = viewOfUrl.value(absolute, -1);
      if (viewIndex >= 0) {
        const OrvoJson& view = views[size_t(viewIndex)];
        // Read from the grown binary, since this view lies past the end of the original chunk.
        texture = working.mid(qsizetype(view["byteOffset"].get<qint64>()), qsizetype(view["byteLength"].get<qint64>()));
      } else {
        // What the limit leaves after the original file and the bytes added so far, padding
        // included. With a limit of 33554432, a file of 30000000 and 2000000 added, the next
        // texture may take 1554432 bytes.
        const qint64 budget = byteLimit - qint64(bytes.size()) - (qint64(working.size()) - binLength);
        if (budget <= 0) overLimit();
        auto downloading = download(QUrl(absolute), budget);
        texture = co_await std::move(downloading);
        if (texture.size() > budget) overLimit();
        viewIndex = qsizetype(views.size());
        // The view records the texture's exact length; the zero bytes appended next are not part
        // of it. They keep the following offset and the whole chunk at multiples of 4, as rebuild
        // and readContainer need.
        views.push_back(OrvoJson{{"buffer", 0}, {"byteOffset", qint64(working.size())}, {"byteLength", qint64(texture.size())}});
        working += texture;
        working.append((4 - working.size() % 4) % 4, '\0');
        viewOfUrl.insert(absolute, viewIndex);
      }
      // With the uri gone and the view set, the next check of the stored file takes the embedded
      // branch and reports it unchanged.
      image.erase("uri");
      image["mimeType"] = "image/png";
      image["bufferView"] = qint64(viewIndex);
      changed = true;
    }
    // Runs before the chunk walk, which relies on the signature and header tests made here. Pixels
    // add up per image, so a texture used by two images counts twice; four of 4096 by 4096 reach
    // the limit of 67108864 exactly and pass.
    pixels += codex_png::pngPixels(texture);
    if (pixels > kMaxTexturePixels) refuse("Zovud textures exceed their pixel limit.");
    auto validate = [texture]() { codex_png::validatePngChunks(texture); };
    auto validating = orvoInBackground(std::move(validate));
    co_await std::move(validating);
  }
  Completed completed;
  if (!changed) {
    completed.bytes = bytes;
  } else {
    // The single buffer must cover the appended textures, or their views would point past its
    // declared end.
    document["buffers"][0]["byteLength"] = qint64(working.size());
    completed.bytes = rebuild(document, working, byteLimit);
    completed.changed = true;
  }
  co_return completed;
}

OrvoCodexModelCache::OrvoCodexModelCache() : OrvoCodexModelCache(OrvoCodexModelCacheOptions{}) {}

OrvoCodexModelCache::OrvoCodexModelCache(OrvoCodexModelCacheOptions options) : impl_(std::make_shared<Impl>()) {
  if (options.directory.isEmpty()) options.directory = defaultDirectory();
  impl_->options = std::move(options);
}

OrvoCodexModelCache::~OrvoCodexModelCache() = default;

QString OrvoCodexModelCache::defaultDirectory(const OrvoEnvironmentMap& environment) {
  const std::optional<QString> cacheHome = OrvoFolders(environment).cacheHome();
  return cacheHome.value_or(QDir::tempPath()) + QStringLiteral("/velmor-os/codex-models");
}

QString OrvoCodexModelCache::defaultDirectory() { return defaultDirectory(OrvoPlatform::environment()); }

const QString& OrvoCodexModelCache::directory() const { return impl_->options.directory; }

bool OrvoCodexModelCache::isModelUrl(const QString& url) {
  // The length is tested first, so an overlong text never reaches the pattern.
  return url.size() <= kMaxUrlLength &&
         matchesOnHost(url, QStringLiteral("/artifacts/models/") + kNamePattern + QStringLiteral("\\.glb"));
}

QString OrvoCodexModelCache::cachePath(const QString& url) const {
  const QByteArray digest = QCryptographicHash::hash(url.toLatin1(), QCryptographicHash::Sha256).toHex();
  return impl_->options.directory + u'/' + QString::fromLatin1(digest) + QStringLiteral(".glb");
}

QCoro::Task<QString> OrvoCodexModelCache::resolve(QString url) {
  if (!isModelUrl(url)) throw OrvoArgumentError(QStringLiteral("url"), QStringLiteral("Unsupported artifact model URL."));
  // A hash lookup without a match gives a fresh completion, which becomes the shared one just
  // below.
  OrvoCompletion<QString> pending = impl_->inFlight.value(url);
  if (!impl_->inFlight.contains(url)) {
    // Inserted before the run starts because the coroutine begins at once, and its end looks for
    // this entry to remove it.
    impl_->inFlight.insert(url, pending);
    Impl::runResolution(impl_, url, cachePath(url), pending);
  }
  auto waiting = pending.wait();
  QString path = co_await std::move(waiting);
  co_return path;
}

QCoro::Task<OrvoCodexModelCache::Completed> OrvoCodexModelCache::completeModel(QString url, QByteArray bytes) const {
  // The task uses the Impl without sharing ownership, so the cache object has to outlive it; the
  // same holds for download below.
  return impl_->completeModel(std::move(url), std::move(bytes));
}

QCoro::Task<QByteArray> OrvoCodexModelCache::download(QUrl uri, qint64 cap) const {
  return impl_->download(std::move(uri), cap);
}
