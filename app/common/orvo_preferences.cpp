/*
 * Keeps preferences as one JSON object in memory and mirrors it to a file. The first getter or
 * setter loads the file, and getters then answer from memory. A setter changes the object through
 * Store::change(), which may refuse, and then save() announces the change, takes a snapshot and
 * awaits the writer. Store::pending links the two directions: save() notes there what is still
 * being written, and load() lays those notes over what it read. The load state decides whether
 * save() may write at all.
 */
#include "app/common/orvo_preferences.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

#include "app/common/orvo_environment.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_log.h"

namespace {
// Used both for reading and in change(), so the store does not write a file that its own next load
// would move aside as too large.
constexpr qint64 kMaxPreferenceBytes = 8 * 1024 * 1024;
const QString kTooLarge =
    QStringLiteral("The preferences would pass their size limit of 8 MiB; the change was not saved.");
}

struct OrvoPreferences::Store {
  OrvoJson values = OrvoJson::object();
  // Values whose write has started but not finished (nullopt: removed). A reload reads the file
  // before those writes land; it keeps them so the next snapshot does not drop them.
  struct Pending {
    std::optional<OrvoJson> value;
    // Number of the save that made this entry. A save clears the entry when it ends if the number
    // is still its own.
    quint64 write = 0;
  };
  std::map<std::string, Pending> pending;
  quint64 writes = 0;

  // Sets the value (none: removes it). A value of another type than the one written was not
  // readable to its writer: it goes to key + ".unreadable" in the same write (its name in *aside),
  // never overwritten unseen. The reader moves a file past its limit aside, so a change that would
  // make one is taken back: false, the file and every other value stay as they were.
  bool change(const QString& key, std::optional<OrvoJson> value, std::string* aside = nullptr) {
    // Works on the live object and measures the result, so each value it touches is copied first
    // for the way back.
    const std::string name = key.toStdString();
    const auto found = values.find(name);
    std::optional<OrvoJson> previous;
    if (found != values.end()) previous = *found;
    const std::string asideName = name + ".unreadable";
    std::optional<OrvoJson> previousAside;
    // A removal has no new value and keeps nothing aside. With 3 stored under "a", setting the
    // text "x" leaves "a" = "x" and "a.unreadable" = 3; setting 4 just replaces the 3.
    const bool keepAside = value && previous && kindOf(*previous) != kindOf(*value);
    if (keepAside) {
      const auto stored = values.find(asideName);
      // The aside name may be taken by an earlier change; its value is copied so that a refused
      // change can put it back.
      if (stored != values.end()) previousAside = *stored;
      values[asideName] = *previous;
    }
    if (value)
      values[name] = std::move(*value);
    else
      values.erase(name);
    // The whole encoded store counts, not the single value, because the file holds all of it.
    // Exactly 8388608 bytes still pass.
    if (orvoJsonEncodeBytes(values).size() > kMaxPreferenceBytes) {
      // Undo both names: a value that existed returns, and a name that was new disappears again.
      if (previous)
        values[name] = std::move(*previous);
      else
        values.erase(name);
      if (keepAside) {
        if (previousAside)
          values[asideName] = std::move(*previousAside);
        else
          values.erase(asideName);
      }
      orvoLog("Preferences", kTooLarge);
      return false;
    }
    if (keepAside) {
      orvoLog("Preferences", QStringLiteral("a value of another type was kept aside before it was replaced"));
      // Tells the caller which second name changed, so that save() can announce and track it too.
      if (aside) *aside = asideName;
    }
    return true;
  }

  // The getter that reads a value: a value only one of them answers has that kind.
  enum class Kind { Bool, Int, Double, String, StringList, Other };
  // Must agree with the getters: if a getter starts to accept more or less, change this as well,
  // or values are set aside needlessly or overwritten. An empty array counts as StringList, as
  // getStringList() answers it with an empty list.
  static Kind kindOf(const OrvoJson& v) {
    if (v.is_boolean()) return Kind::Bool;
    // Tested before is_number_integer(), which is also true for unsigned numbers.
    // 9223372036854775808 is one past the qint64 range, so getInt() answers nothing for it and it
    // is Other here.
    if (v.is_number_unsigned())
      return v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()) ? Kind::Other
                                                                                                    : Kind::Int;
    if (v.is_number_integer()) return Kind::Int;
    if (v.is_number_float()) return Kind::Double;
    if (v.is_string()) return Kind::String;
    if (v.is_array()) {
      for (const auto& item : v) {
        if (!item.is_string()) return Kind::Other;
      }
      return Kind::StringList;
    }
    return Kind::Other;
  }
};

