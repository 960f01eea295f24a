#include "app/workspace/tamberlo_favorites.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <algorithm>
#include <cmath>
#include <utility>

#include <qcoro/qcorofuture.h>

#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_preferences.h"
#include "app/common/orvo_text.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/workspace/tamberlo_controls.h"
#include "app/theme/tamberlo_material.h"

namespace {

constexpr int kFavesWidth = 76;
constexpr int kRowHeight = 64;
constexpr int kEndSpace = 80;
constexpr int kGap = 4;
constexpr double kInsetX = 8, kInsetY = 6;

OrvoFavoriteSlots emptySlots() { return OrvoFavoriteSlots(OrvoTamberloFavoritesStore::kSlotCount); }

}  // namespace

OrvoTamberloFavoritesStore::OrvoTamberloFavoritesStore(Opener open) : open_(std::move(open)) {}

QCoro::Task<OrvoFavoriteSlots> OrvoTamberloFavoritesStore::load(QSet<QString> allowedIds) const {
  OrvoPreferences* preferences = open_ ? co_await open_() : &OrvoPreferences::instance();
  if (!preferences) throw OrvoStateError(QStringLiteral("Favorites could not be loaded"));
  // A store that could not be read is read again: the failure may have passed.
  if (preferences->loadState() == OrvoPreferences::LoadState::Unreadable ||
      preferences->loadState() == OrvoPreferences::LoadState::NotLoaded) {
    preferences->load();
  }
  if (preferences->loadState() == OrvoPreferences::LoadState::Unreadable) {
    throw OrvoStateError(QStringLiteral("Favorites could not be loaded"));
  }
  OrvoFavoriteSlots slots = emptySlots();
  const std::optional<QStringList> stored = preferences->getStringList(QString::fromLatin1(kKey));
  if (!stored || stored->size() != kSlotCount) co_return slots;
  for (int i = 0; i < kSlotCount; ++i) {
    const QString& id = stored->at(i);
    if (!id.isEmpty() && allowedIds.contains(id)) slots[i] = id;
  }
  co_return slots;
}

QCoro::Task<void> OrvoTamberloFavoritesStore::save(OrvoFavoriteSlots slots) const {
  if (slots.size() != kSlotCount) {
    throw OrvoArgumentError(QStringLiteral("slots"), QStringLiteral("Requires eight slots"));
  }
  OrvoPreferences* preferences = open_ ? co_await open_() : &OrvoPreferences::instance();
  if (!preferences) throw OrvoStateError(QStringLiteral("Favorites could not be saved"));
  QStringList stored;
  for (const std::optional<QString>& slot : slots) stored.append(slot.value_or(QString()));
  bool written = false;
  try {
    written = co_await preferences->setStringList(QString::fromLatin1(kKey), stored);
  } catch (...) {
    orvoLog("Favorites", QStringLiteral("write failed: ") + orvoFailureTypeName(std::current_exception()));
  }
  if (!written) throw OrvoStateError(QStringLiteral("Favorites could not be saved"));
}

OrvoTamberloFavoritesBar::OrvoTamberloFavoritesBar(QList<OrvoRingPressDestination> destinations, OnOpen onOpen,
                                                   OrvoTamberloFavoritesStore store, QWidget* parent)
    : QWidget(parent), onOpen_(std::move(onOpen)), store_(std::move(store)), slots_(emptySlots()) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setEligible(std::move(destinations));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(int(kInsetX), int(kInsetY) + 1, int(kInsetX), int(kInsetY));
  row->setSpacing(0);
  faves_ = new OrvoTamberloStackedButton(QStringLiteral("star"), QStringLiteral("Faves"), 22, 12);
  faves_->setObjectName(QStringLiteral("tamberlo-faves"));
  faves_->setFixedSize(kFavesWidth, kRowHeight);
  faves_->setEnabled(false);
  connect(faves_, &OrvoButton::clicked, this, [this] { manage(); });
  row->addWidget(faves_);
  row->addSpacing(kGap);
  strip_ = new QWidget;
  scroll_ = new OrvoScrollView(strip_);
  // The scroll area fills its content by default; the bar's strip shows through instead.
  strip_->setAutoFillBackground(false);
  scroll_->setWidgetResizable(false);
  // The view keeps the slots' full height: a bar of its own would shorten it, cut the slots and
  // leave them a hidden upward scroll.
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->installEventFilter(this);
  row->addWidget(scroll_, 1);
  row->addSpacing(kEndSpace);
  sideways_ = new OrvoScrollBar(Qt::Horizontal, this);
  sideways_->setObjectName(QStringLiteral("tamberlo-favorites-sideways"));
  sideways_->hide();
  QScrollBar* view = scroll_->horizontalScrollBar();
  connect(view, &QScrollBar::rangeChanged, sideways_, &QScrollBar::setRange);
  connect(view, &QScrollBar::valueChanged, this, [this](int offset) { snapTo(offset); });
  connect(sideways_, &QScrollBar::valueChanged, view, &QScrollBar::setValue);
  setFixedHeight(kRowHeight + int(2 * kInsetY) + 1);
  orvoWatchTamberloLook(this, [this] { restyle(); });
  restyle();
  rebuildSlots();
  // After construction, so a failure is told in the page the bar has joined by then.
  QPointer<OrvoTamberloFavoritesBar> self(this);
  QMetaObject::invokeMethod(
      this, [self] { if (self) self->load(); }, Qt::QueuedConnection);
}

