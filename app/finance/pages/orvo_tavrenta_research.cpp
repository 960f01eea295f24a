/*
 * Builds the screens that present one asset. The detail page lays itself out once in its
 * constructor, in a short or a full form chosen by the asset's own data, by appending labels,
 * links, statistics and a painted price chart to a scrolling column through small helpers that
 * accept absent JSON. The loader stands in front of it when just a key is known: it fetches the
 * asset in a coroutine, shows progress or a retry message meanwhile, and on success stacks a new
 * detail page over its waiting view. A request counter decides which answer may touch the screen.
 * Both widgets reapply the tablet or phone layout when shown and when resized.
 */
#include "app/finance/pages/orvo_tavrenta_frame.h"
#include "app/finance/pages/orvo_tavrenta_research.h"

#include <QtCore/QUrl>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QStackedLayout>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/chrome/orvo_phone_scaffold.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_completion.h"
#include "app/finance/pages/orvo_tavrenta_page.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"

using tavrenta::_date;
using tavrenta::_money;
using tavrenta::_pct;
using tavrenta::_received;
using tavrenta::_text;

namespace {

// A missing key and a value that is not an object both give the same static null, so lookups can
// be chained without a test between them. The result is a reference into the given object, which
// must therefore outlive it.
const OrvoJson& researchMember(const OrvoJson& object, const char* key) {
  static const OrvoJson null;
  if (!object.is_object()) return null;
  const auto found = object.find(key);
  return found == object.end() ? null : *found;
}

// The column's widget becomes the label's owner; the returned pointer is for further adjustment,
// such as alignment. Empty text still adds a label, so a caller that wants no line must skip the
// call.
OrvoText* researchText(QVBoxLayout* column, const QString& text, OrvoText::Role role = &OrvoTextTheme::bodyMedium,
                       const QString& key = {}) {
  auto* label = new OrvoText(text);
  label->setRole(role);
  label->setWordWrap(true);
  // Nearly every line is the feed's (names, bases, attributions, risks): a long word breaks at the
  // line's end.
  label->setBreaksLongWords(true);
  // Names need not be unique: repeated rows such as the annual returns share one.
  if (!key.isEmpty()) label->setObjectName(key);
  column->addWidget(label);
  return label;
}

// Cells of one width flowing in rows, 12 pixels apart.
class ResearchFlow : public QWidget {
 public:
  static constexpr int kCell = 148;
  static constexpr int kGap = 12;
  // Add cells before the flow is sized and shown: this call places nothing, as positions are set
  // in resizeEvent, and setParent leaves a cell hidden until its parent is shown.
  void add(QWidget* cell) {
    cell->setParent(this);
    cells_ << cell;
  }
  bool hasHeightForWidth() const override { return true; }
  // A dry run of the same walk that places the cells, so the height a layout reserves for a width
  // agrees with the height the cells then take.
  int heightForWidth(int width) const override { return place(width, false); }
  // The narrowest sensible shape: one column with the cells stacked.
  QSize sizeHint() const override { return {kCell, heightForWidth(kCell)}; }

 protected:
  void resizeEvent(QResizeEvent*) override { place(width(), true); }

