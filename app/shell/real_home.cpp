/*
 * Builds a page of titled destination sections and counts what the user opens. Fields and the
 * usage record feed visibleSections() and displaySections(), whose result becomes either painted
 * tiles under a plain bar or input for the branded hub. Taps from both looks meet in
 * activateEntry(), which records the opening, quiets eye tracking and then runs the entry. Changes
 * in the record, the desktop apps, the text scale or the parent go through scheduleRebuild(),
 * which folds them into one later rebuild. The hub and the plain bar with its scroll view exclude
 * each other: building one look deletes the other.
 */
#include "app/shell/real_home.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollBar>

#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/shell/orvo_suite_paint.h"
#include "app/shell/orvo_temple_usage.h"
#include "app/ports/orvo_page_registry.h"
#include "app/ports/orvo_program_pages.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/workspace/tamberlo_suite.h"
#include "app/theme/orvo_theme_markers.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_painted_text.h"

const QString SimpleSuitePage::kFavesTitle = QStringLiteral("Faves");
const QString SimpleSuitePage::kRecentTitle = QStringLiteral("Used in past 3 days");

namespace {

const QColor kPageColor = QColor::fromRgba(0xFF0C111B);
const QColor kTitleInk = QColor::fromRgba(0xFFF2F3F7);
const QColor kChevronInk = QColor::fromRgba(0xFFAFBCCD);

// Keys come from one counter for the whole process, starting at 1, so two pages open at once do
// not hand out the same key.
OrvoEyeKey nextEyeKey() {
  static OrvoEyeKey last = 0;
  return ++last;
}

// Runs a task to its end on its own; a failure is logged, never thrown past the caller.
QCoro::Task<void> detachedSuiteTask(QCoro::Task<void> task, const char* what) {
  // The task is a by-value parameter, so this coroutine's frame owns it after the caller drops the
  // returned task. The text behind "what" is read only on failure, perhaps much later, so callers
  // must pass a string literal.
  try {
    co_await std::move(task);
  } catch (...) {
    orvoLog("Temple", QString::fromLatin1(what) + QStringLiteral(" failed: ") + orvoFailureTypeName(std::current_exception()));
  }
}

// The worker outlives the page until its stop has finished.
QCoro::Task<void> disposeWorker(std::unique_ptr<OrvoEyeTrackingWorkerPort> worker) { co_await worker->dispose(); }

// Copies shown under Faves or the recent section carry their source section. An opening from there
// therefore adds to the original destination's count instead of starting a second one under
// "Faves".
QString usageSection(const SuiteSection& section, const SuiteEntry& entry) {
  return entry.sourceSection.value_or(section.title);
}
// Without a usage key the title is the identity, so changing a title starts a new count, and two
// keyless entries with one title in a section share theirs.
QString usageKeyOf(const SuiteEntry& entry) { return entry.usageKey.value_or(entry.title); }

// Both the height calculation and the painting take their style from here. If they used different
// ones, wrapped titles would no longer fit the measured height.
OrvoTextStyle tileTitleStyle() {
  OrvoTextStyle style;
  style.color = kTitleInk;
  style.size = 17.5;
  style.weight = 600;
  style.letterSpacing = 0.1;
  style.height = 1.25;
  return style;
}

// One painted tile: the icon in its well, the title (or the label), the About button and a chevron.
class SuiteTile : public OrvoControl {
 public:
  // All distances are in logical pixels. The layout helpers, resizeEvent() and paintEvent() share
  // them, so the child widgets and the painted parts stay aligned.
  static constexpr double kMinHeight = 76, kPadding = 14, kWell = 42, kGap = 12, kTrailingButton = 40, kChevron = 20;