OrvoPreferences::OrvoPreferences(QString filePath, QObject* parent)
    : QObject(parent), filePath_(std::move(filePath)), store_(std::make_unique<Store>()) {
  // Captures nothing and takes its arguments by value, so the coroutine does not depend on the
  // preferences object while it is suspended. The folder has to exist before the file can be
  // written into it.
  writer_ = [](QString path, QByteArray bytes) -> QCoro::Task<void> {
    orvoEnsurePrivateDirectory(QFileInfo(path).path());
    co_await orvoAtomicWriteChained(path, bytes);
  };
}

// Defaulted here because Store is complete only in this file, and unique_ptr needs the complete
// type to delete it.
OrvoPreferences::~OrvoPreferences() = default;

// Without a config folder the path is empty, which readFile() turns into Unreadable and save()
// into a refusal.
std::unique_ptr<OrvoPreferences> OrvoPreferences::forFolders(const OrvoFolders& folders, QObject* parent) {
  const auto config = folders.orvoConfig();
  return std::make_unique<OrvoPreferences>(config ? *config + QStringLiteral("/preferences.json") : QString(), parent);
}

namespace {
struct ProcessStores {
  QMutex mutex;
  std::map<QString, std::unique_ptr<OrvoPreferences>> byFile;
  // Does not own: it points into byFile, or is null until the next instance() call chooses a
  // store.
  OrvoPreferences* current = nullptr;
};
ProcessStores& processStores() {
  static ProcessStores stores;
  return stores;
}
}  // namespace

// The new object is built first because its path is the key of the map. If that file already has a
// store, the new one is dropped unused; it has not read anything yet, since the constructor does
// not load.
OrvoPreferences& OrvoPreferences::instance() {
  ProcessStores& stores = processStores();
  QMutexLocker lock(&stores.mutex);
  if (!stores.current) {
    std::unique_ptr<OrvoPreferences> made = forFolders(OrvoFolders::fromProcess());
    std::unique_ptr<OrvoPreferences>& kept = stores.byFile[made->filePath()];
    if (!kept) kept = std::move(made);
    stores.current = kept.get();
  }
  return *stores.current;
}

void OrvoPreferences::followProcessFoldersForTests() {
  ProcessStores& stores = processStores();
  QMutexLocker lock(&stores.mutex);
  // The stores stay in byFile, so references handed out earlier remain valid.
  stores.current = nullptr;
}

void OrvoPreferences::setWriterForTests(Writer writer) { writer_ = std::move(writer); }

OrvoPreferences::LoadState OrvoPreferences::load() {
  const LoadState state = readFile();
  // Runs whatever state readFile() answered. If the file still says "a" = 1 while a write of 2 is
  // under way, the read brings back 1 and this loop restores 2; without it the next snapshot would
  // write 1 again.
  for (const auto& [key, pending] : store_->pending) {
    if (pending.value)
      store_->values[key] = *pending.value;
    else
      store_->values.erase(key);
  }
  return state;
}