 private:
  // Walks the cells row by row and returns the total height; geometry is touched only with apply
  // set, which lets the const measuring call share the code.
  int place(int width, bool apply) const {
    // The extra gap in the dividend makes up for the last column having none after it: 468 pixels
    // give 480 / 160 = 3 columns, 467 give 2. A width under one cell would give 0, so the floor of
    // 1 also keeps the modulo below from dividing by zero.
    const int columns = std::max(1, (width + kGap) / (kCell + kGap));
    int y = 0, rowHeight = 0;
    for (int i = 0; i < cells_.size(); ++i) {
      // A new row starts below the tallest cell of the row just finished, so cells of unequal
      // height do not overlap.
      if (i > 0 && i % columns == 0) {
        y += rowHeight + kGap;
        rowHeight = 0;
      }
      QWidget* cell = cells_[i];
      // Wrapped labels make a cell's height depend on its width, so it is asked for at the fixed
      // cell width. Qt answers -1 when a widget has no such dependence, and the size hint serves
      // instead.
      const int height = cell->heightForWidth(kCell) > 0 ? cell->heightForWidth(kCell) : cell->sizeHint().height();
      if (apply) cell->setGeometry((i % columns) * (kCell + kGap), y, kCell, height);
      rowHeight = std::max(rowHeight, height);
    }
    // Here y is the top of the last row, so its height is added without a trailing gap.
    return cells_.isEmpty() ? 0 : y + rowHeight;
  }
  QList<QWidget*> cells_;
};

QWidget* researchCell(const QString& label, const QString& value) {
  auto* cell = new QWidget;
  cell->setObjectName(QStringLiteral("tavrenta-stat"));
  auto* column = new QVBoxLayout(cell);
  column->setContentsMargins(0, 10, 0, 10);
  column->setSpacing(2);
  researchText(column, label, &OrvoTextTheme::bodySmall);
  researchText(column, value, &OrvoTextTheme::titleMedium);
  // Joins the two labels into one phrase for assistive technology, so the value is not announced
  // without its meaning.
  cell->setAccessibleName(label + QStringLiteral(": ") + value);
  return cell;
}

// The phone frame every research screen sits in, over the tablet chrome.
QWidget* researchScaffold(QWidget* owner, QWidget* body) {
  return tavrentaScaffold(owner, tavrentaTabletBody(body));
}

// A column in a scroll view with 20 pixels on every side.
QWidget* researchScroll(QVBoxLayout** column) {
  // This widget is what column->parentWidget() later returns; the page builders rely on that to
  // hand it to addLink.
  auto* content = new QWidget;
  *column = new QVBoxLayout(content);
  (*column)->setContentsMargins(20, 20, 20, 20);
  (*column)->setSpacing(4);
  auto* scroll = new OrvoScrollView(content);
  // Lets the content take the viewport's width, so long lines wrap instead of running off
  // sideways.
  scroll->setWidgetResizable(true);
  scroll->viewport()->setAutoFillBackground(false);
  // Qt's scroll area turns this flag on for the widget it is given, so it has to be cleared after
  // the scroll view is built. With either fill left on, the backdrop would be covered.
  content->setAutoFillBackground(false);
  return scroll;
}

// Strict parsing rejects a malformed address instead of repairing it. Empty text is not a valid
// URL, so an absent field fails here as well.
bool researchHttps(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  return url.isValid() && url.scheme().toLower() == QStringLiteral("https");
}

}  // namespace