  SuiteTile(const SuiteEntry& entry, OrvoSuitePaint paint, std::function<void()> onActivate)
      : entry_(entry), paint_(std::move(paint)), onActivate_(std::move(onActivate)) {
    orvoExposePaintedTexts(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    if (!entry.key.isEmpty()) setObjectName(entry.key);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // A label replaces the painted title with a widget. build() may answer null, and then the tile
    // falls back to painting the title.
    if (entry.label) {
      label_ = entry.label->build();
      if (label_) label_->setParent(this);
    }
    if (entry.about) {
      info_ = orvoSuiteAboutButton(entry.title, *entry.about, QStringLiteral("info_outline_rounded"), paint_.accent);
      // Spaces become hyphens after lower-casing, so the title "Sound Lab" gives
      // "trinity-info-sound-lab".
      info_->setObjectName(QStringLiteral("trinity-info-") + entry.title.toLower().replace(u' ', u'-'));
      info_->setParent(this);
    }
  }

  QString accessibleLabel() const override { return entry_.title; }
  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
  void activate() override {
    if (onActivate_) onActivate_();
  }
  bool hasHeightForWidth() const override { return true; }
  // Measures the title at the width left after the icon, button and chevron, then adds the
  // padding. A title 40 high needs 40 + 28 = 68 and gets the minimum of 76; one 60 high gives 88.
  int heightForWidth(int width) const override {
    double title = 0;
    if (label_) {
      title = label_->hasHeightForWidth() ? label_->heightForWidth(int(titleWidth(width))) : label_->sizeHint().height();
    } else {
      const OrvoTextStyle style = tileTitleStyle();
      const double scale = OrvoMediaScope::textScaleOf(this);
      title = orvoSuiteTextHeight(entry_.title, orvoFontFor(this, style), style.lineHeight(scale), titleWidth(width));
    }
    return int(std::ceil(std::max(kMinHeight, title + 2 * kPadding)));
  }
  QSize sizeHint() const override { return {320, heightForWidth(320)}; }
  QSize minimumSizeHint() const override { return {160, int(kMinHeight)}; }

 protected:
  // The child widgets are placed by hand because the tile has no layout. The label is centred on
  // the title area at its own height for that width.
  void resizeEvent(QResizeEvent* event) override {
    OrvoControl::resizeEvent(event);
    const QRectF title = titleRect();
    if (label_) {
      const int h = label_->hasHeightForWidth() ? label_->heightForWidth(int(title.width())) : label_->sizeHint().height();
      label_->setGeometry(QRectF(title.left(), title.center().y() - h / 2.0, title.width(), h).toRect());
    }
    if (info_) {
      // Leaves room for the chevron and a gap of 4. In a tile 320 wide, right is 320 - 14 - 20 - 4
      // = 282, so the button spans 242 to 282 and the chevron starts at 286.
      const double right = width() - kPadding - kChevron - 4;
      info_->setGeometry(QRectF(right - kTrailingButton, (height() - kTrailingButton) / 2.0, kTrailingButton, kTrailingButton).toRect());
    }
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel outline on pixel centres and keeps it inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(paint_.outline, 1));
    QColor fill = paint_.tile;
    const OrvoStates s = states();
    // Pressed is tested first because a pressed tile is usually hovered too, and the stronger
    // highlight has to win.
    if (s.testFlag(OrvoState::pressed)) fill = fill.lighter(125);
    else if (s.testFlag(OrvoState::hovered)) fill = fill.lighter(112);
    p.setBrush(fill);
    p.drawRoundedRect(box, 18, 18);
    const QRectF well(kPadding, (height() - kWell) / 2.0, kWell, kWell);
    p.setBrush(paint_.well);
    p.drawRoundedRect(well.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.setPen(paint_.accent);
    orvoDrawIcon(p, well, entry_.icon, 25);
    // With a label the child widget draws the title, so painting it here as well would show it
    // twice.
    if (!label_) {
      const OrvoTextStyle style = tileTitleStyle();
      orvoDrawText(p, this, titleRect(), style, entry_.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap);
    }
    p.setPen(kChevronInk);
    orvoDrawIcon(p, QRectF(width() - kPadding - kChevron, (height() - kChevron) / 2.0, kChevron, kChevron),
                 QStringLiteral("chevron_right_rounded"), kChevron);
    if (hasFocus()) paintFocusRing(p, box, OrvoCornerRadii::all(18));
  }

 private:
  double trailingWidth() const { return kChevron + (info_ ? kTrailingButton + 4 : 0); }
  // For a width of 320 this is 320 - 28 - 42 - 12 - 20 - 12 = 206, or 162 with an About button.
  // The floor of 1 keeps the text measurement at a positive width in a very narrow tile.
  double titleWidth(int width) const { return std::max(1.0, width - 2 * kPadding - kWell - kGap - trailingWidth() - kGap); }
  QRectF titleRect() const {
    const double left = kPadding + kWell + kGap;
    return QRectF(left, kPadding, titleWidth(width()), height() - 2 * kPadding);
  }

  // The tile keeps its own copy of the entry, since the lists it was built from are gone once the
  // page body is finished.
  SuiteEntry entry_;
  OrvoSuitePaint paint_;
  std::function<void()> onActivate_;
  // Both pointers are null when the entry has no such part. The widgets are children of the tile,
  // which deletes them.
  QWidget* label_ = nullptr;
  OrvoButton* info_ = nullptr;
};

}  // namespace

// usage_ is initialised from fields_ after the move, which works because fields_ is declared first
// in the class. The record is not owned, so one passed in must outlive the page.
SimpleSuitePage::SimpleSuitePage(Fields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)), usage_(fields_.usage ? fields_.usage : &OrvoTempleUsage::shared()) {
  setObjectName(QStringLiteral("temple-suite"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  // The page redraws whenever the usage record or the desktop apps change.
  listening_ << connect(usage_, &OrvoTempleUsage::changed, this, [this] { scheduleRebuild(); });
  if (fields_.apps) listening_ << connect(fields_.apps, &OrvoAppsControllerPort::changed, this, [this] { scheduleRebuild(); });
  // This connection is not put in listening_; it ends with the page because the page is its
  // context object.
  OrvoPlatformSettings* platform = fields_.platform ? fields_.platform : &OrvoPlatformSettings::instance();
  connect(platform, &OrvoPlatformSettings::lifecycleStateChanged, this,
          [this](OrvoLifecycleState state) { lifecycleChanged(state); });
  orvoWatchTamberloLook(this, [this] {
    // Rebuilds only when the presence of a presentation scope disagrees with the look now built,
    // so a change that keeps the same look does not replace the widgets here.
    if ((OrvoTamberloPresentation::maybeOf(this) != nullptr) != (hub_ != nullptr)) scheduleRebuild();
  });
  // The load is not awaited, so the first build uses whatever the record holds at that moment. A
  // later changed() signal brings the page up to date.
  detachedSuiteTask(usage_->load(), "temple usage load");
  rebuild();
}

SimpleSuitePage::~SimpleSuitePage() {
  // Only this page's listeners go: the record is shared with every other Rodoze Dizor page.
  for (const QMetaObject::Connection& connection : listening_) disconnect(connection);
  // The worker moves into the coroutine's frame, so destroying the page does not cut its disposal
  // short.
  if (eyeWorker_) detachedSuiteTask(disposeWorker(std::move(eyeWorker_)), "eye tracking stop");
}

// What the page shows.

QList<SuiteSection> SimpleSuitePage::visibleSections() const {
  // Works on copies and keeps the catalogue's order; fields_.sections itself stays as it was
  // given.
  QList<SuiteSection> visible;
  for (const SuiteSection& section : fields_.sections) {
    SuiteSection kept{section.title, {}};
    for (const SuiteEntry& entry : section.entries) {
      if (entry.enabled) kept.entries.append(entry);
    }
    if (!kept.entries.isEmpty()) visible.append(kept);
  }
  return visible;
}

QList<SuiteEntry> SimpleSuitePage::orderedEntries(const SuiteSection& section) const {
  // Desktop apps are added at each call and are not stored in the section. Passing a result back
  // in under the title "System & Apps" would add them twice; the two usage sections pass through
  // unchanged because their titles differ.
  QList<SuiteEntry> entries = section.entries;
  if (section.title != QLatin1String("System & Apps") || !fields_.apps) return entries;
  // The tap handlers are copied into tiles and hub actions that may outlast the page or the
  // controller, so they hold guarded pointers and do nothing once either is gone.
  const QPointer<const SimpleSuitePage> self(this);
  const QPointer<OrvoAppsControllerPort> apps(fields_.apps);
  for (const OrvoLinuxApp& app : fields_.apps->nativeApps()) {
    SuiteEntry entry;
    entry.title = app.title;
    entry.icon = QStringLiteral("apps");
    // The prefix keeps app counts apart from keys taken from titles: an app with id "editor" is
    // counted under "app:editor", whatever its title.
    entry.usageKey = QStringLiteral("app:") + app.id;
    entry.onTap = [self, apps, app] {
      if (!self || !apps) return;
      QWidget* screen = self->fields_.pages ? self->fields_.pages->make(OrvoAppSessionScreenInputs{apps, app}) : nullptr;
      OrvoNavigator* navigator = OrvoNavigator::maybeOf(self);
      // Without a navigator nobody takes over the new screen, so it is deleted here. Deleting null
      // is harmless when it was the screen that could not be made.
      if (!screen || !navigator) {
        delete screen;
        orvoLog("Temple", QStringLiteral("the app session screen is not available"));
        return;
      }
      (void)navigator->push(new OrvoRoute(screen));
    };
    entries.append(entry);
  }
  return entries;
}

// The cases are tried in order: a single category, then the plain catalogue when FAVES is off,
// then the two usage sections. A category that matches no visible section gives an empty list.
QList<SuiteSection> SimpleSuitePage::displaySections(bool ignoreCategory) const {
  const QList<SuiteSection> visible = visibleSections();
  if (!ignoreCategory && fields_.category) {
    QList<SuiteSection> matching;
    for (const SuiteSection& section : visible) {
      if (section.title == *fields_.category) matching.append(section);
    }
    return matching;
  }
  if (!usage_->favesEnabled()) return visible;

  QList<SuiteEntry> candidates;
  for (const SuiteSection& section : visible) {
    for (const SuiteEntry& entry : orderedEntries(section)) {
      const QString key = usageKeyOf(entry);
      // Destinations that have not been opened are left out of both usage sections.
      if (usage_->destinationCount(section.title, key) <= 0) continue;
      SuiteEntry copy = entry;
      // The prefix gives the copy its own object name, for example "temple-favorite-System &
      // Apps:app:editor", distinct from the recent copy's "temple-used-" name.
      copy.key = QStringLiteral("temple-favorite-") + section.title + u':' + key;
      // Filling in the usage key and source section on every candidate is what allows the code
      // below to dereference both optionals without checking.
      copy.usageKey = key;
      copy.sourceSection = section.title;
      candidates.append(copy);
    }
  }
  const OrvoTempleUsage* usage = usage_;
  const std::function<int(const SuiteEntry&)> count = [usage](const SuiteEntry& entry) {
    return usage->destinationCount(*entry.sourceSection, *entry.usageKey);
  };
  // Keeps at most the first five of the ranked candidates; mid() copes with a shorter list.
  SuiteSection faves{kFavesTitle, OrvoTempleUsage::rank(candidates, count).mid(0, 5)};

  SuiteSection recent{kRecentTitle, {}};
  // Starts from all candidates and not from the five above, so a destination may stand in both
  // sections.
  for (const SuiteEntry& entry : candidates) {
    if (!usage_->usedRecently(*entry.sourceSection, *entry.usageKey)) continue;
    SuiteEntry copy = entry;
    copy.key = QStringLiteral("temple-used-") + *entry.sourceSection + u':' + *entry.usageKey;
    recent.entries.append(copy);
  }
  // Latest opening first. The stable sort leaves entries with equal times in catalogue order.
  std::stable_sort(recent.entries.begin(), recent.entries.end(), [usage](const SuiteEntry& a, const SuiteEntry& b) {
    return usage->lastUsed(*a.sourceSection, *a.usageKey) > usage->lastUsed(*b.sourceSection, *b.usageKey);
  });
  // Both sections are returned even when empty, because plainBody() shows a hint in place of their
  // missing tiles.
  return {faves, recent};
}

QString SimpleSuitePage::tileId(const SuiteSection& section, const SuiteEntry& entry) {
  return usageSection(section, entry) + u':' + usageKeyOf(entry);
}

// Keys are kept per displayed section. A destination shown under both Faves and the recent section
// has one tile id but needs two keys, since two widgets are on screen.
OrvoEyeKey SimpleSuitePage::eyeKey(const QString& section, const QString& tileId) {
  QHash<QString, OrvoEyeKey>& keys = eyeKeys_[section];
  const auto found = keys.constFind(tileId);
  if (found != keys.constEnd()) return *found;
  const OrvoEyeKey key = nextEyeKey();
  keys.insert(tileId, key);
  return key;
}

// The entry's own handler comes last: it may navigate away or destroy the page, and nothing
// touches the page after it.
void SimpleSuitePage::activateEntry(const SuiteSection& section, const SuiteEntry& entry) {
  detachedSuiteTask(usage_->record(usageSection(section, entry), usageKeyOf(entry)), "temple usage record");
  suspend();
  stopWorker();
  if (entry.onTap) entry.onTap();
}

// Eye tracking and lifecycle.

void SimpleSuitePage::suspend() {
  if (fields_.eyeTracking) fields_.eyeTracking->suspend();
}

void SimpleSuitePage::stopWorker() {
  if (!fields_.eyeTracking) return;
  // The worker is made on the first stop and kept for later ones; the destructor then hands it to
  // disposeWorker(). makeWorker() may answer null.
  if (!eyeWorker_) eyeWorker_ = fields_.eyeTracking->makeWorker();
  if (eyeWorker_) detachedSuiteTask(eyeWorker_->stop(), "eye tracking stop");
}

void SimpleSuitePage::lifecycleChanged(OrvoLifecycleState state) {
  // Every state other than resumed stops tracking. Coming back does not restart it here.
  if (state == OrvoLifecycleState::resumed) return;
  suspend();
  stopWorker();
}

QWidget* SimpleSuitePage::decorate(QWidget* child, const QString& section, const QString& tileId) {
  if (!fields_.eyeTracking) return child;
  QWidget* target = fields_.eyeTracking->glowTarget(child, eyeKey(section, tileId));
  // A port that answers null leaves the tile bare, so the layout still receives a widget.
  return target ? target : child;
}

void SimpleSuitePage::pop() {
  if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(this)) navigator->pop();
}

// Building.

int SimpleSuitePage::toolbarHeight() const {
  // At scale 1 this is max(72, 56) = 72 and at 1.5 it is 84. The text scale takes over just below
  // 1.29.
  return std::max(72, int(std::lround(56 * OrvoMediaScope::textScaleOf(this))));
}

// The word is drawn at size 14, so it is kept up to a scale of about 1.42; at 1.5 it would be 21
// and is left out to make room.
bool SimpleSuitePage::showsFavesWord() const { return 14 * OrvoMediaScope::textScaleOf(this) <= 20; }

// A new parent matters because the presentation scope is looked up from this widget, so moving the
// page can change which look applies.
bool SimpleSuitePage::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::FontChange:  // the text scale changed
    case QEvent::ParentChange: scheduleRebuild(); break;
    default: break;
  }
  return QWidget::event(event);
}

