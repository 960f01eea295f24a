/*
 * Draws a map page with a search row, a details panel and sheets of saved places and directions,
 * and keeps their shared state. User actions, location results and store answers change members
 * such as destination_, startingPlace_, route_ and status_, then call refresh(), which sends the
 * state to the map, rebuilds the panel and places the widgets. Store work runs in coroutines:
 * busy_ keeps a second change from starting while one is being written, and the page is tested for
 * being alive after each wait before its members are used. favorites_ and its search index are
 * replaced together.
 */
#include "app/maps/pages/orvo_maps_page.h"

#include <QtCore/QLocale>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>
#include <cmath>

#include <qcoro/qcorofuture.h>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"
#include "app/maps/pages/orvo_missionaries_map.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"

namespace {

// The name that locate() passes to the location service when it asks for a single reading; the
// continuous watch is started without it.
const QString kPermission = QStringLiteral("velmor-maps");

QColor withAlpha(QColor color, int alpha) {
  color.setAlpha(alpha);
  return color;
}

// Plain text format keeps a name or address holding markup characters from being rendered as rich
// text. An object name is set just when one is given, so anonymous labels keep Qt's default empty
// name.
OrvoText* mapsText(const QString& text, const QString& name = QString()) {
  auto* label = new OrvoText(text);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

// A place's name or address, a route's step or a search's answer: a word longer than the line (a
// pasted link) breaks where the line ends.
OrvoText* placeText(const QString& text, const QString& name = QString()) {
  OrvoText* label = mapsText(text, name);
  label->setBreaksLongWords(true);
  return label;
}

OrvoButton* mapsButton(OrvoButtonKind kind, const QString& text, const QString& name) {
  auto* button = new OrvoButton(kind, text);
  button->setObjectName(name);
  return button;
}

// The panel's buttons side by side while the row is wide enough for all of them, else one under
// another at the row's width, so a phone-wide panel never cuts one off; a label too long even so
// (a long place name) ends in an ellipsis.
class ButtonRow : public QWidget {
 public:
  explicit ButtonRow(const QList<OrvoButton*>& buttons) : buttons_(buttons) {
    // The row becomes the parent of each button, so Qt deletes them with it and their coordinates
    // in lay() are relative to the row. The row has no QLayout; lay() alone positions them.
    for (OrvoButton* button : buttons_) {
      button->setParent(this);
      button->setTextElideMode(Qt::ElideRight);
    }
    // Layouts ask a widget for heightForWidth through its size policy, so the flag must be set as
    // well as the overrides below. Without it the column would reserve the single-row height even
    // when the buttons stack.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    // Must choose the same arrangement as lay() does at this width, or the reserved height and the
    // placed buttons would disagree. Two buttons 40 high need 40 side by side, and 40 + 40 + 8 =
    // 88 when stacked.
    const bool side = fits(width);
    int height = 0;
    for (const OrvoButton* button : buttons_) {
      height = side ? std::max(height, button->sizeHint().height()) : height + button->sizeHint().height();
    }
    // The gaps lie between buttons, one fewer than the buttons; the max keeps an empty row from
    // counting a negative gap.
    return side ? height : height + kGap * int(std::max<qsizetype>(0, buttons_.size() - 1));
  }
  QSize sizeHint() const override { return {natural(), heightForWidth(natural())}; }
  // One button's height, as a wrapping text gives one line's: the height at a width is
  // heightForWidth's, which the panel's column asks for.
  QSize minimumSizeHint() const override {
    // Takes the widest and the tallest minimum among the buttons, not their sum, so the panel may
    // shrink the row below its side-by-side width and make it stack.
    QSize least;
    for (const OrvoButton* button : buttons_) least = least.expandedTo(button->minimumSizeHint());
    return least;
  }

 protected:
  void resizeEvent(QResizeEvent*) override { lay(); }
  bool event(QEvent* event) override {
    // A button's label or look changed its size.
    if (event->type() == QEvent::LayoutRequest) {
      // Both calls are needed: updateGeometry() makes the parent layout ask for the sizes again,
      // while lay() moves the buttons even when the row's own size stays the same and no resize
      // event follows.
      updateGeometry();
      lay();
    }
    return QWidget::event(event);
  }

 private:
  static constexpr int kGap = 8;
  int natural() const {
    int width = 0;
    for (const OrvoButton* button : buttons_) width += button->sizeHint().width();
    return width + kGap * int(std::max<qsizetype>(0, buttons_.size() - 1));
  }
  bool fits(int width) const { return natural() <= width; }
  // Side by side the room left over goes to the narrower buttons first, as a box row shares it.
  QList<int> shared() const {
    // Starts from the natural widths, fixes each button wider than an equal share at its own
    // width, and splits what remains among the others. With widths 200, 80 and 60 in a 400-pixel
    // row, the room is 400 - 16 = 384 and the share 128, so 200 is held. The next pass has 184 for
    // two buttons, 92 each, and 200 + 92 + 92 + 16 fills the row. lay() calls this just when the
    // natural widths fit, so no button ends up below its natural width.
    QList<int> widths;
    for (const OrvoButton* button : buttons_) widths << button->sizeHint().width();
    int room = width() - kGap * int(std::max<qsizetype>(0, buttons_.size() - 1));
    QList<bool> held(widths.size(), false);
    for (bool again = true; again;) {
      again = false;
      int open = 0;
      for (qsizetype i = 0; i < widths.size(); ++i) open += held[i] ? 0 : 1;
      if (open == 0) break;
      // The share is fixed for the whole pass although room shrinks as buttons are held. Holding a
      // wide button lowers the share for the rest, which is why another pass follows until none
      // exceeds it.
      const int fair = room / open;
      for (qsizetype i = 0; i < widths.size(); ++i) {
        if (!held[i] && widths[i] > fair) {
          held[i] = true;
          room -= widths[i];
          again = true;
        }
      }
      if (!again) {
        // Integer division can leave a few pixels over, always fewer than the open buttons. They
        // go one each to the first open ones: 185 pixels for two buttons become 93 and 92.
        int left = room - fair * open;
        for (qsizetype i = 0; i < widths.size(); ++i) {
          if (held[i]) continue;
          widths[i] = fair + (left-- > 0 ? 1 : 0);
        }
      }
    }
    return widths;
  }
  void lay() {
    // Uses the row's current width, so it has to run again after each resize. The shared widths
    // are computed for the side-by-side case alone; stacked buttons take the full width and their
    // own height, from the top down.
    const bool side = fits(width());
    const QList<int> widths = side ? shared() : QList<int>();
    int at = 0;
    for (qsizetype i = 0; i < buttons_.size(); ++i) {
      OrvoButton* button = buttons_[i];
      if (side) {
        // A button keeps its natural height and is centred vertically in a taller row, but is
        // limited to the row's height when the row is lower.
        const int tall = std::min(height(), button->sizeHint().height());
        button->setGeometry(at, (height() - tall) / 2, widths[i], tall);
        at += widths[i] + kGap;
      } else {
        const int tall = button->sizeHint().height();
        button->setGeometry(0, at, width(), tall);
        at += tall + kGap;
      }
    }
  }
  QList<OrvoButton*> buttons_;
};

// A double as its shortest decimal, an integral value keeping ".0".
QString shortestDecimal(double value) {
  QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
  // The shortest form of 5 is "5", which becomes "5.0", while 12.5 is left alone. Text with an
  // exponent is left alone too, since ".0" after it would not be a number, and infinity and NaN
  // are ruled out by the finite test.
  if (!text.contains(u'.') && !text.contains(u'e') && std::isfinite(value)) text += QStringLiteral(".0");
  return text;
}

// The panel's content and the sheets' stand this far inside their edges (a bare layout would keep
// the style's narrower default).
constexpr QMargins kMapsContentMargins(16, 12, 16, 12);

// A sheet's heading, 24 pixels with letter spacing -0.24.
void addSheetHeading(QLayout* layout, const QString& text) {
  auto* heading = mapsText(text);
  OrvoTextStyle style;
  style.size = 24;
  style.letterSpacing = -0.24;
  heading->setStyleOverride(style);
  layout->addWidget(heading);
}

// The sheet's rows in a scrolling list that takes the space left, or its empty text centred there.
void addSheetRows(QLayout* layout, const QList<QWidget*>& rows, const QString& emptyText, const QString& emptyKey) {
  // The cast is unchecked, so the layout handed in must be a QVBoxLayout, as both sheets create.
  // The box type is needed for the stretch factor that gives the list or the empty text the
  // remaining height.
  auto* column = static_cast<QVBoxLayout*>(layout);
  if (rows.isEmpty()) {
    auto* empty = mapsText(emptyText, emptyKey);
    empty->setAlignment(Qt::AlignCenter);
    column->addWidget(empty, 1);
    return;
  }
  auto* list = new QWidget;
  auto* listLayout = new QVBoxLayout(list);
  listLayout->setContentsMargins(0, 0, 0, 0);
  for (QWidget* row : rows) listLayout->addWidget(row);
  // Takes up the spare height below the last row, so that a short list stays at the top at its
  // rows' own heights instead of being spread over the sheet.
  listLayout->addStretch(1);
  auto* scroll = new OrvoScrollView(list);
  scroll->setWidgetResizable(true);
  column->addWidget(scroll, 1);
}

// Empties a layout so that its owner can fill it again. Widgets belong to the parent widget and
// not to the layout, so removing the item alone would leave them on screen. They are hidden at
// once but deleted later, because the refill may run while a signal from one of them is still
// being handled.
void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    // A nested layout is its own layout item, so it is emptied first and then destroyed by the
    // delete below.
    if (QLayout* inner = item->layout()) clearLayout(inner);
    delete item;
  }
}

}  // namespace