namespace tavrenta {

// Maps prices to widget coordinates, one output point per observation. The first and last entries
// are taken as the ends of the time axis, so the points must be in time order. Fewer than two give
// an empty list, which paint() treats as nothing to draw.
QList<QPointF> _PricePainter::line(const QSizeF& size) const {
  const QList<TavrentaPoint>& points = asset_.points();
  if (points.size() < 2) return {};
  double lo = points[0].price, hi = points[0].price;
  for (const TavrentaPoint& p : points) {
    lo = std::min(lo, p.price);
    hi = std::max(hi, p.price);
  }
  // The span is at least a thousandth of the lowest price, so tiny movements are not stretched to
  // full height. With a low of 100 and a high of 100.05 the span is 0.1 and the line climbs just
  // halfway; a flat series at 100 lies along the bottom.
  const double span = std::max(hi - lo, 0.001 * lo);
  const double t0 = points.first().time;
  // The floor of 1 avoids a division by zero when the first and last times are equal.
  const double duration = std::max(points.last().time - t0, 1.0);
  const double w = size.width(), h = size.height();
  QList<QPointF> line;
  line.reserve(points.size());
  for (const TavrentaPoint& p : points) {
    // Eight pixels stay free above and below so the thick stroke is not cut off, and y is
    // subtracted because it grows downwards. At height 180 the low sits at 172 and the high at 8
    // when the span is not floored; a price of 75 between 50 and 100 lands at 180 - 8 - 0.5 * 164
    // = 90.
    line << QPointF((p.time - t0) / duration * w, h - 8 - (p.price - lo) / span * (h - 16));
  }
  return line;
}

void _PricePainter::paint(QPainter& painter, const QSizeF& size) const {
  const QList<QPointF> points = line(size);
  if (points.isEmpty()) return;
  QPainterPath path(points.first());
  for (qsizetype i = 1; i < points.size(); ++i) path.lineTo(points[i]);
  painter.setRenderHint(QPainter::Antialiasing);
  // Without this an inherited brush would fill the area between the line and its closing chord.
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(color_, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPath(path);
}

}  // namespace tavrenta

TavrentaPriceChart::TavrentaPriceChart(TavrentaAsset asset, QWidget* parent) : QWidget(parent), asset_(std::move(asset)) {
  setObjectName(QStringLiteral("tavrenta-chart"));
  // Prices are mapped onto these 180 pixels, while the width follows the column.
  setFixedHeight(180);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Looked up at each paint, so a repaint after a theme change picks up the new colour.
QColor TavrentaPriceChart::lineColor() const { return OrvoThemeScope::of(this)->colorScheme.primary; }

void TavrentaPriceChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The painter object lives for one paint and recomputes the points from the current size, so
  // there is no cached line to invalidate on resize.
  tavrenta::_PricePainter(asset_, lineColor()).paint(painter, size());
}

// ---------------------------------------------------------------------------------------------

TavrentaDetailPage::TavrentaDetailPage(TavrentaAsset asset, QString status, OrvoAddressOpener openSource, QWidget* parent)
    : QWidget(parent), asset_(std::move(asset)), status_(std::move(status)), openSource_(std::move(openSource)) {
  setObjectName(QStringLiteral("tavrenta-detail"));
  // One exact value selects the short form; any other text gets the full one.
  const bool selection = _text(asset_.field("presentation")) == QStringLiteral("selections-only");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The content is built once from the members set above, and nothing later refreshes it. Showing
  // another asset or status takes a new page.
  outer->addWidget(researchScaffold(this, selection ? buildSelection() : buildFull()));
}

void TavrentaDetailPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The layout depends on the window, which the page may not yet have while it is being
  // constructed, so it is applied here and again after a resize.
  tavrentaFollowLayout(this);
}

void TavrentaDetailPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  tavrentaFollowLayout(this);
}

// A bad address or an empty opener is reported at once; otherwise the opener runs in a task nobody
// waits for. Both kinds of failure end in the same message.
void TavrentaDetailPage::open(const QString& text) {
  // The page may be closed while the opener is still running, so the coroutine gets a guarded
  // pointer. It, the opener and the address are passed as parameters because the coroutine frame
  // keeps its own copies of those, whereas captures would die with the temporary lambda.
  QPointer<TavrentaDetailPage> self(this);
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || !openSource_) {
    orvoShowSnackBar(this, {QStringLiteral("Unable to open this source."), 4000, {}, {}});
    return;
  }
  (void)orvoShareTask([](QPointer<TavrentaDetailPage> self, OrvoAddressOpener open, QString address) -> QCoro::Task<void> {
    // The task's result is discarded, so a failure has to be turned into a message here.
    try {
      co_await open(std::move(address));
    } catch (...) {
      if (self) orvoShowSnackBar(self, {QStringLiteral("Unable to open this source."), 4000, {}, {}});
    }
  }(self, openSource_, url.toString()));
}

// Adds a button for a field holding an https address and leaves no trace otherwise. The given
// widget must already have a QVBoxLayout, since the cast below is unchecked.
void TavrentaDetailPage::addLink(QWidget* column, const char* field, const QString& label) {
  const QString text = _text(asset_.field(field));
  if (!researchHttps(text)) return;
  auto* button = new OrvoButton(OrvoButtonKind::outlined, label);
  button->setIconName(QStringLiteral("open_in_new"));
  button->setObjectName(QStringLiteral("tavrenta-link-") + QString::fromLatin1(field));
  // The address is captured by value, and naming the page as context ends the connection when the
  // page is destroyed.
  connect(button, &QAbstractButton::clicked, this, [this, text] { open(text); });
  static_cast<QVBoxLayout*>(column->layout())->addWidget(button, 0, Qt::AlignLeft);
}

