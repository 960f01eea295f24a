/*
 * Saves, loads and exports paintings. Saving checks and encodes a document to JSON on a worker,
 * then writes it through the slot storage under a key built from scope and slot; loading runs the
 * same path backwards and applies the same checks. The two share the storage's damaged marks: a
 * load that fails marks its key, and the next save moves the old value aside before writing.
 * Export renders a PNG and gives it its final name only once its bytes are synced.
 */
#include "app/paint/orvo_trinity_paint_store.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_environment.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_worker.h"
#include "app/files/system/orvo_user_directories.h"
#include "app/paint/orvo_freehand_canvas_painter.h"
#include "app/paint/orvo_paint_slot_storage.h"

namespace {

const QString& paintUnknownSlot() {
  static const QString text = QStringLiteral("Unknown paint slot");
  return text;
}

void checkPaintSlot(const QString& slot) {
  if (!OrvoTrinityPaintStore::isSlot(slot)) throw OrvoArgumentError(QStringLiteral("slot"), paintUnknownSlot());
}

// The opacity limits 0 and 1 are both allowed, a size of 0 is not. NaN and infinities are refused
// in each number.
bool paintStrokeIsValid(const PaintStroke& stroke) {
  const auto finite = [](const QPointF& point) { return std::isfinite(point.x()) && std::isfinite(point.y()); };
  return finite(stroke.start) && finite(stroke.end) && std::isfinite(stroke.size) && stroke.size > 0 &&
         std::isfinite(stroke.opacity) && stroke.opacity >= 0 && stroke.opacity <= 1;
}

// The limit applies to device pixels, so 1000 units at ratio 2 count as 2000. A product that
// overflows to infinity exceeds the limit and is refused as well.
bool paintCanvasIsValid(double width, double height, double ratio) {
  const auto positive = [](double value) { return std::isfinite(value) && value > 0; };
  return positive(width) && positive(height) && positive(ratio) &&
         width * ratio <= OrvoTrinityPaintStore::kMaxCanvasPixels &&
         height * ratio <= OrvoTrinityPaintStore::kMaxCanvasPixels;
}

void checkPaintStrokes(const QList<PaintStroke>& strokes) {
  for (const PaintStroke& stroke : strokes) {
    if (!paintStrokeIsValid(stroke)) throw OrvoFormatError(QStringLiteral("Invalid paint strokes"), QStringLiteral("strokes"));
  }
}

void checkPaintCanvas(double width, double height, double ratio) {
  if (!paintCanvasIsValid(width, height, ratio)) throw OrvoFormatError(QStringLiteral("Invalid canvas size"), QStringLiteral("canvas"));
}

// A flag that only the boolean false turns off.
bool paintFlagOn(const OrvoJson& object, const char* key) {
  // Missing, null or non-boolean values all count as on, the reverse of how a stroke's flags are
  // read.
  const auto found = object.find(key);
  return !(found != object.end() && found->is_boolean() && !found->get<bool>());
}

// Writes bytes to partial (created or truncated, never through a link), syncs them, and renames
// it to target without replacing anything there.
void writePaintExport(const QString& partial, const QString& target, const QByteArray& bytes) {
  const QByteArray partialName = QFile::encodeName(partial);
  const QByteArray targetName = QFile::encodeName(target);
  // O_NOFOLLOW makes the open fail if the name is a symbolic link. Mode 0600 applies only when the
  // file is created here.
  const int fd = ::open(partialName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw OrvoIoError(QStringLiteral("The PNG file could not be created."), errno);
  qint64 written = 0;
  // write() may take fewer bytes than asked, so the loop goes on from where it stopped.
  while (written < bytes.size()) {
    const ssize_t step = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
    // A signal arriving before anything was written is no failure; the same piece is tried again.
    if (step < 0 && errno == EINTR) continue;
    if (step <= 0) {
      // errno is kept first because close() may overwrite it.
      const int error = errno;
      ::close(fd);
      throw OrvoIoError(QStringLiteral("The PNG file could not be written."), error);
    }
    written += step;
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the final name
  // on an incomplete file.
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    throw OrvoIoError(QStringLiteral("The PNG file could not be written."), error);
  }
  ::close(fd);
  int renamed = ::renameat2(AT_FDCWD, partialName.constData(), AT_FDCWD, targetName.constData(), RENAME_NOREPLACE);
  // Only these two codes lead to the fallback. An existing target gives EEXIST, skips it and is
  // reported below.
  if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without RENAME_NOREPLACE: a hard link fails the same way on an existing name.
    renamed = ::link(partialName.constData(), targetName.constData());
    // After link() the file has two names; removing the partial one completes the move.
    if (renamed == 0) ::unlink(partialName.constData());
  }
  if (renamed != 0) throw OrvoIoError(QStringLiteral("The PNG file could not be saved under its name."), errno);
  // The new name is an entry in the folder, so the folder is synced too. This is best effort: the
  // PNG is already in place, and a failure here is not reported.
  const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
  const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
}

}  // namespace

