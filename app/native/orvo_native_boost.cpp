/*
 * Shows a menu of tools and the page behind each entry inside one stacked widget. The route and
 * the ministry flag together form a key; showCurrent looks that key up, builds the page the first
 * time and afterwards brings the same widget back, so a page keeps its state while others are on
 * screen. Back leads from a tool to the menu, or out through the caller's callback when there is
 * no menu to return to. The pages share one notebook and the adapters given at construction.
 */
#include "app/native/orvo_native_boost.h"

#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QStackedLayout>

#include "app/chrome/orvo_phone_scaffold.h"
#include "app/native/kit/orvo_native_kit.h"
#include "app/native/orvo_native_boost_routes.h"
#include "app/native/orvo_native_boost_tool.h"
#include "app/native/orvo_native_report_pipeline.h"
#include "app/native/orvo_productivity_notebook_sheet.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_ticker.h"

namespace {

using R = OrvoNativeBoostRoute;

// A widget named `name` holding `child` edge to edge.
QWidget* holder(const QString& name, QWidget* child, int bottom = 0) {
  auto* box = new QWidget;
  box->setObjectName(name);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, bottom);
  column->addWidget(child);
  return box;
}

// These routes get the multi-phase report page; the remaining ones get the single tool page.
bool isPipeline(R route) { return route == R::boost3d || route == R::app3d; }

}  // namespace

// Joins the item's texts with blank lines between them. An item without a route gives only its
// blurb, plus the phase list if it is the ministry one.
QString orvoTrinityBoostItemInformation(const OrvoTrinityBoostItem& item) {
  const std::optional<R>& route = item.route;
  QStringList parts{item.blurb};
  if (route) {
    parts << orvoNativeBoostRouteDescription(*route);
    parts << QStringLiteral("What to provide: ") + orvoNativeBoostRouteHint(*route);
    const QStringList steps = orvoNativeBoostRouteSteps(*route);
    if (!steps.isEmpty()) {
      QStringList numbered;
      for (qsizetype i = 0; i < steps.size(); ++i) numbered << QString::number(i + 1) + QStringLiteral(". ") + steps[i];
      parts << QStringLiteral("What this module does:\n") + numbered.join(u'\n');
    }
  }
  // Comparing an empty optional with a value is false, so no separate check for a route is needed.
  // The phase labels come from the numbered list that the ministry-independent boost3d page also
  // uses.
  if (item.ministry || route == R::boost3d) {
    QStringList labels;
    for (const OrvoNativePipelinePhase& phase : orvoNativeNumberedPhases()) labels << phase.label;
    parts << QStringLiteral("What happens in each phase:\n") + labels.join(u'\n') +
                 QStringLiteral("\nReview the final master report and save or refine it.");
  }
  return parts.join(QStringLiteral("\n\n"));
}

// Gives the first item with this route, or nothing when the menu has none, in which case build
// falls back to the route's own texts.
std::optional<OrvoTrinityBoostItem> orvoTrinityBoostItemOf(OrvoNativeBoostRoute route) {
  for (const OrvoTrinityBoostItem& item : orvoTrinityBoostItems()) {
    if (item.route == route) return item;
  }
  return std::nullopt;
}