// The short form carries no price, chart or statistics and sends the reader to market sources for
// them; the study's figures are still listed.
QWidget* TavrentaDetailPage::buildSelection() {
  QVBoxLayout* column = nullptr;
  QWidget* scroll = researchScroll(&column);
  const OrvoJson& study = asset_.study();
  researchText(column, asset_.name(), &OrvoTextTheme::headlineMedium, QStringLiteral("tavrenta-detail-name"));
  researchText(column, asset_.symbol() + QStringLiteral(" • ") + asset_.kind());
  column->addSpacing(16);
  researchText(column, QStringLiteral("Our Fibonacci analysis"), &OrvoTextTheme::titleLarge);
  researchText(column, QStringLiteral("Experimental research selection. Targets have no promised arrival date or return."));
  // The status comes from the constructor, not from the asset, and adds the notice only when it is
  // exactly "stale".
  if (status_ == QStringLiteral("stale")) {
    researchText(column, QStringLiteral("Dated assessment · awaiting fresh review"), &OrvoTextTheme::bodyMedium,
                 QStringLiteral("tavrenta-detail-stale"));
  }
  column->addSpacing(12);
  researchText(column, QStringLiteral("Reference gain: ") + _pct(researchMember(study, "projectedGainPct")));
  researchText(column, QStringLiteral("Historical hits: ") + asset_.hitSummary());
  researchText(column, QStringLiteral("Unresolved targets: ") + _received(researchMember(study, "unresolved")));
  researchText(column, QStringLiteral("Observed attainment: ") + _pct(researchMember(study, "hitRatePct")) +
                           QStringLiteral(". This historical fraction is not a future probability."));
  const OrvoJson& years = researchMember(study, "projectionYears");
  // The line is left out unless the field is an array; an empty array still gives the heading with
  // nothing after it.
  if (years.is_array()) {
    QStringList parts;
    for (const OrvoJson& year : years) parts << _received(year);
    researchText(column, QStringLiteral("Prior annual periods: ") + parts.join(QStringLiteral(", ")));
  }
  column->addSpacing(12);
  researchText(column, _text(researchMember(study, "basis")));
  researchText(column, QStringLiteral("Assessment: ") + _date(asset_.field("scoredAt")));
  researchText(column, QStringLiteral("Input observation: ") + _date(asset_.field("asOf")));
  column->addSpacing(20);
  researchText(column, QStringLiteral("Open a market source for prices, charts and daily, weekly, monthly or yearly views "
                                      "available there."));
  researchText(column, _text(asset_.field("attribution")));
  QWidget* content = column->parentWidget();
  addLink(content, "sourceUrl", QStringLiteral("Open original market source"));
  addLink(content, "googleUrl", QStringLiteral("Open Google Finance"));
  // Takes up spare height so that short content stays at the top of the screen.
  column->addStretch(1);
  return scroll;
}

