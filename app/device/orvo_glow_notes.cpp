/*
 * Keeps a profile's notes and draft by parsing the whole JSON notebook, changing it in memory and
 * writing it back whole. A load or an update goes as a job to one queue shared by the process,
 * with the preference key as its chain. An update reads, applies the caller's change and stores
 * inside one job, so no other queued job for that key can slip between its read and its write. The
 * public coroutines hold the shared State in their own frames, so their work can finish after the
 * OrvoGlowNotes object is gone.
 */
#include "app/device/orvo_glow_notes.h"

#include <QtCore/QUrl>
#include <functional>
#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_preferences.h"
#include "app/common/orvo_serial_queue.h"
#include "app/common/orvo_text.h"

namespace {

const QString kNotebookDamaged = QStringLiteral("Reflection storage is damaged.");

// One queue for every store of a key, so two pages of one profile never interleave their updates.
OrvoSerialQueue& glowNotesQueue() {
  static OrvoSerialQueue queue;
  return queue;
}

OrvoGlowNotebook readNotebook(const OrvoPreferences& store, const QString& key) {
  // An absent key means an empty notebook, but a key that yields no string counts as damage: an
  // empty notebook there would let the next update write over the stored value.
  if (!store.contains(key)) return {};
  const std::optional<QString> stored = store.getString(key);
  if (!stored) throw OrvoFormatError(kNotebookDamaged);
  const OrvoJson value = orvoJsonParseObject(stored->toUtf8(), kNotebookDamaged);
  const OrvoJsonFields fields(value, kNotebookDamaged);
  OrvoGlowNotebook notebook;
  notebook.draft = fields.text("draft");
  for (const OrvoJson& item : fields.array("notes")) {
    const OrvoJsonFields note(item, kNotebookDamaged);
    const QString text = note.text("text");
    const std::optional<qint64> at = orvoParseIso8601(note.text("at"));
    // The next line dereferences the time, so an unparsable one has to end the read here.
    if (!at) note.fail("at");
    notebook.notes.append({text, *at});
  }
  return notebook;
}

QString writeNotebook(const OrvoGlowNotebook& notebook) {
  OrvoJson notes = OrvoJson::array();
  for (const OrvoGlowNote& note : notebook.notes) {
    OrvoJson item = OrvoJson::object();
    item["text"] = orvoJsonText(note.text);
    item["at"] = orvoJsonText(orvoIso8601Local(note.atMicros));
    notes.push_back(std::move(item));
  }
  OrvoJson value = OrvoJson::object();
  value["draft"] = orvoJsonText(notebook.draft);
  value["notes"] = std::move(notes);
  return QString::fromStdString(orvoJsonEncode(value));
}

}  // namespace

QString orvoUriComponent(const QString& text) {
  // toPercentEncoding spares letters, digits and - . _ ~ by itself; the list is needed for the
  // other marks. "a b/c" becomes a%20b%2Fc.
  return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!~*'()")));
}

struct OrvoGlowNotes::State {
  QString key;
  OrvoPreferences* store = nullptr;

  OrvoPreferences& preferences() const { return store ? *store : OrvoPreferences::instance(); }

  QCoro::Task<void> update(std::function<void(OrvoGlowNotebook&)> change) {
    const QString chainKey = key;
    OrvoPreferences* const given = store;
    const QString storeKey = key;
    // The job captures copies and not this State, so it does not depend on the State's lifetime.
    auto running = glowNotesQueue().run<void>(chainKey, [given, storeKey, change]() -> QCoro::Task<void> {
      OrvoPreferences& prefs = given ? *given : OrvoPreferences::instance();
      OrvoGlowNotebook notebook = readNotebook(prefs, storeKey);
      change(notebook);
      auto writing = prefs.setString(storeKey, writeNotebook(notebook));
      if (!co_await writing) throw OrvoStateError(QStringLiteral("Reflection storage unavailable."));
    });
    co_await running;
  }
};

OrvoGlowNotes::OrvoGlowNotes(QString profileId, OrvoPreferences* store) : state_(std::make_shared<State>()) {
  state_->key = QLatin1String(kKeyPrefix) + orvoUriComponent(profileId);
  state_->store = store;
}

OrvoGlowNotes::~OrvoGlowNotes() = default;

QString OrvoGlowNotes::key() const { return state_->key; }

QCoro::Task<OrvoGlowNotebook> OrvoGlowNotes::load() {
  const std::shared_ptr<State> s = state_;
  auto reading = glowNotesQueue().run<OrvoGlowNotebook>(
      s->key, [s]() -> QCoro::Task<OrvoGlowNotebook> { co_return readNotebook(s->preferences(), s->key); });
  OrvoGlowNotebook notebook = co_await reading;
  co_return notebook;
}

QCoro::Task<void> OrvoGlowNotes::saveDraft(QString text) {
  const std::shared_ptr<State> s = state_;
  auto updating = s->update([text](OrvoGlowNotebook& notebook) { notebook.draft = text; });
  co_await updating;
}

QCoro::Task<void> OrvoGlowNotes::add(QString text, qint64 atMicros) {
  const QString trimmed = orvoTrim(text);
  // Blank text returns before anything is queued, so the stored draft stays as it was.
  if (trimmed.isEmpty()) co_return;
  const std::shared_ptr<State> s = state_;
  auto updating = s->update([trimmed, atMicros](OrvoGlowNotebook& notebook) {
    // The new note and the emptied draft go out in one write, so the store never holds one change
    // without the other.
    notebook.notes.prepend({trimmed, atMicros});
    notebook.draft.clear();
  });
  co_await updating;
}
