// The key-value preference store: typed values (bool, int, double, text, list of texts) in one
// JSON object file, by default <config>/orvo/preferences.json. The file is read once (load());
// every set/remove changes the value at once and then writes the whole store atomically, writes
// chained in call order. A damaged file is reported and moved aside to "<file>.damaged" (never
// replaced silently); while the file cannot be read at all, writes are refused (they answer false).
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <qcoro/qcorotask.h>

class OrvoFolders;

class OrvoPreferences : public QObject {
  Q_OBJECT
 public:
  enum class LoadState {
    NotLoaded,   // load() not called yet
    Loaded,      // file read, or absent (empty store)
    Damaged,     // file was not a JSON object; moved aside, store starts empty, writes allowed
    Unreadable,  // file could not be read (or no folder): store empty, writes refused
  };
  // Writes the bytes to the path or throws; tests inject failing writers.
  using Writer = std::function<QCoro::Task<void>(QString path, QByteArray bytes)>;

  // filePath empty means "no usable folder": nothing is ever written.
  explicit OrvoPreferences(QString filePath, QObject* parent = nullptr);
  ~OrvoPreferences() override;
  // The store of <config>/orvo/preferences.json for these folders.
  static std::unique_ptr<OrvoPreferences> forFolders(const OrvoFolders& folders, QObject* parent = nullptr);
  // The process-wide store (folders of the process environment), loaded on first use.
  static OrvoPreferences& instance();
  // Test programs move HOME for each test: the next instance() is the store of the folders the
  // environment names then (one store per file, kept for the whole run, so a store someone still
  // holds stays valid and a return to an earlier HOME finds its store again).
  static void followProcessFoldersForTests();

  void setWriterForTests(Writer writer);

  // Reads the file (again). Answers the new state; problem() says what went wrong. Values whose
  // write is still in flight stay applied over what was read.
  LoadState load();
  LoadState reload() { return load(); }
  LoadState loadState() const { return state_; }
  QString problem() const { return problem_; }
  const QString& filePath() const { return filePath_; }

  bool contains(const QString& key) const;
  QStringList keys() const;
  // Each answers nothing when the key is absent or holds another type (an int is not a double).
  std::optional<bool> getBool(const QString& key) const;
  std::optional<qint64> getInt(const QString& key) const;
  std::optional<double> getDouble(const QString& key) const;
  std::optional<QString> getString(const QString& key) const;
  std::optional<QStringList> getStringList(const QString& key) const;

  // Each answers whether the store was written. On a failed write the value stays in memory.
  // A value of another type under the key (one the reader answered nothing for) is not lost: the
  // same write keeps it under key + ".unreadable" in its own type.
  QCoro::Task<bool> setBool(const QString& key, bool value);
  QCoro::Task<bool> setInt(const QString& key, qint64 value);
  QCoro::Task<bool> setDouble(const QString& key, double value);
  QCoro::Task<bool> setString(const QString& key, const QString& value);
  QCoro::Task<bool> setStringList(const QString& key, const QStringList& value);
  QCoro::Task<bool> remove(const QString& key);
  // Keeps the value under key, whatever it is, under key + ".unreadable" before a reader that
  // could not make sense of it replaces it; false when there is none or it was not written (then
  // nothing may replace it).
  QCoro::Task<bool> keepAside(QString key);

 Q_SIGNALS:
  void changed(const QString& key);

 private:
  struct Store;
  QCoro::Task<bool> save(QString key, std::string aside = {});
  LoadState readFile();
  void ensureLoaded() const;

  QString filePath_;
  LoadState state_ = LoadState::NotLoaded;
  QString problem_;
  std::unique_ptr<Store> store_;
  Writer writer_;
};