// The full form, appended strictly from top to bottom: the order of the calls is the order on
// screen. Prices use the asset's own currency, while turnover and liquidity are labelled in USD.
QWidget* TavrentaDetailPage::buildFull() {
  QVBoxLayout* column = nullptr;
  QWidget* scroll = researchScroll(&column);
  const OrvoJson& study = asset_.study();
  const QString currency = asset_.currency();
  researchText(column, asset_.name(), &OrvoTextTheme::headlineMedium, QStringLiteral("tavrenta-detail-name"));
  researchText(column, asset_.symbol() + QStringLiteral(" • ") + asset_.kind());
  column->addSpacing(16);
  researchText(column, _money(asset_.field("price"), currency), &OrvoTextTheme::headlineLarge,
               QStringLiteral("tavrenta-detail-price"));
  researchText(column, QStringLiteral("Fibonacci research · Experimental"));
  if (status_ == QStringLiteral("stale")) {
    column->addSpacing(12);
    researchText(column, QStringLiteral("Awaiting fresh review. This is a previous assessment."), &OrvoTextTheme::bodyMedium,
                 QStringLiteral("tavrenta-detail-stale"));
    column->addSpacing(12);
  }
  column->addSpacing(16);
  const QList<TavrentaPoint>& points = asset_.points();
  researchText(column, QStringLiteral("Price history • ") + QString::number(points.size()) + QStringLiteral(" observations"),
               &OrvoTextTheme::titleMedium);
  column->addSpacing(16);
  auto* block = new QWidget;
  block->setObjectName(QStringLiteral("tavrenta-chart-block"));
  auto* blockColumn = new QVBoxLayout(block);
  blockColumn->setContentsMargins(0, 0, 0, 0);
  blockColumn->setSpacing(8);
  // The same threshold as in the chart's line(), so a sentence takes the place of a chart that
  // would draw nothing.
  if (points.size() < 2) {
    auto* none = researchText(blockColumn, QStringLiteral("Chart history is not available for this period."));
    none->setAlignment(Qt::AlignCenter);
    none->setMinimumHeight(100);
  } else {
    // Repeats the scan done by the painter, so the High and Low captions name the extremes of the
    // very points it draws.
    double lo = points[0].price, hi = points[0].price;
    for (const TavrentaPoint& p : points) {
      lo = std::min(lo, p.price);
      hi = std::max(hi, p.price);
    }
    researchText(blockColumn, QStringLiteral("High: ") + _money(std::optional<double>(hi), currency), &OrvoTextTheme::bodySmall);
    blockColumn->addWidget(new TavrentaPriceChart(asset_));
    researchText(blockColumn, QStringLiteral("Low: ") + _money(std::optional<double>(lo), currency), &OrvoTextTheme::bodySmall);
    // The chart is bare painting with no text of its own, so the block carries a spoken summary
    // with the count and the first and latest prices.
    block->setAccessibleName(QStringLiteral("Price history: ") + QString::number(points.size()) +
                             QStringLiteral(" observations. First ") + _money(std::optional<double>(points.first().price), currency) +
                             QStringLiteral(", latest ") + _money(std::optional<double>(points.last().price), currency) + QStringLiteral("."));
  }
  column->addWidget(block);
  // This needs just one point, unlike the chart: a single observation shows its day at both ends
  // of the row.
  if (!points.isEmpty()) {
    auto* dates = new QWidget;
    dates->setObjectName(QStringLiteral("tavrenta-chart-dates"));
    auto* row = new QHBoxLayout(dates);
    row->setContentsMargins(0, 0, 0, 0);
    auto* first = new OrvoText(tavrenta::_day(points.first().time));
    first->setRole(&OrvoTextTheme::bodySmall);
    auto* last = new OrvoText(tavrenta::_day(points.last().time));
    last->setRole(&OrvoTextTheme::bodySmall);
    row->addWidget(first);
    row->addStretch(1);
    row->addWidget(last);
    column->addWidget(dates);
  }
  column->addSpacing(16);
  researchText(column, QStringLiteral("About this asset"), &OrvoTextTheme::titleLarge);
  researchText(column, _text(asset_.field("summary"), QStringLiteral("A verified asset summary is not yet available.")));
  column->addSpacing(16);

  auto* flow = new ResearchFlow;
  flow->setObjectName(QStringLiteral("tavrenta-stats"));
  // Only a JSON true counts. The type test comes first because get<bool>() throws on other types,
  // so a missing field, a string or a number reads as not verified, and the stored high is then
  // withheld below.
  const OrvoJson& verified = asset_.field("athVerified");
  const bool athVerified = verified.is_boolean() && verified.get<bool>();
  // Read the same way, but this flag changes just the caption of the turnover cell, not its value.
  const OrvoJson& estimated = asset_.field("volumeUsdEstimated");
  const bool volumeEstimated = estimated.is_boolean() && estimated.get<bool>();
  // List order is reading order, left to right and then down. In a flow 468 pixels wide the
  // thirteen cells fill three columns and five rows.
  const QList<QPair<QString, QString>> stats{
      {QStringLiteral("24-hour high"), _money(asset_.field("high24h"), currency)},
      {QStringLiteral("24-hour low"), _money(asset_.field("low24h"), currency)},
      {QStringLiteral("All-time low"), _money(asset_.field("atl"), currency)},
      {QStringLiteral("Daily growth"), _pct(asset_.percent("day"))},
      {QStringLiteral("Weekly growth"), _pct(asset_.percent("week"))},
      {QStringLiteral("Monthly growth"), _pct(asset_.percent("month"))},
      {QStringLiteral("Yearly growth"), _pct(asset_.percent("year"))},
      {QStringLiteral("Since inception"), _pct(asset_.percent("inception"))},
      {QStringLiteral("All-time high"), athVerified ? _money(asset_.field("ath"), currency) : QStringLiteral("Not verified")},
      {QStringLiteral("Below all-time high"), _pct(asset_.field("drawdownPct"))},
      {QStringLiteral("Gain to revisit high"), _pct(asset_.field("recoveryToAthPct"))},
      {volumeEstimated ? QStringLiteral("Estimated USD turnover") : QStringLiteral("24-hour USD volume"),
       _money(asset_.field("volumeUsd"), QStringLiteral("USD"))},
      {QStringLiteral("Pool liquidity"), _money(asset_.field("liquidityUsd"), QStringLiteral("USD"))},
  };
  for (const auto& [label, value] : stats) flow->add(researchCell(label, value));
  column->addWidget(flow);

  researchText(column, QStringLiteral("Fibonacci evidence"), &OrvoTextTheme::titleLarge);
  researchText(column, QStringLiteral("Projected increase: ") + _pct(researchMember(study, "projectedGainPct")));
  researchText(column, QStringLiteral("Historical hits: ") + asset_.hitSummary() + QStringLiteral(" · Unresolved: ") +
                           _received(researchMember(study, "unresolved")));
  researchText(column, QStringLiteral("Observed attainment: ") + _pct(researchMember(study, "hitRatePct")) +
                           QStringLiteral(". This is a historical fraction, not a future probability."));
  const OrvoJson& returns = asset_.field("annualReturns");
  if (returns.is_array()) {
    // Entries that are not objects are dropped before counting, so they cannot use up one of the
    // two places below. The pointers refer into asset_, which stays unchanged meanwhile.
    QList<const OrvoJson*> objects;
    for (const OrvoJson& item : returns) {
      if (item.is_object()) objects << &item;
    }
    // Shows the last two entries in the order received: with five it starts at index 3, with one
    // at max(0, -1) = 0. The signed type matters, as an unsigned 1 - 2 would wrap around.
    for (qsizetype i = std::max<qsizetype>(0, objects.size() - 2); i < objects.size(); ++i) {
      researchText(column, _received(researchMember(*objects[i], "year")) + QStringLiteral(": ") +
                               _pct(researchMember(*objects[i], "returnPct")), &OrvoTextTheme::bodyMedium,
                   QStringLiteral("tavrenta-annual-return"));
    }
  }
  const OrvoJson& limitation = asset_.field("historyLimitation");
  if (limitation.is_string()) researchText(column, orvoJsonToQString(limitation.get<std::string>()));
  column->addSpacing(16);
  researchText(column, QStringLiteral("Fibonacci-inspired target"), &OrvoTextTheme::titleLarge);
  column->addSpacing(8);
  const OrvoJson& fibonacci = asset_.field("fibonacci");
  // Both branches use the same object name, so there is one target label to look up whether or not
  // a target exists.
  if (fibonacci.is_object()) {
    researchText(column, QStringLiteral("Reference gain: ") + _pct(researchMember(fibonacci, "targetPct")) + QLatin1Char('\n') +
                             QStringLiteral("Reference price: ") + _money(researchMember(fibonacci, "targetPrice"), currency) +
                             QLatin1Char('\n') + QStringLiteral("Illustrative 60% profit-taking price: ") +
                             _money(researchMember(fibonacci, "profitTargetPrice"), currency) + QLatin1Char('\n') +
                             QStringLiteral("No arrival date is predicted. This experimental rule is not validated."),
                 &OrvoTextTheme::bodyMedium, QStringLiteral("tavrenta-target"));
  } else {
    researchText(column, QStringLiteral("Two complete annual returns are not available, or they do not produce a positive target."),
                 &OrvoTextTheme::bodyMedium, QStringLiteral("tavrenta-target"));
  }
  // Tested first so that the line disappears when the study holds no such number, rather than
  // appearing without a value.
  if (tavrenta::_number(researchMember(study, "remainingUpsidePct"))) {
    researchText(column, QStringLiteral("Remaining gain to the frozen reference: ") +
                             _pct(researchMember(study, "remainingUpsidePct")));
  }
  const OrvoJson& simulations = asset_.field("historicalFibonacci");
  // The emptiness test keeps the heading from appearing over an empty list.
  if (simulations.is_array() && !simulations.empty()) {
    column->addSpacing(12);
    researchText(column, QStringLiteral("Historical year-start simulations"), &OrvoTextTheme::titleMedium);
    for (const OrvoJson& item : simulations) {
      if (!item.is_object()) continue;
      const OrvoJson& audit = researchMember(item, "audit");
      // Needs no guard of its own: when audit is absent this lookup on null gives null again.
      const OrvoJson& reached = researchMember(audit, "reached");
      // The tests run left to right so that get<bool>() is reached only for a real boolean;
      // otherwise it would throw. The day count is read just for a simulation that reached its
      // target.
      const QString outcome = audit.is_object() && reached.is_boolean() && reached.get<bool>()
                                  ? QStringLiteral("Reached in ") + _received(researchMember(audit, "daysToTarget")) +
                                        QStringLiteral(" days")
                                  : QStringLiteral("Not reached in available history");
      researchText(column, _received(researchMember(item, "issueYear")) + QStringLiteral(": ") +
                               _pct(researchMember(item, "targetPct")) + QStringLiteral(" • ") + outcome,
                   &OrvoTextTheme::bodyMedium, QStringLiteral("tavrenta-simulation"));
    }
  }
  column->addSpacing(16);
  researchText(column, QStringLiteral("Dividends and distributions"), &OrvoTextTheme::titleLarge);
  const OrvoJson& yield = asset_.field("dividendYieldPct");
  // A yield that does not read as a number gets an explanatory sentence, so the section is never
  // left empty.
  if (tavrenta::_number(yield)) {
    researchText(column, QStringLiteral("Reported yield: ") + _pct(yield) + QStringLiteral(". Future payments may change."));
  } else {
    researchText(column, QStringLiteral("Not available from the current evidence. Rewards and staking yields are not assumed "
                                        "to be dividends."));
  }
  column->addSpacing(16);
  researchText(column, QStringLiteral("Assessment: ") + _date(asset_.field("scoredAt")) + QLatin1Char('\n') +
                           QStringLiteral("Market observation: ") + _date(asset_.field("asOf")) + QLatin1Char('\n') +
                           _text(asset_.field("formulaVersion")));
  researchText(column, _text(asset_.field("attribution")));
  addLink(column->parentWidget(), "sourceUrl", QStringLiteral("Open original market source"));
  column->addSpacing(16);
  researchText(column, _text(asset_.field("risk"),
                             QStringLiteral("Scores are experimental research signals, not guarantees of future returns.")));
  column->addStretch(1);
  return scroll;
}