void SimpleSuitePage::paintEvent(QPaintEvent*) {
  // In the branded look the page leaves its own background unpainted.
  if (hub_) return;
  QPainter(this).fillRect(rect(), kPageColor);
}

void SimpleSuitePage::scheduleRebuild() {
  // Later, never inside the tap or signal that asked: the tile that was tapped may be replaced.
  if (rebuildPending_) return;
  // Several requests before the timer fires give one rebuild. The page is the timer's context, so
  // a page destroyed meanwhile gets no call.
  rebuildPending_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before rebuilding, so a request raised during the rebuild queues another one instead
    // of being lost.
    rebuildPending_ = false;
    rebuild();
  });
}

void SimpleSuitePage::rebuild() {
  if (OrvoTamberloPresentation::maybeOf(this)) rebuildBranded();
  else rebuildPlain();
  built_ = true;
}

QList<OrvoTamberloSuiteSection> SimpleSuitePage::hubSections() {
  const QPointer<SimpleSuitePage> self(this);
  // "decorated" adds the glow wrapper. "ownCategory" files an action under the section being
  // converted instead of the one it was copied from. The closures stored in the actions copy self,
  // because this reference ends with the function.
  const auto convert = [this, &self](const SuiteSection& section, bool decorated, bool ownCategory) {
    OrvoTamberloSuiteSection converted{section.title, {}, OrvoTamberloSuiteLayout::catalog, std::nullopt};
    for (const SuiteEntry& entry : orderedEntries(section)) {
      OrvoTamberloSuiteAction action;
      action.title = entry.title;
      action.label = entry.label;
      action.icon = entry.icon;
      action.key = entry.key;
      action.about = entry.about;
      action.category = ownCategory ? section.title : usageSection(section, entry);
      action.onTap = [self, section, entry] {
        if (self) self->activateEntry(section, entry);
      };
      if (decorated && fields_.eyeTracking) {
        const QString title = section.title;
        const QString id = tileId(section, entry);
        action.decorator = [self, title, id](QWidget* card) { return self ? self->decorate(card, title, id) : card; };
      }
      converted.actions.append(action);
    }
    return converted;
  };
  QList<OrvoTamberloSuiteSection> sections;
  // The category is ignored here because the hub receives it separately as its initial category.
  for (const SuiteSection& section : displaySections(true)) sections.append(convert(section, true, false));
  // With FAVES on, the loop above yielded just the two usage sections, so the catalogue is added.
  // With FAVES off it was the catalogue already, and adding it again would double every section.
  if (usage_->favesEnabled()) {
    for (const SuiteSection& section : visibleSections()) sections.append(convert(section, false, true));
  }
  return sections;
}

