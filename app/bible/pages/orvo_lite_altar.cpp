/*
 * Builds the altar page once in the constructor and afterwards updates the same widgets.
 * setFlame() and holdPrayerLocally() change the chosen flame and the status message, then call
 * refresh(), which rewrites picture, texts, colours and button shapes from the current state.
 * Width takes a second path: resize and show events reach followLayout(), which switches between
 * the narrow form with its glow and the wide presentation form. The constructor must have made all
 * the widgets before refresh() first runs, since it uses them without checking.
 */
#include "app/bible/pages/orvo_lite_altar.h"

#include <QtGui/QImageReader>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRadialGradient>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <functional>

#include "app/common/orvo_text.h"
#include "app/library/style/orvo_codex_style.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/tamberlo_material.h"

namespace {

// The position in this array is the flame's index throughout: setFlame() takes it, the buttons are
// made in this order, and entries 0 and 2 get the rounded ends. The ids also become parts of
// object names.
constexpr OrvoAltarFlame kAltarFlames[3] = {
    {"normal", "Normal Flame", ":/assets/altar/normal.png", 0xFFFFB13B,
     "A quiet flame for prayer, reflection, and first offerings."},
    {"medium", "Medium Flame", ":/assets/altar/medium.png", 0xFFB44CFF,
     "A stronger flame representing steady spiritual growth."},
    {"god", "God Flame", ":/assets/altar/god.png", 0xFFFFD700, "The highest Altar flame presentation."},
};

constexpr QRgb kAltarNight = 0xFF0C0716;    // near-black violet: bar and page ground
constexpr QRgb kAltarPanel = 0xFF171030;    // cards
constexpr QRgb kAltarLine = 0xFF2E3A66;     // thin borders, a blue shade
constexpr QRgb kAltarMuted = 0xFFB9B2D6;
constexpr double kAltarWideMax = 1040;

// The page's colours: the presentation palette's under a presentation scope, else its own.
struct AltarColors {
  QColor bar, panel, line, ink, muted;
};

// Looks the scope up from the given widget, so the answer depends on where that widget sits at the
// time of the call.
AltarColors altarColors(const QWidget* context) {
  if (OrvoTamberloPresentation* scope = OrvoTamberloPresentation::maybeOf(context)) {
    const OrvoTamberloPalette& p = scope->palette();
    return {p.topbar, p.panel, p.border, p.ink, p.muted};
  }
  return {QColor::fromRgba(kAltarNight), QColor::fromRgba(kAltarPanel), QColor::fromRgba(kAltarLine), QColor(Qt::white),
          QColor::fromRgba(kAltarMuted)};
}

// The fixed dark theme of the page outside the workspace presentation.
OrvoTheme altarTheme() {
  // Built on the first call and shared by every altar page after that.
  static const OrvoTheme theme = [] {
    auto t = std::make_shared<OrvoThemeData>(OrvoThemeData::defaults(OrvoBrightness::dark));
    // The seed fills the whole scheme, so it must come before the three roles set by hand below,
    // which it would otherwise overwrite.
    t->colorScheme = OrvoColorScheme::fromSeed(QColor::fromRgba(0xFF7A4CFF), OrvoBrightness::dark);
    t->colorScheme.onSurface = QColor(Qt::white);
    t->colorScheme.surface = QColor::fromRgba(kAltarPanel);
    t->colorScheme.outline = QColor::fromRgba(kAltarLine);
    t->scaffoldBackgroundColor = QColor::fromRgba(kAltarNight);
    t->fontFamily = QString::fromLatin1(kOrvoBodyFamily);
    // Uses t->fontFamily, so the family has to be set first.
    t->textTheme = OrvoTextTheme::defaults().apply(t->fontFamily, QColor(Qt::white), QColor(Qt::white));
    return OrvoTheme(t);
  }();
  return theme;
}

// Decodes a resource once for each path and width and keeps it for the life of the process, so
// refresh() can ask again cheaply. A failed read is kept too, as a null image.
QImage altarPicture(const char* path, int width) {
  static QHash<QString, QImage> decoded;
  const QString key = QString::fromLatin1(path) + u'@' + QString::number(width);
  if (const auto it = decoded.constFind(key); it != decoded.constEnd()) return *it;
  QImageReader reader(QString::fromLatin1(path));
  const QSize size = reader.size();
  // The size must be set before read(), which then delivers the picture already scaled. The height
  // keeps the proportions in whole pixels: 600 by 401 at width 128 gives 401 * 128 / 600 = 85.
  if (size.isValid() && size.width() > 0) reader.setScaledSize(QSize(width, size.height() * width / size.width()));
  const QImage image = reader.read();
  decoded.insert(key, image);
  return image;
}

// A picture drawn inside its box at a fixed size.
class AltarPicture : public QWidget {
 public:
  AltarPicture(QImage image, int side) : image_(std::move(image)) { setFixedSize(side, side); }
  void setImage(QImage image) {
    image_ = std::move(image);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // A null image, as before the first refresh() or after a failed decode, leaves the box empty.
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The image is stretched over the whole square, whatever its own proportions.
    painter.drawImage(QRectF(rect()), image_);
  }