// ---------------------------------------------------------------------------------------------

TavrentaAssetLoader::TavrentaAssetLoader(QString key, OrvoAddressOpener openSource, TavrentaFeedSource source, QWidget* parent)
    : QWidget(parent), key_(std::move(key)), openSource_(std::move(openSource)), source_(std::move(source)) {
  setObjectName(QStringLiteral("tavrenta-asset-loader"));
  // The stack holds just the waiting view until a load succeeds; the detail page is then added and
  // made current.
  views_ = new QStackedLayout(this);
  views_->setContentsMargins(0, 0, 0, 0);
  waitingView_ = new QWidget;
  auto* column = new QVBoxLayout(waitingView_);
  column->setContentsMargins(20, 20, 20, 20);
  column->addWidget(new TavrentaWordmark, 0, Qt::AlignLeft);
  column->addSpacing(24);
  progress_ = new OrvoCircularProgress;
  progress_->setObjectName(QStringLiteral("tavrenta-asset-progress"));
  progress_->setAccessibleName(QStringLiteral("Loading asset chart and evidence"));
  column->addWidget(progress_, 0, Qt::AlignHCenter);
  // Built beforehand and hidden, so a failed load only has to swap visibility with the progress
  // ring.
  failure_ = new QWidget;
  failure_->setObjectName(QStringLiteral("tavrenta-asset-failure"));
  auto* failure = new QVBoxLayout(failure_);
  failure->setContentsMargins(0, 0, 0, 0);
  researchText(failure, QStringLiteral("Unable to load asset history."), &OrvoTextTheme::titleMedium);
  failure->addSpacing(12);
  researchText(failure, QStringLiteral("This asset may have left the shared list. Retry or refresh the research list."));
  auto* retry = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Try again"));
  retry->setObjectName(QStringLiteral("tavrenta-asset-retry"));
  connect(retry, &QAbstractButton::clicked, this, [this] { load(); });
  failure->addWidget(retry, 0, Qt::AlignLeft);
  column->addWidget(failure_);
  column->addStretch(1);
  failure_->hide();
  views_->addWidget(researchScaffold(this, waitingView_));
  // Must stay last: load() uses the widgets made above, and a QCoro task starts running at once,
  // so even its outcome could arrive before this constructor returns.
  load();
}