// Query cache and index.

QString OrvoMapsRuntimeCache::normalizeQuery(const QString& text) {
  // The cache is keyed by the raw text, before trimming or lowering. A hit is taken out and
  // appended again, which keeps the list in order of last use with the oldest entry at the front.
  for (qsizetype i = 0; i < entries_.size(); ++i) {
    if (entries_[i].first == text) {
      auto entry = entries_.takeAt(i);
      entries_.append(entry);
      return entry.second;
    }
  }
  QString value;
  bool space = false;
  // Collapses each run of white space into one space. A space is merely remembered when met and
  // written just before the next visible character, so none can lead or trail: "New   York"
  // becomes "new york".
  for (const QChar c : orvoTrim(text).toLower()) {
    if (c.isSpace()) {
      space = true;
      continue;
    }
    if (space && !value.isEmpty()) value += u' ';
    space = false;
    value += c;
  }
  // New results join at the back, so the trimming that follows drops the entry unused for the
  // longest time.
  entries_.append({text, value});
  while (entries_.size() > kCapacity) entries_.removeFirst();
  return value;
}

// Lists the raw query texts from the least to the most recently used.
QStringList OrvoMapsRuntimeCache::keys() const {
  QStringList keys;
  for (const auto& entry : entries_) keys.append(entry.first);
  return keys;
}

// Lowers the names once, so that a search needn't do it for each place. lowerNames_ runs parallel
// to places_ by position, so a changed list of places needs a new index.
OrvoMapPlaceIndex::OrvoMapPlaceIndex(QList<OrvoMapPlace> places) : places_(std::move(places)) {
  for (const OrvoMapPlace& place : std::as_const(places_)) lowerNames_.append(place.name.toLower());
}

// Matches the query anywhere inside a name and returns the first hit in list order, so "york"
// finds "New York". Each text contains the empty one, so a blank query would return the first
// place; the page's find() turns blank input away before it gets here.
std::optional<OrvoMapPlace> OrvoMapPlaceIndex::find(const QString& query) const {
  const QString wanted = orvoTrim(query.toLower());
  for (qsizetype i = 0; i < places_.size(); ++i) {
    if (lowerNames_[i].contains(wanted)) return places_[i];
  }
  return std::nullopt;
}

// Collects the page's colours from the presentation found for the widget, or from a fixed dark set
// when there is none. branded records which of the two applied, and restyle() relies on it. The
// error colour is the same in both.
OrvoMapsVisualSystem OrvoMapsVisualSystem::at(const QWidget* context) {
  OrvoMapsVisualSystem v;
  v.error = QColor(0xFF, 0x7A, 0x72);
  if (const OrvoTamberloPresentation* presentation = OrvoTamberloPresentation::maybeOf(context)) {
    const OrvoTamberloPalette& p = presentation->palette();
    v.branded = true;
    v.background = p.background;
    v.surface = p.surface;
    v.raised = p.panel;
    // The palette's colour for icons and text on its surfaces (the primary fill is too dark by night).
    v.accent = p.action;
    v.text = p.ink;
    v.muted = p.muted;
    v.onAccent = p.onPrimary;
    v.selection = p.softAccent;
    v.line = p.border;
    return v;
  }
  v.background = QColor(0x07, 0x10, 0x1F);
  v.surface = QColor(0x10, 0x25, 0x4B);
  v.raised = QColor(0x18, 0x34, 0x5F);
  v.accent = QColor(0xF4, 0xC9, 0x5D);
  v.text = QColor(0xFF, 0xF8, 0xE8);
  v.muted = QColor(0xC8, 0xD6, 0xE8);
  v.onAccent = QColor(0x07, 0x10, 0x1F);
  // Derived from accent and muted, so these two must be assigned first. The alphas are out of 255:
  // 48 is about 19 percent and 72 about 28 percent opaque.
  v.selection = withAlpha(v.accent, 48);
  v.line = withAlpha(v.muted, 72);
  return v;
}

// The red pin of the selected destination, at a fixed spot over the map.
class OrvoMapsPage::Pin : public QWidget {
 public:
  // Lets mouse events through, so that a drag or click on the pin reaches the map below.
  // updateMap() shows it while there is a destination, and place() sets its position.
  explicit Pin(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("velmor-maps-destination-pin"));
    setAccessibleName(QStringLiteral("Selected destination"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(30, 30);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath pin;
    // Starts at the tip (15, 29), curves up the left side to (5, 10), follows the upper half of a
    // circle of radius 10 around (15, 10), and curves down the right side to the tip. The sweep of
    // -180 degrees runs clockwise over the top; a positive one would pass underneath and flatten
    // the head.
    pin.moveTo(15, 29);
    pin.cubicTo(11, 20, 5, 15, 5, 10);
    pin.arcTo(QRectF(5, 0, 20, 20), 180, -180);
    pin.cubicTo(25, 15, 19, 20, 15, 29);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(QColor(0xE5, 0x39, 0x35));
    painter.drawPath(pin);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(15, 10), 3.5, 3.5);
  }
};