 private:
  QImage image_;
};

// The page ground: a dark radial glow a little above the middle on narrow screens; a press on it
// takes the focus from the prayer.
class AltarGround : public OrvoScopeWidget {
 public:
  void setGlow(bool glow) {
    glow_ = glow;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Without the glow nothing is painted, and what lies behind the ground shows through.
    if (!glow_) return;
    QPainter painter(this);
    // On a ground of 400 by 800 the centre is at (200, 336) and the radius is 600, three quarters
    // of the longer side.
    QRadialGradient gradient(QPointF(width() / 2.0, height() * 0.42), std::max(width(), height()) * 0.75);
    gradient.setColorAt(0, QColor::fromRgba(0xFF2B1548));
    gradient.setColorAt(1, QColor::fromRgba(kAltarNight));
    painter.fillRect(rect(), gradient);
  }
  void mousePressEvent(QMouseEvent* event) override {
    // Reached only by presses that no child accepted, so clicking into the prayer field doesn't
    // take its focus away.
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    OrvoScopeWidget::mousePressEvent(event);
  }

 private:
  bool glow_ = true;
};

// The flame panel: a rounded box with a glow from its centre in the flame's colour.
class AltarFlamePanel : public QWidget {
 public:
  AltarFlamePanel() {
    setObjectName(QStringLiteral("altar-flame-panel"));
    setFixedHeight(300);
  }
  // An empty edge means the panel's own near-black rim; the wide form passes the palette's panel
  // colour instead. The property makes the current colour readable from outside the class.
  void setFlameColor(const QColor& color, std::optional<QColor> edge) {
    color_ = color;
    setProperty("flameColor", color);
    edge_ = edge;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The border is drawn centred on the path, so the half-pixel inset keeps nearly all of its 1.2
    // width inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QRadialGradient gradient(box.center(), std::max(box.width(), box.height()) * 0.6);
    gradient.setColorAt(0, orvoWithOpacity(color_, 0.22));
    gradient.setColorAt(1, edge_.value_or(QColor::fromRgba(0xFF07040D)));
    const QPainterPath path = OrvoCornerRadii::all(28).path(box);
    painter.fillPath(path, gradient);
    painter.setPen(QPen(orvoWithOpacity(color_, 0.42), 1.2));
    painter.drawPath(path);
  }

 private:
  QColor color_;
  std::optional<QColor> edge_;
};

// A rounded panel with a thin border (status and prayer cards).
class AltarCard : public QWidget {
 public:
  explicit AltarCard(double radius) : radius_(radius) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Looked up at each paint and not stored, so a change of look needs no more than a repaint.
    const AltarColors colors = altarColors(this);
    orvoPaintShape(painter, QRectF(rect()), OrvoShape{OrvoCornerRadii::all(radius_), OrvoBorderSide{colors.line, 1}},
                   orvoWithOpacity(colors.panel, 0.9));
  }

 private:
  double radius_;
};

// A size or weight left out stays unset in the override, so the label's surroundings decide it.
OrvoText* altarText(const QString& text, std::optional<double> size = {}, std::optional<int> weight = {}) {
  auto* label = new OrvoText(text);
  label->setWordWrap(true);
  OrvoTextStyle style;
  style.size = size;
  style.weight = weight;
  label->setStyleOverride(style);
  return label;
}