void OrvoTamberloFavoritesBar::setEligible(QList<OrvoRingPressDestination> destinations) {
  order_.clear();
  byId_.clear();
  for (OrvoRingPressDestination& destination : destinations) {
    if (destination.id.isEmpty() || !destination.enabled) continue;
    if (destination.id == QLatin1String("social/section/more")) continue;
    if (!byId_.contains(destination.id)) order_.append(destination.id);
    byId_.insert(destination.id, std::move(destination));
  }
}

void OrvoTamberloFavoritesBar::setDestinations(QList<OrvoRingPressDestination> destinations) {
  setEligible(std::move(destinations));
  slots_ = filtered(slots_);
  rebuildSlots();
}

QList<OrvoRingPressDestination> OrvoTamberloFavoritesBar::eligible() const {
  QList<OrvoRingPressDestination> out;
  for (const QString& id : order_) out.append(byId_.value(id));
  return out;
}

OrvoFavoriteSlots OrvoTamberloFavoritesBar::filtered(const OrvoFavoriteSlots& slots) const {
  OrvoFavoriteSlots out = slots;
  for (std::optional<QString>& slot : out) {
    if (slot && !byId_.contains(*slot)) slot.reset();
  }
  return out;
}

const OrvoRingPressDestination* OrvoTamberloFavoritesBar::destinationAt(int slot) const {
  if (slot < 0 || slot >= slots_.size() || !slots_[slot]) return nullptr;
  const auto it = byId_.constFind(*slots_[slot]);
  return it == byId_.constEnd() ? nullptr : &*it;
}

QCoro::Task<void> OrvoTamberloFavoritesBar::load() {
  const int generation = ++loadGeneration_;
  QPointer<OrvoTamberloFavoritesBar> self(this);
  const QSet<QString> allowed(order_.begin(), order_.end());
  const OrvoTamberloFavoritesStore store = store_;
  try {
    const OrvoFavoriteSlots result = co_await store.load(allowed);
    if (!self || self->loadGeneration_ != generation) co_return;
    self->slots_ = self->filtered(result);
    self->loaded_ = true;
    self->loadSucceeded_ = true;
  } catch (const std::exception&) {
    if (!self || self->loadGeneration_ != generation) co_return;
    orvoLog("Favorites", QStringLiteral("load failed: ") + orvoFailureTypeName(std::current_exception()));
    self->loaded_ = true;
    self->message(QStringLiteral("Favorites could not be loaded. Try again later."));
  }
  self->rebuildSlots();
}

QCoro::Task<bool> OrvoTamberloFavoritesBar::reloadForAssign() {
  QPointer<OrvoTamberloFavoritesBar> self(this);
  const QSet<QString> allowed(order_.begin(), order_.end());
  const OrvoTamberloFavoritesStore store = store_;
  const int generation = ++loadGeneration_;
  try {
    const OrvoFavoriteSlots result = co_await store.load(allowed);
    if (!self) co_return false;
    if (self->loadGeneration_ == generation) {
      self->slots_ = self->filtered(result);
      self->loadSucceeded_ = true;
      self->rebuildSlots();
    }
    co_return std::as_const(self->loadSucceeded_);
  } catch (const std::exception&) {
    co_return false;
  }
}

QCoro::Task<void> OrvoTamberloFavoritesBar::activate(int slot) {
  if (saving_ || opening_) co_return;
  const OrvoRingPressDestination* destination = destinationAt(slot);
  if (!destination || !onOpen_) co_return;
  const QString id = destination->id;
  const QString title = destination->title;
  QPointer<OrvoTamberloFavoritesBar> self(this);
  opening_ = true;
  updateEnabled();
  const OnOpen open = onOpen_;
  try {
    co_await open(id);
  } catch (const std::exception&) {
    orvoLog("Favorites", QStringLiteral("open failed: ") + orvoFailureTypeName(std::current_exception()));
    if (self) self->message(title + QStringLiteral(" could not be opened. Please try again."));
  }
  if (!self) co_return;
  self->opening_ = false;
  self->updateEnabled();
}