// Takes a null location service, which leaves out the watch and makes locate() do nothing, and a
// null clock, which means the system clock. Service and clock are kept as plain pointers, so they
// must outlive the page. The widgets have to exist before the first refresh() below, because it
// reads and places them.
OrvoMapsPage::OrvoMapsPage(OrvoLocationServicePort* locationService, std::shared_ptr<OrvoMapsStore> store,
                           std::function<void()> onBack, std::function<void()> onHome, OrvoClock* clock, QWidget* parent)
    : NativeKitWidget(parent),
      service_(locationService),
      store_(std::move(store)),
      onBack_(std::move(onBack)),
      onHome_(std::move(onHome)),
      clock_(clock ? clock : &OrvoClock::system()),
      // Held until the first load has returned.
      busy_(true) {
  setObjectName(QStringLiteral("velmor-maps"));
  MissionariesMapFields fields;
  fields.centerLatitude = center_.latitude;
  fields.centerLongitude = center_.longitude;
  fields.showUser = false;
  fields.fill = true;
  fields.controlsTop = 154;
  map_ = new MissionariesMap(fields, this);
  map_->setObjectName(QStringLiteral("velmor-maps-viewport"));
  pin_ = new Pin(this);

  top_ = new QWidget(this);
  top_->setObjectName(QStringLiteral("velmor-maps-top"));
  auto* topLayout = new QVBoxLayout(top_);
  topLayout->setContentsMargins(0, 0, 0, 0);
  topLayout->setSpacing(8);
  header_ = new QWidget;
  header_->setAutoFillBackground(true);
  auto* headerLayout = new QHBoxLayout(header_);
  headerLayout->setContentsMargins(4, 4, 4, 4);
  backButton_ = orvoIconButton(QStringLiteral("arrow_back"), QStringLiteral("Back"), QStringLiteral("velmor-maps-back"));
  homeButton_ = orvoIconButton(QStringLiteral("home"), QStringLiteral("Home"), QStringLiteral("velmor-maps-home"));
  title_ = new OrvoText(QStringLiteral("Velmor Maps"));
  title_->setObjectName(QStringLiteral("velmor-maps-title"));
  headerLayout->addWidget(backButton_);
  headerLayout->addWidget(title_, 1);
  headerLayout->addWidget(homeButton_);
  topLayout->addWidget(header_);
  auto* searchRow = new QHBoxLayout;
  searchRow->setSpacing(6);
  search_ = new OrvoTextField(QStringLiteral("Search an address or destination"));
  search_->setObjectName(QStringLiteral("velmor-maps-search"));
  search_->setHint(QStringLiteral("Search an address or destination"));
  searchButton_ = orvoIconButton(QStringLiteral("search"), QStringLiteral("Search"), QStringLiteral("velmor-maps-search-button"));
  searchRow->addWidget(search_, 1);
  searchRow->addWidget(searchButton_);
  topLayout->addLayout(searchRow);

  locateButton_ = orvoIconButton(QStringLiteral("my_location"), QStringLiteral("Use my GPS location"),
                                 QStringLiteral("velmor-maps-locate"));
  locateButton_->setParent(this);
  openPanel_ = mapsButton(OrvoButtonKind::filled, QStringLiteral("Map details"), QStringLiteral("velmor-maps-open-panel"));
  openPanel_->setParent(this);
  panel_ = new OrvoScrollView(nullptr, this);
  panel_->setObjectName(QStringLiteral("velmor-maps-panel"));
  panel_->setWidgetResizable(true);
  panel_->setFrameShape(QFrame::NoFrame);

  // The callback is copied to a local because closing the page would destroy onBack_ in the middle
  // of its own call; the local copy stays valid until the call returns. The Home button does the
  // same.
  orvoConnectPress(backButton_, [this] {
    if (onBack_) {
      const auto back = onBack_;  // may close this page
      back();
    }
  });
  orvoConnectPress(homeButton_, [this] {
    if (onHome_) {
      const auto home = onHome_;
      home();
    }
  });
  orvoConnectPress(searchButton_, [this] { find(); });
  orvoConnectPress(locateButton_, [this] { locate(); });
  orvoConnectPress(openPanel_, [this] { setPanelOpen(true); });
  // Edited text no longer describes the chosen destination, so the destination and its route are
  // dropped. Code that empties the field itself raises settingSearch_ around the call, which keeps
  // this handler from wiping the state just set.
  connect(search_, &OrvoTextField::textChanged, this, [this] {
    if (settingSearch_) return;
    destination_.reset();
    route_.reset();
    refresh();
  });
  connect(search_, &OrvoTextField::submitted, this, [this] { find(); });

  // Shows the page at once while busy_ still blocks the saving and sheet actions; load() refreshes
  // again when the lists have arrived.
  refresh();
  load();
  if (service_) {
    watch_ = service_->watch();
    if (watch_) {
      // Connected before listen(), so that a result delivered as soon as listening starts isn't
      // missed.
      connect(watch_.get(), &OrvoLocationWatch::result, this,
              [this](const OrvoLocationResult& result) { applyLocationResult(result, false); });
      watch_->listen();
    }
  }
}

// Ends the watch with the page, so location updates aren't kept running for a page that is gone.
OrvoMapsPage::~OrvoMapsPage() {
  if (watch_) watch_->cancel();
}

// Loading.

QCoro::Task<void> OrvoMapsPage::load() {
  // The page can be destroyed while this coroutine waits. The weak pointer tells whether it still
  // exists, and the local shared pointer keeps the store alive until its reads have finished. The
  // same pair appears in each method that saves.
  const QPointer<OrvoMapsPage> self(this);
  const std::shared_ptr<OrvoMapsStore> store = store_;
  OrvoMapsStoreResult places;
  OrvoSavedDirectionsResult directions;
  try {
    // Both at once; each reads on a worker.
    QCoro::Task<OrvoMapsStoreResult> loadingPlaces = store->load();
    QCoro::Task<OrvoSavedDirectionsResult> loadingDirections = store->loadDirections();
    places = co_await std::move(loadingPlaces);
    directions = co_await std::move(loadingDirections);
  } catch (...) {
    orvoLog("Maps", QStringLiteral("Load failed: ") + orvoFailureTypeName(std::current_exception()));
    // A throw from either read ends here as a failed result with a message and no places, so the
    // code below has one path for both kinds of failure.
    places = OrvoMapsStoreResult{false, QStringLiteral("Saved places could not be read. Existing data is preserved."), {}};
  }
  if (!self) co_return;
  replaceFavorites(places.places);
  savedDirections_ = directions.directions;
  // One line of status is available, so a failure to read places takes precedence over a failure
  // to read directions. When both succeed the status stays as it was.
  if (!places.ok && places.message) {
    status_ = *places.message;
  } else if (!directions.ok && directions.message) {
    status_ = *directions.message;
  }
  loaded_ = true;
  // Released on failure as well as success; otherwise the saving and sheet actions would stay
  // blocked for the life of the page.
  busy_ = false;
  refresh();
}

// The one place where favorites_ is assigned, which keeps the search index built from the same
// list. Changing favorites_ directly would let find() return places that are no longer saved.
void OrvoMapsPage::replaceFavorites(QList<OrvoMapPlace> places) {
  favorites_ = std::move(places);
  placeIndex_ = OrvoMapPlaceIndex(favorites_);
}

