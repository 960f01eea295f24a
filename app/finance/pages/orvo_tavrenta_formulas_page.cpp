/*
 * Shows a saved formulas report as a scrolling page: a head with dates, ratings and sources, an
 * expandable row per formula, and a closing part with notes and limits. A load checks the account,
 * checks that the report belongs to the asset at hand, and parses the saved data; drawing then
 * rebuilds the whole list from whatever state the members hold. New inputs start another load,
 * while an account that stops being active drops the report and leaves a message in its place.
 * Both paths raise the generation counter, which marks older results as stale and also goes into
 * the row keys. The free functions at the top turn report JSON into text and widgets and keep no
 * state of their own.
 */
#include "app/finance/pages/orvo_tavrenta_frame.h"
#include "app/finance/pages/orvo_tavrenta_formulas_page.h"

#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollBar>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/chrome/orvo_phone_scaffold.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/finance/orvo_tavrenta.h"
#include "app/finance/orvo_tavrenta_hooks.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_keyed_list.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"

namespace {

const QString kFormulasAccountChanged = QStringLiteral("The signed-in account changed. Reopen Tavrenta.");
const QString kFormulasNotOpened = QStringLiteral("This saved Formulas report could not be opened. Your Portfolio is retained.");
const QString kFormulasNotFound = QStringLiteral("Data not found");

// Makes a wrapping label. It has no parent when returned, so the caller must put it in a layout or
// otherwise take ownership. An empty name leaves the object name unset.
OrvoText* formulasText(const QString& value, OrvoText::Role role = &OrvoTextTheme::bodyMedium, const QString& name = {},
               bool selectable = false) {
  auto* label = new OrvoText(value);
  label->setRole(role);
  label->setWordWrap(true);
  // Nearly every line is the model's or the evidence's (reasons, expressions, source addresses):
  // a long word breaks at the line's end.
  label->setBreaksLongWords(true);
  if (!name.isEmpty()) label->setObjectName(name);
  if (selectable) label->setSelectable(true);
  return label;
}

// Returns an unparented holder and hands its layout back through the pointer, which must not be
// null. The holder owns the layout, so deleting the holder ends both.
QWidget* formulasColumn(QVBoxLayout** layout, int spacing = 8) {
  auto* holder = new QWidget;
  *layout = new QVBoxLayout(holder);
  (*layout)->setContentsMargins(0, 0, 0, 0);
  (*layout)->setSpacing(spacing);
  return holder;
}

// An unknown horizon code is returned unchanged and so appears on screen as it was saved, unlike
// an unknown status, which formulasDisplayStatus replaces with "Data not found".
QString formulasHorizonLabel(const QString& horizon) {
  if (horizon == QStringLiteral("long_term")) return QStringLiteral("Long term");
  if (horizon == QStringLiteral("mid_term")) return QStringLiteral("Mid term");
  if (horizon == QStringLiteral("swing")) return QStringLiteral("Swing trading");
  if (horizon == QStringLiteral("day")) return QStringLiteral("Day trading");
  return horizon;
}

// The fallback also covers an empty or new status code, so a code added to the report format needs
// its own line here before it reads as anything but "Data not found".
QString formulasDisplayStatus(const QString& status) {
  if (status == QStringLiteral("calculated")) return QStringLiteral("Calculated");
  if (status == QStringLiteral("invalid_inputs")) return QStringLiteral("Invalid inputs");
  if (status == QStringLiteral("not_applicable")) return QStringLiteral("N/A");
  if (status == QStringLiteral("assumptions_required")) return QStringLiteral("Assumptions required");
  return kFormulasNotFound;
}

// A non-empty date or date-time as its UTC instant; "Data not found" otherwise.
QString formulasWhen(const OrvoJson& value) {
  // The type test has to come first, because get_ref on a JSON value that is not a string throws.
  // Text that does not parse as a date ends in the same fallback one step later.
  if (!value.is_string() || value.get_ref<const std::string&>().empty()) return kFormulasNotFound;
  const std::optional<qint64> micros = orvoParseIso8601(QString::fromStdString(value.get<std::string>()));
  return micros ? orvoIso8601Utc(*micros) : kFormulasNotFound;
}

// Appends the value as JSON indented by two spaces a level. The parent writes the indentation in
// front of a value, so this call writes none for its own first line and adds no final newline. For
// {"a":[1]} at depth 0 the key gets 2 spaces; the array runs at depth 1, so its 1 gets 4 spaces
// and its closing bracket 2. Scalars and empty objects or arrays take the last branch and stay on
// one line.
void formulasIndented(const OrvoJson& value, int depth, std::string& out) {
  const std::string pad(std::size_t(depth + 1) * 2, ' ');
  const std::string close(std::size_t(depth) * 2, ' ');
  if (value.is_object() && !value.empty()) {
    out += "{\n";
    bool first = true;
    for (const auto& [key, item] : value.items()) {
      if (!first) out += ",\n";
      first = false;
      out += pad + orvoJsonEncode(OrvoJson(key)) + ": ";
      formulasIndented(item, depth + 1, out);
    }
    out += "\n" + close + "}";
  } else if (value.is_array() && !value.empty()) {
    out += "[\n";
    bool first = true;
    for (const OrvoJson& item : value) {
      if (!first) out += ",\n";
      first = false;
      out += pad;
      formulasIndented(item, depth + 1, out);
    }
    out += "\n" + close + "]";
  } else {
    out += orvoJsonEncode(value);
  }
}

// Opens a provenance source: the https rule, then the home shell's opener; a failure says so.
void formulasOpenSource(QWidget* context, const OrvoAddressOpener& opener, const OrvoJson& url) {
  // An address that _sourceUri does not accept ends here without a message; the snack bar is for
  // an address that was accepted but could not be opened.
  const std::optional<QUrl> address = tavrenta::_sourceUri(url);
  if (!address) return;
  (void)orvoShareTask([](QPointer<QWidget> self, OrvoAddressOpener open, QString address) -> QCoro::Task<void> {
    // The page, opener and address come in as parameters and not as captures: a coroutine copies
    // its parameters into its own frame, while the captures of this temporary lambda would be gone
    // once the statement ends. An empty opener counts as a failure from the start.
    bool failed = !open;
    if (open) {
      try {
        co_await open(std::move(address));
      } catch (...) {
        failed = true;
      }
    }
    // The page may have been destroyed while the opener was running; the QPointer is then null and
    // the failure goes unreported.
    if (failed && self) orvoShowSnackBar(self, {QStringLiteral("Unable to open this source."), 4000, {}, {}});
  }(QPointer<QWidget>(context), opener, address->toString()));
}

// One rating.
QWidget* formulasRatingCard(const OrvoJson& rating) {
  // Builds the card from top to bottom: horizon, verdict line, reason, then the related formulas
  // and the criteria where the rating has them.
  auto* card = new OrvoCard;
  card->setObjectName(QStringLiteral("tavrenta-rating"));
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  layout->addWidget(formulasText(formulasHorizonLabel(tavrentaStr(rating, "horizon")), &OrvoTextTheme::titleMedium, QStringLiteral("tavrenta-rating-title")));
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  const QString verdict = tavrentaStr(rating, "verdict");
  // Just the two thumb verdicts get an icon. With any other verdict the row holds the label alone,
  // and the icon's accessible name carries the verdict to a screen reader.
  if (verdict == QStringLiteral("thumbs_up") || verdict == QStringLiteral("thumbs_down")) {
    const bool up = verdict == QStringLiteral("thumbs_up");
    auto* icon = new OrvoIcon(up ? QStringLiteral("thumb_up") : QStringLiteral("thumb_down"), 20);
    icon->setObjectName(QStringLiteral("tavrenta-rating-icon"));
    icon->setAccessibleName(up ? QStringLiteral("Thumbs up") : QStringLiteral("Thumbs down"));
    line->addWidget(icon);
  }
  // For example, the verdict "not_applicable" with the label "No data" reads "N/A · No data";
  // other verdicts add nothing to the label.
  const QString label = (verdict == QStringLiteral("not_applicable") ? QStringLiteral("N/A · ") : QString()) + tavrentaStr(rating, "label");
  line->addWidget(formulasText(label, &OrvoTextTheme::bodyLarge, QStringLiteral("tavrenta-rating-label")), 1);
  layout->addWidget(row);
  layout->addWidget(formulasText(tavrentaStr(rating, "reason")));
  const OrvoJson& ids = tavrentaMember(rating, "formulaIds");
  if (ids.is_array() && !ids.empty()) {
    QStringList names;
    // The ids are written through the JSON encoder, so this works for a number as well as for
    // another type, where a plain string conversion would have to know the type.
    for (const OrvoJson& id : ids) names << QString::fromStdString(orvoJsonEncode(id));
    layout->addWidget(formulasText(QStringLiteral("Related formulas: ") + names.join(QStringLiteral(", ")), &OrvoTextTheme::bodySmall,
                           QStringLiteral("tavrenta-rating-formulas")));
  }
  const OrvoJson& criteria = tavrentaMember(rating, "criteria");
  if (criteria.is_array()) {
    for (const OrvoJson& criterion : criteria) {
      const OrvoJson& passed = tavrentaMember(criterion, "passed");
      // Three outcomes are kept apart: true is "Met", false is "Not met", and a missing or
      // non-boolean value is "Data not found", so that absent evidence does not read as a failed
      // criterion.
      const QString state = passed.is_boolean() ? (passed.get<bool>() ? QStringLiteral("Met") : QStringLiteral("Not met")) : kFormulasNotFound;
      layout->addWidget(formulasText(tavrentaStr(criterion, "label") + QStringLiteral(": ") + state + QStringLiteral(" · ") + tavrentaStr(criterion, "detail"),
                             &OrvoTextTheme::bodySmall, QStringLiteral("tavrenta-rating-criterion")));
    }
  }
  return card;
}

// One formula, closed until tapped.
QWidget* formulasFormulaCard(const OrvoJson& formula, bool basic, const std::optional<QString>& note) {
  // An id that is missing or not an integer becomes 0. The formula still gets a card, titled "0. "
  // and its name in the full report.
  const qint64 id = tavrentaMember(formula, "id").is_number_integer() ? tavrentaMember(formula, "id").get<qint64>() : 0;
  const QString status = tavrentaStr(formula, "status");
  const bool calculated = status == QStringLiteral("calculated");
  const QString title = basic ? tavrentaStr(formula, "name") : QString::number(id) + QStringLiteral(". ") + tavrentaStr(formula, "name");
  QString subtitle;
  if (basic) {
    // The ratio's value goes in the subtitle so that it can be read without opening the row;
    // without a calculated status there is no value to show and the status stands alone.
    subtitle = calculated ? tavrenta::_basicValue(formula) + QStringLiteral(" · ") + formulasDisplayStatus(status) : formulasDisplayStatus(status);
  } else {
    subtitle = tavrentaStr(formula, "category") + QStringLiteral(" · ") + formulasDisplayStatus(status);
  }
  auto* card = new OrvoExpandableRow(title, subtitle);
  card->setObjectName(QStringLiteral("tavrenta-formula-") + QString::number(id));
  QVBoxLayout* body = new QVBoxLayout(card->body());
  body->setContentsMargins(16, 0, 16, 12);
  body->setSpacing(4);
  // Both ends of the range belong to it. The ids that render() keeps for a basic report lie
  // outside it, so this label appears in the full report alone.
  if (id >= 101 && id <= 105) {
    body->addWidget(formulasText(QStringLiteral("Owner formula · experimental / unvalidated"), &OrvoTextTheme::labelLarge,
                         QStringLiteral("tavrenta-formula-owner")));
  }
  body->addWidget(formulasText(QStringLiteral("Expression: ") + tavrentaStr(formula, "expression"), &OrvoTextTheme::bodyMedium, {}, true));
  // The result is the raw JSON value, not the rounded form of the subtitle: a fraction of 0.25 is
  // 0.25 here and a percentage in a basic report's subtitle. A status other than "calculated"
  // takes the value's place, even if the formula carries one.
  body->addWidget(formulasText(QStringLiteral("Result: ") + (calculated ? tavrenta::_json(tavrentaMember(formula, "value")) : formulasDisplayStatus(status)),
                       &OrvoTextTheme::bodyMedium, QStringLiteral("tavrenta-formula-result"), true));
  const QString unit = tavrentaStr(formula, "unit");
  body->addWidget(formulasText(QStringLiteral("Unit: ") + (unit.isEmpty() ? QStringLiteral("Not specified") : unit)));
  body->addWidget(formulasText(QStringLiteral("Supplied operands (source mapping, dates and units above):")));
  const OrvoJson& inputs = tavrentaMember(formula, "inputs");
  // A missing member, a value of another type and an empty object all lead to the same line, so
  // the heading above is not left with nothing under it.
  if (!inputs.is_object() || inputs.empty()) {
    body->addWidget(formulasText(kFormulasNotFound, &OrvoTextTheme::bodyMedium, QStringLiteral("tavrenta-formula-no-inputs")));
  } else {
    for (const auto& [key, value] : inputs.items()) {
      body->addWidget(formulasText(QString::fromStdString(key) + QStringLiteral(": ") + tavrenta::_json(value), &OrvoTextTheme::bodyMedium,
                           QStringLiteral("tavrenta-formula-input"), true));
    }
  }
  const OrvoJson& missing = tavrentaMember(formula, "missing");
  if (missing.is_array() && !missing.empty()) {
    QStringList names;
    // An entry that is not a string still takes its place in the list as empty text, because
    // get<std::string> would throw on it.
    for (const OrvoJson& name : missing) names << (name.is_string() ? QString::fromStdString(name.get<std::string>()) : QString());
    body->addWidget(formulasText(QStringLiteral("Missing inputs: ") + names.join(QStringLiteral(", "))));
  }
  if (!tavrentaStr(formula, "reason").isEmpty()) body->addWidget(formulasText(QStringLiteral("Reason: ") + tavrentaStr(formula, "reason")));
  // The note is optional as a whole: with no matching entry in the report the line is left out.
  if (note) body->addWidget(formulasText(QStringLiteral("Explanation: ") + *note));
  return card;
}

}  // namespace

