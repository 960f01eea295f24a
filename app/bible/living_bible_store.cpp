/*
 * Keeps the reader record and the journey as JSON files in one folder and checks them when they
 * are read. Each task copies what it needs into a closure, and serial queues that on the folder's
 * chain and runs it on a worker. The whole closure is one turn in the queue, so reading, comparing
 * and writing are not mixed with another store's work on the same folder. choose and travel read
 * the saved journey again and compare it with the caller's copy before they write.
 */
#include "app/bible/living_bible_store.h"

#include <QtCore/QDir>
#include <QtCore/QMutex>
#include <QtCore/QPromise>
#include <QtCore/QSet>
#include <QtCore/QUuid>
#include <cerrno>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_text.h"
#include "app/common/orvo_worker.h"

namespace {

// The promise in these two texts rests on the read path writing nothing: a failed check throws and
// leaves the file as it was.
const QString kReaderDamaged = QStringLiteral("Saved reader record is damaged; its file has been preserved.");
const QString kJourneyDamaged = QStringLiteral("Saved journey is damaged; its file has been preserved.");
const QString kFormatUnavailable = QStringLiteral("Saved journey format is unavailable.");
// Marks a history step made by travel, as in "@travel:b43_c003". An ordinary choice id must not
// begin with it, because BibleJourney::fromJson would read that step as travel.
const QString kTravelPrefix = QStringLiteral("@travel:");
// 16777216 bytes, passed as the limit for each record read, including the old journey that start
// archives.
constexpr qint64 kRecordCap = 16 * 1024 * 1024;

QString textOf(const OrvoJson& value) {
  return orvoJsonToQString(value.get<std::string>());
}

// The member as a string, or the damaged-file error.
QString stringMember(const OrvoJson& object, const char* key, const QString& damaged) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) throw OrvoFormatError(damaged, QString::fromLatin1(key));
  return textOf(*it);
}

// Keeps the first of equal entries and the order: "a", "b", "a" gives "a", "b". A single item that
// is not a string rejects the whole list.
QStringList uniqueStrings(const OrvoJson& object, const char* key, const QString& damaged) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) throw OrvoFormatError(damaged, QString::fromLatin1(key));
  QStringList list;
  for (const OrvoJson& item : *it) {
    if (!item.is_string()) throw OrvoFormatError(damaged, QString::fromLatin1(key));
    const QString text = textOf(item);
    if (!list.contains(text)) list.append(text);
  }
  return list;
}

// The scene's one choice with this id; nullptr when none or several carry it.
const BibleChoice* onlyChoice(const BibleScene& scene, const QString& id) {
  const BibleChoice* found = nullptr;
  for (const BibleChoice& c : scene.choices) {
    if (c.id != id) continue;
    if (found) return nullptr;
    found = &c;
  }
  return found;
}

// True for the encounter alone: b43_c003 passes and b43_c003_talk does not, although
// chapterKeyForScene gives "43:3" for both. So a talk scene cannot be a travel destination.
bool isChapterScene(const BibleStory& story, const QString& id) {
  return story.chapterKeyForScene(id).has_value() && !id.endsWith(QStringLiteral("_talk"));
}

QString filePath(const QString& folder, const char* name) {
  return folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".json");
}

// The saved object, or nullopt when the file does not exist.
std::optional<OrvoJson> readRecord(const std::optional<QString>& folder, const char* name) {
  // Without a folder reading reports that nothing is saved, while writeRecord throws.
  if (!folder) return std::nullopt;
  const OrvoFileRead read = orvoReadFile(filePath(*folder, name), kRecordCap);
  // Only a missing file counts as nothing saved. Any other failure throws, so an unreadable record
  // is not mistaken for a first start.
  if (read.status == OrvoFileRead::Status::Missing) return std::nullopt;
  if (!read.ok()) throw OrvoFormatError(QStringLiteral("Saved record could not be read."));
  OrvoJson value = orvoJsonParse(read.bytes, QStringLiteral("Saved record is not valid JSON."));
  if (!value.is_object()) throw OrvoFormatError(QStringLiteral("Saved record is not an object."));
  return value;
}

