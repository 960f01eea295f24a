/*
 * Keeps an owner's saved passages and studies as one JSON text in the preference store. The lists
 * held in memory are copies for reading; a change goes through write(), which re-reads the stored
 * text, applies the change to the decoded archive, stores the result and only then publishes it. A
 * table shared by the whole process chains the writes of each key, so objects of the same owner do
 * not overwrite each other's changes, and open() waits for a pending write. New items pass through
 * the same field checks as stored ones.
 */
#include "app/bible_study/navigator_saved.h"

#include <QtCore/QCryptographicHash>
#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_preferences.h"
#include "app/common/orvo_text.h"

namespace {

const QString& savedInvalid() {
  static const QString sentence = QStringLiteral("Saved archive is invalid.");
  return sentence;
}

[[noreturn]] void failSavedField(const char* key) {
  throw OrvoFormatError(QStringLiteral("Invalid saved %1.").arg(QLatin1String(key)), QString::fromLatin1(key));
}

// A string within the limit; not blank when asked. Kept as stored, white space and all.
QString savedText(const OrvoJson& object, const char* key, qsizetype limit, bool nonBlank) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) failSavedField(key);
  QString text = orvoJsonToQString(found->get_ref<const std::string&>());
  if (text.size() > limit || (nonBlank && orvoIsBlank(text))) failSavedField(key);
  return text;
}

// The process-wide chain of writes per preference key.
QHash<QString, OrvoCompletion<void>>& savedWrites() {
  // There is no lock, so saving and opening must stay on one thread.
  static QHash<QString, OrvoCompletion<void>> writes;
  return writes;
}

}  // namespace

OrvoJson NavigatorSavedPassage::toJson() const {
  OrvoJson object = OrvoJson::object();
  object["reference"] = orvoJsonText(reference);
  object["label"] = orvoJsonText(label);
  object["text"] = orvoJsonText(text);
  object["note"] = orvoJsonText(note);
  object["highlighted"] = highlighted;
  return object;
}

NavigatorSavedPassage NavigatorSavedPassage::fromJson(const OrvoJson& object) {
  if (!object.is_object()) throw OrvoFormatError(savedInvalid());
  NavigatorSavedPassage passage;
  passage.reference = savedText(object, "reference", 100, true);
  passage.label = savedText(object, "label", 200, true);
  passage.text = savedText(object, "text", 16000, true);
  passage.note = savedText(object, "note", 12000, false);
  const auto highlighted = object.find("highlighted");
  // Unlike the text fields, a missing or non-boolean flag is no error and reads as false.
  passage.highlighted = highlighted != object.end() && highlighted->is_boolean() && highlighted->get<bool>();
  return passage;
}

OrvoJson NavigatorSavedStudy::toJson() const {
  OrvoJson object = OrvoJson::object();
  object["id"] = orvoJsonText(id);
  object["query"] = orvoJsonText(query);
  object["bibleStudy"] = orvoJsonText(bibleStudy);
  object["codexStudy"] = orvoJsonText(codexStudy);
  // A study without citations is written with an empty array, because fromJson() refuses a record
  // that has none.
  object["citations"] = citations ? *citations : OrvoJson::array();
  object["createdAt"] = orvoJsonText(orvoIso8601Utc(createdAtMicros));
  return object;
}

NavigatorSavedStudy NavigatorSavedStudy::fromJson(const OrvoJson& object) {
  if (!object.is_object()) throw OrvoFormatError(savedInvalid());
  const auto citations = object.find("citations");
  // At most 50 entries, each an object; what is inside them is not checked here.
  if (citations == object.end() || !citations->is_array() || citations->size() > 50 ||
      !std::all_of(citations->begin(), citations->end(), [](const OrvoJson& c) { return c.is_object(); })) {
    failSavedField("citations");
  }
  NavigatorSavedStudy study;
  study.id = savedText(object, "id", 100, true);
  study.query = savedText(object, "query", 500, true);
  study.bibleStudy = savedText(object, "bibleStudy", 64000, false);
  study.codexStudy = savedText(object, "codexStudy", 64000, false);
  // Copies of the study share this one array, which is const so that no copy can change it for the
  // others.
  study.citations = std::make_shared<const OrvoJson>(*citations);
  const QString createdAt = savedText(object, "createdAt", 80, true);
  const std::optional<qint64> instant = orvoParseIso8601(orvoTrim(createdAt));
  if (!instant) failSavedField("createdAt");
  study.createdAtMicros = *instant;
  return study;
}