namespace tavrenta {

// Gives the indented form for display. An exception while encoding discards whatever was already
// written and yields "null", so a value that cannot be encoded does not stop the page from being
// built.
QString _json(const OrvoJson& value) {
  std::string out;
  try {
    formulasIndented(value, 0, out);
  } catch (...) {
    return QStringLiteral("null");
  }
  return QString::fromStdString(out);
}

// A number with the unit "fraction" is multiplied by 100 and shown as a percentage, so 0.25 is
// formatted from 25 and gets a percent sign. A number with any other unit is shown as a multiple,
// so 1.5 is formatted as it is and gets "×". A value that is not a number falls back to its JSON
// text.
QString _basicValue(const OrvoJson& formula) {
  const OrvoJson& value = tavrentaMember(formula, "value");
  if (!value.is_number()) return _json(value);
  const double number = value.get<double>();
  if (tavrentaStr(formula, "unit") == QStringLiteral("fraction")) return _fixed(number * 100, 2) + QStringLiteral("%");
  return _fixed(number, 2) + QStringLiteral("×");
}

}  // namespace tavrenta

// The list must exist before _load(), which draws into it at once. The account is watched before
// the load too, so a change is noticed from then on.
TavrentaFormulasPage::TavrentaFormulasPage(TavrentaFormulasPageInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("tavrenta-formulas-page"));
  list_ = new OrvoKeyedLazyList;
  list_->setObjectName(QStringLiteral("tavrenta-formulas-list"));
  list_->setSpacing(8);
  list_->setRowInsets(16, 16);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(tavrentaScaffold(this, list_));
  watch(inputs_.account ? inputs_.account->auth : nullptr);
  _load();
}

