/*
 * Keeps one account's small shopping draft (search text, tab and demo step) in the preferences,
 * and makes up the parcels of the simulated delivery. WalmartWorkspace checks its values on
 * construction, so a draft read by fromJson meets the same limits as one built directly.
 * WalmartStore's load, save and reset go through one queue shared between stores and keyed by
 * storage key. A draft that load cannot read blocks that store's saves until reset removes it.
 */
#include "app/trinity/walmart_workspace.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QPointer>
#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_preferences.h"
#include "app/common/orvo_serial_queue.h"

namespace {

const QString kInvalidWorkspace = QStringLiteral("Invalid Walmart workspace.");
// walmartTabName indexes this by enum value, so the order must follow WalmartTab.
const char* const kTabNames[] = {"shop", "cart", "orders", "help", "account"};
// Indexed by demo step, so it needs at least kDemoSteps entries.
const char* const kParcelStatuses[] = {"Placed", "Preparing", "Shipped", "Out for delivery", "Delivered"};

bool draftHasControlCharacter(const QString& text) {
  for (QChar c : text) {
    if (c.unicode() <= 0x1F || c.unicode() == 0x7F) return true;
  }
  return false;
}

// Every draft operation of one key, from any store, runs in call order.
OrvoSerialQueue& draftQueue() {
  static OrvoSerialQueue queue;
  return queue;
}

}  // namespace

// walmartTabNamed searches this list, so a tab left out could be saved by name but not read back.
const QList<WalmartTab>& walmartTabs() {
  static const QList<WalmartTab> tabs{WalmartTab::shop, WalmartTab::cart, WalmartTab::orders, WalmartTab::help,
                                      WalmartTab::account};
  return tabs;
}

QString walmartTabName(WalmartTab tab) { return QString::fromLatin1(kTabNames[int(tab)]); }

std::optional<WalmartTab> walmartTabNamed(const QString& name) {
  for (WalmartTab tab : walmartTabs()) {
    if (walmartTabName(tab) == name) return tab;
  }
  return std::nullopt;
}

WalmartWorkspace::WalmartWorkspace(QString query, WalmartTab tab, int demoStep)
    : query_(std::move(query)), tab_(tab), demoStep_(demoStep) {
  if (query_.size() > kMaxQuery || draftHasControlCharacter(query_) || demoStep_ < 0 || demoStep_ >= kDemoSteps) {
    throw OrvoFormatError(kInvalidWorkspace);
  }
}

OrvoJson WalmartWorkspace::toJson() const {
  OrvoJson json = OrvoJson::object();
  json["version"] = 1;
  json["query"] = orvoJsonText(query_);
  json["tab"] = orvoJsonText(walmartTabName(tab_));
  json["demoStep"] = demoStep_;
  return json;
}

WalmartWorkspace WalmartWorkspace::fromJson(const OrvoJson& value) {
  OrvoJsonFields fields(value, kInvalidWorkspace);
  fields.requireExactKeys({"version", "query", "tab", "demoStep"});
  if (fields.integer("version") != 1) fields.fail("version");
  const QString query = fields.text("query");
  const std::optional<WalmartTab> tab = walmartTabNamed(fields.text("tab"));
  // The constructor call below reads *tab, so this relies on fail not returning.
  if (!tab) fields.fail("tab");
  const qint64 step = fields.integer("demoStep", 0, kDemoSteps - 1);
  return WalmartWorkspace(query, *tab, int(step));
}

// Held by shared_ptr in the store and in each queued lambda, so an operation can still run after
// the store is gone.
struct WalmartStore::State {
  QString key;
  // Operations may still be queued when a store of tests' own goes: they then fail, never touch it.
  QPointer<OrvoPreferences> preferences;
  // Set by a failed load, cleared by a successful reset. It belongs to the store and not to the
  // key, so a store learns of a damaged draft only through its own load.
  bool unreadable = false;
};

WalmartStore::WalmartStore(QString accountScope, OrvoPreferences* preferences) : state_(std::make_shared<State>()) {
  if (accountScope.isEmpty() || accountScope.size() > 128 || draftHasControlCharacter(accountScope)) {
    throw OrvoArgumentError(QStringLiteral("accountScope"), QStringLiteral("A bounded account scope is required."));
  }
  // The scope enters the key as a SHA-256 hash: 16 characters of prefix and 64 hex digits give 80
  // for any scope, and the account text itself does not show.
  state_->key = QStringLiteral("orvo.walmart.v1.") +
                QString::fromLatin1(QCryptographicHash::hash(accountScope.toUtf8(), QCryptographicHash::Sha256).toHex());
  state_->preferences = preferences ? preferences : &OrvoPreferences::instance();
}