// The decoded archive: passages and studies in insertion order; replacing keeps the place.
struct NavigatorSaved::Archive {
  QList<NavigatorSavedPassage> passages;
  QList<NavigatorSavedStudy> studies;

  // Keeps references unique, also when the stored text holds the same one twice: the later record
  // wins in the earlier one's place.
  void put(NavigatorSavedPassage passage) {
    for (NavigatorSavedPassage& stored : passages) {
      if (stored.reference == passage.reference) {
        stored = std::move(passage);
        return;
      }
    }
    passages.append(std::move(passage));
  }
  void put(NavigatorSavedStudy study) {
    for (NavigatorSavedStudy& stored : studies) {
      if (stored.id == study.id) {
        stored = std::move(study);
        return;
      }
    }
    studies.append(std::move(study));
  }
  // The pointer leads into the list, so it must not be used after the list has changed.
  const NavigatorSavedPassage* find(const QString& reference) const {
    for (const NavigatorSavedPassage& stored : passages) {
      if (stored.reference == reference) return &stored;
    }
    return nullptr;
  }

  // Nothing stored gives an empty archive. Otherwise it is all or nothing: one invalid record
  // fails the whole decode, so a later write cannot quietly drop the items that could not be read.
  static Archive decode(const std::optional<QString>& stored) {
    Archive archive;
    if (!stored) return archive;
    const QByteArray bytes = stored->toUtf8();
    // Counted in UTF-8 bytes, as encode() does, and before the parser does any work.
    if (bytes.size() > kMaxBytes) throw OrvoFormatError(QStringLiteral("Saved archive exceeds its limit."));
    const OrvoJson object = orvoJsonParse(bytes, savedInvalid());
    if (!object.is_object() || !object.contains("schema") || !object["schema"].is_number_integer() ||
        object["schema"].get<std::int64_t>() != 1 || !object.contains("passages") || !object["passages"].is_array() ||
        !object.contains("studies") || !object["studies"].is_array() || object["passages"].size() > kMaxPassages ||
        object["studies"].size() > kMaxStudies) {
      throw OrvoFormatError(savedInvalid());
    }
    for (const OrvoJson& passage : object["passages"]) archive.put(NavigatorSavedPassage::fromJson(passage));
    for (const OrvoJson& study : object["studies"]) archive.put(NavigatorSavedStudy::fromJson(study));
    return archive;
  }

  // The stored text, or none when a limit would be passed.
  std::optional<QString> encode() const {
    // Checked after the change has been applied, so replacing an item in a list at its limit still
    // works, while adding one does not.
    if (passages.size() > kMaxPassages || studies.size() > kMaxStudies) return std::nullopt;
    OrvoJson object = OrvoJson::object();
    object["schema"] = 1;
    object["passages"] = OrvoJson::array();
    for (const NavigatorSavedPassage& passage : passages) object["passages"].push_back(passage.toJson());
    object["studies"] = OrvoJson::array();
    for (const NavigatorSavedStudy& study : studies) object["studies"].push_back(study.toJson());
    const std::string text = orvoJsonEncode(object);
    if (qint64(text.size()) > kMaxBytes) return std::nullopt;
    return QString::fromStdString(text);
  }
};

// White space around the owner does not matter: " 42 " and "42" both give "account:42". A blank
// owner means the signed-out profile.
QString NavigatorSaved::scope(const QString& owner) {
  const QString trimmed = orvoTrim(owner);
  return trimmed.isEmpty() ? QStringLiteral("device:signed-out") : QStringLiteral("account:") + trimmed;
}

QString NavigatorSaved::preferenceKeyFor(const QString& owner) {
  // The hash gives a key of fixed form, 64 hex digits after the prefix, whatever characters the
  // owner holds.
  return QStringLiteral("navigator.saved.v1.") +
         QString::fromLatin1(QCryptographicHash::hash(scope(owner).toUtf8(), QCryptographicHash::Sha256).toHex());
}

NavigatorSaved::NavigatorSaved(OrvoPreferences& preferences, QString key)
    : preferences_(preferences), key_(std::move(key)) {}

namespace {

// The stored text of a key after re-reading the store; a store that cannot be read fails.
std::optional<QString> rereadSaved(OrvoPreferences& preferences, const QString& key) {
  if (preferences.reload() == OrvoPreferences::LoadState::Unreadable) throw OrvoFormatError(savedInvalid());
  // A value that is present but not a string must not pass for a missing one, or the next write
  // would replace it with a nearly empty archive.
  if (preferences.contains(key) && !preferences.getString(key)) throw OrvoFormatError(savedInvalid());
  return preferences.getString(key);
}

}  // namespace