// The connection is cut here, while the members still exist; the base class would cut it only
// after they are gone.
TavrentaFormulasPage::~TavrentaFormulasPage() {
  ++generation_;
  watch(nullptr);
}

// Moves the page to another controller, or to none when null. The old connections go first,
// otherwise a controller that the page has left could still clear its report. Calling it again
// with the same controller leaves one connection, not two.
void TavrentaFormulasPage::watch(OrvoAuthController* auth) {
  if (watched_) disconnect(watched_, nullptr, this, nullptr);
  watched_ = auth;
  if (auth) connect(auth, &OrvoAuthController::changed, this, [this] { _accountChanged(); });
}

// Read from the inputs and not from the parsed report, so the title and texts are right while
// loading and after an error, when report_ is empty.
bool TavrentaFormulasPage::basic() const { return inputs_.report.basic(); }

OrvoJson TavrentaFormulasPage::_targetEvidence() const { return tavrentaMember(inputs_.report.data(), "evidence"); }

// Runs from start to end in one call. It clears the old report and error, draws the loading state,
// then ends with either report_ or error_ set and draws again. While loading_ is set a further
// call does nothing, so code that wants to start afresh must clear the flag first, as setInputs()
// does.
void TavrentaFormulasPage::_load() {
  if (loading_) return;
  const quint64 generation = ++generation_;
  const OrvoJson asset = inputs_.asset ? *inputs_.asset : OrvoJson::object();
  // Keeps the evidence this load was started for, which setInputs() compares with the evidence of
  // later inputs.
  targetEvidence_ = std::make_shared<const OrvoJson>(_targetEvidence());
  report_.reset();
  error_.reset();
  loading_ = true;
  render();
  try {
    // The account is tested before any saved data is read, so nothing of the report is parsed for
    // an account that is no longer active.
    if (!inputs_.account || !inputs_.account->active()) throw OrvoStateError(kFormulasAccountChanged);
    const OrvoJson evidence = tavrentaMember(inputs_.report.data(), "evidence");
    const std::shared_ptr<const OrvoJson> record = tavrentaEvidence(asset, inputs_.status);
    // The report is accepted only for the asset it was saved for: its source and asset id must
    // equal those built from the current asset. Both must also be JSON strings, because comparing
    // the text alone does not tell whether the members were there.
    if (tavrentaStr(evidence, "source") != tavrentaStr(*record, "source") || tavrentaStr(evidence, "assetId") != tavrentaStr(*record, "assetId") ||
        !tavrentaMember(evidence, "source").is_string() || !tavrentaMember(evidence, "assetId").is_string()) {
      throw OrvoFormatError(QStringLiteral("Saved report asset mismatch"));
    }
    report_ = TavrentaFormulaReport::fromMap(inputs_.report.data(), evidence);
  } catch (...) {
    // The result counts only if no other step has raised generation_ since this load began;
    // otherwise the state belongs to that later step and is left alone.
    if (generation_ == generation) {
      report_.reset();
      // Whatever was thrown, the reader sees one of two fixed messages, chosen by the account's
      // state now and not by the exception.
      error_ = inputs_.account && inputs_.account->active() ? kFormulasNotOpened : kFormulasAccountChanged;
    }
  }
  if (generation_ == generation) loading_ = false;
  render();
}