const QString& requireFolder(const std::optional<QString>& folder) {
  if (!folder) throw OrvoStateError(QStringLiteral("No home folder is available for the Living Bible files."));
  return *folder;
}

void writeRecord(const std::optional<QString>& folder, const char* name, const OrvoJson& value) {
  const QString& dir = requireFolder(folder);
  orvoEnsurePrivateDirectory(dir);
  orvoAtomicWriteFile(filePath(dir, name), orvoJsonEncodeBytes(value));
}

// Does not queue, because it is called from bodies that already hold their turn. Awaiting
// readJourney there instead would wait for a turn that comes only after the body has ended.
std::optional<BibleJourney> readJourneySync(const std::optional<QString>& folder, const BibleStory& story) {
  const std::optional<OrvoJson> json = readRecord(folder, "journey");
  if (!json) return std::nullopt;
  return BibleJourney::fromJson(*json, story);
}

QString newUuid() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

}  // namespace

// The queue of one data folder: each operation waits for the previous one's future.
struct LivingBibleStore::Chain {
  // Starts out finished, so the first operation has nothing to wait for.
  QFuture<void> tail = QtFuture::makeReadyFuture();
};

namespace {

std::shared_ptr<LivingBibleStore::Chain> chainFor(const std::optional<QString>& folder) {
  // Without a folder there is no file to share, so each store gets a queue of its own.
  if (!folder) return std::make_shared<LivingBibleStore::Chain>();
  // Stores on one folder share its queue, so one page's write never races another's.
  static QHash<QString, std::weak_ptr<LivingBibleStore::Chain>> chains;
  // Relative paths, "." parts and a trailing slash lead to the same key. Symbolic links are not
  // resolved, so two link names for one folder get two queues.
  const QString key = QDir::cleanPath(QDir(*folder).absolutePath());
  std::shared_ptr<LivingBibleStore::Chain> chain = chains.value(key).lock();
  if (!chain) {
    chain = std::make_shared<LivingBibleStore::Chain>();
    chains.insert(key, chain);
  }
  return chain;
}

// Callers name the body and the task: GCC 12 may destroy temporaries inside co_await twice.
template <typename F, typename R = std::invoke_result_t<F>>
QCoro::Task<R> serial(std::shared_ptr<LivingBibleStore::Chain> chain, F body) {
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  // Both lines run before the first co_await, so the order of the calls sets the order of the
  // work: while A runs, B waits for A's future and C for B's.
  QFuture<void> previous = chain->tail;
  chain->tail = promise->future();
  // Finishes the promise however the coroutine ends, also when the body throws. Without this, one
  // failed operation would leave the later ones on the folder waiting for ever. The error goes to
  // the caller of that operation alone, not to the next in the queue.
  struct Release {
    std::shared_ptr<QPromise<void>> promise;
    ~Release() { promise->finish(); }
  } release{promise};
  co_await previous;
  QCoro::Task<R> work = orvoInBackground(std::move(body));
  if constexpr (std::is_void_v<R>) {
    co_await std::move(work);
  } else {
    co_return co_await std::move(work);
  }
}

}  // namespace

// An unset member keeps its old value; bookmarks, highlights and notes are replaced as a whole,
// not merged. Nothing is range-checked here, so callers must keep to the limits in fromJson, or
// the saved record cannot be read back.
BibleReaderRecord BibleReaderRecord::copyWith(const Changes& changes) const {
  BibleReaderRecord copy = *this;
  if (changes.position) copy.position = *changes.position;
  if (changes.fontSize) copy.fontSize = *changes.fontSize;
  if (changes.lineHeight) copy.lineHeight = *changes.lineHeight;
  if (changes.parchment) copy.parchment = *changes.parchment;
  if (changes.bookmarks) copy.bookmarks = *changes.bookmarks;
  if (changes.highlights) copy.highlights = *changes.highlights;
  if (changes.notes) copy.notes = *changes.notes;
  return copy;
}