// Locating.

QCoro::Task<void> OrvoMapsPage::locate() {
  // Asks for one reading at the user's request. Passing true for recenter is what sets it apart
  // from a watch result: the map moves to the fix, and a chosen starting place doesn't hold the
  // result back.
  if (!service_) co_return;
  const QPointer<OrvoMapsPage> self(this);
  QCoro::Task<OrvoLocationResult> reading = service_->read(kPermission);
  const OrvoLocationResult result = co_await std::move(reading);
  if (!self) co_return;
  applyLocationResult(result, true);
}

void OrvoMapsPage::applyLocationResult(const OrvoLocationResult& result, bool recenter) {
  // The sound plays on the change to denied and not for each further denied result, so a watch
  // that keeps reporting denial stays quiet. The last status is stored before the early return
  // below, so the change is tracked even while a starting place is chosen.
  if (result.status == OrvoLocationStatus::permissionDenied && lastLocationStatus_ != OrvoLocationStatus::permissionDenied) {
    OrvoOsSoundControls::emitSound(this, OrvoOsSoundEvent::fromWireName(QStringLiteral("permission_denied")));
  }
  lastLocationStatus_ = result.status;
  // A chosen starting point freezes what the watch shows, the marker included.
  if (startingPlace_ && !recenter) return;
  if (result.status == OrvoLocationStatus::ready && result.fix) {
    // Whether there was a fix before must be read before it is overwritten. The first fix centres
    // the map; later watch results move just the marker, so they don't pull the map away from
    // where the user is looking.
    const bool held = locationFix_.has_value();
    locationFix_ = result.fix;
    if (!held || recenter) center_ = OrvoMapCoordinate{result.fix->latitude, result.fix->longitude};
    // Names the source and rounds the accuracy to whole metres: a GPS fix with 12.6 gives "GPS
    // accuracy: about 13 meters."
    status_ = (result.fix->source == OrvoLocationSource::cellTower ? QStringLiteral("Cell-tower") : QStringLiteral("GPS")) +
              QStringLiteral(" accuracy: about ") + QString::number(std::lround(result.fix->accuracyMeters)) +
              QStringLiteral(" meters.");
  } else if (!locationFix_) {
    // Reached just while no fix is held. A ready result that carries no fix falls to the default
    // and is shown as still searching.
    switch (result.status) {
      case OrvoLocationStatus::permissionDenied: status_ = QStringLiteral("Location permission is unavailable."); break;
      case OrvoLocationStatus::unavailable: status_ = result.message.value_or(QStringLiteral("Location unavailable.")); break;
      default: status_ = QStringLiteral("Finding your location…"); break;
    }
  } else {
    // A failed reading after an earlier fix changes nothing on screen: the old marker and status
    // stay, and no refresh is needed.
    return;
  }
  refresh();
}

// Finding.

void OrvoMapsPage::find() {
  // Tries the text as coordinates first and then as part of a saved place's name, so text that
  // parses as coordinates is never looked up as a name. Blank text leaves everything as it is, the
  // route included.
  const QString text = orvoTrim(search_->text());
  if (text.isEmpty()) return;
  route_.reset();
  if (const std::optional<OrvoMapCoordinate> coordinate = OrvoMapCoordinate::tryParse(text)) {
    destination_ = OrvoMapPlace{QStringLiteral("Pinned destination"), QString(), *coordinate};
    center_ = *coordinate;
    status_ = QStringLiteral("May your time at this destination be blessed.");
    refresh();
    return;
  }
  // The raw text goes through the query cache first, so repeated searches skip the normalising.
  // The index then compares the lowered form with its lowered names.
  if (const std::optional<OrvoMapPlace> found = placeIndex_.find(queryCache_.normalizeQuery(text))) {
    choose(*found);
    return;
  }
  status_ = QStringLiteral("Enter coordinates or a saved place name.");
  refresh();
}

// Makes a saved place the destination. The route is dropped because it led to the previous one.
void OrvoMapsPage::choose(const OrvoMapPlace& place) {
  destination_ = place;
  center_ = place.coordinate;
  route_.reset();
  status_ = QStringLiteral("May your time at ") + place.name + QStringLiteral(" be blessed.");
  refresh();
}

// Sets where the journey begins and clears the destination, its route and the search text, ready
// for a new search. From here on, watch results are ignored in favour of this place, while
// locate() can still update the fix.
void OrvoMapsPage::chooseStartingPlace(const OrvoMapPlace& place) {
  startingPlace_ = place;
  center_ = place.coordinate;
  destination_.reset();
  route_.reset();
  settingSearch_ = true;
  search_->setText(QString());
  settingSearch_ = false;
  status_ = QStringLiteral("Starting from ") + place.name + QStringLiteral(". Search for your destination.");
  refresh();
}

void OrvoMapsPage::setPanelOpen(bool open) {
  panelOpen_ = open;
  refresh();
}

// Saving.

QCoro::Task<std::optional<QString>> OrvoMapsPage::askName(QString title, QString fieldKey, QString suggested, QString saveLabel) {
  // The title, key and texts are parameters by value because this is a coroutine: its frame keeps
  // the copies while the dialog is open, when references to a caller's temporaries could already
  // dangle. The answer is the trimmed name, or nothing when the dialog ends without one.
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* field = new OrvoTextField;
  field->setObjectName(fieldKey);
  field->setMaxLength(100);
  field->setText(suggested);
  layout->addWidget(field);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* cancel = mapsButton(OrvoButtonKind::text, QStringLiteral("Cancel"), fieldKey + QStringLiteral("-cancel"));
  auto* confirm = mapsButton(OrvoButtonKind::filled, saveLabel, fieldKey + QStringLiteral("-confirm"));
  row->addWidget(cancel);
  row->addWidget(confirm);
  layout->addLayout(row);
  const QPointer<QWidget> box = content;
  // Cancel closes with an empty variant, which isn't a string, so the type test at the end turns
  // it into no name. The guarded pointer covers a dialog content that has already been destroyed.
  connect(cancel, &QAbstractButton::clicked, content, [box] { orvoCloseModal(box, QVariant()); });
  const auto submit = [box, field] {
    const QString name = orvoTrim(field->text());
    if (name.isEmpty()) return;  // a blank name saves nothing and keeps the dialog
    orvoCloseModal(box, name);
  };
  connect(confirm, &QAbstractButton::clicked, content, submit);
  connect(field, &OrvoTextField::submitted, content, submit);
  auto* dialog = new OrvoDialogBox(title, content, {});
  OrvoModalOptions options;
  options.name = fieldKey;
  QFuture<QVariant> answer = orvoShowDialog(this, dialog, options);
  // Focus is requested on the next turn of the event loop, after the dialog has been opened. With
  // the field as context, the call is dropped if the field is destroyed first.
  QTimer::singleShot(0, field, [field] { field->lineEdit()->setFocus(); });
  const QVariant result = co_await answer;
  if (result.typeId() != QMetaType::QString) co_return std::nullopt;
  co_return result.toString();
}