void TavrentaFormulasPage::_accountChanged() {
  // The signal may come for changes that leave this account active; the report then stays as it
  // is. Past this line the saved data is dropped from the page and the message takes its place.
  if (inputs_.account && inputs_.account->active()) return;
  ++generation_;
  report_.reset();
  loading_ = false;
  error_ = kFormulasAccountChanged;
  render();
}

void TavrentaFormulasPage::setInputs(TavrentaFormulasPageInputs inputs) {
  const auto identity = [](const std::shared_ptr<const OrvoJson>& asset) { return asset ? tavrentaAssetId(*asset) : QString(); };
  // Inputs count as the same when the account, the asset id, the evidence, the saved time and the
  // report data all agree. The report data is compared by address, so an equal report held in
  // another object causes a reload. A page rebuilt by its parent with the same inputs thus keeps
  // its scroll position and opened rows.
  const bool same = inputs.account == inputs_.account && identity(inputs.asset) == identity(inputs_.asset) &&
                    targetEvidence_ && tavrenta::_same(*targetEvidence_, tavrentaMember(inputs.report.data(), "evidence")) &&
                    &inputs.report.data() == &inputs_.report.data() && inputs.savedAt == inputs_.savedAt;
  if (same) return;
  inputs_ = std::move(inputs);
  ++generation_;
  report_.reset();
  // Without this, _load() would return at its first line if a load were marked as running, and the
  // new inputs would not be shown.
  loading_ = false;
  error_.reset();
  watch(inputs_.account ? inputs_.account->auth : nullptr);
  _load();
}