OrvoPreferences::LoadState OrvoPreferences::readFile() {
  // Emptied first, so that each early return below leaves an empty store and no old problem text.
  store_->values = OrvoJson::object();
  problem_.clear();
  if (filePath_.isEmpty()) {
    state_ = LoadState::Unreadable;
    problem_ = QStringLiteral("No folder for preferences is available.");
    return state_;
  }
  const OrvoFileRead read = orvoReadFile(filePath_, kMaxPreferenceBytes);
  switch (read.status) {
    // No file yet is the normal first start: an empty store that may be written.
    case OrvoFileRead::Status::Missing:
      state_ = LoadState::Loaded;
      return state_;
    case OrvoFileRead::Status::Unreadable:
      state_ = LoadState::Unreadable;
      problem_ = QStringLiteral("The preferences file could not be read.");
      orvoLog("Preferences", problem_);
      return state_;
    case OrvoFileRead::Status::TooLarge:
    case OrvoFileRead::Status::Ok:
      break;
  }
  // A file past the limit takes the same path as one that does not parse: moved aside, not read in
  // part.
  bool damaged = read.status == OrvoFileRead::Status::TooLarge;
  if (!damaged) {
    try {
      store_->values = orvoJsonParseObject(read.bytes, QString());
    } catch (const OrvoError&) {
      damaged = true;
    }
  }
  if (!damaged) {
    state_ = LoadState::Loaded;
    return state_;
  }
  store_->values = OrvoJson::object();
  // An empty answer means the file is still in place. Unreadable then makes save() refuse, so the
  // damaged file is not overwritten; once it has been moved, Damaged lets writes go on.
  if (orvoMoveAside(filePath_).isEmpty()) {
    state_ = LoadState::Unreadable;
    problem_ = QStringLiteral("The preferences file is damaged and could not be kept aside.");
  } else {
    state_ = LoadState::Damaged;
    problem_ = QStringLiteral("The preferences file was damaged; it was kept aside and preferences start empty.");
  }
  orvoLog("Preferences", problem_);
  return state_;
}

void OrvoPreferences::ensureLoaded() const {
  // Lets const getters load on first use. An Unreadable store is not tried again here; that takes
  // an explicit load().
  if (state_ == LoadState::NotLoaded) const_cast<OrvoPreferences*>(this)->load();
}

bool OrvoPreferences::contains(const QString& key) const {
  ensureLoaded();
  return store_->values.contains(key.toStdString());
}

QStringList OrvoPreferences::keys() const {
  ensureLoaded();
  QStringList list;
  for (const auto& [key, value] : store_->values.items()) list.append(orvoJsonToQString(key));
  return list;
}

namespace {
// The pointer leads into the store's own object, so use it before the next change or load. Null
// means the key is absent.
const OrvoJson* findValue(const OrvoJson& values, const QString& key) {
  auto it = values.find(key.toStdString());
  return it == values.end() ? nullptr : &*it;
}
}  // namespace