// Saves the destination under a name the user confirms. Places are identified by coordinate, so
// saving one that is already stored renames it and moves it to the end: with A and B stored,
// saving A's spot as "Home" gives B, Home.
QCoro::Task<void> OrvoMapsPage::save() {
  if (!destination_ || busy_) co_return;
  const QPointer<OrvoMapsPage> self(this);
  QCoro::Task<std::optional<QString>> asking =
      askName(QStringLiteral("Name this place"), QStringLiteral("maps-place-name"), destination_->name, QStringLiteral("Save"));
  const std::optional<QString> name = co_await std::move(asking);
  // The conditions are tested again because the page stays live during the dialog: the destination
  // may have been cleared, another save may have begun, or the page may be gone.
  if (!self || !name || !destination_ || busy_) co_return;
  busy_ = true;
  refresh();
  // The new list is built apart from favorites_, which is replaced just after the store reports
  // success. A failed write therefore leaves the shown places as they were.
  QList<OrvoMapPlace> next;
  for (const OrvoMapPlace& place : std::as_const(favorites_)) {
    if (!(place.coordinate == destination_->coordinate)) next.append(place);
  }
  const OrvoMapPlace added{*name, destination_->address, destination_->coordinate};
  next.append(added);
  const std::shared_ptr<OrvoMapsStore> store = store_;
  QCoro::Task<OrvoMapsStoreResult> saving = store->save(next);
  const OrvoMapsStoreResult result = co_await std::move(saving);
  if (!self) co_return;
  busy_ = false;
  if (!result.ok) {
    status_ = result.message.value_or(QString());
  } else {
    replaceFavorites(result.places);
    // Shows the confirmed name in the panel in place of the one the destination had before, such
    // as "Pinned destination".
    destination_ = added;
    status_ = QStringLiteral("Saved on this device.");
  }
  refresh();
}

// Stores the current route with both of its ends. The origin is the chosen starting place, or else
// the last location fix under the name "Current location"; with neither, nothing is asked or
// saved.
QCoro::Task<void> OrvoMapsPage::saveCurrentDirections() {
  if (!destination_ || !route_ || busy_) co_return;
  std::optional<OrvoMapPlace> origin = startingPlace_;
  if (!origin && locationFix_) {
    origin = OrvoMapPlace{QStringLiteral("Current location"), QString(), {locationFix_->latitude, locationFix_->longitude}};
  }
  if (!origin) co_return;
  const QPointer<OrvoMapsPage> self(this);
  QCoro::Task<std::optional<QString>> asking =
      askName(QStringLiteral("Save these directions"), QStringLiteral("maps-directions-name"),
              origin->name + QStringLiteral(" to ") + destination_->name, QStringLiteral("Save directions"));
  const std::optional<QString> name = co_await std::move(asking);
  if (!self || !name || !destination_ || !route_ || busy_) co_return;
  busy_ = true;
  refresh();
  OrvoSavedDirections made;
  // The clock's unique stamp serves as the id, by which deleteDirections() later picks the entry;
  // names and routes play no part in that.
  made.id = QString::number(clock_->uniqueStampMicros());
  made.name = *name;
  made.origin = *origin;
  made.destination = *destination_;
  made.route = *route_;
  // The new entry goes first, and an older one with exactly the same name is left out, so saving
  // under a used name replaces it. The comparison is case-sensitive.
  QList<OrvoSavedDirections> next{made};
  for (const OrvoSavedDirections& saved : std::as_const(savedDirections_)) {
    if (saved.name != *name) next.append(saved);
  }
  const std::shared_ptr<OrvoMapsStore> store = store_;
  QCoro::Task<OrvoSavedDirectionsResult> saving = store->saveDirections(next);
  const OrvoSavedDirectionsResult result = co_await std::move(saving);
  if (!self) co_return;
  busy_ = false;
  if (result.ok) {
    savedDirections_ = result.directions;
    status_ = QStringLiteral("Directions saved on this device.");
  } else {
    status_ = result.message.value_or(QString());
  }
  refresh();
}

// Sheets.

QCoro::Task<void> OrvoMapsPage::savedPlaces() {
  // Opens the sheet and acts on how it closes: an integer is the row of the place to start from,
  // the string "add" leads to the search field, and anything else is a plain dismissal.
  if (busy_) co_return;
  const QPointer<OrvoMapsPage> self(this);
  auto* sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("maps-saved-places-sheet"));
  (new QVBoxLayout(sheet))->setContentsMargins(kMapsContentMargins);
  // At least 200 pixels, else 72 percent of the window's height rounded down: a window of 815
  // gives 586, while one of 250 would give 180 and is raised to 200.
  sheet->setFixedHeight(int(std::max(200.0, (window() ? window()->height() : height()) * 0.72)));
  placesSheet_ = sheet;
  fillPlacesSheet(sheet);
  QFuture<QVariant> closing = orvoShowModalBottomSheet(this, sheet, OrvoModalOptions{QStringLiteral("maps-saved-places"), true, true});
  const QVariant result = co_await closing;
  if (!self) co_return;
  if (result.typeId() == QMetaType::Int) {
    const int index = result.toInt();
    // Places can be deleted while the sheet is open, so the index is checked against the list as
    // it stands now. The sheet is refilled after a deletion, which keeps its row numbers in step
    // with favorites_.
    if (index >= 0 && index < favorites_.size()) chooseStartingPlace(favorites_[index]);
  } else if (result.toString() == QStringLiteral("add")) {
    settingSearch_ = true;
    search_->setText(QString());
    settingSearch_ = false;
    search_->lineEdit()->setFocus();
    status_ = QStringLiteral("Type your address above, select its match, then Save place.");
    refresh();
  }
}

// Clears and rebuilds the sheet from favorites_ and busy_, so it can be called on an open sheet.
// deletePlace() does so before its write, to disable the rows, and after it, to show the result.
void OrvoMapsPage::fillPlacesSheet(QWidget* sheet) {
  QLayout* layout = sheet->layout();
  clearLayout(layout);
  addSheetHeading(layout, QStringLiteral("Saved places"));
  layout->addWidget(mapsText(QStringLiteral("Choose where you are starting.")));
  auto* add = mapsButton(OrvoButtonKind::text, QStringLiteral("Add an address"), QStringLiteral("maps-add-address"));
  const QPointer<QWidget> box = sheet;
  connect(add, &QAbstractButton::clicked, sheet, [box] { orvoCloseModal(box, QStringLiteral("add")); });
  layout->addWidget(add);
  QList<QWidget*> rows;
  for (qsizetype i = 0; i < favorites_.size(); ++i) {
    // A copy, because the delete handler keeps it and favorites_ may be replaced before the button
    // is pressed.
    const OrvoMapPlace place = favorites_[i];
    // A place without an address shows its coordinates instead, for instance "12.5, 5.0".
    const QString subtitle = place.address.isEmpty() ? shortestDecimal(place.coordinate.latitude) + QStringLiteral(", ") +
                                                           shortestDecimal(place.coordinate.longitude)
                                                     : place.address;
    auto* row = new OrvoListRow(place.name, subtitle);
    row->setObjectName(QStringLiteral("maps-saved-place-") + QString::number(i));
    row->setSubtitleMaxLines(3);  // the whole address
    row->setLeadingIcon(QStringLiteral("place"));
    row->setMinimumHeight(48);
    row->setEnabled(!busy_);
    auto* remove = orvoIconButton(QStringLiteral("delete_outline"), QStringLiteral("Delete ") + place.name,
                                  QStringLiteral("maps-delete-place-") + QString::number(i));
    remove->setEnabled(!busy_);
    // No press sound: the question that follows is the feedback.
    connect(remove, &QAbstractButton::clicked, this, [this, place, box] { deletePlace(place, box); });
    row->setTrailingWidget(remove);
    // The cast matters: savedPlaces() looks for an int inside the variant, and a qsizetype would
    // be stored as a wider type on 64-bit builds and not be recognised.
    connect(row, &OrvoListRow::clicked, sheet, [box, i] { orvoCloseModal(box, int(i)); });
    rows.append(row);
  }
  addSheetRows(layout, rows, QStringLiteral("No saved places yet. Add an address."), QStringLiteral("maps-saved-places-empty"));
}

