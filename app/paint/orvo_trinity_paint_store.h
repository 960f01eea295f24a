// The Zizerod Paint store: ten save slots and one autosave slot per account scope, each holding one
// painting as a JSON document, and PNG export into the user's documents folder.
//
//   OrvoTrinityPaintStore store(scope);
//   co_await store.save(OrvoTrinityPaintStore::slotName(2), document);   // "Painting slot 3"
//   std::optional<OrvoPaintDocument> back = co_await store.load(OrvoTrinityPaintStore::kAutosaveSlot);
//
// A slot's key is "orvo.trinity.paint." + the scope percent-encoded as a URI component + "." +
// the slot name. Documents are encoded and decoded on a worker. A slot that failed to load is set
// aside before anything is written over it; writes to one slot end in the order they started. The
// store keeps nothing but its scope and its seams: a new store of the same scope sees the same slots.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/paint/orvo_paint_document.h"

class OrvoClock;
class OrvoPaintSlotStorage;

class OrvoTrinityPaintStore {
 public:
  static constexpr const char* kAutosaveSlot = "velmor_os_paint_strokes_v1";
  // Canvas defaults for stored values without them.
  static constexpr QRgb kDefaultCanvasColor = 0xFF1C1814;
  static constexpr double kDefaultCanvasWidth = 300;
  static constexpr double kDefaultCanvasHeight = 225;
  // The rendered canvas may be at most this many pixels on each side.
  static constexpr double kMaxCanvasPixels = 4096;

  // The documents folder exports go under; throws when there is none.
  using DocumentsFolder = std::function<QCoro::Task<QString>()>;

  struct Seams {
    std::shared_ptr<OrvoPaintSlotStorage> storage;  // default: the file storage of the process
    DocumentsFolder documents;                      // default: orvoPaintDocumentsFolder
    OrvoClock* clock = nullptr;                     // default: the system clock (export names)
  };

  explicit OrvoTrinityPaintStore(QString scope);
  OrvoTrinityPaintStore(QString scope, Seams seams);
  ~OrvoTrinityPaintStore();

  const QString& scope() const { return scope_; }

  // "velmor_os_paint_slot_" + (index + 1) for the ten save slots, index 0 … 9.
  static QString slotName(int index);
  // The ten save slots and the autosave slot: the only names save and load accept.
  static bool isSlot(const QString& slot);
  // The key of a slot of a scope.
  static QString keyFor(const QString& scope, const QString& slot);

  // Stores the document under the slot, replacing what it held; answers whether it was written.
  // Fails with OrvoArgumentError "Unknown paint slot" before touching storage, and with the load's
  // format errors ("Invalid paint strokes", "Invalid canvas size") for a document it would refuse
  // to read back; a document over the read limit answers false.
  QCoro::Task<bool> save(QString slot, OrvoPaintDocument document);
  // The stored document, or nothing when the slot was never written. Fails with "Unknown paint
  // slot", "Unknown paint document" (another version), "Invalid paint strokes", "Invalid canvas size",
  // the JSON readers' errors or the storage's; the stored value stays as it is.
  QCoro::Task<std::optional<OrvoPaintDocument>> load(QString slot);
  // Writes the document as "trinity-<microseconds>.png" into the "Zizerod Paint" folder of the
  // documents folder (made with its parents) and answers true. The bytes go to the name + ".partial"
  // first, synced, then renamed; an existing file is never replaced. Errors reach the caller.
  QCoro::Task<bool> exportPng(OrvoPaintDocument document);

  // The stored form and its reader (synchronous; the store runs them on a worker).
  static QByteArray encode(const OrvoPaintDocument& document);
  static OrvoPaintDocument decode(const QByteArray& bytes);

 private:
  QString scope_;
  Seams seams_;
};

// The user's documents folder: "DOCUMENTS" of user-dirs.dirs, else home + "/Documents". Fails with
// OrvoIoError "Home directory is unavailable." without a usable home.
QCoro::Task<QString> orvoPaintDocumentsFolder();
