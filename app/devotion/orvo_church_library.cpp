/*
 * Loads lists of titled records from a paged document service and returns them in title order,
 * with numbers compared by value. A public call builds a path; load asks for a token, then joins a
 * running read of the same path and token or starts one; read lists the documents, turns them into
 * records and sorts them. The coroutines share the state through a shared_ptr, so a read can
 * finish after the library is destroyed. Finished reads are not kept, so a later call asks again.
 * A malformed document fails the whole read, while an untitled one is skipped.
 */
#include "app/devotion/orvo_church_library.h"

#include <QtCore/QRegularExpression>
#include <algorithm>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_document_reads.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"

namespace {

using Records = QList<OrvoChurchRecord>;

const QString kUnreadableChurchPage = QStringLiteral("Church returned an unreadable page.");

OrvoNetworkError churchStatusError(int status) {
  return OrvoNetworkError(OrvoNetworkError::Kind::HttpStatus,
                          QStringLiteral("Church unavailable (HTTP %1).").arg(status), status);
}

// The typed string value of a field: empty when the field is absent.
QString stringField(const OrvoJson& fields, const char* name) {
  const auto it = fields.find(name);
  if (it == fields.end()) return {};
  // A field that is present but holds no string value is an error, not an empty text; the
  // exception carries the field's name.
  if (!it->is_object()) throw OrvoFormatError(kUnreadableChurchPage, QString::fromLatin1(name));
  const auto value = it->find("stringValue");
  if (value == it->end() || !value->is_string()) {
    throw OrvoFormatError(kUnreadableChurchPage, QString::fromLatin1(name));
  }
  return orvoJsonToQString(value->get<std::string>());
}

// An empty text, a scheme other than https, a missing host or embedded user details give no
// address. The record is then kept without audio.
std::optional<QUrl> audioAddressOf(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
      url.host().isEmpty() || !url.userInfo().isEmpty()) {
    return std::nullopt;
  }
  return url;
}

// One substituted letter at most, same length.
bool fitsCandidate(const QString& word, const QString& candidate) {
  // "prager" fits "prayer" with one difference; "prayers" does not, because its length differs.
  if (word.size() != candidate.size()) return false;
  int differences = 0;
  for (qsizetype i = 0; i < word.size(); ++i) {
    if (word.at(i) != candidate.at(i) && ++differences > 1) return false;
  }
  return true;
}

using TitleRun = std::variant<qint64, QString>;  // a digit run that fits 64 bits, or the run's text

// Splits a lower-cased title into runs of digits and of other characters: "Sermon 12b" becomes
// "sermon ", 12 and "b".
std::vector<TitleRun> titleKey(const QString& title) {
  static const QRegularExpression runs(QStringLiteral("[0-9]+|[^0-9]+"));
  std::vector<TitleRun> key;
  const QString lower = title.toLower();
  for (auto it = runs.globalMatch(lower); it.hasNext();) {
    const QString run = it.next().captured(0);
    bool fits = false;
    const qint64 value = run.at(0).isDigit() && run.at(0).unicode() < 128 ? run.toLongLong(&fits) : 0;
    if (fits) {
      key.emplace_back(value);
    } else {
      key.emplace_back(run);
    }
  }
  return key;
}

// Two numbers compare by value, so 2 comes before 10. A number beside a text is compared as its
// digits, so 7 comes before "a".
int compareRuns(const TitleRun& a, const TitleRun& b) {
  if (std::holds_alternative<qint64>(a) && std::holds_alternative<qint64>(b)) {
    const qint64 x = std::get<qint64>(a), y = std::get<qint64>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  const auto text = [](const TitleRun& run) {
    return std::holds_alternative<QString>(run) ? std::get<QString>(run) : QString::number(std::get<qint64>(run));
  };
  return text(a).compare(text(b), Qt::CaseSensitive);
}

// The first differing run decides. If all shared runs are equal the shorter key comes first, so
// "Story 1" precedes "Story 1b"; equal keys give false, as a sort comparison requires.
bool keyBefore(const std::vector<TitleRun>& a, const std::vector<TitleRun>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (const int order = compareRuns(a[i], b[i]); order != 0) return order < 0;
  }
  return a.size() < b.size();
}

}  // namespace