const QString& WalmartStore::storageKey() const { return state_->key; }

bool WalmartStore::isUnreadable() const { return state_->unreadable; }

// Asks by key, so work queued by another store of the same account counts too.
bool WalmartStore::isBusy() const { return draftQueue().isBusy(state_->key); }

QCoro::Task<WalmartWorkspace> WalmartStore::load() {
  const std::shared_ptr<State> state = state_;
  auto loading = draftQueue().run<WalmartWorkspace>(state->key, [state]() -> QCoro::Task<WalmartWorkspace> {
    if (!state->preferences) throw OrvoStateError(QStringLiteral("Saved Walmart workspace could not be read."));
    OrvoPreferences& preferences = *state->preferences;
    // No saved draft is a normal start with a default workspace, not a failure.
    if (!preferences.contains(state->key)) co_return WalmartWorkspace();
    try {
      // A value of another type is as unreadable as a damaged text: the next save must not replace it.
      const std::optional<QString> text = preferences.getString(state->key);
      if (!text) throw OrvoFormatError(kInvalidWorkspace);
      const QByteArray bytes = text->toUtf8();
      if (bytes.size() > kMaxStoredBytes) throw OrvoFormatError(kInvalidWorkspace);
      co_return WalmartWorkspace::fromJson(orvoJsonParseObject(bytes, kInvalidWorkspace));
    } catch (const OrvoError&) {
      // A stored value that cannot be read marks the draft; a lost preferences object, tested
      // before the try, does not.
      state->unreadable = true;
      throw OrvoStateError(QStringLiteral("Saved Walmart workspace could not be read."));
    }
  });
  WalmartWorkspace workspace = co_await loading;
  co_return workspace;
}

QCoro::Task<void> WalmartStore::save(WalmartWorkspace workspace) {
  const std::shared_ptr<State> state = state_;
  auto saving = draftQueue().run<void>(state->key, [state, workspace]() -> QCoro::Task<void> {
    // Tested inside the queued step, so a load queued earlier has already set the flag if it
    // failed.
    if (state->unreadable) throw OrvoStateError(QStringLiteral("Reset the unreadable workspace before saving."));
    const QString text = QString::fromStdString(orvoJsonEncode(workspace.toJson()));
    // What load would refuse is never written.
    const QString refused = QStringLiteral("Workspace could not be saved.");
    if (text.toUtf8().size() > kMaxStoredBytes || !state->preferences) throw OrvoStateError(refused);
    auto writing = state->preferences->setString(state->key, text);
    if (!co_await writing) throw OrvoStateError(refused);
  });
  co_await saving;
}

QCoro::Task<void> WalmartStore::reset() {
  const std::shared_ptr<State> state = state_;
  auto resetting = draftQueue().run<void>(state->key, [state]() -> QCoro::Task<void> {
    if (!state->preferences) throw OrvoStateError(QStringLiteral("Workspace could not be reset."));
    auto removing = state->preferences->remove(state->key);
    if (!co_await removing) throw OrvoStateError(QStringLiteral("Workspace could not be reset."));
    // The flag falls only after the removal has succeeded; until then save keeps refusing. The
    // stored value is not read, so a damaged one can be removed too.
    state->unreadable = false;
  });
  co_await resetting;
}

QList<WalmartParcel> WalmartDemo::timeline(int demoStep) {
  if (demoStep < 0 || demoStep >= WalmartWorkspace::kDemoSteps) {
    throw OrvoArgumentError(QStringLiteral("demoStep"), QStringLiteral("The simulated delivery step must be 0 to 4."));
  }
  // The second parcel runs one status behind the first: step 3 gives "Out for delivery" and
  // "Shipped". At step 0, max(-1, 0) keeps both at "Placed".
  return {{QStringLiteral("SIMULATED-PACKAGE-1"), QString::fromLatin1(kParcelStatuses[demoStep])},
          {QStringLiteral("SIMULATED-PACKAGE-2"), QString::fromLatin1(kParcelStatuses[std::max(demoStep - 1, 0)])}};
}