// Builds the head for every state of the page. Title and general texts come first and are there
// without a report; progress or error follows, and the report's own parts come last.
QWidget* TavrentaFormulasPage::buildHead() {
  QVBoxLayout* layout = nullptr;
  QWidget* head = formulasColumn(&layout, 8);
  layout->setContentsMargins(16, 16, 16, 0);
  const bool active = inputs_.account && inputs_.account->active();
  const bool full = !basic();
  const OrvoJson* shown = report_ ? &report_->data() : nullptr;
  layout->addWidget(formulasText(full ? QStringLiteral("Saved Formulas & Ratings") : QStringLiteral("Basic financial ratios"),
                         &OrvoTextTheme::headlineSmall, QStringLiteral("tavrenta-formulas-title")));
  // The other branch is a temporary, so the conditional yields a copy, and binding it to a
  // reference keeps that copy alive until the function returns. The same holds for the asset
  // below.
  const OrvoJson& evidence = shown ? tavrentaMember(*shown, "evidence") : OrvoJson::object();
  const OrvoJson& asset = inputs_.asset ? *inputs_.asset : OrvoJson::object();
  // The evidence in the report wins over the current asset, so the name and symbol are those of
  // the time of saving. The asset fills in while there is no report or where the evidence has no
  // string.
  const auto pick = [&](const char* key) {
    return shown && tavrentaMember(evidence, key).is_string() ? tavrentaStr(evidence, key) : tavrentaStr(asset, key);
  };
  layout->addWidget(formulasText(pick("name") + QStringLiteral(" · ") + pick("symbol"), &OrvoTextTheme::titleMedium,
                         QStringLiteral("tavrenta-formulas-asset")));
  if (shown) {
    layout->addWidget(formulasText(QStringLiteral("Saved to Portfolio: ") + formulasWhen(OrvoJson(inputs_.savedAt.toStdString())) +
                               QStringLiteral(" · Original call snapshot"),
                           &OrvoTextTheme::bodySmall, QStringLiteral("tavrenta-formulas-saved")));
  }
  layout->addWidget(formulasText(full ? QStringLiteral("Generated Mostrander-led, asset-aware analysis. Broader value, macro, trend and risk "
                                               "principles are used formulasWhen relevant. These investors are not speaking, participating "
                                               "or endorsing this asset.")
                              : QStringLiteral("Five company ratios from dated financial statements. Missing inputs stay "
                                               "unavailable; these are measurements, not investment ratings.")));
  layout->addWidget(formulasText(QStringLiteral("Educational research; no guaranteed returns or quantified upside without sourced assumptions."),
                         &OrvoTextTheme::bodySmall));
  if (loading_ && active) {
    auto* progress = new OrvoCircularProgress;
    progress->setAccessibleName(QStringLiteral("Researching financial statement inputs"));
    layout->addWidget(progress, 0, Qt::AlignHCenter);
    layout->addWidget(formulasText(QStringLiteral("Researching dated sources and checking formulas. This may take several minutes.")));
  }
  // An inactive account gets its message even if no error was recorded. Reading *error_ is allowed
  // in the active case, because this branch is then entered only with an error set.
  if (!active || error_) {
    layout->addWidget(formulasText(active ? *error_ : kFormulasAccountChanged, &OrvoTextTheme::bodyLarge, QStringLiteral("tavrenta-formulas-error")));
    auto* retry = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("Try again"));
    retry->setObjectName(QStringLiteral("tavrenta-formulas-retry"));
    // Trying again cannot help while the account is inactive, as the load would fail at its first
    // check, so the button is shown but disabled.
    retry->setEnabled(active && !loading_);
    // The load rebuilds the head that holds this button: it runs once the press has ended.
    connect(retry, &QAbstractButton::clicked, this, [this] { QMetaObject::invokeMethod(this, [this] { _load(); }, Qt::QueuedConnection); });
    layout->addWidget(retry, 0, Qt::AlignLeft);
  }
  // Everything below reads the report through shown, so this return protects the null pointer as
  // well as keeping the report from an inactive account.
  if (!shown || !active) return head;

  const OrvoJson& explanation = tavrentaMember(*shown, "explanation");
  layout->addWidget(formulasText(tavrentaStr(explanation, "summary"), &OrvoTextTheme::bodyLarge, QStringLiteral("tavrenta-formulas-summary")));
  if (full) {
    layout->addWidget(formulasText(QStringLiteral("Four horizon ratings"), &OrvoTextTheme::titleLarge));
    layout->addWidget(formulasText(QStringLiteral("Thumbs up means an exceptionally strong candidate under the disclosed research criteria. "
                                          "Each horizon needs its own evidence; fundamentals alone do not establish a trading edge."),
                           &OrvoTextTheme::bodySmall));
    for (const OrvoJson& rating : tavrentaMember(*shown, "ratings")) layout->addWidget(formulasRatingCard(rating));
  }
  layout->addWidget(formulasText(QStringLiteral("Method and input provenance"), &OrvoTextTheme::titleLarge));
  layout->addWidget(formulasText(tavrentaStr(*shown, "methodology")));
  // Provenance.
  const OrvoJson& data = tavrentaMember(*shown, "data");
  auto* provenance = new OrvoCard;
  provenance->setObjectName(QStringLiteral("tavrenta-provenance"));
  auto* lines = new QVBoxLayout(provenance);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(6);
  // Two members named "asOf" are used: the one in the evidence dates the asset's snapshot, the one
  // in the data dates the researched inputs. Each date that cannot be read turns into "Data not
  // found" on its own line.
  lines->addWidget(formulasText(QStringLiteral("Generated: ") + formulasWhen(tavrentaMember(*shown, "generatedAt")) +
                            QStringLiteral("\nSelected asset observation: ") + formulasWhen(tavrentaMember(evidence, "asOf")) +
                            QStringLiteral("\nResearched inputs as of: ") + formulasWhen(tavrentaMember(data, "asOf")) +
                            QStringLiteral("\nData status: ") + tavrentaStr(data, "status"),
                        &OrvoTextTheme::bodyMedium, QStringLiteral("tavrenta-provenance-dates")));
  const QString period = tavrentaStr(data, "period");
  const QString units = tavrentaStr(data, "units");
  lines->addWidget(formulasText(QStringLiteral("Period: ") + (period.isEmpty() ? kFormulasNotFound : period) + QStringLiteral("\nUnits: ") +
                        (units.isEmpty() ? kFormulasNotFound : units)));
  if (!tavrentaStr(data, "reason").isEmpty()) lines->addWidget(formulasText(tavrentaStr(data, "reason")));
  const OrvoJson& sources = tavrentaMember(data, "sources");
  if (!sources.is_array() || sources.empty()) {
    lines->addWidget(formulasText(QStringLiteral("Source data not found.")));
  } else {
    for (const OrvoJson& source : sources) {
      auto* button = new OrvoButton(OrvoButtonKind::text, tavrentaStr(source, "title"));
      button->setTextElideMode(Qt::ElideRight);
      // A title longer than the line is cut with an ellipsis: the button may be narrower than its text.
      button->setSizePolicy(QSizePolicy::Preferred, button->sizePolicy().verticalPolicy());
      button->setObjectName(QStringLiteral("tavrenta-provenance-source"));
      button->setIconName(QStringLiteral("open_in_new"));
      // The button's handler gets its own copies of the address and the opener, so a click does
      // not depend on the report or the inputs still being the ones this head was built from.
      const OrvoJson url = tavrentaMember(source, "url");
      const OrvoAddressOpener opener = inputs_.openSource;
      connect(button, &QAbstractButton::clicked, this, [this, opener, url] { formulasOpenSource(this, opener, url); });
      lines->addWidget(button, 0, Qt::AlignLeft);
      // The address is also shown as selectable text, so it can be read and copied even when it
      // cannot be opened.
      lines->addWidget(formulasText(tavrentaStr(source, "url"), &OrvoTextTheme::bodySmall, {}, true));
    }
  }
  layout->addWidget(provenance);
  layout->addWidget(formulasText(full ? QStringLiteral("All 130 formulas") : QStringLiteral("Five statement ratios"), &OrvoTextTheme::titleLarge,
                         QStringLiteral("tavrenta-formulas-heading")));
  layout->addWidget(formulasText(full ? QStringLiteral("Data not found means required evidence is missing. N/A means the formula does not apply "
                                               "to this asset. Rates are fractions unless the displayed expression states otherwise. "
                                               "Formula results retain their declared units.")
                              : QStringLiteral("Margins are percentages. Debt and liquidity ratios are multiples. Expand a ratio to "
                                               "inspect its inputs. Missing evidence stays unavailable."),
                         &OrvoTextTheme::bodySmall));
  if (full) layout->addWidget(formulasText(QStringLiteral("Owner formulas 101–105 are experimental and unvalidated."), &OrvoTextTheme::bodySmall));
  return head;
}