// A missing member or one of the wrong type rejects the record instead of falling back to a
// default. Defaults are used only when there is no file at all, which readReader decides.
BibleReaderRecord BibleReaderRecord::fromJson(const OrvoJson& json) {
  auto version = json.find("version");
  // The type is tested before the value is taken, so "1" and 1.0 are refused as well.
  if (version == json.end() || !version->is_number_integer() || version->get<qint64>() != 1) {
    throw OrvoFormatError(QStringLiteral("Reader record version unavailable"));
  }
  // Accepts whole and fractional numbers alike: 18 and 18.0 give the same size.
  const auto number = [&](const char* key) {
    auto it = json.find(key);
    if (it == json.end() || !it->is_number()) throw OrvoFormatError(kReaderDamaged, QString::fromLatin1(key));
    return it->get<double>();
  };
  BibleReaderRecord record;
  record.fontSize = number("fontSize");
  record.lineHeight = number("lineHeight");
  // The limits themselves are allowed, so 16 and 32 pass. isfinite is needed because comparisons
  // with NaN are false and would let it through.
  if (!std::isfinite(record.fontSize) || record.fontSize < 16 || record.fontSize > 32 ||
      !std::isfinite(record.lineHeight) || record.lineHeight < 1.3 || record.lineHeight > 2.0) {
    throw OrvoFormatError(QStringLiteral("Reader settings invalid"));
  }
  record.position = OrxReference::fromKey(stringMember(json, "position", kReaderDamaged));
  auto parchment = json.find("parchment");
  if (parchment == json.end() || !parchment->is_boolean()) throw OrvoFormatError(kReaderDamaged);
  record.parchment = parchment->get<bool>();
  record.bookmarks = uniqueStrings(json, "bookmarks", kReaderDamaged);
  record.highlights = uniqueStrings(json, "highlights", kReaderDamaged);
  auto notes = json.find("notes");
  if (notes == json.end() || !notes->is_object()) throw OrvoFormatError(kReaderDamaged);
  for (const auto& [key, value] : notes->items()) {
    if (!value.is_string()) throw OrvoFormatError(kReaderDamaged);
    record.notes.insert(orvoJsonToQString(key), textOf(value));
  }
  return record;
}

// Must write each member that fromJson asks for, even when it is empty: a record without notes
// still needs "notes": {}, or it would count as damaged on the next read.
OrvoJson BibleReaderRecord::toJson() const {
  OrvoJson json = OrvoJson::object();
  json["version"] = 1;
  json["position"] = orvoJsonText(position.key());
  json["fontSize"] = fontSize;
  json["lineHeight"] = lineHeight;
  json["parchment"] = parchment;
  json["bookmarks"] = OrvoJson::array();
  for (const QString& key : bookmarks) json["bookmarks"].push_back(orvoJsonText(key));
  json["highlights"] = OrvoJson::array();
  for (const QString& key : highlights) json["highlights"].push_back(orvoJsonText(key));
  json["notes"] = OrvoJson::object();
  for (auto it = notes.cbegin(); it != notes.cend(); ++it) {
    json["notes"][it.key().toStdString()] = orvoJsonText(it.value());
  }
  return json;
}

OrvoJson JourneyStep::toJson() const {
  OrvoJson json = OrvoJson::object();
  json["scene"] = orvoJsonText(scene);
  json["choice"] = orvoJsonText(choice);
  json["next"] = orvoJsonText(next);
  return json;
}