QCoro::Task<bool> OrvoTamberloFavoritesBar::assign(int slot, std::optional<QString> id) {
  if (saving_) co_return false;
  if (slot < 0 || slot >= OrvoTamberloFavoritesStore::kSlotCount) co_return false;
  if (id && !byId_.contains(*id)) co_return false;
  QPointer<OrvoTamberloFavoritesBar> self(this);
  saving_ = true;
  updateEnabled();
  // Until the stored slots have been read once, a save would replace them unseen.
  if (!loadSucceeded_ && !co_await reloadForAssign()) {
    if (!self) co_return false;
    self->saving_ = false;
    self->updateEnabled();
    self->message(QStringLiteral("Favorite could not be saved. Please try again."));
    co_return false;
  }
  if (!self) co_return false;
  OrvoFavoriteSlots next = self->slots_;
  next[slot] = id;
  const OrvoTamberloFavoritesStore store = self->store_;
  try {
    co_await store.save(next);
  } catch (const std::exception&) {
    if (!self) co_return false;
    orvoLog("Favorites", QStringLiteral("save failed: ") + orvoFailureTypeName(std::current_exception()));
    self->message(QStringLiteral("Favorite could not be saved. Please try again."));
    self->saving_ = false;
    self->updateEnabled();
    co_return false;
  }
  if (!self) co_return false;
  self->slots_ = next;
  self->saving_ = false;
  self->rebuildSlots();
  if (self->redrawManage_) self->redrawManage_();
  co_return true;
}

QCoro::Task<void> OrvoTamberloFavoritesBar::manage() {
  QPointer<OrvoTamberloFavoritesBar> self(this);
  auto* content = new OrvoDialogColumn(440);
  auto* outer = new QVBoxLayout(content);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* list = new QWidget;
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  auto* scroll = new OrvoScrollView(list);
  outer->addWidget(scroll);
  manageList_ = list;
  const auto redraw = [self, list, rows] {
    if (!self) return;
    while (QLayoutItem* item = rows->takeAt(0)) {
      if (item->widget()) item->widget()->deleteLater();
      delete item;
    }
    for (int i = 0; i < OrvoTamberloFavoritesStore::kSlotCount; ++i) {
      const OrvoRingPressDestination* destination = self->destinationAt(i);
      auto* row = new OrvoListRow(QStringLiteral("Favorite %1").arg(i + 1),
                                  destination ? destination->title : QStringLiteral("Empty — choose a module"));
      row->setObjectName(QStringLiteral("tamberlo-favorite-edit-%1").arg(i));
      row->setContentPadding(OrvoInsets{});
      row->setSubtitleMaxLines(2);
      row->setLeadingIcon(destination ? destination->icon : QStringLiteral("add_circle_outline"));
      if (destination) {
        OrvoButton* clear = orvoIconButton(QStringLiteral("clear"), QStringLiteral("Clear favorite %1").arg(i + 1),
                                           QStringLiteral("tamberlo-favorite-clear-%1").arg(i));
        QObject::connect(clear, &OrvoButton::clicked, self, [self, i] {
          if (self) self->assign(i, std::nullopt);
        });
        row->setTrailingWidget(clear);
      } else {
        row->setTrailingIcon(QStringLiteral("chevron_right"));
      }
      QObject::connect(row, &OrvoListRow::clicked, self, [self, i] {
        if (self) self->pick(i);
      });
      rows->addWidget(row);
    }
    rows->addStretch(1);
    list->adjustSize();
  };
  redraw();
  redrawManage_ = [list, redraw, self] {
    if (self && self->manageList_ == list) redraw();
  };
  auto* box = new OrvoDialogBox(QStringLiteral("Favorites"), content, {OrvoDialogAction{QStringLiteral("Done"), {}}});
  OrvoModalOptions options;
  options.name = QStringLiteral("tamberlo-favorites");
  co_await orvoShowDialog(this, box, options);
  if (!self) co_return;
  if (self->manageList_ == list) {
    self->manageList_ = nullptr;
    self->redrawManage_ = {};
  }
}

QCoro::Task<void> OrvoTamberloFavoritesBar::pick(int slot) {
  QPointer<OrvoTamberloFavoritesBar> self(this);
  const std::optional<QString> id = co_await orvoPickFavorite(this, slot, eligible());
  if (!self || !id) co_return;
  co_await self->assign(slot, id);
}

namespace {

// The words of a query (already trimmed and lower-case); none matches everything.
QStringList queryWords(const QString& query) {
  static const QRegularExpression kSpace(QStringLiteral("[\\s\\x{FEFF}]+"), QRegularExpression::UseUnicodePropertiesOption);
  return query.split(kSpace, Qt::SkipEmptyParts);
}

// The lower-cased text a query's words are looked up in.
QString searchText(const OrvoRingPressDestination& destination) {
  QStringList parts{destination.title, destination.groupLabel, destination.blurb};
  parts.append(destination.keywords);
  return parts.join(QLatin1Char(' ')).toLower();
}

bool holdsAll(const QString& haystack, const QStringList& words) {
  return std::all_of(words.begin(), words.end(), [&](const QString& word) { return haystack.contains(word); });
}

}  // namespace

QList<OrvoRingPressDestination> OrvoTamberloFavoritesBar::matches(const QList<OrvoRingPressDestination>& destinations,
                                                                  const QString& query) {
  const QStringList words = queryWords(query);
  if (words.isEmpty()) return destinations;
  QList<OrvoRingPressDestination> out;
  for (const OrvoRingPressDestination& destination : destinations) {
    if (holdsAll(searchText(destination), words)) out.append(destination);
  }
  return out;
}