// Without a report or an active account this returns an empty column with its margins, so the list
// gets a footer in every state.
QWidget* TavrentaFormulasPage::buildClosing() {
  QVBoxLayout* layout = nullptr;
  QWidget* closing = formulasColumn(&layout, 6);
  layout->setContentsMargins(16, 8, 16, 32);
  if (!report_ || !inputs_.account || !inputs_.account->active()) return closing;
  const bool full = !basic();
  const OrvoJson& explanation = tavrentaMember(report_->data(), "explanation");
  layout->addWidget(formulasText(full ? QStringLiteral("Model explanation and limitations") : QStringLiteral("Limits"), &OrvoTextTheme::titleLarge,
                         QStringLiteral("tavrenta-formulas-closing")));
  if (full) {
    layout->addWidget(formulasText(QStringLiteral("The model explains the calculated results and judges each horizon within the disclosed "
                                          "evidence rules. Arithmetic stays fixed. If a model explanation is unavailable, the "
                                          "calculated results and evidence-based reasons remain available."),
                           &OrvoTextTheme::bodySmall));
    for (const OrvoJson& note : tavrentaMember(explanation, "ratingNotes")) {
      layout->addWidget(formulasText(formulasHorizonLabel(tavrentaStr(note, "horizon")) + QStringLiteral(": ") + tavrentaStr(note, "explanation"), &OrvoTextTheme::bodyMedium,
                             QStringLiteral("tavrenta-rating-note")));
    }
  }
  for (const OrvoJson& limitation : tavrentaMember(explanation, "limitations")) {
    layout->addWidget(formulasText(QStringLiteral("• ") + (limitation.is_string() ? QString::fromStdString(limitation.get<std::string>()) : QString()),
                           &OrvoTextTheme::bodyMedium, QStringLiteral("tavrenta-limitation")));
  }
  return closing;
}