// Replays the history from the start scene instead of taking the saved state as given. Each step
// must begin where the one before ended, and the last must arrive at the saved sceneId. The flags
// are collected again from the choices taken; the "flags" array in the file is not read.
BibleJourney BibleJourney::fromJson(const OrvoJson& json, const BibleStory& story) {
  const auto integerIs = [&](const char* key, qint64 expected) {
    auto it = json.find(key);
    return it != json.end() && it->is_number_integer() && it->get<qint64>() == expected;
  };
  auto id = json.find("id");
  auto name = json.find("name");
  // The content version must equal the story's, because the steps are checked against that story's
  // choices. The id must not be empty, as choose and travel use it to recognise the journey.
  if (!integerIs("version", 1) || !integerIs("contentVersion", story.version()) || id == json.end() ||
      !id->is_string() || id->get<std::string>().empty() || name == json.end() || !name->is_string()) {
    throw OrvoFormatError(kFormatUnavailable);
  }
  BibleJourney journey;
  journey.contentVersion = story.version();
  journey.id = textOf(*id);
  journey.name = textOf(*name);
  if (!LivingBibleStore::validName(journey.name)) {
    throw OrvoFormatError(QStringLiteral("Saved character name is invalid."));
  }
  auto history = json.find("history");
  if (history == json.end() || !history->is_array()) throw OrvoFormatError(kJourneyDamaged, QStringLiteral("history"));
  // An empty history is valid; sceneId must then be the start scene.
  QString current = story.startSceneId();
  for (const OrvoJson& entry : *history) {
    if (!entry.is_object()) throw OrvoFormatError(kJourneyDamaged, QStringLiteral("history"));
    const QString scene = stringMember(entry, "scene", kJourneyDamaged);
    const QString choice = stringMember(entry, "choice", kJourneyDamaged);
    const QString next = stringMember(entry, "next", kJourneyDamaged);
    // After a step with next b01_c001, for example, the following entry must have b01_c001 as its
    // scene. A removed or reordered step shows up here.
    if (scene != current) throw OrvoFormatError(QStringLiteral("Saved journey path is invalid."));
    // Travel follows no link of the story, so it is checked by form: "@travel:b43_c003" needs
    // b43_c003 as next, and that must be a chapter encounter. Such a step earns no flag.
    if (choice.startsWith(kTravelPrefix)) {
      const QString destination = choice.mid(kTravelPrefix.size());
      if (destination != next || !isChapterScene(story, destination)) {
        throw OrvoFormatError(QStringLiteral("Saved chapter travel is invalid."));
      }
      journey.history.append(JourneyStep{scene, choice, destination});
      current = destination;
      continue;
    }
    const BibleChoice* taken = onlyChoice(story.scene(current), choice);
    // The saved target must agree with the story too, so a choice that now leads elsewhere is
    // refused and the path is not silently redirected.
    if (!taken || taken->next != next) throw OrvoFormatError(QStringLiteral("Saved choice is unavailable."));
    journey.history.append(JourneyStep{scene, taken->id, taken->next});
    // Each flag is kept once, in the order in which it was first earned.
    if (taken->flag && !journey.flags.contains(*taken->flag)) journey.flags.append(*taken->flag);
    current = taken->next;
  }
  if (current != stringMember(json, "sceneId", kJourneyDamaged)) {
    throw OrvoFormatError(QStringLiteral("Saved encounter is inconsistent."));
  }
  journey.sceneId = current;
  return journey;
}

// sceneId repeats the end of the history on purpose: fromJson compares the two. The flags are
// written out, but reading derives them anew.
OrvoJson BibleJourney::toJson() const {
  OrvoJson json = OrvoJson::object();
  json["version"] = 1;
  json["id"] = orvoJsonText(id);
  json["name"] = orvoJsonText(name);
  json["sceneId"] = orvoJsonText(sceneId);
  json["contentVersion"] = contentVersion;
  json["history"] = OrvoJson::array();
  for (const JourneyStep& step : history) json["history"].push_back(step.toJson());
  json["flags"] = OrvoJson::array();
  for (const QString& flag : flags) json["flags"].push_back(orvoJsonText(flag));
  return json;
}

// The current chapter comes first, then those of the history in order, each once. After steps to
// b01_c001 and on to b01_c002 the result is "1:2", "1:1". A talk counts for its chapter, and
// hand-written scenes add nothing.
QStringList BibleJourney::visitedChapters(const BibleStory& story) const {
  QStringList keys;
  const auto add = [&](const QString& scene) {
    if (const auto key = story.chapterKeyForScene(scene); key && !keys.contains(*key)) keys.append(*key);
  };
  add(sceneId);
  for (const JourneyStep& step : history) {
    add(step.scene);
    add(step.next);
  }
  return keys;
}