// Takes its arguments by value because the row that supplied them is removed by the refill below,
// while this coroutine is still running. The sheet is a guarded pointer, since the user may close
// it at any wait.
QCoro::Task<void> OrvoMapsPage::deletePlace(OrvoMapPlace place, QPointer<QWidget> sheet) {
  if (busy_) co_return;
  const QPointer<OrvoMapsPage> self(this);
  auto* box = new OrvoDialogBox(QStringLiteral("Delete ") + place.name + u'?', QString(),
                                {OrvoDialogAction{QStringLiteral("Cancel"), false}, OrvoDialogAction{QStringLiteral("Delete"), true}});
  QFuture<QVariant> asking = orvoShowDialog(this, box, OrvoModalOptions{QStringLiteral("maps-delete-place"), true, false});
  const QVariant answer = co_await asking;
  // Closing the question without an answer gives an empty variant, which reads as false. A sheet
  // closed in the meantime also cancels the deletion.
  if (!self || !sheet || !answer.toBool() || busy_) co_return;
  busy_ = true;
  fillPlacesSheet(sheet);
  refresh();
  QList<OrvoMapPlace> next;
  // Matches by coordinate as save() does, so the name plays no part in which entry goes.
  for (const OrvoMapPlace& kept : std::as_const(favorites_)) {
    if (!(kept.coordinate == place.coordinate)) next.append(kept);
  }
  const std::shared_ptr<OrvoMapsStore> store = store_;
  QCoro::Task<OrvoMapsStoreResult> saving = store->save(next);
  const OrvoMapsStoreResult result = co_await std::move(saving);
  if (!self) co_return;
  busy_ = false;
  if (!result.ok) {
    status_ = result.message.value_or(QString());
  } else {
    replaceFavorites(result.places);
    // A deleted starting place can't remain the origin, and a route from it goes as well. Without
    // a starting place, watch results update the marker again.
    if (startingPlace_ && startingPlace_->coordinate == place.coordinate) {
      startingPlace_.reset();
      route_.reset();
    }
  }
  // The write carries on if the sheet is closed during it; just the refill is skipped then.
  if (sheet) fillPlacesSheet(sheet);
  refresh();
}

// Unlike the places sheet, this one isn't waited for: its rows act on the page directly, and
// openSavedDirections() closes the sheet itself. directionsSheet_ is kept for that purpose.
void OrvoMapsPage::showSavedDirections() {
  if (busy_) return;
  auto* sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("maps-saved-directions-sheet"));
  (new QVBoxLayout(sheet))->setContentsMargins(kMapsContentMargins);
  sheet->setFixedHeight(int(std::max(200.0, (window() ? window()->height() : height()) * 0.62)));
  directionsSheet_ = sheet;
  fillDirectionsSheet(sheet);
  orvoShowModalBottomSheet(this, sheet, OrvoModalOptions{QStringLiteral("maps-saved-directions"), true, true});
}

// Rebuilds the sheet from savedDirections_, and is called again by deleteDirections() around its
// write. Just the delete buttons follow busy_; opening an entry needs no write.
void OrvoMapsPage::fillDirectionsSheet(QWidget* sheet) {
  QLayout* layout = sheet->layout();
  clearLayout(layout);
  addSheetHeading(layout, QStringLiteral("Saved directions"));
  const QPointer<QWidget> box = sheet;
  QList<QWidget*> rows;
  for (qsizetype i = 0; i < savedDirections_.size(); ++i) {
    // Copied for the row's handler, so that an entry opens with the data it showed even after
    // savedDirections_ has been replaced.
    const OrvoSavedDirections directions = savedDirections_[i];
    auto* row = new OrvoListRow(directions.name, routeSummary(directions.route));
    row->setObjectName(QStringLiteral("maps-saved-directions-") + QString::number(i));
    row->setLeadingIcon(QStringLiteral("route"));
    row->setMinimumHeight(48);
    auto* remove = orvoIconButton(QStringLiteral("delete_outline"), QStringLiteral("Delete ") + directions.name,
                                  QStringLiteral("maps-delete-directions-") + QString::number(i));
    orvoConnectPress(remove, [this, id = directions.id, box] { deleteDirections(id, box); });
    remove->setEnabled(!busy_);
    row->setTrailingWidget(remove);
    connect(row, &OrvoListRow::clicked, this, [this, directions] { openSavedDirections(directions); });
    rows.append(row);
  }
  addSheetRows(layout, rows, QStringLiteral("No saved directions yet."), QStringLiteral("maps-saved-directions-empty"));
}

// Deletes at once, without a question. The id is passed by value because refilling the sheet
// removes the row it came from.
QCoro::Task<void> OrvoMapsPage::deleteDirections(QString id, QPointer<QWidget> sheet) {
  if (busy_) co_return;
  const QPointer<OrvoMapsPage> self(this);
  busy_ = true;
  if (sheet) fillDirectionsSheet(sheet);
  refresh();
  QList<OrvoSavedDirections> next;
  for (const OrvoSavedDirections& saved : std::as_const(savedDirections_)) {
    // A failed write reaches just the message below: savedDirections_ is still the old list, so
    // the refilled sheet shows the entry again.
    if (saved.id != id) next.append(saved);
  }
  const std::shared_ptr<OrvoMapsStore> store = store_;
  QCoro::Task<OrvoSavedDirectionsResult> saving = store->saveDirections(next);
  const OrvoSavedDirectionsResult result = co_await std::move(saving);
  if (!self) co_return;
  busy_ = false;
  if (result.ok) {
    savedDirections_ = result.directions;
  } else {
    status_ = result.message.value_or(QString());
  }
  if (sheet) fillDirectionsSheet(sheet);
  refresh();
}

// Restores origin, destination and route together, with the map centred on the destination and the
// panel opened. The search field is emptied under settingSearch_, since its change handler would
// otherwise clear the destination and route set just above.
void OrvoMapsPage::openSavedDirections(const OrvoSavedDirections& directions) {
  if (directionsSheet_) orvoCloseModal(directionsSheet_);
  startingPlace_ = directions.origin;
  destination_ = directions.destination;
  center_ = directions.destination.coordinate;
  route_ = directions.route;
  settingSearch_ = true;
  search_->setText(QString());
  settingSearch_ = false;
  panelOpen_ = true;
  status_ = QStringLiteral("Saved directions opened.");
  refresh();
}

// A mile is 1609.344 metres, so 5000 metres are shown as 3.1 mi, and 600 seconds as 10 min.
QString OrvoMapsPage::routeSummary(const OrvoNavigationRoute& route) const {
  return QString::number(route.distanceMeters / 1609.344, 'f', 1) + QStringLiteral(" mi • ") +
         QString::number(std::lround(route.durationSeconds / 60)) + QStringLiteral(" min");
}

// The screen.