// Replaces head, footer and rows together, so the three parts show the same state. It is called
// after each change of report_, error_ or loading_ that should be seen.
void TavrentaFormulasPage::render() {
  list_->setHeader(buildHead());
  list_->setFooter(buildClosing());
  const bool shown = report_ && inputs_.account && inputs_.account->active();
  QStringList keys;
  QList<const OrvoJson*> formulas;
  if (shown) {
    const bool onlyBasic = basic();
    for (const OrvoJson& formula : tavrentaMember(report_->data(), "formulas")) {
      const OrvoJson& id = tavrentaMember(formula, "id");
      const qint64 number = id.is_number_integer() ? id.get<qint64>() : 0;
      // A basic report shows just these five ids. A formula whose id became 0 is therefore left
      // out here, but shown in the full report.
      if (onlyBasic && number != 41 && number != 42 && number != 43 && number != 50 && number != 51) continue;
      // The key joins generation and id, so formula 41 in generation 3 is "3-41" and becomes
      // "4-41" after another load; rows of an earlier load do not match the new keys. Keys are
      // distinct only as far as the ids are.
      keys << QStringLiteral("%1-%2").arg(generation_).arg(number);
      // The addresses point into the report's data, which must stay in place as long as the list
      // may still ask for rows. Keys and formulas grow together, so an index means the same
      // formula in both.
      formulas << &formula;
    }
  }
  const bool onlyBasic = basic();
  const std::optional<TavrentaFormulaReport> report = report_;
  // Rows are built when the list asks for them, after this method may have returned, so the
  // builder holds copies and does not use the page.
  list_->setRows(keys, [formulas, onlyBasic, report](int index) -> QWidget* {
    const OrvoJson& formula = *formulas[index];
    std::optional<QString> note;
    for (const OrvoJson& entry : tavrentaMember(tavrentaMember(report->data(), "explanation"), "formulaNotes")) {
      // The ids are compared as JSON values, so a note with the id "41" as text does not match the
      // number 41. The first match is used and later notes for the same formula are passed over.
      if (tavrentaMember(entry, "formulaId") == tavrentaMember(formula, "id")) {
        note = tavrentaStr(entry, "explanation");
        break;
      }
    }
    return formulasFormulaCard(formula, onlyBasic, note);
  });
  // New content starts at the top, where the title and any message are.
  list_->verticalScrollBar()->setValue(0);
}