// The chain is made from the member folder_, as the parameter has been moved from by then. This
// needs folder_ to be declared before chain_.
LivingBibleStore::LivingBibleStore(std::optional<QString> folder)
    : folder_(std::move(folder)), chain_(chainFor(folder_)) {}

LivingBibleStore LivingBibleStore::local() {
  return local(orvoDesktopEnvironment(orvoProcessEnvironment()));
}

LivingBibleStore LivingBibleStore::local(const OrvoEnvironmentMap& environment) {
  const std::optional<QString> data = OrvoFolders(environment).orvoData();
  // A store without a folder can still be used: reading gives the default reader record and no
  // journey, while saving and starting throw.
  if (!data) return LivingBibleStore(std::nullopt);
  return LivingBibleStore(*data + QStringLiteral("/living_bible"));
}

// The limit applies to orvoCodePointLength, not to size(): 80 passes and 81 does not. Control
// characters are refused anywhere in the name, so a tab or line break fails. Nothing is trimmed
// here; start does that first.
bool LivingBibleStore::validName(const QString& name) {
  if (orvoIsBlank(name) || orvoCodePointLength(name) > 80) return false;
  for (QChar c : name) {
    if (c.unicode() <= 0x1F || c.unicode() == 0x7F) return false;
  }
  return true;
}

QCoro::Task<BibleReaderRecord> LivingBibleStore::readReader() {
  // A local copy lets the closure hold the folder itself and not this, so the work on the other
  // thread does not depend on the store.
  const std::optional<QString> folder = folder_;
  auto work = [folder] {
    const std::optional<OrvoJson> json = readRecord(folder, "reader");
    return json ? BibleReaderRecord::fromJson(*json) : BibleReaderRecord{};
  };
  auto task = serial(chain_, std::move(work));
  co_return co_await std::move(task);
}

// Replaces the whole record without looking at the saved one. Of two saves in the queue the later
// call wins, so each must carry the complete record.
QCoro::Task<void> LivingBibleStore::saveReader(BibleReaderRecord record) {
  const std::optional<QString> folder = folder_;
  auto work = [folder, record] { writeRecord(folder, "reader", record.toJson()); };
  auto task = serial(chain_, std::move(work));
  co_await std::move(task);
}

QCoro::Task<std::optional<BibleJourney>> LivingBibleStore::readJourney(BibleStory::Shared story) {
  const std::optional<QString> folder = folder_;
  auto work = [folder, story] { return readJourneySync(folder, *story); };
  auto task = serial(chain_, std::move(work));
  co_return co_await std::move(task);
}

// The name is checked before the disk is touched, and the old journey is archived before the new
// one is written. If archiving throws, the old journey is still in place.
QCoro::Task<BibleJourney> LivingBibleStore::start(QString name, BibleStory::Shared story) {
  const std::optional<QString> folder = folder_;
  auto work = [folder, story, name] {
    const QString trimmed = orvoTrim(name);
    if (!validName(trimmed)) {
      throw OrvoArgumentError(QStringLiteral("name"),
                              QStringLiteral("Enter a name of 1\u201380 characters without control characters."));
    }
    BibleJourney journey;
    journey.contentVersion = story->version();
    // The new id makes copies of the previous journey stale: choose and travel refuse them from
    // now on.
    journey.id = newUuid();
    journey.name = trimmed;
    journey.sceneId = story->startSceneId();
    const QString& dir = requireFolder(folder);
    // Reads the raw bytes and does not parse them, so a damaged journey, or one that does not fit
    // this story, can be archived and does not block a new start.
    const OrvoFileRead old = orvoReadFile(filePath(dir, "journey"), kRecordCap);
    if (old.status != OrvoFileRead::Status::Missing) {
      // Stops here, since the write below would otherwise replace a journey of which no copy
      // exists.
      if (!old.ok()) throw OrvoIoError(QStringLiteral("The previous journey could not be archived."), EIO);
      const QString archives = dir + QStringLiteral("/archives");
      orvoEnsurePrivateDirectory(archives);
      // A fresh id in the file name keeps this archive from replacing an earlier one.
      orvoAtomicWriteFile(archives + QStringLiteral("/journey-") + newUuid() + QStringLiteral(".json"), old.bytes);
    }
    writeRecord(folder, "journey", journey.toJson());
    return journey;
  };
  auto task = serial(chain_, std::move(work));
  co_return co_await std::move(task);
}