void OrvoMapsPage::refresh() {
  // The common last step of each state change. Scroll positions are read before the panel is
  // rebuilt and put back after place() has sized it, because a scroll bar limits a value to the
  // range it has at that moment.
  updateMap();
  // The watch refreshes every two seconds: the rebuilt panel and its chips stay where the user
  // scrolled them, or their lower rows could not be kept in view.
  const int keptTop = panel_->verticalScrollBar()->value();
  // There is no chip row when no places are saved, either before or after the rebuild, so the
  // pointer is tested both times.
  const int keptChips = chips_ ? chips_->horizontalScrollBar()->value() : 0;
  rebuildPanel();
  place();
  panel_->verticalScrollBar()->setValue(keptTop);
  if (chips_) chips_->horizontalScrollBar()->setValue(keptChips);
  Q_EMIT stateChanged();
}

// Builds the fields from scratch each time, so a cleared destination, fix or route falls back to
// the field defaults and leaves the map. The fill and controls values repeat the constructor's,
// since they would otherwise be lost with the first update.
void OrvoMapsPage::updateMap() {
  MissionariesMapFields fields;
  fields.centerLatitude = center_.latitude;
  fields.centerLongitude = center_.longitude;
  if (destination_) {
    fields.destinationLatitude = destination_->coordinate.latitude;
    fields.destinationLongitude = destination_->coordinate.longitude;
  }
  if (locationFix_) {
    fields.userLatitude = locationFix_->latitude;
    fields.userLongitude = locationFix_->longitude;
    fields.userLabel = locationFix_->source == OrvoLocationSource::cellTower ? QStringLiteral("Your estimated cell-tower location")
                                                                               : QStringLiteral("Your GPS location");
  }
  fields.showUser = locationFix_.has_value();
  if (route_) fields.route = route_->path;
  fields.fill = true;
  fields.controlsTop = 154;
  map_->setFields(fields);
  pin_->setVisible(destination_.has_value());
}

// Creates the panel's content anew from the current state; a section without data is left out.
// Buttons that save or open a sheet are given an empty action while busy_ is set, and become
// active again with the refresh that follows its release.
void OrvoMapsPage::rebuildPanel() {
  const OrvoMapsVisualSystem v = OrvoMapsVisualSystem::at(this);
  if (panelContent_) {
    panelContent_->hide();
    panelContent_->deleteLater();
  }
  // The old chip row goes with the old content, so the pointer is cleared here and set again just
  // when there are saved places.
  chips_ = nullptr;
  auto* content = new QWidget;
  panelContent_ = content;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(kMapsContentMargins);
  column->setSpacing(8);

  auto* statusRow = new QHBoxLayout;
  // The icon tells whether a location fix is held, not whether a destination has been chosen.
  auto* icon = new OrvoIcon(locationFix_ ? QStringLiteral("gps_fixed") : QStringLiteral("map"), 22);
  icon->setColor(v.accent);
  statusRow->addWidget(icon, 0, Qt::AlignTop);
  auto* status = placeText(status_, QStringLiteral("velmor-maps-status"));
  statusRow->addWidget(status, 1);
  auto* close = orvoIconButton(QStringLiteral("close"), QStringLiteral("Close map details"), QStringLiteral("velmor-maps-close-panel"));
  orvoConnectPress(close, [this] { setPanelOpen(false); });
  statusRow->addWidget(close, 0, Qt::AlignTop);
  column->addLayout(statusRow);

  auto* directionsButton = mapsButton(OrvoButtonKind::outlined,
                                      savedDirections_.isEmpty()
                                          ? QStringLiteral("Saved directions")
                                          : QStringLiteral("Saved directions · ") + QString::number(savedDirections_.size()),
                                      QStringLiteral("maps-saved-directions"));
  orvoConnectPress(directionsButton, busy_ ? OrvoOsSoundControls::Action() : [this] { showSavedDirections(); });
  auto* placesButton = mapsButton(OrvoButtonKind::outlined, QStringLiteral("Saved places · Add address"), QStringLiteral("maps-saved-list"));
  orvoConnectPress(placesButton, busy_ ? OrvoOsSoundControls::Action() : [this] { savedPlaces(); });
  column->addWidget(new ButtonRow({directionsButton, placesButton}));

  if (startingPlace_) column->addWidget(placeText(QStringLiteral("From: ") + startingPlace_->name, QStringLiteral("maps-starting-place")));

  if (destination_) {
    auto* name = placeText(destination_->name, QStringLiteral("velmor-maps-destination"));
    OrvoTextStyle titleStyle;
    titleStyle.size = 18;
    titleStyle.weight = 600;
    name->setStyleOverride(titleStyle);
    column->addWidget(name);
    if (!destination_->address.isEmpty()) column->addWidget(placeText(destination_->address, QStringLiteral("velmor-maps-destination-address")));
    auto* savePlace = mapsButton(OrvoButtonKind::filled, QStringLiteral("Save place"), QStringLiteral("velmor-maps-save"));
    orvoConnectPress(savePlace, busy_ ? OrvoOsSoundControls::Action() : [this] { save(); });
    auto* navigate = mapsButton(OrvoButtonKind::outlined,
                                startingPlace_ ? QStringLiteral("Directions from ") + startingPlace_->name : QStringLiteral("Directions"),
                                QStringLiteral("velmor-maps-navigate"));
    // The page computes no routes.
    navigate->setEnabled(false);
    column->addWidget(new ButtonRow({savePlace, navigate}));
  }

  if (!favorites_.isEmpty()) {
    column->addWidget(mapsText(QStringLiteral("Saved places"), QStringLiteral("velmor-maps-saved-heading")));
    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    for (qsizetype i = 0; i < favorites_.size(); ++i) {
      const OrvoMapPlace place = favorites_[i];
      // With a page 400 wide the panel is 376, and a chip may be at most 376 - 32 - 12 = 332 wide;
      // 32 is the content's two side margins of 16. The lower limit of 48 keeps a chip usable in a
      // very narrow panel.
      auto* chip = new OrvoChip(OrvoChipKind::action, place.name);
      chip->setObjectName(QStringLiteral("velmor-maps-chip-") + QString::number(i));
      // A long name is cut with an ellipsis inside the panel, not by the row's edge.
      chip->setMaximumWidth(std::max(48, panelWidth() - 32 - 12));
      connect(chip, &OrvoChip::clicked, this, [this, place] { chooseStartingPlace(place); });
      chips->addWidget(chip);
    }
    chips->addStretch(1);
    auto* chipRow = new QWidget;
    chipRow->setLayout(chips);
    auto* chipScroll = new OrvoScrollView(chipRow);
    chipScroll->setWidgetResizable(true);
    // The row scrolls sideways only. Its fixed height, taken from the chips' size hint, keeps it
    // from claiming the column's spare space.
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setFixedHeight(chipRow->sizeHint().height() + 4);
    chipScroll->setObjectName(QStringLiteral("velmor-maps-chips"));
    chips_ = chipScroll;
    column->addWidget(chipScroll);
  }

  if (route_) {
    column->addWidget(placeText(routeSummary(*route_), QStringLiteral("velmor-maps-route-summary")));
    auto* saveRoute = mapsButton(OrvoButtonKind::outlined, QStringLiteral("Save route"), QStringLiteral("velmor-maps-save-directions"));
    orvoConnectPress(saveRoute, busy_ ? OrvoOsSoundControls::Action() : [this] { saveCurrentDirections(); });
    column->addWidget(saveRoute);
    // Steps are numbered from 1 in the text and in the object name, with distances in whole
    // metres.
    for (qsizetype i = 0; i < route_->steps.size(); ++i) {
      const OrvoNavigationStep& step = route_->steps[i];
      column->addWidget(placeText(QString::number(i + 1) + QStringLiteral(". ") + step.instruction + QStringLiteral(" · ") +
                                     QString::number(std::lround(step.distanceMeters)) + QStringLiteral(" m"),
                                 QStringLiteral("velmor-maps-route-step-") + QString::number(i + 1)));
    }
  }
  panel_->setWidget(content);
  // The panel and its opening button are never shown together; panelOpen_ decides which one is
  // visible.
  panel_->setVisible(panelOpen_);
  openPanel_->setText(route_ ? QStringLiteral("Directions") : QStringLiteral("Map details"));
  openPanel_->setVisible(!panelOpen_);
}

