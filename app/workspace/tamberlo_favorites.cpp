#include "app/workspace/tamberlo_favorites.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <algorithm>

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
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  row->addWidget(scroll_, 1);
  row->addSpacing(kEndSpace);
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
  updateEnabled();
  layoutSlots();
}

void OrvoTamberloFavoritesBar::updateEnabled() {
  faves_->setEnabled(loaded_);
  const bool usable = loaded_ && !saving_ && !opening_;
  for (OrvoButton* button : slotButtons_) button->setEnabled(usable);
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
  scroll_->horizontalScrollBar()->setSingleStep(std::max(1, width));
  strip_->resize(std::max(total, shown), kRowHeight);
  const int start = total < room ? (room - total) / 2 : 0;
  for (int i = 0; i < count; ++i) slotButtons_[i]->setGeometry(start + i * width, 0, width, kRowHeight);
}

void OrvoTamberloFavoritesBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutSlots();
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

// The picker's rows, one below the other at the heights they ask for, in a column its scroll view
// sizes: what a box layout of them did, without an item per row to keep, measure and lay out each
// time a keystroke shows and hides rows. The rows' sizes are kept until one asks for a new layout
// or the theme, font or style changes.
class PickerRows : public QWidget {
 public:
  QSize sizeHint() const override { return measured().hint; }
  QSize minimumSizeHint() const override { return measured().minimum; }
  // Places the rows shown now, at once (a keystroke's frame shows them where they belong).
  void relayout() {
    measured_.reset();
    updateGeometry();
    place();
  }

 protected:
  bool event(QEvent* event) override {
    switch (event->type()) {
      case QEvent::LayoutRequest:
        relayout();
        break;
      case QEvent::ChildRemoved:
        sizes_.remove(static_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()));
        measured_.reset();
        break;
      case QEvent::FontChange:
      case QEvent::StyleChange:
      case QEvent::ScreenChangeInternal:
      case QEvent::ApplicationFontChange:
        sizes_.clear();
        measured_.reset();
        break;
      default:
        if (event->type() == orvoThemeChangeEventType()) {
          sizes_.clear();
          measured_.reset();
        }
        break;
    }
    return QWidget::event(event);
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    place();
  }

 private:
  struct Sizes {
    QSize hint, minimum;
  };
  struct Measured {
    QSize hint{0, 0}, minimum{0, 0};
  };
  const Sizes& sizesOf(QWidget* row) const {
    auto known = sizes_.find(row);
    if (known == sizes_.end()) {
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
      known = sizes_.insert(row, Sizes{hint.boundedTo(maximum), minimum.boundedTo(maximum)});
    }
    return *known;
  }
  const Measured& measured() const {
    if (!measured_) {
      Measured m;
      for (QWidget* row : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (row->isHidden()) continue;
        const Sizes& sizes = sizesOf(row);
        m.hint = QSize(std::max(m.hint.width(), sizes.hint.width()), m.hint.height() + sizes.hint.height());
        m.minimum = QSize(std::max(m.minimum.width(), sizes.minimum.width()), m.minimum.height() + sizes.minimum.height());
      }
      measured_ = m;
    }
    return *measured_;
  }
  void place() {
    int y = 0;
    for (QWidget* row : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (row->isHidden()) continue;
      const int height = sizesOf(row).hint.height();
      row->setGeometry(0, y, width(), height);
      y += height;
    }
  }
  mutable QHash<QWidget*, Sizes> sizes_;
  mutable std::optional<Measured> measured_;
};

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
    const QSize chrome = box_->sizeHint() - content_->size();
    const int wanted = int(available.height() * 0.55);
    content_->setFixedSize(std::max(0, std::min(480, available.width() - 2 * kInsetX - chrome.width())),
                           std::max(0, std::min(wanted, available.height() - 2 * kInsetY - chrome.height())));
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
  auto* results = new PickerRows;
  auto* scroll = new OrvoScrollView(results);
  column->addWidget(scroll, 1);
  auto* none = new OrvoText(QStringLiteral("No matching modules or pages"));
  none->setAlignment(Qt::AlignCenter);
  column->addWidget(none, 1);

  // Every destination's row is made once; a keystroke only shows the matching ones and hides the
  // rest, so the rows keep their place in the tab order and the list never rebuilds.
  struct Choice {
    QString id;
    QString haystack;
    OrvoListRow* row;
  };
  auto choices = std::make_shared<QList<Choice>>();
  for (const OrvoRingPressDestination& destination : std::as_const(destinations)) {
    auto* row = new OrvoListRow(destination.title, destination.groupLabel, results);
    row->setObjectName(QStringLiteral("tamberlo-favorite-choice-") + destination.id);
    row->setLeadingIcon(destination.icon);
    const QString id = destination.id;
    QObject::connect(row, &OrvoListRow::clicked, content, [content, id] { orvoCloseModal(content, id); });
    choices->append(Choice{destination.id, searchText(destination), row});
  }
  // The id of the first row shown, for Enter in the field.
  auto first = std::make_shared<std::optional<QString>>();
  const auto show = [=](const QString& query) {
    const QStringList words = queryWords(query);
    first->reset();
    // The list is laid out once, after every row is shown or hidden.
    for (const Choice& choice : std::as_const(*choices)) {
      const bool shown = holdsAll(choice.haystack, words);
      if (shown && !*first) *first = choice.id;
      if (choice.row->isHidden() == shown) choice.row->setVisible(shown);
    }
    results->relayout();
    // Straight to the size the scroll view gives its content (the viewport's width, at least the
    // rows' height): sized to its own hint first, every row would be laid out twice. Before the
    // picker is shown the scroll view sizes it as it first lays out.
    if (content->isVisible()) {
      results->resize(scroll->viewport()->size().expandedTo(results->minimumSizeHint()).boundedTo(results->maximumSize()));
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