double OrvoTamberloFavoritesBar::slotWidth(double room, int filled) {
  if (filled <= 0) return 0;
  return std::clamp(room / filled, 94.0, 160.0);
}

void OrvoTamberloFavoritesBar::rebuildSlots() {
  // New buttons for the same slots: the view stays where it was and the focus on its slot.
  holdFocus();
  const int offset = scroll_->horizontalScrollBar()->value();
  for (OrvoButton* button : std::as_const(slotButtons_)) {
    button->hide();
    button->deleteLater();
  }
  slotButtons_.clear();
  const QColor action = orvoTamberloLookAt(this).palette().action;
  for (int i = 0; i < slots_.size(); ++i) {
    const OrvoRingPressDestination* destination = destinationAt(i);
    if (!destination) continue;
    auto* button = new OrvoButton(OrvoButtonKind::text, destination->title, strip_);
    button->setObjectName(QStringLiteral("tamberlo-favorite-slot-%1").arg(i));
    button->setProperty("slot", i);
    button->setIconName(destination->icon);
    button->setTextElideMode(Qt::ElideRight);
    OrvoButtonStyle style;
    style.foregroundColor = orvoAllStates(action);
    style.iconColor = orvoAllStates(action);
    style.padding = OrvoInsets::symmetric(8, 0);
    button->setStyleOverride(style);
    OrvoTooltip::install(button, destination->title);
    connect(button, &OrvoButton::clicked, this, [this, i] { activate(i); });
    button->show();
    slotButtons_.append(button);
  }
  layoutSlots();
  scroll_->horizontalScrollBar()->setValue(offset);
  updateEnabled();
}

void OrvoTamberloFavoritesBar::updateEnabled() {
  faves_->setEnabled(loaded_);
  const bool usable = loaded_ && !saving_ && !opening_;
  if (!usable) holdFocus();
  for (OrvoButton* button : slotButtons_) button->setEnabled(usable);
  if (usable) returnFocus();
}

// A focused slot that is disabled or hidden hands the focus on along the slots, and the view follows
// it to the last; the strip holds the focus instead until the slots are usable again. The window's
// focus counts, active or not: an inactive window hands it on all the same.
void OrvoTamberloFavoritesBar::holdFocus() {
  for (OrvoButton* button : std::as_const(slotButtons_)) {
    if (window()->focusWidget() != button) continue;
    heldSlot_ = button->property("slot").toInt();
    strip_->setFocus(Qt::OtherFocusReason);
    return;
  }
}

void OrvoTamberloFavoritesBar::returnFocus() {
  const int slot = std::exchange(heldSlot_, -1);
  // Once the focus has gone elsewhere (an opened page took it), it is not taken back.
  if (slot < 0 || window()->focusWidget() != strip_) return;
  for (OrvoButton* button : std::as_const(slotButtons_)) {
    if (button->property("slot").toInt() == slot) button->setFocus(Qt::OtherFocusReason);
  }
}

// The view rests on whole slots however it was moved: by the bar, the wheel, a finger or the focus
// (a slot the focus reached stays in sight: both ends of the places that show it are whole slots).
void OrvoTamberloFavoritesBar::snapTo(int offset) {
  QScrollBar* view = scroll_->horizontalScrollBar();
  if (step_ > 0 && offset % step_ != 0 && offset != view->maximum()) {
    view->setValue(std::min(view->maximum(), int(std::lround(double(offset) / step_)) * step_));
    return;
  }
  sideways_->setValue(offset);
}

void OrvoTamberloFavoritesBar::placeSideways() {
  const int thickness = sideways_->sizeHint().height();
  sideways_->setGeometry(scroll_->x(), height() - thickness, scroll_->width(), thickness);
  sideways_->raise();
}

void OrvoTamberloFavoritesBar::layoutSlots() {
  // The room between the Faves button and the end space, whatever the view's own width is now.
  const int frame = 2 * scroll_->frameWidth();
  const int room = std::max(0, width() - int(2 * kInsetX) - kFavesWidth - kGap - kEndSpace - frame);
  const int count = int(slotButtons_.size());
  const int width = int(slotWidth(room, count));
  const int total = width * count;
  // Slots that do not fit scroll sideways; the view then holds whole slots only and steps by a slot,
  // so the last one in sight is never cut mid-word.
  const bool scrolls = total > room && width > 0;
  const int shown = scrolls ? std::max(1, room / width) * width : room;
  scroll_->setMaximumWidth(scrolls ? shown + frame : QWIDGETSIZE_MAX);
  step_ = scrolls ? width : 0;
  scroll_->horizontalScrollBar()->setSingleStep(std::max(1, width));
  sideways_->setSingleStep(std::max(1, width));
  sideways_->setPageStep(std::max(1, shown));
  sideways_->setVisible(scrolls);
  strip_->resize(std::max(total, shown), kRowHeight);
  const int start = total < room ? (room - total) / 2 : 0;
  for (int i = 0; i < count; ++i) slotButtons_[i]->setGeometry(start + i * width, 0, width, kRowHeight);
}

void OrvoTamberloFavoritesBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutSlots();
  placeSideways();
}

// The wheel anywhere on the bar moves the slots sideways, whichever way it turns.
void OrvoTamberloFavoritesBar::wheelEvent(QWheelEvent* event) {
  if (!sideways_->isVisible()) return QWidget::wheelEvent(event);
  QCoreApplication::sendEvent(sideways_, event);
  event->accept();
}

bool OrvoTamberloFavoritesBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) placeSideways();
  return QWidget::eventFilter(watched, event);
}

void OrvoTamberloFavoritesBar::restyle() {
  const OrvoTamberloPalette& palette = orvoTamberloLookAt(this).palette();
  faves_->setInk(palette.action);
  rebuildSlots();
  update();
}

void OrvoTamberloFavoritesBar::paintEvent(QPaintEvent*) {
  const OrvoTamberloPalette& palette = orvoTamberloLookAt(this).palette();
  QPainter painter(this);
  painter.fillRect(rect(), palette.panel);
  painter.fillRect(QRect(0, 0, width(), 1), palette.border);
}

void OrvoTamberloFavoritesBar::message(const QString& text) {
  orvoShowSnackBar(this, OrvoSnackBarRequest{text});
}

namespace {

const QString kChoicePrefix = QStringLiteral("tamberlo-favorite-choice-");

// What a row's width hint depends on besides the theme: its subtitle's line count and whether it
// has an icon (its height on its title's lines at the column's width too).
int shapeOf(const OrvoTamberloPickerRows::Entry& entry) {
  const int lines = entry.subtitle.isEmpty() ? 0 : int(entry.subtitle.count(QLatin1Char('\n'))) + 1;
  return lines * 2 + (entry.icon.isEmpty() ? 0 : 1);
}

// A row kept bound while someone works with it, wherever it has scrolled to.
bool inUse(const OrvoListRow* row) {
  return row->states() & (OrvoState::focused | OrvoState::hovered | OrvoState::pressed);
}

}  // namespace

OrvoTamberloPickerRows::OrvoTamberloPickerRows(QList<Entry> entries, QWidget* parent)
    : QWidget(parent), entries_(std::move(entries)), placeOfEntry_(entries_.size(), -1) {
  // A scroll view asks a column whose policy says so for its height at the view's width.
  QSizePolicy policy = sizePolicy();
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void OrvoTamberloPickerRows::setMatches(QList<int> matches) {
  for (const int entry : std::as_const(matches_)) placeOfEntry_[entry] = -1;
  matches_ = std::move(matches);
  for (int place = 0; place < matches_.size(); ++place) placeOfEntry_[matches_[place]] = place;
  relayout();
}

QStringList OrvoTamberloPickerRows::matchIds() const {
  QStringList ids;
  for (const int entry : matches_) ids.append(entries_[entry].id);
  return ids;
}

OrvoListRow* OrvoTamberloPickerRows::rowAt(int place) const {
  return place >= 0 && place < matches_.size() ? bound_.value(matches_[place]) : nullptr;
}

QRect OrvoTamberloPickerRows::placeRect(int place) const {
  if (place < 0 || place >= matches_.size()) return {};
  const Measured& m = measured();
  return QRect(0, m.tops[place], width(), m.tops[place + 1] - m.tops[place]);
}

QSize OrvoTamberloPickerRows::sizeHint() const { return measured().hint; }
QSize OrvoTamberloPickerRows::minimumSizeHint() const { return measured().minimum; }
int OrvoTamberloPickerRows::heightForWidth(int width) const { return measuredAt(width).hint.height(); }

bool OrvoTamberloPickerRows::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::LayoutRequest:
      relayout();
      break;
    case QEvent::Move:
    case QEvent::Show:
      place();
      break;
    case QEvent::ParentAboutToChange:
      if (watched_) watched_->removeEventFilter(this);
      break;
    case QEvent::ParentChange:
      // The part of the column in sight is the parent's (the scroll view's viewport).
      watched_ = parentWidget();
      if (watched_) watched_->installEventFilter(this);
      break;
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ScreenChangeInternal:
    case QEvent::ApplicationFontChange:
      remeasure();
      break;
    default:
      if (event->type() == orvoThemeChangeEventType()) remeasure();
      break;
  }
  return QWidget::event(event);
}

bool OrvoTamberloPickerRows::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watched_ && event->type() == QEvent::Resize) place();
  return QWidget::eventFilter(watched, event);
}

void OrvoTamberloPickerRows::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Titles may take other lines at another width: the column asks for its height again.
  if (event->size().width() != event->oldSize().width()) {
    measured_.reset();
    updateGeometry();
  }
  place();
}