void SimpleSuitePage::rebuildBranded() {
  if (bar_) {
    delete bar_;
    bar_ = nullptr;
  }
  if (scroll_) {
    delete scroll_;
    scroll_ = nullptr;
  }
  const QPointer<SimpleSuitePage> self(this);
  OrvoTamberloTempleHub::Fields fields;
  fields.sections = hubSections();
  fields.onBack = [self] {
    if (self) self->pop();
  };
  fields.initialCategory = fields_.category;
  fields.favesEnabled = usage_->favesEnabled();
  OrvoTempleUsage* usage = usage_;
  // Captures the record instead of the page, so the switch can be saved without the page being
  // involved.
  fields.onFavesChanged = [usage](bool on) { detachedSuiteTask(usage->setFavesEnabled(on), "temple faves switch"); };
  fields.onScrollActivity = [self] {
    if (self) self->suspend();
  };
  // An existing hub is updated in place; a new one is made on the first branded build or after the
  // plain look removed it.
  if (hub_) {
    hub_->setFields(std::move(fields));
    return;
  }
  hub_ = new OrvoTamberloTempleHub(std::move(fields));
  column_->addWidget(hub_, 1);
  update();
}

void SimpleSuitePage::rebuildPlain() {
  if (hub_) {
    delete hub_;
    hub_ = nullptr;
  }
  // Read before the body is swapped, since the new body would otherwise lose the reader's
  // position.
  const int offset = scroll_ ? scroll_->verticalScrollBar()->value() : 0;
  QWidget* bar = plainBar();
  if (bar_) {
    delete column_->replaceWidget(bar_, bar);  // the caller owns the layout item it answers
    delete bar_;
  } else {
    column_->addWidget(bar);
  }
  bar_ = bar;
  if (!scroll_) {
    scroll_ = new OrvoScrollView;
    scroll_->setObjectName(QStringLiteral("temple-suite-scroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    // Scrolling pauses the eye tracking.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { suspend(); });
    column_->addWidget(scroll_, 1);
  }
  // takeWidget() gives the old body back to the caller, so it has to be deleted here once the new
  // one is in place.
  QWidget* old = scroll_->takeWidget();
  scroll_->setWidget(plainBody());
  scroll_->widget()->setAutoFillBackground(false);  // the page's own colour shows through
  delete old;
  // The scroll bar clamps the value when the new content is shorter. A changed value also reaches
  // suspend() through the connection above.
  scroll_->verticalScrollBar()->setValue(offset);
}

QWidget* SimpleSuitePage::plainBar() {
  auto* back = new OrvoButton(OrvoButtonKind::icon, QString());
  back->setIconName(QStringLiteral("arrow_back_rounded"));
  OrvoButtonStyle finish = orvoItalianActionFinish();
  finish.iconSize = 24;
  back->setStyleOverride(finish);
  back->setAccessibleName(QStringLiteral("Back"));
  OrvoTooltip::install(back, QStringLiteral("Back"));
  connect(back, &OrvoButton::clicked, this, [this] { pop(); });

  auto* title = new OrvoText(fields_.title);
  OrvoTextStyle titleStyle;
  titleStyle.color = kTitleInk;
  titleStyle.size = 23;
  titleStyle.weight = 700;
  titleStyle.letterSpacing = 0.15;
  title->setStyleOverride(titleStyle);
  title->setWordWrap(true);
  // Caps the wrapped title at two lines, so a long one cannot push the bar ever taller.
  title->setMaximumHeight(int(std::ceil(2 * orvoLineHeight(this, titleStyle))));

  auto* faves = new QWidget;
  faves->setObjectName(QStringLiteral("temple-faves-row"));
  auto* row = new QHBoxLayout(faves);
  row->setContentsMargins(0, 0, 12, 0);
  row->setSpacing(8);
  if (showsFavesWord()) {
    auto* word = new OrvoText(QStringLiteral("FAVES"));
    word->setObjectName(QStringLiteral("temple-faves-word"));
    OrvoTextStyle wordStyle;
    wordStyle.color = QColor(Qt::white);
    wordStyle.size = 14;
    word->setStyleOverride(wordStyle);
    row->addWidget(word);
  }
  auto* toggle = new OrvoSwitch;
  toggle->setObjectName(QStringLiteral("temple-faves-toggle"));
  toggle->setAccessibleName(QStringLiteral("FAVES"));
  // Set before the signal is connected, so showing the stored state does not save it again.
  toggle->setChecked(usage_->favesEnabled());
  OrvoTempleUsage* usage = usage_;
  connect(toggle, &OrvoSwitch::toggled, this,
          [usage](bool on) { detachedSuiteTask(usage->setFavesEnabled(on), "temple faves switch"); });
  row->addWidget(toggle);

  OrvoAppBarConfig config;
  config.leading = back;
  config.title = title;
  config.controls = {faves};
  config.backgroundColor = kPageColor;
  config.foregroundColor = QColor(Qt::white);
  config.toolbarHeight = toolbarHeight();
  config.leadingWidth = 48;
  return new OrvoAppBar(config);
}

QWidget* SimpleSuitePage::plainBody() {
  auto* body = new QWidget;
  body->setAttribute(Qt::WA_TranslucentBackground);
  auto* list = new QVBoxLayout(body);
  list->setContentsMargins(18, 18, 18, 32);
  list->setSpacing(0);
  for (const SuiteSection& section : displaySections()) {
    const OrvoSuitePaint paint = OrvoSuitePaint::forDestination(section.title);
    auto* heading = new OrvoText(section.title.toUpper());
    heading->setObjectName(QStringLiteral("temple-heading-") + section.title);
    OrvoTextStyle headingStyle;
    headingStyle.color = paint.accent;
    headingStyle.size = 12;
    headingStyle.weight = 700;
    headingStyle.letterSpacing = 1.5;
    heading->setStyleOverride(headingStyle);
    heading->setContentsMargins(2, 0, 0, 0);
    list->addWidget(heading);
    list->addSpacing(10);
    const QList<SuiteEntry> entries = orderedEntries(section);
    // An empty catalogue section cannot get this far, as visibleSections() drops it; an empty
    // usage section explains how it fills.
    if (entries.isEmpty() && (section.title == kFavesTitle || section.title == kRecentTitle)) {
      auto* hint = new OrvoText(section.title == kFavesTitle ? QStringLiteral("Your most-used destinations will appear here.")
                                                             : QStringLiteral("Open something from your regular tabs to see it here."));
      hint->setObjectName(QStringLiteral("temple-hint-") + section.title);
      OrvoTextStyle hintStyle;
      hintStyle.color = kChevronInk;
      hintStyle.size = 14;
      hint->setStyleOverride(hintStyle);
      hint->setWordWrap(true);
      list->addWidget(hint);
      list->addSpacing(14);
    }
    for (const SuiteEntry& entry : entries) {
      // The glow key uses the section on display, while the tile id names the source section,
      // which keeps the copies in the two usage sections apart.
      list->addWidget(decorate(tile(section, entry), section.title, tileId(section, entry)));
      list->addSpacing(10);
    }
    list->addSpacing(14);
  }
  list->addStretch(1);
  return body;
}

QWidget* SimpleSuitePage::tile(const SuiteSection& section, const SuiteEntry& entry) {
  const QPointer<SimpleSuitePage> self(this);
  // Colours follow the source section, so a copy under Faves looks like the original. The closure
  // copies section and entry because the caller's lists are temporary.
  return new SuiteTile(entry, OrvoSuitePaint::forDestination(usageSection(section, entry), entry.title),
                       [self, section, entry] {
                         if (self) self->activateEntry(section, entry);
                       });
}