// Waits for a write already under way on this key, so that the lists include it. That write's
// failure goes to its own caller and is ignored here; the store is then read as it stands.
QCoro::Task<std::shared_ptr<NavigatorSaved>> NavigatorSaved::open(QString owner, OrvoPreferences& preferences) {
  const QString key = preferenceKeyFor(owner);
  if (savedWrites().contains(key)) {
    // A copy, since the entry can leave the table while this waits.
    const OrvoCompletion<void> pending = savedWrites().value(key);
    try {
      auto waiting = pending.wait();
      co_await waiting;
    } catch (...) {
    }
  }
  const Archive archive = Archive::decode(rereadSaved(preferences, key));
  // Held by a shared_ptr from the start, as write() needs weak_from_this().
  std::shared_ptr<NavigatorSaved> saved(new NavigatorSaved(preferences, key));
  saved->publish(archive);
  co_return saved;
}

// Replaces all that readers see in one go, without suspending, so lists, index and search stay in
// step.
void NavigatorSaved::publish(const Archive& archive) {
  passages_ = archive.passages;
  passageIndex_.clear();
  // The index holds positions in passages_, so it has to be rebuilt whenever that list changes.
  for (qsizetype i = 0; i < passages_.size(); ++i) passageIndex_.insert(passages_[i].reference, i);
  studies_ = archive.studies;
  std::stable_sort(studies_.begin(), studies_.end(), [](const NavigatorSavedStudy& a, const NavigatorSavedStudy& b) {
    // Newest first; the id settles equal times, so the order does not depend on when the studies
    // were stored.
    if (a.createdAtMicros != b.createdAtMicros) return a.createdAtMicros > b.createdAtMicros;
    return a.id < b.id;
  });
  // The search holds copies of the old lists; the next search() builds a new one.
  search_.reset();
}

std::optional<NavigatorSavedPassage> NavigatorSaved::passage(const QString& reference) const {
  const auto found = passageIndex_.constFind(reference);
  if (found == passageIndex_.constEnd()) return std::nullopt;
  return passages_[*found];
}

// Built on first use. The reference is good until the next publish(), which destroys the object
// behind it.
const NavigatorSavedSearch& NavigatorSaved::search() {
  if (!search_) search_ = std::make_unique<NavigatorSavedSearch>(passages_, studies_);
  return *search_;
}

// Queues one change behind the earlier writes of this key and waits until it is stored. The caller
// gets the failure of its own change, not that of an earlier one.
QCoro::Task<void> NavigatorSaved::write(std::function<void(Archive&)> change) {
  // A queued write may outlive this object; it then still stores its change and merely has no one
  // to publish to. The preferences are held by plain pointer and must outlive the whole chain.
  const std::weak_ptr<NavigatorSaved> weak = weak_from_this();
  // Nothing in write() suspends between this lookup and the insert below, so two calls cannot
  // queue behind the same predecessor.
  const OrvoCompletion<void> previous = savedWrites().value(key_, OrvoCompletion<void>::completed());
  const auto body = [](OrvoCompletion<void> before, std::weak_ptr<NavigatorSaved> target, OrvoPreferences* preferences,
                       QString key, std::function<void(Archive&)> apply) -> QCoro::Task<void> {
    // A failed predecessor does not cancel this change, which starts from whatever the store
    // holds.
    try {
      auto waiting = before.wait();
      co_await waiting;
    } catch (...) {
    }
    // The stored text, not the published lists: another object of this scope may have written.
    Archive archive = Archive::decode(rereadSaved(*preferences, key));
    // A change that throws, or an archive over its limits, ends here before anything is written,
    // and the published lists stay as they were.
    apply(archive);
    const std::optional<QString> text = archive.encode();
    if (!text) throw OrvoStateError(QStringLiteral("Archive is full. Remove an item before saving another."));
    try {
      auto storing = preferences->setString(key, *text);
      if (!co_await storing) throw OrvoStateError(QStringLiteral("Saved material could not be written."));
    } catch (...) {
      preferences->reload();
      throw;
    }
    // Published only after the store has taken the text, so readers do not see a change that
    // failed to save.
    if (const std::shared_ptr<NavigatorSaved> saved = target.lock()) saved->publish(archive);
  };
  const OrvoCompletion<void> done = orvoShareTask(body(previous, weak, &preferences_, key_, std::move(change)));
  savedWrites().insert(key_, done);
  // Copied because the object may be gone after the wait; from there on only locals are used.
  const QString key = key_;
  try {
    auto waiting = done.wait();
    co_await waiting;
  } catch (...) {
    // Removes the entry only if it is still this write. A later call may have put its own there,
    // and others must go on waiting for that one.
    if (savedWrites().value(key).isSameAs(done)) savedWrites().remove(key);
    throw;
  }
  if (savedWrites().value(key).isSameAs(done)) savedWrites().remove(key);
}