std::optional<bool> OrvoPreferences::getBool(const QString& key) const {
  ensureLoaded();
  const OrvoJson* v = findValue(store_->values, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

std::optional<qint64> OrvoPreferences::getInt(const QString& key) const {
  ensureLoaded();
  const OrvoJson* v = findValue(store_->values, key);
  if (!v || !v->is_number_integer()) return std::nullopt;
  // Converted to qint64, such a number would come out negative.
  if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
    return std::nullopt;
  return v->get<std::int64_t>();
}

std::optional<double> OrvoPreferences::getDouble(const QString& key) const {
  ensureLoaded();
  const OrvoJson* v = findValue(store_->values, key);
  if (!v || !v->is_number_float()) return std::nullopt;
  return v->get<double>();
}

std::optional<QString> OrvoPreferences::getString(const QString& key) const {
  ensureLoaded();
  const OrvoJson* v = findValue(store_->values, key);
  if (!v || !v->is_string()) return std::nullopt;
  return orvoJsonToQString(v->get_ref<const std::string&>());
}

std::optional<QStringList> OrvoPreferences::getStringList(const QString& key) const {
  ensureLoaded();
  const OrvoJson* v = findValue(store_->values, key);
  if (!v || !v->is_array()) return std::nullopt;
  QStringList list;
  for (const auto& item : *v) {
    // One item of another type rejects the whole list: ["a", 1] answers nothing, not ["a"].
    if (!item.is_string()) return std::nullopt;
    list.append(orvoJsonToQString(item.get_ref<const std::string&>()));
  }
  return list;
}

QCoro::Task<bool> OrvoPreferences::setBool(const QString& key, bool value) {
  ensureLoaded();
  std::string aside;
  // A refused change ends here, before save(), so no changed signal is sent for it.
  if (!store_->change(key, OrvoJson(value), &aside)) co_return false;
  co_return co_await save(key, aside);
}

QCoro::Task<bool> OrvoPreferences::setInt(const QString& key, qint64 value) {
  ensureLoaded();
  std::string aside;
  // The parser holds a non-negative number as unsigned, while this one is signed. kindOf() calls
  // both Int, so replacing a loaded 5 by 6 sets nothing aside.
  if (!store_->change(key, OrvoJson(static_cast<std::int64_t>(value)), &aside)) co_return false;
  co_return co_await save(key, aside);
}

QCoro::Task<bool> OrvoPreferences::setDouble(const QString& key, double value) {
  ensureLoaded();
  // JSON has no infinity or NaN. Refused before change(), so the old value stays.
  if (!std::isfinite(value)) co_return false;
  std::string aside;
  if (!store_->change(key, OrvoJson(value), &aside)) co_return false;
  co_return co_await save(key, aside);
}

QCoro::Task<bool> OrvoPreferences::setString(const QString& key, const QString& value) {
  ensureLoaded();
  std::string aside;
  if (!store_->change(key, OrvoJson(value.toStdString()), &aside)) co_return false;
  co_return co_await save(key, aside);
}

QCoro::Task<bool> OrvoPreferences::setStringList(const QString& key, const QStringList& value) {
  ensureLoaded();
  // Made an array explicitly, so that an empty list is stored as [] and not as null.
  OrvoJson list = OrvoJson::array();
  for (const QString& item : value) list.push_back(item.toStdString());
  std::string aside;
  if (!store_->change(key, std::move(list), &aside)) co_return false;
  co_return co_await save(key, aside);
}

QCoro::Task<bool> OrvoPreferences::remove(const QString& key) {
  ensureLoaded();
  // Removing an absent key also succeeds here, and so still signals and writes.
  if (!store_->change(key, std::nullopt)) co_return false;
  co_return co_await save(key);
}

QCoro::Task<bool> OrvoPreferences::keepAside(QString key) {
  ensureLoaded();
  const OrvoJson* stored = findValue(store_->values, key);
  if (!stored) co_return false;
  const QString aside = key + QStringLiteral(".unreadable");
  // The value is copied into the argument before change() alters the object that stored points
  // into. The original stays under its key.
  if (!store_->change(aside, *stored)) co_return false;
  co_return co_await save(aside);
}

QCoro::Task<bool> OrvoPreferences::save(QString key, std::string aside) {
  // Sent before the write and even when it is refused below, because the value in memory has
  // already changed.
  Q_EMIT changed(key);
  if (!aside.empty()) Q_EMIT changed(QString::fromStdString(aside));
  // Leaves before a pending entry is made, so a later reload drops a value that was refused here.
  if (state_ == LoadState::Unreadable || filePath_.isEmpty()) co_return false;
  // Snapshot now: the chain keeps call order, so the last write holds every change.
  const QByteArray bytes = orvoJsonEncodeBytes(store_->values);
  const QString path = filePath_;
  // Path and writer are copied because this object may be destroyed during the wait, and the
  // writer must outlive its own coroutine.
  Writer writer = writer_;
  const std::string name = key.toStdString();
  const quint64 write = ++store_->writes;
  // Both names belong to this one write; aside is empty when nothing was set aside.
  for (const std::string& changedName : {name, aside}) {
    if (changedName.empty()) continue;
    const auto current = store_->values.find(changedName);
    store_->pending[changedName] = {
        current == store_->values.end() ? std::nullopt : std::optional<OrvoJson>(*current), write};
  }
  // Becomes null when the object is destroyed, so the code after the wait goes through it and not
  // through this.
  const QPointer<OrvoPreferences> self(this);
  bool written = true;
  try {
    co_await writer(path, bytes);
  } catch (const OrvoError& error) {
    orvoLog("Preferences", QStringLiteral("Saving preferences failed: ") + error.message());
    written = false;
  }
  // Finished either way: a failed value no longer outlives a reload (callers reload to drop it).
  if (self) {
    for (const std::string& changedName : {name, aside}) {
      const auto entry = self->store_->pending.find(changedName);
      // If "a" is saved as write 1 and again as write 2, the end of write 1 finds number 2 and
      // leaves the entry, since the newer value is still on its way.
      if (entry != self->store_->pending.end() && entry->second.write == write) self->store_->pending.erase(entry);
    }
  }
  co_return written;
}