OrvoTrinityPaintStore::OrvoTrinityPaintStore(QString scope) : OrvoTrinityPaintStore(std::move(scope), Seams{}) {}

// Fills each seam left empty, so the methods below use storage, documents and clock without
// checking them.
OrvoTrinityPaintStore::OrvoTrinityPaintStore(QString scope, Seams seams) : scope_(std::move(scope)), seams_(std::move(seams)) {
  if (!seams_.storage) seams_.storage = OrvoPaintFileSlotStorage::forProcess();
  if (!seams_.documents) seams_.documents = [] { return orvoPaintDocumentsFolder(); };
  if (!seams_.clock) seams_.clock = &OrvoClock::system();
}

OrvoTrinityPaintStore::~OrvoTrinityPaintStore() = default;

// Indexes count from 0 and names from 1: index 0 ends in _1, index 9 in _10.
QString OrvoTrinityPaintStore::slotName(int index) {
  return QStringLiteral("velmor_os_paint_slot_") + QString::number(index + 1);
}

// Compares whole names, so numbers such as 0, 11 or 01 are refused.
bool OrvoTrinityPaintStore::isSlot(const QString& slot) {
  if (slot == QLatin1String(kAutosaveSlot)) return true;
  for (int i = 0; i < 10; ++i) {
    if (slot == slotName(i)) return true;
  }
  return false;
}

// Scope "my/art" with the first slot gives orvo.trinity.paint.my%2Fart.velmor_os_paint_slot_1.
// Changing this format would make stored paintings unfindable, since the key decides where they
// are kept.
QString OrvoTrinityPaintStore::keyFor(const QString& scope, const QString& slot) {
  // encodeURIComponent: letters, digits and - _ . ! ~ * ' ( ) stay, every other byte is %XX.
  return QStringLiteral("orvo.trinity.paint.") + QString::fromLatin1(QUrl::toPercentEncoding(scope, "!*'()")) +
         QLatin1Char('.') + slot;
}

// Runs the stroke and canvas checks decode also runs, so a painting that load would refuse on
// those grounds is not written in the first place.
QByteArray OrvoTrinityPaintStore::encode(const OrvoPaintDocument& document) {
  checkPaintStrokes(document.strokes);
  checkPaintCanvas(document.canvasSize.width(), document.canvasSize.height(), document.pixelRatio);
  OrvoJson strokes = OrvoJson::array();
  for (const PaintStroke& stroke : document.strokes) strokes.push_back(stroke.toJson());
  OrvoJson object = OrvoJson::object();
  object["version"] = 1;
  object["title"] = orvoJsonText(document.title);
  object["paletteName"] = orvoJsonText(document.paletteName);
  object["canvasColor"] = static_cast<std::uint32_t>(document.canvasColor.rgba());
  object["canvasWidth"] = document.canvasSize.width();
  object["canvasHeight"] = document.canvasSize.height();
  object["pixelRatio"] = document.pixelRatio;
  // Both flags are written even when false: decode takes a missing flag as on, so leaving out a
  // false one would switch it on.
  object["glossyBrush"] = document.glossyBrush;
  object["canvasFrame"] = document.canvasFrame;
  object["strokes"] = std::move(strokes);
  return orvoJsonEncodeBytes(object);
}

OrvoPaintDocument OrvoTrinityPaintStore::decode(const QByteArray& bytes) {
  const OrvoJson root = orvoJsonParseObject(bytes, QStringLiteral("The painting could not be read."));
  const OrvoJsonFields fields(root);
  const auto version = root.find("version");
  // Checked before the other fields, so a foreign format is reported as such and not as a bad
  // field. The number must be an integer; 1.0 is refused.
  if (version == root.end() || !version->is_number_integer() || version->get<std::int64_t>() != 1) {
    throw OrvoFormatError(QStringLiteral("Unknown paint document"), QStringLiteral("version"));
  }
  OrvoPaintDocument document;
  for (const OrvoJson& stroke : fields.array("strokes")) {
    if (!stroke.is_object()) fields.fail("strokes");
    document.strokes.append(PaintStroke::fromJson(stroke));
  }
  // PaintStroke::fromJson checks types only; the ranges are checked here.
  checkPaintStrokes(document.strokes);
  const double width = fields.optionalNumber("canvasWidth").value_or(kDefaultCanvasWidth);
  const double height = fields.optionalNumber("canvasHeight").value_or(kDefaultCanvasHeight);
  const double ratio = fields.optionalNumber("pixelRatio").value_or(1);
  // Checks the final values, so a stored width combined with a default ratio is tested as a pair.
  checkPaintCanvas(width, height, ratio);
  document.canvasSize = QSizeF(width, height);
  document.pixelRatio = ratio;
  document.title = fields.text("title");
  document.paletteName = fields.text("paletteName");
  const std::optional<qint64> color = fields.optionalInteger("canvasColor");
  document.canvasColor =
      QColor::fromRgba(color ? static_cast<QRgb>(static_cast<quint64>(*color) & 0xFFFFFFFFu) : kDefaultCanvasColor);
  // A document without these flags loads with gloss and frame on, although a fresh
  // OrvoPaintDocument has both off.
  document.glossyBrush = paintFlagOn(root, "glossyBrush");
  document.canvasFrame = paintFlagOn(root, "canvasFrame");
  return document;
}