struct OrvoChurchLibrary::State {
  QUrl root;
  TokenGetter tokens;
  OrvoChurchLibraryOptions options;
  struct Running {
    // Lets a finishing read recognise its own entry under a key.
    int id = 0;
    OrvoCompletion<Records> done;
  };
  QHash<QString, Running> inFlight;  // by path, "\n" and token
  int nextId = 0;
};

OrvoChurchLibrary::OrvoChurchLibrary(QUrl documentsRoot, TokenGetter requireIdToken, OrvoChurchLibraryOptions options)
    : state_(std::make_shared<State>()) {
  state_->root = std::move(documentsRoot);
  state_->tokens = std::move(requireIdToken);
  state_->options = std::move(options);
}

OrvoChurchLibrary::~OrvoChurchLibrary() = default;

QString OrvoChurchLibrary::categoriesPath(OrvoChurchSection section) {
  return QStringLiteral("churchSections/") + orvoValueName(section) + QStringLiteral("/items");
}

QString OrvoChurchLibrary::itemsPath(OrvoChurchSection section, const QString& collectionId) {
  return categoriesPath(section) + u'/' + collectionId + QStringLiteral("/subitems");
}

QCoro::Task<Records> OrvoChurchLibrary::categories(OrvoChurchSection section) {
  return load(state_, categoriesPath(section));
}

QCoro::Task<Records> OrvoChurchLibrary::items(OrvoChurchSection section, QString collectionId) {
  // The whole id must match, so an empty id is refused, and so is "a/b", which would add a segment
  // to the path.
  static const QRegularExpression allowed(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]+")));
  // Checked before anything is asked: the id becomes part of the request's path.
  if (!allowed.match(collectionId).hasMatch()) throw OrvoFormatError(QStringLiteral("Invalid Church category."));
  auto loading = load(state_, itemsPath(section, collectionId));
  co_return co_await loading;
}

int OrvoChurchLibrary::readsInFlightForTests() const { return int(state_->inFlight.size()); }

QCoro::Task<Records> OrvoChurchLibrary::load(std::shared_ptr<State> state, QString path) {
  auto asking = state->tokens();
  const QString token = co_await asking;
  // The token is part of the key, so callers with different tokens do not share a result even for
  // the same path.
  const QString key = path + u'\n' + token;
  OrvoCompletion<Records> running;
  if (const auto it = state->inFlight.constFind(key); it != state->inFlight.constEnd()) {
    running = it->done;
  } else {
    const int id = ++state->nextId;
    // A read removes its own entry when it ends. If it ended before this call returned, that
    // removal is already past, and an entry inserted now would stay and answer later calls with
    // old records.
    running = orvoShareTask(read(state, key, id, path, token));
    // A read that ended at once has nothing left to share.
    if (!running.isDone()) state->inFlight.insert(key, State::Running{id, running});
  }
  auto waiting = running.wait();
  co_return co_await waiting;
}

QCoro::Task<Records> OrvoChurchLibrary::read(std::shared_ptr<State> state, QString key, int id, QString path,
                                             QString token) {
  OrvoDocumentListing listing;
  listing.root = state->root;
  listing.token = std::move(token);
  listing.limits = OrvoPhasedLimits{kConnectLimitMs, kHeadLimitMs, kBodyLimitMs, kPageCapBytes};
  listing.statusError = churchStatusError;
  listing.unreadable = kUnreadableChurchPage;
  listing.repeated = QStringLiteral("Church returned a repeated page.");
  listing.tooMany = QStringLiteral("Church returned too many pages.");
  listing.maxRequests = kMaxPagesPerRead;
  OrvoClock& clock = state->options.clock ? *state->options.clock : OrvoClock::system();

  // The failure is held back so that the entry in inFlight is removed on success and failure
  // alike, then rethrown to the waiting callers.
  std::exception_ptr failure;
  Records records;
  try {
    // One client for the read; dropping it ends whatever is still connected.
    const auto network = std::make_unique<OrvoNetwork>(state->options.network);
    auto reading = orvoListDocuments(*network, clock, listing, path);
    const QList<OrvoJson> documents = co_await reading;
    // Sort keys are built once per record instead of in every comparison. The stable sort keeps
    // the listed order for equal keys, such as "Hymn 2" and "hymn 02".
    std::vector<std::pair<std::vector<TitleRun>, OrvoChurchRecord>> keyed;
    for (const OrvoJson& document : documents) {
      if (std::optional<OrvoChurchRecord> record = recordOf(document)) {
        std::vector<TitleRun> sortKey = titleKey(record->title);
        keyed.emplace_back(std::move(sortKey), std::move(*record));
      }
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return keyBefore(a.first, b.first); });
    for (auto& entry : keyed) records.append(std::move(entry.second));
  } catch (...) {
    failure = std::current_exception();
  }
  // An entry with another id belongs to a different read and stays.
  if (const auto it = state->inFlight.constFind(key); it != state->inFlight.constEnd() && it->id == id) {
    state->inFlight.remove(key);
  }
  if (failure) std::rethrow_exception(failure);
  co_return records;
}