QCoro::Task<BibleJourney> LivingBibleStore::choose(BibleJourney journey, BibleStory::Shared story, QString choiceId) {
  const std::optional<QString> folder = folder_;
  auto work = [folder, story, journey, choiceId] {
    const std::optional<BibleJourney> saved = readJourneySync(folder, *story);
    // Covers both a journey that is gone and one that start has replaced since the caller got its
    // copy.
    if (!saved || saved->id != journey.id) {
      throw OrvoStateError(QStringLiteral("This journey changed. Reopen it before choosing."));
    }
    // Same length and same scene mean the caller is up to date, so the choice counts for the scene
    // it was made in.
    if (saved->history.size() == journey.history.size() && saved->sceneId == journey.sceneId) {
      const BibleChoice* taken = onlyChoice(story->scene(saved->sceneId), choiceId);
      if (!taken) throw OrvoStateError(QStringLiteral("This response is unavailable."));
      // Extends the journey read from disk. The caller's copy served for comparison only, so other
      // differences in it do not reach the file.
      BibleJourney next = *saved;
      next.history.append(JourneyStep{saved->sceneId, choiceId, taken->next});
      next.sceneId = taken->next;
      if (taken->flag && !next.flags.contains(*taken->flag)) next.flags.append(*taken->flag);
      writeRecord(folder, "journey", next.toJson());
      return next;
    }
    // The same call made twice, as with a double tap: the caller's copy has 3 steps, the file has
    // 4, and the fourth is this choice from this scene. The saved state is returned and nothing is
    // written, so the step is not added again.
    if (saved->history.size() == journey.history.size() + 1 && saved->history.last().scene == journey.sceneId &&
        saved->history.last().choice == choiceId) {
      return *saved;
    }
    throw OrvoStateError(QStringLiteral("This response belongs to an earlier encounter."));
  };
  auto task = serial(chain_, std::move(work));
  co_return co_await std::move(task);
}

QCoro::Task<BibleJourney> LivingBibleStore::travel(BibleJourney journey, BibleStory::Shared story, QString sceneId) {
  const std::optional<QString> folder = folder_;
  auto work = [folder, story, journey, sceneId] {
    // Tested before the file is read; BibleJourney::fromJson applies the same test to saved travel
    // steps, so what is written here can be read back.
    if (!isChapterScene(*story, sceneId)) {
      throw OrvoStateError(QStringLiteral("This chapter encounter is unavailable."));
    }
    const std::optional<BibleJourney> saved = readJourneySync(folder, *story);
    if (!saved || saved->id != journey.id) throw OrvoStateError(QStringLiteral("The active journey changed."));
    const QString entry = kTravelPrefix + sceneId;
    // The comparison works as in choose, but no link from the current scene is needed. Travelling
    // to the scene one is already in also adds a step.
    if (saved->history.size() == journey.history.size() && saved->sceneId == journey.sceneId) {
      BibleJourney next = *saved;
      next.history.append(JourneyStep{saved->sceneId, entry, sceneId});
      next.sceneId = sceneId;
      writeRecord(folder, "journey", next.toJson());
      return next;
    }
    // A repeated call is recognised by the prefixed entry, so an ordinary choice that led to the
    // same chapter is not taken for this travel.
    if (saved->history.size() == journey.history.size() + 1 && saved->history.last().scene == journey.sceneId &&
        saved->history.last().choice == entry) {
      return *saved;
    }
    throw OrvoStateError(QStringLiteral("This travel belongs to an earlier encounter."));
  };
  auto task = serial(chain_, std::move(work));
  co_return co_await std::move(task);
}