// Adds a passage or updates the stored one. The note and highlight are looked up when the change
// runs, not when it is queued, so two quick toggles both count: off, on, off again.
QCoro::Task<void> NavigatorSaved::patchPassage(QString reference, QString label, QString text,
                                               std::optional<QString> note, bool toggleHighlight) {
  std::function<void(Archive&)> change = [reference, label, text, note, toggleHighlight](Archive& archive) {
    const NavigatorSavedPassage* stored = archive.find(reference);
    NavigatorSavedPassage passage;
    passage.reference = reference;
    passage.label = label;
    passage.text = text;
    // No note given keeps the stored one; an empty string clears it.
    passage.note = note ? *note : stored ? stored->note : QString();
    const bool was = stored && stored->highlighted;
    passage.highlighted = toggleHighlight ? !was : was;
    archive.put(NavigatorSavedPassage::fromJson(passage.toJson()));  // the stored rules apply
  };
  auto writing = write(std::move(change));
  co_await writing;
}

// An unknown reference is no error: the archive is then written back without a change to its
// items.
QCoro::Task<void> NavigatorSaved::removePassage(QString reference) {
  std::function<void(Archive&)> change = [reference](Archive& archive) {
    archive.passages.removeIf([&reference](const NavigatorSavedPassage& p) { return p.reference == reference; });
  };
  auto writing = write(std::move(change));
  co_await writing;
}

QCoro::Task<void> NavigatorSaved::saveStudy(NavigatorSavedStudy study) {
  std::function<void(Archive&)> change = [study](Archive& archive) {
    // The round trip through JSON applies the limits for stored studies, so a study that could not
    // be read back is refused before it is saved. An id already present is replaced.
    archive.put(NavigatorSavedStudy::fromJson(study.toJson()));
  };
  auto writing = write(std::move(change));
  co_await writing;
}

// As with passages, an unknown id changes nothing and is no error.
QCoro::Task<void> NavigatorSaved::removeStudy(QString id) {
  std::function<void(Archive&)> change = [id](Archive& archive) {
    archive.studies.removeIf([&id](const NavigatorSavedStudy& s) { return s.id == id; });
  };
  auto writing = write(std::move(change));
  co_await writing;
}

// Prepares one lower-case text per item, at the same position as the item in its list. The loops
// read the members because the parameters have been moved from.
NavigatorSavedSearch::NavigatorSavedSearch(QList<NavigatorSavedPassage> passages, QList<NavigatorSavedStudy> studies)
    : passages_(std::move(passages)), studies_(std::move(studies)) {
  for (const NavigatorSavedPassage& p : passages_) {
    passageTexts_.append((p.label + QLatin1Char(' ') + p.text + QLatin1Char(' ') + p.note).toLower());
  }
  for (const NavigatorSavedStudy& s : studies_) {
    // Citations are searched as their JSON text, so field names inside them match too.
    const QString citations = QString::fromStdString(orvoJsonEncode(s.citations ? *s.citations : OrvoJson::array()));
    studyTexts_.append((s.query + QLatin1Char(' ') + s.bibleStudy + QLatin1Char(' ') + s.codexStudy + QLatin1Char(' ') +
                        citations)
                           .toLower());
  }
}

// Only the prepared texts are lower case, so the caller must pass a lower-case term: "grace" finds
// "Grace", but "Grace" finds nothing. An empty term returns the whole list.
QList<NavigatorSavedPassage> NavigatorSavedSearch::passagesMatching(const QString& search) const {
  if (search.isEmpty()) return passages_;
  QList<NavigatorSavedPassage> matching;
  for (qsizetype i = 0; i < passages_.size(); ++i) {
    if (passageTexts_[i].contains(search)) matching.append(passages_[i]);
  }
  return matching;
}

// The same rule for the term applies here. Matches keep the order of the list, which is newest
// first when the object comes from search().
QList<NavigatorSavedStudy> NavigatorSavedSearch::studiesMatching(const QString& search) const {
  if (search.isEmpty()) return studies_;
  QList<NavigatorSavedStudy> matching;
  for (qsizetype i = 0; i < studies_.size(); ++i) {
    if (studyTexts_[i].contains(search)) matching.append(studies_[i]);
  }
  return matching;
}