// The flame choices side by side, or one above another where the row has no room for them side by
// side (a phone's width at a large text size).
class FlameChoices : public QWidget {
 public:
  FlameChoices() : inner_(new QWidget(this)) {
    // The choices' layout sits on a widget of its own: this one answers its parent's layout with
    // its own hints and height, where the row's would claim the row's width.
    row_ = new QBoxLayout(QBoxLayout::LeftToRight, inner_);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    // The layout puts no size limits on inner_, which leaves its geometry to arrange() alone.
    row_->setSizeConstraint(QLayout::SetNoConstraint);
    inner_->installEventFilter(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  // Heard when the choices go from side by side to one above another, or back.
  void setOnArranged(std::function<void()> onArranged) { onArranged_ = std::move(onArranged); }
  bool stacked() const { return row_->direction() == QBoxLayout::TopToBottom; }
  void add(OrvoButton* choice) {
    choices_ << choice;
    row_->addWidget(choice, 1);
  }
  QSize sizeHint() const override { return {sideBySide(), rowHeight()}; }
  // The minimum width is that of the widest single choice, not of the row, so a parent can make
  // the widget narrow enough for stacking.
  QSize minimumSizeHint() const override {
    int width = 0;
    for (const OrvoButton* choice : choices_) width = std::max(width, choice->minimumSizeHint().width());
    return {width, rowHeight()};
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    // With choices 110, 120 and 90 wide and 40 high, the row needs 320: a width of 320 gives
    // height 40, while 319 stacks them and gives 120.
    return width >= sideBySide() ? rowHeight() : int(choices_.size()) * rowHeight();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    arrange();
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A choice's new size (restyled for the wide form, another text size) reaches the page's layout.
    if (watched == inner_ && event->type() == QEvent::LayoutRequest) {
      updateGeometry();
      arrange();
    }
    // The event goes on to inner_, whose layout still has to act on it.
    return false;
  }

 private:
  // Uses the same width test as heightForWidth(), so the height asked for and the arrangement
  // shown agree. The direction is set before the callback because refresh() reads stacked(). The
  // callback runs only on a real change, which keeps the restyling it causes from calling it
  // again.
  void arrange() {
    const auto direction = width() >= sideBySide() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (row_->direction() != direction) {
      row_->setDirection(direction);
      if (onArranged_) onArranged_();
    }
    inner_->setGeometry(rect());
  }
  int sideBySide() const {
    int width = 0;
    for (const OrvoButton* choice : choices_) width += choice->sizeHint().width();
    return width;
  }
  int rowHeight() const {
    int height = 0;
    for (const OrvoButton* choice : choices_) height = std::max(height, choice->sizeHint().height());
    return height;
  }
  QWidget* inner_;
  QBoxLayout* row_;
  QList<OrvoButton*> choices_;
  std::function<void()> onArranged_;
};

// "Normal Flame" gives "Normal", the short label on the choice button.
QString firstWord(const char* title) { return QString::fromUtf8(title).section(u' ', 0, 0); }

}  // namespace

// Returning a reference to the array keeps its length of 3 in the type, so callers can loop over
// it directly.
const OrvoAltarFlame (&orvoAltarFlames())[3] { return kAltarFlames; }

// From outside in, the nesting is theme scope, page, then the app bar above chrome_; chrome_ holds
// the ground, the ground the scroll view, and that the content column.
OrvoLiteAltar::OrvoLiteAltar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("altar-page"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* page = new QWidget;
  auto* pageColumn = new QVBoxLayout(page);
  pageColumn->setContentsMargins(0, 0, 0, 0);
  pageColumn->setSpacing(0);

  OrvoAppBarConfig bar;
  bar.title = new OrvoText(QStringLiteral("Altar"));
  pageColumn->addWidget(new OrvoAppBar(bar));

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(18, 12, 18, 30);
  column->setSpacing(16);

  // Header.
  auto* header = new QHBoxLayout;
  header->setSpacing(12);
  // Decoded larger than its 58 box, which leaves enough pixels for a display scale of 2 (116).
  auto* heart = new AltarPicture(altarPicture(":/assets/altar/heart.png", 128), 58);
  heart->setObjectName(QStringLiteral("altar-heart"));
  header->addWidget(heart);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  heading_ = altarText(QStringLiteral("Sacred Altar"), 25, 800);
  titles->addWidget(heading_);
  subtitle_ = altarText(QStringLiteral("A quiet place for prayer and reflection"));
  subtitle_->setObjectName(QStringLiteral("altar-subtitle"));
  titles->addWidget(subtitle_);
  header->addLayout(titles, 1);
  auto* chip = new OrvoChip(OrvoChipKind::action, QStringLiteral("ORVO"));
  chip->setIconName(QStringLiteral("bolt"));
  chip->setFocusPolicy(Qt::NoFocus);
  header->addWidget(chip, 0, Qt::AlignVCenter);
  column->addLayout(header);

  // Flame panel, title, description.
  auto* flamePanel = new AltarFlamePanel;
  panel_ = flamePanel;
  auto* panelLayout = new QVBoxLayout(flamePanel);
  // Starts without a picture; the refresh() at the end of the constructor supplies it, as it does
  // the empty title and description below.
  picture_ = new AltarPicture({}, 280);
  panelLayout->addWidget(picture_, 0, Qt::AlignCenter);
  column->addWidget(flamePanel);
  title_ = altarText(QString(), 21, 600);
  title_->setObjectName(QStringLiteral("altar-flame-title"));
  title_->setAlignment(Qt::AlignHCenter);
  column->addWidget(title_);
  description_ = altarText(QString());
  description_->setObjectName(QStringLiteral("altar-flame-description"));
  description_->setAlignment(Qt::AlignHCenter);
  column->addWidget(description_);

  // Flame selector.
  auto* selector = new FlameChoices;
  selector->setObjectName(QStringLiteral("altar-flame-choices"));
  // Stacking changes which corners of the buttons are round, and refresh() works those out.
  selector->setOnArranged([this] { refresh(); });
  for (int i = 0; i < 3; ++i) {
    auto* segment = new OrvoButton(OrvoButtonKind::outlined, firstWord(kAltarFlames[i].title));
    segment->setObjectName(QStringLiteral("altar-flame-choice-") + QString::fromLatin1(kAltarFlames[i].id));
    segment->setIconName(QStringLiteral("local_fire_department"));
    segment->setCheckable(true);
    // refresh() sets each checked state again from flame_, so a second click on the chosen flame
    // leaves it checked.
    connect(segment, &OrvoButton::clicked, this, [this, i] { setFlame(i); });
    segments_ << segment;
    selector->add(segment);
  }
  column->addWidget(selector);

  // Status card.
  auto* statusCard = new AltarCard(18);
  statusCard->setObjectName(QStringLiteral("altar-status-card"));
  auto* statusRow = new QHBoxLayout(statusCard);
  statusRow->setContentsMargins(16, 14, 16, 14);
  statusRow->setSpacing(12);
  statusRow->addWidget(new OrvoIcon(QStringLiteral("cloud_off"), 24), 0, Qt::AlignTop);
  auto* statusColumn = new QVBoxLayout;
  statusColumn->setSpacing(4);
  statusColumn->addWidget(altarText(QStringLiteral("Account progress protected"), {}, 700));
  statusColumn->addWidget(altarText(QStringLiteral("Rings, sacrifices, rewards, and flame level changes stay safely "
                                                   "read-only until your verified account is connected. No progress "
                                                   "is invented.")));
  statusRow->addLayout(statusColumn, 1);
  column->addWidget(statusCard);

  // Prayer card.
  auto* prayerCard = new AltarCard(18);
  auto* prayerColumn = new QVBoxLayout(prayerCard);
  prayerColumn->setContentsMargins(16, 16, 16, 16);
  prayerColumn->setSpacing(12);
  prayerColumn->addWidget(altarText(QStringLiteral("Prayer at the Altar"), 18, 600));
  prayer_ = new OrvoTextArea(QStringLiteral("Prayer"));
  prayer_->setObjectName(QStringLiteral("altar-prayer-field"));
  prayer_->setHint(QStringLiteral("Write a prayer for this moment..."));
  prayer_->setLines(2, 5);
  prayerColumn->addWidget(prayer_);
  auto* hold = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("HOLD IN THIS SESSION"));
  hold->setObjectName(QStringLiteral("altar-hold-prayer"));
  hold->setIconName(QStringLiteral("favorite_border"));
  orvoConnectPress(hold, [this] { holdPrayerLocally(); });
  prayerColumn->addWidget(hold);
  statusText_ = altarText(QString());
  statusText_->setObjectName(QStringLiteral("altar-local-status"));
  // Hidden so that it takes no room in the card until a press on the button gives status_ a value.
  statusText_->hide();
  prayerColumn->addWidget(statusText_);
  column->addWidget(prayerCard);
  column->addStretch(1);