QCoro::Task<bool> OrvoTrinityPaintStore::save(QString slot, OrvoPaintDocument document) {
  checkPaintSlot(slot);
  const QString key = keyFor(scope_, slot);
  // From here on the coroutine works with local copies and uses no member of the store.
  const std::shared_ptr<OrvoPaintSlotStorage> storage = seams_.storage;
  // Taking its place in the slot's order now, before encoding: a later save of a smaller painting
  // may finish encoding first, but it still writes after this one.
  const OrvoCompletion<void> before = storage->lastWrite(key);
  OrvoCompletion<void> mine;
  storage->setLastWrite(key, mine);
  // Must run on each way out, including exceptions: a later save waiting on mine would otherwise
  // never go on.
  const auto finish = [&] {
    mine.complete();
    storage->forgetWrite(key, mine);
  };
  bool written = false;
  try {
    auto encoding = orvoInBackground([document = std::move(document)] { return encode(document); });
    const QByteArray bytes = co_await std::move(encoding);
    // The wait comes after encoding, so encoding can overlap an earlier save and only the storage
    // steps are held back.
    auto waiting = before.wait();
    co_await std::move(waiting);
    // The same limit applies in the file storage's read, so a larger file could be written but not
    // loaded. Exactly 256 MiB still passes.
    if (bytes.size() > kOrvoPaintSlotMaxBytes) {
      orvoLog("Paint", QStringLiteral("A painting is larger than a slot can be read back; it was not saved."));
    } else if (storage->isDamaged(key) && !co_await storage->setAside(key)) {
      orvoLog("Paint", QStringLiteral("A damaged painting slot could not be kept aside; nothing was overwritten."));
    } else {
      // Cleared before the write because the old value is already out of the way; if the write
      // fails, the next save has nothing left to set aside.
      storage->clearDamaged(key);
      written = co_await storage->write(key, bytes);
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  co_return written;
}

QCoro::Task<std::optional<OrvoPaintDocument>> OrvoTrinityPaintStore::load(QString slot) {
  checkPaintSlot(slot);
  const QString key = keyFor(scope_, slot);
  const std::shared_ptr<OrvoPaintSlotStorage> storage = seams_.storage;
  std::optional<OrvoPaintDocument> document;
  try {
    auto reading = storage->read(key);
    const std::optional<QByteArray> bytes = co_await std::move(reading);
    // An empty slot returns nothing and is not marked as damaged.
    if (!bytes) co_return std::nullopt;
    auto decoding = orvoInBackground([bytes = *bytes] { return decode(bytes); });
    document = co_await std::move(decoding);
  } catch (...) {
    // Kept as it is for now; the next write to the slot sets it aside first.
    storage->markDamaged(key);
    // The caller still gets the original error; the mark only affects later saves.
    throw;
  }
  co_return document;
}

QCoro::Task<bool> OrvoTrinityPaintStore::exportPng(OrvoPaintDocument document) {
  // Copies what it needs before the first suspension, so the export does not use the store
  // afterwards. Only the clock's pointer is copied, so the clock itself must outlive this step.
  DocumentsFolder documents = seams_.documents;
  OrvoClock* clock = seams_.clock;
  auto locating = documents();
  // cleanPath drops a trailing slash, so the joined path has a single separator.
  const QString folder = QDir::cleanPath(co_await std::move(locating)) + QStringLiteral("/Zizerod Paint");
  auto making = orvoInBackground([folder] { orvoEnsurePrivateDirectory(folder); });
  co_await std::move(making);
  const QString target =
      folder + QStringLiteral("/trinity-") + QString::number(clock->uniqueStampMicros()) + QStringLiteral(".png");
  // The partial file sits beside the target, since neither a rename nor a hard link can cross file
  // systems.
  const QString partial = target + QStringLiteral(".partial");
  // Rendering finishes before any file is opened, so a painting that cannot be encoded leaves no
  // file behind.
  auto rendering = orvoTrinityPaintPng(std::move(document));
  const QByteArray bytes = co_await std::move(rendering);
  auto writing = orvoInBackground([partial, target, bytes] { writePaintExport(partial, target, bytes); });
  co_await std::move(writing);
  co_return true;
}

QCoro::Task<QString> orvoPaintDocumentsFolder() {
  const std::optional<QString> home = OrvoFolders::fromProcess().home();
  if (!home) throw OrvoIoError(QStringLiteral("Home directory is unavailable."), ENOENT);
  auto loading = loadOrvoUserDirectories(*home);
  const OrvoUserDirectories folders = co_await std::move(loading);
  // Falls back to Documents under the home folder when the user directories have no DOCUMENTS
  // entry.
  co_return folders.value(QStringLiteral("DOCUMENTS"), *home + QStringLiteral("/Documents"));
}