bool OrvoTamberloPickerRows::focusNextPrevChild(bool next) {
  // A row steps to the next match, made if need be; from the first and last the focus leaves.
  QWidget* focused = QApplication::focusWidget();
  const int at = focused ? placeOf(focused) : -1;
  const int to = at + (next ? 1 : -1);
  if (at < 0 || to < 0 || to >= matches_.size()) return QWidget::focusNextPrevChild(next);
  const int entry = matches_[to];
  OrvoListRow* row = bound_.value(entry);
  if (!row) {
    row = bindNew(entry);
    row->setGeometry(placeRect(to));
    row->show();
    orderTabs();
  }
  row->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  if (QScrollArea* scroll = view()) scroll->ensureWidgetVisible(row);
  return true;
}

const OrvoTamberloPickerRows::Sizes& OrvoTamberloPickerRows::sizesOf(int entry) const {
  const int shape = shapeOf(entries_[entry]);
  auto known = sizes_.find(shape);
  if (known == sizes_.end()) {
    OrvoListRow* row = spareRow();
    bind(row, entry);
    const QSize maximum = row->maximumSize();
    const QSize hint = row->sizeHint(), least = row->minimumSizeHint();
    // As a layout takes a widget's minimum: its minimum hint where its policy lets it shrink, its
    // hint where not, an explicit minimum over either.
    const QSizePolicy policy = row->sizePolicy();
    QSize minimum(policy.horizontalPolicy() & QSizePolicy::ShrinkFlag ? least.width()
                                                                       : std::max(hint.width(), least.width()),
                  policy.verticalPolicy() & QSizePolicy::ShrinkFlag ? least.height()
                                                                     : std::max(hint.height(), least.height()));
    if (policy.horizontalPolicy() == QSizePolicy::Ignored) minimum.setWidth(0);
    if (policy.verticalPolicy() == QSizePolicy::Ignored) minimum.setHeight(0);
    if (row->minimumWidth() > 0) minimum.setWidth(row->minimumWidth());
    if (row->minimumHeight() > 0) minimum.setHeight(row->minimumHeight());
    known = sizes_.insert(shape, Sizes{hint.boundedTo(maximum), minimum.boundedTo(maximum)});
  }
  return *known;
}

int OrvoTamberloPickerRows::heightOf(int entry, int width) const {
  auto known = heights_.find(width);
  if (known == heights_.end()) {
    // A window dragged wider passes through many widths: only the last few are kept.
    if (heights_.size() >= 4) heights_.clear();
    known = heights_.insert(width, QList<int>(entries_.size(), -1));
  }
  int& height = (*known)[entry];
  if (height < 0) {
    // Only the texts and the icon shape a row's height: the spare row takes those alone, and is
    // bound in full when it is placed.
    OrvoListRow* row = spareRow();
    const Entry& e = entries_[entry];
    const int shown = textsOf(row);
    if (shown != entry) {
      if (shown < 0 || entries_[shown].icon != e.icon) row->setLeadingIcon(e.icon);
      row->setTitle(e.title);
      row->setSubtitle(e.subtitle);
      entryOf_.insert(row, -1 - entry);
    }
    // A row neither grows nor shrinks in height: its hint is its minimum too.
    height = std::min(row->heightForWidth(width), row->maximumHeight());
  }
  return height;
}

const OrvoTamberloPickerRows::Measured& OrvoTamberloPickerRows::measured() const {
  // Before a view has given the column its size, at the width it asks for.
  return measuredAt(testAttribute(Qt::WA_Resized) ? width() : -1);
}

const OrvoTamberloPickerRows::Measured& OrvoTamberloPickerRows::measuredAt(int width) const {
  if (!measured_ || measured_->width != width) {
    Measured m;
    m.width = width;
    for (const int entry : matches_) {
      const Sizes& sizes = sizesOf(entry);
      m.hint.setWidth(std::max(m.hint.width(), sizes.hint.width()));
      m.minimum.setWidth(std::max(m.minimum.width(), sizes.minimum.width()));
    }
    const int at = width >= 0 ? width : m.hint.width();
    // Until the column shows, its rows are taken at one line of title each: the view sizes it
    // again at the width it shows it at.
    const bool shown = isVisible();
    m.tops.reserve(matches_.size() + 1);
    for (const int entry : matches_) {
      m.tops.append(m.hint.height());
      const int height = shown ? heightOf(entry, at) : sizesOf(entry).hint.height();
      m.hint.setHeight(m.hint.height() + height);
      m.minimum.setHeight(m.minimum.height() + height);
    }
    m.tops.append(m.hint.height());
    measured_ = std::move(m);
  }
  return *measured_;
}

OrvoListRow* OrvoTamberloPickerRows::spareRow() const {
  if (spare_.isEmpty()) {
    auto* self = const_cast<OrvoTamberloPickerRows*>(this);
    auto* row = new OrvoListRow(QString(), QString(), self);
    row->setTitleMaxLines(2);
    // Shown once it has a place, whether or not the column is on screen yet.
    row->hide();
    connect(row, &OrvoListRow::clicked, self, [self, row] {
      const int at = self->placeOf(row);
      if (at >= 0) Q_EMIT self->chosen(self->entries_[self->matches_[at]].id);
    });
    spare_.append(row);
  }
  return spare_.last();
}