  auto* scroll = new OrvoScrollView(content);
  scroll->setObjectName(QStringLiteral("altar-scroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->viewport()->setAutoFillBackground(false);
  auto* ground = new AltarGround;
  ground->setChild(scroll);
  glow_ = ground;
  // When the prayer takes the focus, it scrolls into view with room below it.
  connect(qApp, &QApplication::focusChanged, this, [this, scroll](QWidget*, QWidget* now) {
    // The signal covers the whole application, and the new focus widget is null when focus leaves
    // it. The test is against the inner text edit, because that is what receives the focus.
    if (now && now == prayer_->textEdit()) scroll->ensureWidgetVisible(prayer_, 0, 130);
  });

  // Starts in the narrow form; followLayout() switches it later. The function wraps the content
  // for the wide form only.
  chrome_ = new OrvoTamberloResponsiveChrome(false, ground, [](QWidget* inner) -> QWidget* {
    auto* surface = new OrvoTamberloSurface(inner);
    surface->setBorderRadius(OrvoCornerRadii::all(24));
    surface->setFrost(true);
    surface->setMaximumWidth(int(kAltarWideMax));
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(24, 24, 24, 28);
    row->addStretch(1);
    // The large stretch gives the surface nearly all the width up to its maximum, and the side
    // stretches then share the rest. A holder 1400 wide has 1352 inside its margins: 1040 for the
    // surface and 156 on each side.
    row->addWidget(surface, 1000);
    row->addStretch(1);
    return new OrvoTamberloBackdrop(holder);
  });
  pageColumn->addWidget(chrome_, 1);

  auto* themed = new OrvoThemeScope(altarTheme());
  themed->setObjectName(QStringLiteral("altar-theme"));
  themed->setAnimationDuration(0);
  themed->setChild(page);
  orvoNotifyThemeBelow(themed);
  outer->addWidget(themed);
  orvoWatchTamberloLook(this, [this, themed] {
    // Inside the workspace presentation the page wears the workspace's theme.
    themed->setTheme(OrvoTamberloPresentation::maybeOf(this) ? OrvoThemeScope::of(this) : altarTheme());
    refresh();
  });
  // The first full pass; it has to stay after the last widget is made.
  refresh();
}

// Both conditions are needed: without a presentation scope the page keeps the narrow form at any
// width. It is the window's width that counts, not the page's own.
bool OrvoLiteAltar::isWide() const {
  return OrvoTamberloPresentation::maybeOf(this) && window()->width() >= OrvoTamberloModuleFrame::kWideWidth;
}

// An index outside 0 to 2 is ignored, which keeps flame_ valid for the array lookup in refresh().
void OrvoLiteAltar::setFlame(int index) {
  if (index < 0 || index > 2) return;
  flame_ = index;
  refresh();
}

// Changes only the message; the prayer's text stays in its field and is not copied. The message
// remains until the next press, even if the text is edited in between. Text that counts as blank
// gets the request to write something first.
void OrvoLiteAltar::holdPrayerLocally() {
  status_ = orvoIsBlank(prayer_->text())
                ? QStringLiteral("Write a prayer for this moment before holding it here.")
                : QStringLiteral("Prayer held privately for this session. Account saving will begin only after your "
                                 "verified sign-in is connected.");
  refresh();
}

// Derives everything from flame_, status_ and the current look and keeps nothing between calls, so
// it can be repeated at will. Any new state the page shows should be applied here, or a change of
// look will miss it.
void OrvoLiteAltar::refresh() {
  const OrvoAltarFlame& flame = kAltarFlames[flame_];
  const QColor color = QColor::fromRgba(flame.color);
  const AltarColors colors = altarColors(this);
  const bool wide = isWide();
  // What stands on the page's own dark glow (narrow form) takes the page's own light inks, whatever
  // the look; the cards keep the look's panel and ink.
  const QColor groundInk = wide ? colors.ink : QColor(Qt::white);
  const QColor groundMuted = wide ? colors.muted : QColor::fromRgba(kAltarMuted);
  // The wide form takes the panel's colours from the presentation palette.
  const OrvoTamberloPresentation* scope = OrvoTamberloPresentation::maybeOf(this);
  if (wide && scope) {
    // The casts here and below rely on the constructor having stored exactly these local classes
    // in panel_ and picture_.
    static_cast<AltarFlamePanel*>(panel_)->setFlameColor(scope->palette().accent, scope->palette().panel);
  } else {
    static_cast<AltarFlamePanel*>(panel_)->setFlameColor(color, std::nullopt);
  }
  static_cast<AltarPicture*>(picture_)->setImage(altarPicture(flame.picture, 512));
  // The picture's object name follows the flame, for example altar-flame-normal, so a lookup by
  // name finds it only under the current id.
  picture_->setObjectName(QStringLiteral("altar-flame-") + QString::fromLatin1(flame.id));
  picture_->setAccessibleName(QString::fromUtf8(flame.title));
  title_->setText(QString::fromUtf8(flame.title));
  description_->setText(QString::fromUtf8(flame.description));
  // Found by name because the constructor keeps no member for it; the cast is right only while no
  // other widget below the page has this name.
  const auto* choices = static_cast<const FlameChoices*>(findChild<QWidget*>(QStringLiteral("altar-flame-choices")));
  for (int i = 0; i < segments_.size(); ++i) {
    const bool selected = i == flame_;
    segments_[i]->setChecked(selected);
    OrvoButtonStyle style;
    style.iconColor = orvoAllStates(QColor::fromRgba(kAltarFlames[i].color));
    style.foregroundColor = orvoEnabledStates(groundInk);
    // The chosen button gets a light wash of its flame's colour, the others a fully transparent
    // ground.
    style.backgroundColor = orvoAllStates(selected ? orvoWithOpacity(QColor::fromRgba(kAltarFlames[i].color), 0.22)
                                                   : QColor(0, 0, 0, 0));
    style.side = orvoAllStates(std::optional(OrvoBorderSide{colors.line, 1}));
    // The ends of the row are round: its sides side by side, its top and bottom stacked.
    const bool stacked = choices && choices->stacked();
    // The radii run clockwise from the top left. The first button therefore rounds values 1 and 4
    // (its left side) in a row, or 1 and 2 (its top) in a stack; the last one mirrors that, and
    // the middle one stays square.
    const OrvoCornerRadii radii = i == 0   ? (stacked ? OrvoCornerRadii{20, 20, 0, 0} : OrvoCornerRadii{20, 0, 0, 20})
                                  : i == 2 ? (stacked ? OrvoCornerRadii{0, 0, 20, 20} : OrvoCornerRadii{0, 20, 20, 0})
                                           : OrvoCornerRadii{};
    style.shape = orvoAllStates(OrvoShape{radii, std::nullopt});
    segments_[i]->setStyleOverride(style);
  }
  const auto ground = [](std::optional<double> size, std::optional<int> weight, const QColor& color) {
    OrvoTextStyle style;
    style.size = size;
    style.weight = weight;
    style.color = color;
    return style;
  };
  // The sizes and weights here repeat those given in the constructor, so change both places
  // together.
  heading_->setStyleOverride(ground(25, 800, groundInk));
  subtitle_->setStyleOverride(ground({}, {}, groundMuted));
  title_->setStyleOverride(ground(21, 600, groundInk));
  description_->setStyleOverride(ground({}, {}, groundInk));
  OrvoTextStyle muted;
  // The status line stands on the prayer card, so it takes the look's muted ink and not the
  // ground's.
  muted.color = colors.muted;
  statusText_->setStyleOverride(muted);
  statusText_->setText(status_.value_or(QString()));
  statusText_->setVisible(status_.has_value());
}

// Runs on each resize, but refreshes only when the form flips between narrow and wide, so ordinary
// resizing doesn't restyle the page.
void OrvoLiteAltar::followLayout() {
  const bool wide = isWide();
  static_cast<AltarGround*>(glow_)->setGlow(!wide);
  if (chrome_->tablet() != wide) {
    chrome_->setTablet(wide);
    refresh();
  }
}

void OrvoLiteAltar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  followLayout();
}

// Before it is shown the page may have been measured outside its final window or scope, so the
// form is decided again here.
void OrvoLiteAltar::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  followLayout();
}