// The initializers read inputs_, not the moved-from parameter, so inputs_ must be declared before
// route_ and ministry_. The first page is built here, before the constructor returns.
OrvoNativeBoost::OrvoNativeBoost(OrvoNativeBoostInputs inputs, QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      route_(inputs_.initialRoute),
      ministry_(inputs_.ministry),
      notebook_(orvoOnDeviceNotebook()),
      stack_(new QStackedLayout(this)) {
  setObjectName(QStringLiteral("native-boost"));
  stack_->setContentsMargins(0, 0, 0, 0);
  showCurrent();
}

OrvoNativeBoost::~OrvoNativeBoost() = default;

// The ministry flag wins over a route. build tests them in the same order; if the two disagreed, a
// page would be stored under another page's key.
QString OrvoNativeBoost::currentKey() const {
  if (ministry_) return QStringLiteral("ministry");
  if (route_) return orvoNativeBoostRouteSlug(*route_);
  return QStringLiteral("menu");
}

QStringList OrvoNativeBoost::pageKeys() const {
  QStringList keys;
  for (const auto& [key, page] : pages_) keys << key;
  return keys;
}

// Null means the page has not been built yet, which showCurrent takes as the signal to build it.
QWidget* OrvoNativeBoost::page(const QString& key) const {
  for (const auto& [stored, page] : pages_) {
    if (stored == key) return page;
  }
  return nullptr;
}

// No route and no flag means the menu. Opening a route again returns to its existing page, not a
// fresh one.
void OrvoNativeBoost::open(std::optional<OrvoNativeBoostRoute> route, bool ministry) {
  route_ = route;
  ministry_ = ministry;
  showCurrent();
}

void OrvoNativeBoost::back() {
  // A widget started on a route or on the ministry page leaves at once, even though a menu exists
  // in code. Started on the menu, it leaves only from there and otherwise returns to it.
  if (inputs_.initialRoute || inputs_.ministry || currentKey() == QLatin1String("menu")) {
    if (inputs_.callbacks.back) {
      // The callback is copied to the stack because destroying this object would destroy the
      // stored one while it runs. Nothing of this object may be touched after the call.
      auto leave = inputs_.callbacks.back;  // may close this page
      leave();
    }
    return;
  }
  open(std::nullopt, false);
}

void OrvoNativeBoost::showCurrent() {
  const QString key = currentKey();
  QWidget* current = page(key);
  if (!current) {
    // Old pages are not deleted on a switch, so the tile or back button whose handler led here is
    // still alive when it returns.
    current = holder(QStringLiteral("boost-workspace-") + key, build());
    pages_.append({key, current});
    // Adding the page to the stack also makes this widget its parent, which then deletes it.
    stack_->addWidget(current);
  }
  // Only the page on screen animates; the others keep their state and ignore back requests.
  for (const auto& [stored, page] : pages_) orvoSetAnimationsEnabled(page, page == current);
  stack_->setCurrentWidget(current);
}

QWidget* OrvoNativeBoost::build() {
  // The guarded pointer turns a back request that arrives after this widget is gone into a no-op.
  const QPointer<OrvoNativeBoost> self(this);
  const std::function<void()> back = [self] {
    if (self) self->back();
  };
  const bool trinity = inputs_.trinityMenu;
  if (ministry_) {
    OrvoNativeReportPipelineInputs pipeline{orvoZizerodMinistryConfig(), back, inputs_.callbacks.home, inputs_.adapters,
                                            notebook_};
    return holder(QStringLiteral("native-boost-route-ministry"), new OrvoNativeReportPipeline(std::move(pipeline)));
  }
  // The menu skips the native-boost-route holder and has only the outer workspace holder from
  // showCurrent.
  if (!route_) return buildMenu();
  const R route = *route_;
  const QString id = orvoNativeBoostRouteSlug(route);
  // Item texts apply only under the trinity menu; otherwise the tool's title and information are
  // left unset.
  const std::optional<OrvoTrinityBoostItem> item = trinity ? orvoTrinityBoostItemOf(route) : std::nullopt;
  QWidget* built = nullptr;
  if (isPipeline(route)) {
    const bool app = route == R::app3d;
    // The values are matched by position, so their order must follow the config's fields. app3d
    // takes the lettered phases and ends in Master Code; boost3d takes the numbered ones and ends
    // in Master Report.
    OrvoNativeReportPipelineConfig config{id,
                                          trinity ? QStringLiteral("Zizerod 3D") : orvoNativeBoostRouteTitle(route),
                                          orvoNativeBoostRouteHint(route),
                                          app ? orvoNativeLetteredPhases() : orvoNativeNumberedPhases(),
                                          app ? QStringLiteral("Master Code") : QStringLiteral("Master Report"),
                                          item ? std::optional<QString>(orvoTrinityBoostItemInformation(*item)) : std::nullopt};
    built = new OrvoNativeReportPipeline({std::move(config), back, inputs_.callbacks.home, inputs_.adapters, notebook_});
  } else {
    OrvoNativeBoostToolInputs tool;
    tool.route = route;
    tool.onBack = back;
    tool.onHome = inputs_.callbacks.home;
    tool.adapters = inputs_.adapters;
    tool.notebook = notebook_;
    if (item) {
      tool.title = item->title;
      tool.information = orvoTrinityBoostItemInformation(*item);
    }
    built = new OrvoNativeBoostTool(std::move(tool));
  }
  return holder(QStringLiteral("native-boost-route-") + id, built);
}

// Both menus are reduced to one item list, so the tiles below are built the same way for each. The
// result is kept like any other page, so the list is read once per widget.
QWidget* OrvoNativeBoost::buildMenu() {
  QList<OrvoTrinityBoostItem> items;
  if (inputs_.trinityMenu) {
    items = orvoTrinityBoostItems();
  } else {
    for (const R route : orvoNativeBoostRoutes()) {
      // These two get no tile in the plain menu, but open and initialRoute still accept them.
      if (route == R::vaderez || route == R::app3d) continue;
      const QString blurb = route == R::boost3d ? QStringLiteral("Nine-phase pipeline and report structure")
                                                : orvoNativeBoostRouteHint(route);
      items.append({orvoNativeBoostRouteSlug(route), orvoNativeBoostRouteTitle(route), blurb, route});
    }
  }
  QList<QWidget*> tiles;
  for (const OrvoTrinityBoostItem& item : items) {
    // The tree icon marks the entries that lead to the numbered nine-phase reports.
    const bool tree = item.ministry || item.route == R::boost3d;
    // The tile's action outlives this loop and the item list, so it captures copies instead of a
    // reference to item.
    const std::optional<R> route = item.route;
    const bool ministry = item.ministry;
    auto* tile = new NativeRouteTile(item.title, item.blurb,
                                     tree ? QStringLiteral("account_tree") : QStringLiteral("chevron_right"),
                                     nativeAction([this, route, ministry] { open(route, ministry); }));
    tile->setObjectName(QStringLiteral("native-boost-open-") + item.id);
    // The unnamed holder adds a gap of 10 below each tile.
    tiles << holder(QString(), tile, 10);
  }
  NativePage::Fields fields;
  fields.title = inputs_.trinityMenu ? QStringLiteral("Vevivor Iduvu") : QStringLiteral("Boost");
  fields.subtitle = inputs_.trinityMenu ? QStringLiteral("Choose the Zizerod tool you need.")
                                        : QStringLiteral("Choose the Productivity tool you need.");
  fields.children = tiles;
  fields.listKey = QStringLiteral("native-boost-list");

  const QPointer<OrvoNativeBoost> self(this);
  OrvoPhoneScaffold::Fields frame;
  frame.child = new NativePage(std::move(fields));
  // On the menu this reaches the leaving branch of back and calls the caller's callback, if there
  // is one.
  frame.onBack = [self] {
    if (self) self->back();
  };
  frame.onHome = inputs_.callbacks.home;
  frame.homeLabel = QStringLiteral("HOME");
  frame.homeSemanticLabel = QStringLiteral("Return home");
  auto* scaffold = new OrvoPhoneScaffold(std::move(frame));
  scaffold->setObjectName(QStringLiteral("orvo-native-boost"));
  return scaffold;
}
