/*
 * Builds the evidence that describes an asset, checks summary reports and saved items against it,
 * and keeps one account's saved items as a single JSON text in the preferences. Opening an archive
 * decodes that text into a shared State; saving or removing goes through one write step that
 * queues on the archive's key, reads the stored text again, changes the list, encodes it and
 * stores it. Decoding is all or nothing, so a stored text that fails a check stops the write
 * before it is replaced. The account is authorized again inside the queued step, because it can
 * change while the write waits.
 */
#include "app/finance/orvo_tavrenta_saved.h"

#include <QtCore/QCryptographicHash>
#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_preferences.h"
#include "app/common/orvo_serial_queue.h"
#include "app/common/orvo_text.h"
#include "app/finance/orvo_tavrenta_hooks.h"

namespace {

const QString kAccountChanged = QStringLiteral("The signed-in account changed. Reopen Tavrenta.");

// Every write of one key, whichever archive makes it, runs after the one queued before it.
OrvoSerialQueue& writes() {
  // One queue serves all archives in the process. With a queue per archive, two archives of one
  // account could both read the old list, and the second to store would drop the first one's
  // change.
  static OrvoSerialQueue queue;
  return queue;
}

const OrvoJson& member(const OrvoJson& map, const char* key) {
  // A missing key, a stored null and a map that is no object all give this same null, so callers
  // test the type of the result instead of the presence of the key. Otherwise the reference points
  // into `map` and lives only as long as it does.
  static const OrvoJson null;
  if (!map.is_object()) return null;
  const auto found = map.find(key);
  return found == map.end() ? null : *found;
}

// A text member as it is; anything else is the empty text.
QString str(const OrvoJson& map, const char* key) {
  const OrvoJson& value = member(map, key);
  return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

bool isText(const OrvoJson& value, bool nonEmpty = true) {
  return value.is_string() && (!nonEmpty || !value.get_ref<const std::string&>().empty());
}

bool isDateTime(const OrvoJson& value) {
  return value.is_string() && orvoParseIso8601(QString::fromStdString(value.get<std::string>())).has_value();
}

bool isOne(const OrvoJson& value) { return value.is_number_integer() && value == 1; }

// Counts UTF-16 units, not characters or bytes: an emoji outside the basic plane counts as 2. The
// value must be a text, or get throws.
qsizetype units(const OrvoJson& value) { return QString::fromStdString(value.get<std::string>()).size(); }

// A text that is not blank and at most `limit` units.
bool sentence(const OrvoJson& value, qsizetype limit) {
  return value.is_string() && units(value) <= limit && !orvoIsBlank(QString::fromStdString(value.get<std::string>()));
}

[[noreturn]] void fail(const char* sentence) { throw OrvoFormatError(QString::fromUtf8(sentence)); }

void requireAuthorization(const TavrentaSaved::Authorized& authorized) {
  // An empty function counts as a refusal, so a caller cannot skip the check by passing none.
  if (!authorized || !authorized()) throw OrvoStateError(kAccountChanged);
}

// A summary report's list section: 1 to 8 sentences of at most 2,000.
void section(const OrvoJson& value) {
  // The array test has to come first, since a text also has a size. An empty section is refused: a
  // report must say something in each.
  if (!value.is_array() || value.empty() || value.size() > 8) fail("Invalid assessment section.");
  for (const OrvoJson& item : value) {
    if (!sentence(item, 2000)) fail("Invalid assessment text.");
  }
}

}  // namespace

// Held through a shared pointer, so a queued write keeps it alive after its archive is gone, and
// the const save and remove can still replace `items`. The two raw pointers are not owned and must
// outlive every archive and pending write.
struct TavrentaSaved::State {
  QString accountId;
  QString key;
  OrvoPreferences* preferences = nullptr;
  OrvoClock* clock = nullptr;
  QList<TavrentaSavedItem> items;  // stored order
};

TavrentaAccount tavrentaAccountFromAuth(OrvoAuthController* auth) {
  TavrentaAccount account;
  // `id` is the account at this moment, while `currentId` asks the controller at each call. With
  // no controller `id` is empty, which TavrentaSaved::open refuses.
  account.id = auth ? auth->uid().value_or(QString()) : QString();
  // Becomes null when the controller is destroyed; `currentId` then gives the empty text instead
  // of reading a dead object.
  QPointer<OrvoAuthController> watched(auth);
  account.currentId = [watched]() -> QString { return watched ? watched->uid().value_or(QString()) : QString(); };
  account.auth = auth;
  return account;
}

std::shared_ptr<const OrvoJson> tavrentaEvidence(const OrvoJson& asset, const QString& status) {
  // Missing or non-text members become empty texts, so the evidence has the same members for every
  // asset. TavrentaReport::fromMap compares evidence as a whole, so adding, dropping or renaming a
  // member here makes reports with the earlier shape fail against it.
  OrvoJson evidence = OrvoJson::object();
  const auto text = [&asset](const char* key) { return str(asset, key).toStdString(); };
  evidence["assetKey"] = text("key");
  evidence["assetId"] = text("id");
  evidence["name"] = text("name");
  evidence["symbol"] = text("symbol");
  evidence["kind"] = text("kind");
  evidence["status"] = status.toStdString();
  evidence["source"] = text("source");
  evidence["sourceUrl"] = text("sourceUrl");
  evidence["asOf"] = text("asOf");
  evidence["scoredAt"] = text("scoredAt");
  // An asset without a study gets an empty object, and a key the study lacks stays absent, not
  // null; the comparison tells these apart.
  OrvoJson study = OrvoJson::object();
  const OrvoJson& assetStudy = member(asset, "study");
  if (assetStudy.is_object()) {
    for (const char* key : {"method", "projectedGainPct", "projectionYears", "historicalHits", "historicalObserved", "unresolved",
                            "hitRatePct", "remainingUpsidePct", "historyFrom", "historyThrough", "basis"}) {
      const auto found = assetStudy.find(key);
      if (found != assetStudy.end()) study[key] = *found;
    }
  }
  evidence["study"] = std::move(study);
  OrvoJson returns = OrvoJson::array();
  const OrvoJson& annual = member(asset, "annualReturns");
  if (annual.is_array()) {
    for (const OrvoJson& year : annual) {
      // Entries that are no object are dropped, but a year lacking its return is kept with a null:
      // {"year": 2020} becomes {"year": 2020, "returnPct": null}.
      if (!year.is_object()) continue;
      returns.push_back({{"year", member(year, "year")}, {"returnPct", member(year, "returnPct")}});
    }
  }
  evidence["annualReturns"] = std::move(returns);
  const OrvoJson& fibonacci = member(asset, "fibonacci");
  if (fibonacci.is_object()) {
    OrvoJson kept = OrvoJson::object();
    for (const char* key : {"model", "issueYear", "basePrice", "targetPct", "targetPrice", "profitTargetPct", "profitTargetPrice"}) {
      const auto found = fibonacci.find(key);
      if (found != fibonacci.end()) kept[key] = *found;
    }
    evidence["fibonacci"] = std::move(kept);
  } else {
    // Unlike the study, a missing model is an explicit null, so it differs from a model with no
    // known keys, which is an empty object.
    evidence["fibonacci"] = nullptr;
  }
  QStringList limitations;
  if (str(asset, "presentation") == QStringLiteral("selections-only")) {
    limitations << QStringLiteral("Selections only; prices and fundamentals are not supplied.");
  }
  if (!str(asset, "historyLimitation").isEmpty()) limitations << str(asset, "historyLimitation");
  evidence["limitations"] = limitations.join(QLatin1Char(' ')).toStdString();
  return std::make_shared<const OrvoJson>(std::move(evidence));
}

// ---------------------------------------------------------------------------------------------
// Summary reports and items.

TavrentaReport TavrentaReport::fromMap(const OrvoJson& map, const OrvoJson& evidence) {
  // Evidence is compared in canonical form, so key order does not matter but 5 and 5.0 differ.
  // This test also proves that "report" and "sources" are present, which the const lookups below
  // rely on.
  if (!map.is_object() || !isOne(member(map, "schema")) || !member(map, "evidence").is_object() ||
      !tavrenta::_same(member(map, "evidence"), evidence) || !member(map, "report").is_object() ||
      !member(map, "sources").is_array() || !isDateTime(member(map, "generatedAt"))) {
    fail("The assessment did not match this asset evidence.");
  }
  const OrvoJson& report = map["report"];
  // Exactly six members plus the six names below means no extra one can pass: with "notes" in
  // place of "risks" the size fits, but the name check fails.
  if (report.size() != 6) fail("Incomplete assessment.");
  for (const char* key : {"summary", "strengths", "weaknesses", "risks", "unknowns", "investorsTable"}) {
    if (!report.contains(key)) fail("Incomplete assessment.");
  }
  if (!sentence(report["summary"], 5000)) fail("Invalid assessment text.");
  for (const char* key : {"strengths", "weaknesses", "risks", "unknowns"}) section(report[key]);
  const OrvoJson& table = report["investorsTable"];
  if (!table.is_array() || table.size() != 3) fail("Invalid framework perspectives.");
  static constexpr const char* kFrameworks[] = {"Mostrander", "Kelsarow", "Eskerlund"};
  for (int i = 0; i < 3; ++i) {
    const OrvoJson& entry = table[i];
    // The order is fixed too: entry 0 must name the first framework, entry 1 the second and entry
    // 2 the third, so a reordered table is refused.
    if (!entry.is_object() || entry.size() != 3 || !entry.contains("framework") || !entry.contains("assessment") ||
        !entry.contains("questions") || entry["framework"] != kFrameworks[i]) {
      fail("Invalid framework perspective.");
    }
    if (!sentence(entry["assessment"], 3000)) fail("Invalid assessment text.");
    section(entry["questions"]);
  }
  const QString address = str(evidence, "sourceUrl");
  const OrvoJson& sources = map["sources"];
  // Evidence without a source address allows no sources; with one, exactly one source is required,
  // and its url must equal that address letter for letter.
  if (sources.size() != (address.isEmpty() ? 0u : 1u)) fail("Assessment sources did not match supplied evidence.");
  for (const OrvoJson& source : sources) {
    if (!source.is_object() || !member(source, "title").is_string() || !isText(member(source, "url"), false) ||
        str(source, "url") != address) {
      fail("Assessment sources did not match supplied evidence.");
    }
  }
  TavrentaReport kept;
  kept.data_ = std::make_shared<const OrvoJson>(map);
  return kept;
}

const OrvoJson& TavrentaReport::evidence() const { return (*data_)["evidence"]; }
const OrvoJson& TavrentaReport::report() const { return (*data_)["report"]; }

// Used for stored entries and for items about to be stored, so save cannot write an entry that a
// later decode would refuse here.
TavrentaSavedItem TavrentaSavedItem::fromMap(const OrvoJson& map) {
  const OrvoJson& asset = member(map, "asset");
  const OrvoJson& reports = member(map, "reports");
  const OrvoJson& status = member(map, "status");
  if (!asset.is_object() || !isText(member(asset, "id")) || !isText(member(asset, "name")) || !status.is_string() ||
      (status != "active" && status != "stale" && status != "unavailable") || !isDateTime(member(map, "savedAt")) ||
      !reports.is_array() || reports.size() > 20) {
    fail("Invalid saved asset.");
  }
  const QString assetId = str(asset, "id");
  const QString source = str(asset, "source");
  // Compares the same pair that forms an item's id. An asset with no source matches only evidence
  // whose source is present as an empty text, which is what tavrentaEvidence writes for it.
  const auto sameAsset = [&](const OrvoJson& evidence) {
    return evidence.is_object() && member(evidence, "assetId").is_string() && str(evidence, "assetId") == assetId &&
           member(evidence, "source").is_string() && str(evidence, "source") == source;
  };
  TavrentaSavedItem item;
  for (const OrvoJson& report : reports) {
    // This must run before the report check: the next call compares the report's evidence with
    // itself, so only this test ties the report to the asset.
    if (!report.is_object() || !sameAsset(member(report, "evidence"))) fail("Invalid saved report identity.");
    item.reports_ << TavrentaReport::fromMap(report, report["evidence"]);
  }
  static const OrvoJson none = OrvoJson::array();
  // An item without this member has no formula reports, but one that holds null here is refused by
  // the array test.
  const OrvoJson& formulas = map.contains("formulaReports") ? map["formulaReports"] : none;
  if (!formulas.is_array() || formulas.size() > 20) fail("Invalid saved formula history.");
  for (const OrvoJson& formula : formulas) {
    if (!formula.is_object()) fail("Invalid saved formula assessment.");
    TavrentaSavedFormula saved = TavrentaSavedFormula::fromMap(formula);
    if (!sameAsset(saved.data()["evidence"])) fail("Invalid saved formula identity.");
    item.formulaReports_ << std::move(saved);
  }
  item.asset_ = std::make_shared<const OrvoJson>(asset);
  item.status_ = QString::fromStdString(status.get<std::string>());
  item.savedAt_ = str(map, "savedAt");
  return item;
}

// Writes these five members only, so any other member of a stored item disappears the next time
// the archive is written.
OrvoJson TavrentaSavedItem::toJson() const {
  OrvoJson map = OrvoJson::object();
  map["asset"] = *asset_;
  map["status"] = status_.toStdString();
  map["savedAt"] = savedAt_.toStdString();
  OrvoJson reports = OrvoJson::array();
  for (const TavrentaReport& report : reports_) reports.push_back(report.data());
  map["reports"] = std::move(reports);
  OrvoJson formulas = OrvoJson::array();
  for (const TavrentaSavedFormula& formula : formulaReports_) formulas.push_back(formula.toJson());
  map["formulaReports"] = std::move(formulas);
  return map;
}

QString TavrentaSavedItem::id() const { return tavrentaAssetId(*asset_); }

// ---------------------------------------------------------------------------------------------
// The archive.

QString TavrentaSaved::keyFor(const QString& accountId) {
  // The same account id always gives the same key, and the id itself does not appear in it. The
  // prefix of 18 characters and 64 hex digits make 82. Changing either part leaves existing
  // archives unreachable.
  return QStringLiteral("tavrenta.saved.v1.") +
         QString::fromLatin1(QCryptographicHash::hash(accountId.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QList<TavrentaSavedItem> TavrentaSaved::decode(const std::optional<QString>& text) {
  // No stored text means an account that has saved nothing, not an error.
  if (!text) return {};
  const QByteArray bytes = text->toUtf8();
  // Measured in UTF-8 bytes, as write measures its encoded text, and before parsing, so an
  // oversized text costs no parse.
  if (bytes.size() > kMaxBytes) fail("Saved archive exceeds its limit.");
  const OrvoJson record = orvoJsonParse(bytes, QStringLiteral("Saved archive is invalid."));
  const OrvoJson& entries = member(record, "entries");
  if (!record.is_object() || !isOne(member(record, "schema")) || !entries.is_array() || entries.size() > kMaxItems) {
    fail("Saved archive is invalid.");
  }
  QList<TavrentaSavedItem> items;
  items.reserve(qsizetype(entries.size()));
  for (const OrvoJson& entry : entries) {
    if (!entry.is_object()) fail("Saved archive is invalid.");
    // One invalid entry throws for the whole archive. Skipping it instead would let the next write
    // erase it for good.
    items << TavrentaSavedItem::fromMap(entry);
  }
  return items;
}

QCoro::Task<TavrentaSaved> TavrentaSaved::open(QString accountId, OrvoPreferences* preferences, OrvoClock* clock) {
  if (orvoIsBlank(accountId)) throw OrvoStateError(QStringLiteral("Sign in to save assets."));
  auto state = std::make_shared<State>();
  state->accountId = accountId;
  state->key = keyFor(accountId);
  state->preferences = preferences ? preferences : &OrvoPreferences::instance();
  state->clock = clock ? clock : &OrvoClock::system();
  // A write already queued on the key lands before this reads.
  auto waiting = writes().run<void>(state->key, []() -> QCoro::Task<void> { co_return; });
  co_await std::move(waiting);
  state->preferences->reload();
  // This list is a snapshot. Changes made through another archive of the same account show up here
  // only after this one's own next write.
  state->items = decode(state->preferences->getString(state->key));
  co_return TavrentaSaved(std::move(state));
}

const QString& TavrentaSaved::accountId() const { return state_->accountId; }
const QString& TavrentaSaved::key() const { return state_->key; }

QList<TavrentaSavedItem> TavrentaSaved::entries() const {
  // save appends new items at the end, so the reversed list starts with the latest. Saving a held
  // asset again does not move it.
  QList<TavrentaSavedItem> newest(state_->items.crbegin(), state_->items.crend());
  return newest;
}

bool TavrentaSaved::holds(const QString& assetId) const {
  return std::any_of(state_->items.cbegin(), state_->items.cend(),
                     [&assetId](const TavrentaSavedItem& item) { return item.id() == assetId; });
}

QCoro::Task<void> TavrentaSaved::write(std::shared_ptr<State> state, std::function<void(QList<TavrentaSavedItem>&)> change,
                                       Authorized authorized) {
  auto writing = writes().run<void>(state->key, [state, change, authorized]() -> QCoro::Task<void> {
    // Time may have passed in the queue since save or remove checked, so the account is tested
    // again before anything is read.
    requireAuthorization(authorized);
    OrvoPreferences& preferences = *state->preferences;
    preferences.reload();
    requireAuthorization(authorized);
    // Starts from the stored text, not from `state->items`, so items added by another archive
    // survive this write.
    QList<TavrentaSavedItem> items = decode(preferences.getString(state->key));
    change(items);
    OrvoJson entries = OrvoJson::array();
    for (const TavrentaSavedItem& item : items) entries.push_back(item.toJson());
    OrvoJson record = OrvoJson::object();
    record["schema"] = 1;
    record["entries"] = std::move(entries);
    const std::string text = orvoJsonEncode(record);
    // Tests the result of the change, so a removal can pass where an addition fails. Nothing has
    // been handed to the preferences yet, so this throw needs no reload.
    if (items.size() > kMaxItems || qsizetype(text.size()) > kMaxBytes) {
      fail("Saved archive is full. Remove an item before saving more.");
    }
    try {
      requireAuthorization(authorized);
      auto setting = preferences.setString(state->key, QString::fromStdString(text));
      if (!co_await std::move(setting)) throw OrvoStateError(QStringLiteral("The asset could not be saved."));
    } catch (...) {
      // What the store holds in memory goes back to what is on disk.
      preferences.reload();
      throw;
    }
    // Reached only once the store has confirmed the text; after any failure the archive keeps
    // showing its former items.
    state->items = std::move(items);
  });
  co_await std::move(writing);
}

QCoro::Task<void> TavrentaSaved::save(OrvoJson asset, QString status, Authorized authorized) const {
  requireAuthorization(authorized);
  const std::shared_ptr<State> state = state_;
  const OrvoClock* clock = state->clock;
  // Shared, so copies of the change function carry a pointer and not the whole asset.
  const auto copy = std::make_shared<const OrvoJson>(std::move(asset));
  auto writing = write(
      state,
      [copy, status, clock](QList<TavrentaSavedItem>& items) {
        const QString id = tavrentaAssetId(*copy);
        const auto found =
            std::find_if(items.begin(), items.end(), [&id](const TavrentaSavedItem& item) { return item.id() == id; });
        OrvoJson map;
        if (found != items.end()) {
          // A held asset keeps its stored snapshot, status, date and reports; the asset and status
          // passed in are ignored.
          map = found->toJson();
        } else {
          map = OrvoJson::object();
          map["asset"] = *copy;
          map["status"] = status.toStdString();
          // Read when the queued write runs, not when save was called.
          map["savedAt"] = orvoIso8601Utc(clock->nowMicros()).toStdString();
          map["reports"] = OrvoJson::array();
          map["formulaReports"] = OrvoJson::array();
        }
        // Throws for an asset without a non-empty id or name, or for an unknown status, before the
        // list changes, so nothing is stored.
        TavrentaSavedItem item = TavrentaSavedItem::fromMap(map);
        if (found != items.end()) {
          *found = std::move(item);
        } else {
          items << std::move(item);
        }
      },
      std::move(authorized));
  co_await std::move(writing);
}

// Expects the joined identity from tavrentaAssetId, not the bare "id". An identity the archive
// lacks is no error: the list stays the same and is still written.
QCoro::Task<void> TavrentaSaved::remove(QString assetId, Authorized authorized) const {
  requireAuthorization(authorized);
  auto writing = write(
      state_,
      [assetId](QList<TavrentaSavedItem>& items) {
        items.removeIf([&assetId](const TavrentaSavedItem& item) { return item.id() == assetId; });
      },
      std::move(authorized));
  co_await std::move(writing);
}