void OrvoTamberloPickerRows::bind(OrvoListRow* row, int entry) const {
  const Entry& e = entries_[entry];
  const auto last = entryOf_.constFind(row);
  if (last != entryOf_.constEnd() && *last == entry) return;
  const int shown = textsOf(row);
  row->setObjectName(kChoicePrefix + e.id);
  row->setTitle(e.title);
  row->setSubtitle(e.subtitle);
  if (shown < 0 || entries_[shown].icon != e.icon) row->setLeadingIcon(e.icon);
  entryOf_.insert(row, entry);
}

int OrvoTamberloPickerRows::textsOf(const OrvoListRow* row) const {
  // A row measured for an entry (kept as -1 - entry) holds its texts and icon, not its name.
  const int last = entryOf_.value(row, -1 - int(entries_.size()));
  if (last == -1 - int(entries_.size())) return -1;
  return last < 0 ? -1 - last : last;
}

OrvoListRow* OrvoTamberloPickerRows::bindNew(int entry) {
  OrvoListRow* row = spareRow();
  spare_.removeLast();
  bind(row, entry);
  bound_.insert(entry, row);
  return row;
}

void OrvoTamberloPickerRows::remeasure() {
  sizes_.clear();
  heights_.clear();
  measured_.reset();
  QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

void OrvoTamberloPickerRows::release(int entry) {
  OrvoListRow* row = bound_.take(entry);
  if (!row) return;
  row->hide();
  spare_.append(row);
}

void OrvoTamberloPickerRows::relayout() {
  measured_.reset();
  updateGeometry();
  place();
}

void OrvoTamberloPickerRows::place() {
  // Hiding a row that has the focus moves it on, which may scroll the column again.
  if (placing_) {
    again_ = true;
    return;
  }
  placing_ = true;
  do {
    again_ = false;
    placeOnce();
  } while (again_);
  placing_ = false;
}

void OrvoTamberloPickerRows::placeOnce() {
  // Rows are made once the column shows, at the size its scroll view gives it.
  if (!isVisible()) return;
  const Measured& m = measured();
  const int count = int(matches_.size());
  int first = 0, last = -1;
  if (count > 0) {
    const int top = std::max(0, -y());
    const int bottom = top + (parentWidget() ? parentWidget()->height() : height());
    const auto begin = m.tops.begin(), end = m.tops.begin() + count;
    first = std::max(0, int(std::upper_bound(begin, end, top) - begin) - 1);
    last = std::max(first, int(std::lower_bound(begin, end, bottom) - begin) - 1);
    // One row beyond each edge, so a step of the scroll bar shows no gap before the next pass.
    first = std::max(0, first - 1);
    last = std::min(count - 1, last + 1);
  }
  const auto wanted = [&](int place) { return (place >= first && place <= last) || place == 0 || place == count - 1; };
  for (const int entry : bound_.keys()) {
    const int at = placeOfEntry_[entry];
    if (at < 0 || (!wanted(at) && !inUse(bound_.value(entry)))) release(entry);
  }
  for (int place = 0; place < count; place = place < first ? first : place >= last ? count - 1 : place + 1) {
    const int entry = matches_[place];
    if (!bound_.contains(entry)) bindNew(entry);
    if (place == count - 1) break;
  }
  for (auto it = bound_.cbegin(); it != bound_.cend(); ++it) {
    const int at = placeOfEntry_[it.key()];
    OrvoListRow* row = it.value();
    const QRect area(0, m.tops[at], width(), m.tops[at + 1] - m.tops[at]);
    if (static_cast<QWidget*>(row)->geometry() != area) row->setGeometry(area);
    if (row->isHidden()) row->show();
  }
  orderTabs();
}

void OrvoTamberloPickerRows::orderTabs() {
  // Tab walks the rows made in the order of their matches, right after the scroll view.
  QList<int> places;
  places.reserve(bound_.size());
  for (auto it = bound_.cbegin(); it != bound_.cend(); ++it) places.append(placeOfEntry_[it.key()]);
  std::sort(places.begin(), places.end());
  QWidget* before = view();
  for (const int place : std::as_const(places)) {
    QWidget* row = bound_.value(matches_[place]);
    if (before) QWidget::setTabOrder(before, row);
    before = row;
  }
}

int OrvoTamberloPickerRows::placeOf(const QWidget* row) const {
  const auto entry = entryOf_.constFind(row);
  if (entry == entryOf_.constEnd() || bound_.value(*entry) != row) return -1;
  return placeOfEntry_[*entry];
}

QScrollArea* OrvoTamberloPickerRows::view() const {
  return qobject_cast<QScrollArea*>(parentWidget() ? parentWidget()->parentWidget() : nullptr);
}

namespace {

// The picker's list is 55% of the window's height tall, less when the window is too short for
// the title, that list and "Cancel" together; it follows the window while open.
class PickerHeight : public QObject {
 public:
  PickerHeight(OrvoNavigator* navigator, QWidget* box, QWidget* content)
      : QObject(content), navigator_(navigator), box_(box), content_(content) {
    navigator->installEventFilter(this);
    fit(navigator->size());
    // The route is laid out already: the navigator lays it out again for the new size. (The
    // dialog is measured only once it stands in the navigator, so its fields are styled there.)
    QResizeEvent again(navigator->size(), navigator->size());
    QCoreApplication::sendEvent(navigator, &again);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Before the navigator lays its routes out for the new size.
    if (watched == navigator_ && event->type() == QEvent::Resize) fit(static_cast<QResizeEvent*>(event)->size());
    return false;
  }

 private:
  void fit(QSize available) {
    if (!box_ || !content_) return;
    constexpr int kInsetX = 40, kInsetY = 24;  // kept free around the dialog
    // Beside the list only the box's margins: a title wider than the list (a large text size on a
    // phone) widens the box, and the list then takes that width too instead of being narrowed by it.
    const QMargins margins = box_->layout() ? box_->layout()->contentsMargins() : QMargins();
    const int chromeHeight = box_->sizeHint().height() - content_->height();
    const int wanted = int(available.height() * 0.55);
    content_->setMinimumWidth(std::max(0, std::min(480, available.width() - 2 * kInsetX - margins.left() - margins.right())));
    content_->setMaximumWidth(QWIDGETSIZE_MAX);
    content_->setFixedHeight(std::max(0, std::min(wanted, available.height() - 2 * kInsetY - chromeHeight)));
    box_->updateGeometry();
  }
  QPointer<OrvoNavigator> navigator_;
  QPointer<QWidget> box_, content_;
};

}  // namespace

QCoro::Task<std::optional<QString>> orvoPickFavorite(QWidget* context, int slot,
                                                     QList<OrvoRingPressDestination> destinations) {
  auto* content = new QWidget;
  content->setFixedSize(480, 400);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* search = new OrvoSearchField(QString());
  search->setLabel(QStringLiteral("Search modules and pages"));
  column->addWidget(search);
  // Each destination's words are lower-cased once; a keystroke hands the list its matches.
  QList<OrvoTamberloPickerRows::Entry> entries;
  auto haystacks = std::make_shared<QStringList>();
  for (const OrvoRingPressDestination& destination : std::as_const(destinations)) {
    entries.append({destination.id, destination.title, destination.groupLabel, destination.icon});
    haystacks->append(searchText(destination));
  }
  auto* results = new OrvoTamberloPickerRows(entries);
  auto* scroll = new OrvoScrollView(results);
  column->addWidget(scroll, 1);
  auto* none = new OrvoText(QStringLiteral("No matching modules or pages"));
  none->setAlignment(Qt::AlignCenter);
  column->addWidget(none, 1);
  QObject::connect(results, &OrvoTamberloPickerRows::chosen, content,
                   [content](const QString& id) { orvoCloseModal(content, id); });

  // The id of the first match, for Enter in the field.
  auto first = std::make_shared<std::optional<QString>>();
  const auto show = [=](const QString& query) {
    const QStringList words = queryWords(query);
    QList<int> matches;
    for (int i = 0; i < haystacks->size(); ++i) {
      if (holdsAll(haystacks->at(i), words)) matches.append(i);
    }
    *first = matches.isEmpty() ? std::nullopt : std::optional<QString>(entries[matches.first()].id);
    results->setMatches(std::move(matches));
    // Straight to the size the scroll view gives its content (the viewport's width, at least the
    // rows' height): sized to its own hint first, the rows would be placed twice. Before the
    // picker is shown the scroll view sizes it as it first lays out.
    if (content->isVisible()) {
      const QSize viewport = scroll->viewport()->size();
      results->resize(QSize(viewport.width(), std::max(viewport.height(), results->heightForWidth(viewport.width())))
                          .boundedTo(results->maximumSize()));
    }
    scroll->setVisible(first->has_value());
    none->setVisible(!first->has_value());
  };
  show(QString());
  QObject::connect(search, &OrvoTextField::textChanged, content,
                   [show](const QString& text) { show(orvoTrim(text).toLower()); });
  QObject::connect(search, &OrvoTextField::submitted, content, [content, first] {
    if (*first) orvoCloseModal(content, **first);
  });
  auto* box = new OrvoDialogBox(QStringLiteral("Choose favorite %1").arg(slot + 1), content,
                                {OrvoDialogAction{QStringLiteral("Cancel"), {}}});
  OrvoModalOptions options;
  options.name = QStringLiteral("tamberlo-favorite-picker");
  QFuture<QVariant> closed = orvoShowDialog(context, box, options);
  OrvoNavigator* navigator = context ? OrvoNavigator::rootOf(context) : nullptr;
  if (navigator && box->parentWidget()) new PickerHeight(navigator, box, content);
  // The route is in place now: the search field takes the focus the dialog got.
  search->setFocus(Qt::PopupFocusReason);
  const QVariant result = co_await std::move(closed);
  if (result.typeId() != QMetaType::QString) co_return std::nullopt;
  co_return result.toString();
}