void TavrentaAssetLoader::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  tavrentaFollowLayout(this);
}

void TavrentaAssetLoader::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  tavrentaFollowLayout(this);
}

// Starts a fetch and returns without waiting. A retry does not cancel the previous request but
// makes it outdated: if request 1 is pending when the button starts request 2, the answer to 1 no
// longer matches generation_ and is dropped.
void TavrentaAssetLoader::load() {
  const quint64 generation = ++generation_;
  waiting_ = true;
  // A failure stays on screen while the new request runs.
  progress_->setVisible(!failed_);
  (void)orvoShareTask([](QPointer<TavrentaAssetLoader> self, quint64 generation, TavrentaFeedSource source,
                         QString key) -> QCoro::Task<void> {
    // Stays empty both when the load throws and when it yields no asset, so the two cases share
    // the failure branch below.
    std::optional<TavrentaRanked> ranked;
    try {
      auto loading = TavrentaFeed::loadAsset(std::move(source), std::move(key));
      ranked = co_await std::move(loading);
    } catch (...) {
    }
    // Has to come straight after the wait, before any member is touched. The pointer is tested
    // first because the widget may have been destroyed meanwhile, and generation_ can be read only
    // if it still exists.
    if (!self || generation != self->generation_) co_return;
    self->waiting_ = false;
    if (!ranked) {
      // load() does not clear this flag, which is why the message and its button remain visible
      // through later attempts instead of giving way to the progress ring.
      self->failed_ = true;
      self->progress_->hide();
      self->failure_->show();
      co_return;
    }
    // Created without a parent; adding it to the stack makes the loader its owner. That must
    // precede setCurrentWidget, which accepts only a widget already in the stack.
    self->detail_ = new TavrentaDetailPage(ranked->asset, ranked->status, self->openSource_);
    self->views_->addWidget(self->detail_);
    self->views_->setCurrentWidget(self->detail_);
  }(QPointer<TavrentaAssetLoader>(this), generation, source_, key_));
}