std::optional<OrvoChurchRecord> OrvoChurchLibrary::recordOf(const OrvoJson& document) {
  if (!document.is_object()) throw OrvoFormatError(kUnreadableChurchPage, QStringLiteral("documents"));
  static const OrvoJson empty = OrvoJson::object();
  // Missing or null fields count as an empty object, so such a document has no title and is
  // skipped before its name is checked.
  const OrvoJson* fields = &empty;
  if (const auto it = document.find("fields"); it != document.end() && !it->is_null()) {
    if (!it->is_object()) throw OrvoFormatError(kUnreadableChurchPage, QStringLiteral("fields"));
    fields = &*it;
  }
  const QString rawTitle = stringField(*fields, "title");
  if (rawTitle.trimmed().isEmpty()) return std::nullopt;
  OrvoChurchRecord record;
  record.audioAddress = audioAddressOf(stringField(*fields, "audioUrl"));
  const auto name = document.find("name");
  if (name == document.end() || !name->is_string()) throw OrvoFormatError(kUnreadableChurchPage, QStringLiteral("name"));
  const QString fullName = orvoJsonToQString(name->get<std::string>());
  // The id is the part after the last slash; without a slash, lastIndexOf gives −1 and the whole
  // name is used.
  record.id = fullName.mid(fullName.lastIndexOf(u'/') + 1);
  record.title = displayTitle(rawTitle);
  record.description = stringField(*fields, "description");
  return record;
}

// Tidies known title forms: "sermon12" becomes "Sermon 12" and "Prager 007" becomes "Prayer 7",
// with one wrong letter forgiven and leading zeros dropped. Other titles come back as stored,
// outer spaces included.
QString OrvoChurchLibrary::displayTitle(const QString& stored) {
  static const QRegularExpression blessed(QRegularExpression::anchoredPattern(QStringLiteral("blessed\\s+sacraments?")),
                                          QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression numbered(QRegularExpression::anchoredPattern(QStringLiteral("([a-z]+)\\s*([0-9]+)\\s*")),
                                           QRegularExpression::CaseInsensitiveOption);
  const QString trimmed = stored.trimmed();
  if (blessed.match(trimmed).hasMatch()) return QStringLiteral("Blessed Sacraments");
  if (const QRegularExpressionMatch match = numbered.match(trimmed); match.hasMatch()) {
    const QString word = match.captured(1).toLower();
    for (const char* name : {"Prayer", "Sermon", "Story"}) {
      const QString candidate = QString::fromLatin1(name);
      if (!fitsCandidate(word, candidate.toLower())) continue;
      bool fits = false;
      const qint64 number = match.captured(2).toLongLong(&fits);
      // A number too large for 64 bits is treated as unreadable data, which fails the whole read.
      if (!fits) throw OrvoFormatError(kUnreadableChurchPage, QStringLiteral("title"));
      return candidate + u' ' + QString::number(number);
    }
  }
  return stored;
}

bool OrvoChurchLibrary::titleBefore(const QString& a, const QString& b) { return keyBefore(titleKey(a), titleKey(b)); }