// The wide layout needs both a presentation and a window at least 760 wide, and limits the panel
// to 640. Otherwise it spans the page less 24: 376 on a page of 400. rebuildPanel() uses the same
// figure to limit the chips.
int OrvoMapsPage::panelWidth() const {
  const bool tablet = OrvoTamberloPresentation::maybeOf(this) && window() && window()->width() >= 760;
  return tablet ? std::min(640, width() - 24) : width() - 24;
}

// Sets each widget's geometry from the page's size and the current content. It runs on each resize
// and after each rebuild, since new content changes the panel's height.
void OrvoMapsPage::place() {
  const int w = width();
  const int h = height();
  map_->setGeometry(0, 0, w, h);
  pin_->move(52, 156);
  const bool tablet = OrvoTamberloPresentation::maybeOf(this) && window() && window()->width() >= 760;
  // The left offset is half of what is subtracted, 24 of 48 or 12 of 24, which leaves equal side
  // margins unless the width is held at 640.
  const int topWidth = tablet ? std::min(640, w - 48) : w - 24;
  top_->setGeometry(tablet ? 24 : 12, tablet ? 16 : 8, std::max(0, topWidth), top_->sizeHint().height());
  const int panelWidth = this->panelWidth();
  // The content's height at the panel's width: its rows of buttons stack when it is narrow.
  const QWidget* content = panel_->widget();
  const int contentHeight = !content                       ? 0
                            : content->hasHeightForWidth() ? content->heightForWidth(std::max(0, panelWidth))
                                                           : content->sizeHint().height();
  // The panel is as high as its content plus 4, up to 42 percent of the page; taller content
  // scrolls. A page 705 high allows 296.
  const int panelHeight = std::min(int(h * 0.42), content ? contentHeight + 4 : 0);
  // The sheet and its opener stand clear of the map's credits line along the bottom.
  const int bottom = std::max(12, map_->attributionBar()->sizeHint().height() + 6);
  panel_->setGeometry((w - panelWidth) / 2, h - bottom - panelHeight, std::max(0, panelWidth), std::max(0, panelHeight));
  const QSize open = openPanel_->sizeHint();
  openPanel_->setGeometry((w - open.width()) / 2, h - bottom - open.height(), open.width(), open.height());
  const QSize locate = locateButton_->sizeHint();
  // The panel has been placed by now, and its top is read below. On a page 700 high with a
  // 48-pixel button and the panel open, the usual top is 700 - 164 - 48 = 488. If the panel begins
  // at 394, the button moves up to 394 - 8 - 48 = 338.
  int locateTop = h - (panelOpen_ ? 164 : 76) - locate.height();
  // A panel taller than its usual few rows (narrow, or a route's steps) would hide the button.
  if (panelOpen_) locateTop = std::min(locateTop, panel_->y() - 8 - locate.height());
  locateButton_->setGeometry(w - 12 - locate.width(), locateTop, locate.width(), locate.height());
  // The map fills the whole page, so the other widgets are raised above it. Each one lands over
  // those before it, which puts the panel and its opener above the pin and the locate button.
  for (QWidget* above : {static_cast<QWidget*>(pin_), top_, static_cast<QWidget*>(locateButton_), static_cast<QWidget*>(panel_),
                         static_cast<QWidget*>(openPanel_)}) {
    above->raise();
  }
}

// A resize moves and sizes the existing widgets without rebuilding the panel.
void OrvoMapsPage::resizeEvent(QResizeEvent*) { place(); }

void OrvoMapsPage::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), OrvoMapsVisualSystem::at(this).background); }

// Applies the current colours to the widgets that outlive a refresh; the panel's content gets its
// own in rebuildPanel(). Without a presentation the header is transparent over the map, so its
// title is white and its buttons are white on half-transparent black.
void OrvoMapsPage::restyle() {
  const OrvoMapsVisualSystem v = OrvoMapsVisualSystem::at(this);
  QPalette headerPalette = header_->palette();
  headerPalette.setColor(QPalette::Window, v.branded ? v.surface : QColor(Qt::transparent));
  header_->setPalette(headerPalette);
  OrvoTextStyle titleStyle;
  titleStyle.family = QString::fromLatin1(kOrvoDisplayFamily);
  titleStyle.size = isTablet() ? 28 : 21;
  titleStyle.weight = 600;
  titleStyle.letterSpacing = -0.21;
  titleStyle.color = v.branded ? v.text : QColor(Qt::white);
  title_->setStyleOverride(titleStyle);
  OrvoButtonStyle round;
  round.backgroundColor = orvoAllStates(v.branded ? v.surface : QColor(0, 0, 0, 138));
  round.foregroundColor = orvoAllStates(v.branded ? v.accent : QColor(Qt::white));
  round.iconColor = round.foregroundColor;
  for (OrvoButton* button : {backButton_, homeButton_}) button->setStyleOverride(round);
  OrvoButtonStyle floating;
  floating.backgroundColor = orvoAllStates(v.surface);
  floating.foregroundColor = orvoAllStates(v.accent);
  floating.iconColor = floating.foregroundColor;
  locateButton_->setStyleOverride(floating);
  if (v.branded) {
    // The search button stands on the map: the palette's action look, on the surface.
    OrvoButtonStyle action;
    // The colours are captured by value because the returned property is evaluated later, when the
    // locals of this method no longer exist.
    const auto byState = [](QColor enabled, QColor disabled) {
      return OrvoStateProperty<QColor>([enabled, disabled](OrvoStates s) { return s & OrvoState::disabled ? disabled : enabled; });
    };
    action.foregroundColor = byState(v.accent, v.muted);
    action.iconColor = action.foregroundColor;
    action.backgroundColor = byState(v.surface, v.raised);
    action.overlayColor = orvoInteractionStates(v.selection);
    action.side = orvoAllStates(std::optional<OrvoBorderSide>(OrvoBorderSide{v.line, 1}));
    searchButton_->setStyleOverride(action);
  } else {
    // Clears an override left from an earlier call with a presentation, so the search button
    // returns to its default look.
    searchButton_->setStyleOverride({});
  }
  QPalette panelPalette = panel_->palette();
  // An alpha of 244 out of 255 is about 96 percent opaque, so the map shows faintly through the
  // panel. The colour takes effect through the automatic background fill enabled below.
  panelPalette.setColor(QPalette::Window, withAlpha(v.surface, 244));
  panel_->setPalette(panelPalette);
  panel_->setAutoFillBackground(true);
  update();
}
