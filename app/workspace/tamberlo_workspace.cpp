/*
 * Builds the home's header and panels and places them by hand: relayout turns the widget's size
 * and text scale into geometry, while restyle puts the current palette on the children. A change
 * of look runs both, then refreshes whichever menu is open. Buttons and menus keep no look state
 * of their own: they read the presentation scope when used and call its handlers or those passed
 * in by the owner. The route frame is simpler, a bar of three buttons above a page in ordinary Qt
 * layouts.
 */
#include "app/common/orvo_emulator_hosts.h"
#include "app/workspace/tamberlo_workspace.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_popup_menu.h"
#include "app/toolkit/orvo_text.h"
#include "app/workspace/tamberlo_controls.h"
#include "app/theme/tamberlo_look_preparation.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"

namespace {

// Restarted by every relayout; when it runs out the home has stood still.
constexpr char kPrepareLooksTimer[] = "tamberlo-prepare-looks";

// The least space kept between the end of the wordmark and the Temple button.
constexpr double kWordmarkGap = 8;

// The account buttons say when the window runs against the local emulators, so the mode is not
// left on unnoticed.
QString accountTip(const QString& tip) {
  // The mode is read when the tip is built, and both callers build it once, in a constructor.
  return OrvoEmulatorHosts::current().enabled ? tip + QStringLiteral(" (local backend on this computer)") : tip;
}

// The fixed 48 by 48 is also the step by which relayout places these buttons, so the two numbers
// must change together.
OrvoButton* iconButton(const QString& icon, const QString& tip) {
  OrvoButton* button = orvoIconButton(icon, tip);
  button->setFixedSize(48, 48);
  return button;
}

void setInk(OrvoButton* button, const QColor& ink) {
  OrvoButtonStyle style;
  style.foregroundColor = orvoEnabledStates(ink);
  style.iconColor = orvoEnabledStates(ink);
  button->setStyleOverride(style);
}

}  // namespace

// The header: wordmark, Temple button in the middle, look controls at the end; paints the
// Temple button's glow behind it.
class OrvoTamberloWorkspace::Header : public QWidget {
 public:
  // The owner is also the parent, so it outlives the header. Its temple_ is still unset at this
  // point and is first read in paintEvent, which comes only after the owner's constructor has made
  // the button.
  explicit Header(OrvoTamberloWorkspace* owner) : QWidget(owner), owner_(owner) {}
  // Set by the workspace right after it creates the header; relayout uses it without a null check.
  OrvoTamberloSurface* surface = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    const QWidget* temple = owner_->temple_;
    const QColor accent = orvoTamberloLookAt(this).palette().accent;
    QPainter painter(this);
    const QRectF box = QRectF(temple->geometry()).adjusted(-1, -1, 1, 1);
    const qreal dpr = devicePixelRatioF();
    // At a fractional ratio such as 1.25 the image's size in device pixels would have to be
    // rounded, and the blit could fall between pixels, so the outlines are drawn directly each
    // time.
    if (dpr != std::round(dpr)) {
      glow(painter, box, accent);
      return;
    }
    // The glow only changes with the button's size and the accent: drawn once into an image around
    // it and blitted, as seven antialiased outlines cost more than the rest of the header.
    const QRect around = box.adjusted(-16, -16, 16, 16).toAlignedRect();
    // The key holds the button's offset inside the image and not its place in the header, so a
    // button that merely moves by whole pixels reuses the image.
    const GlowKey key{around.size(), box.topLeft() - QPointF(around.topLeft()), accent.rgba(), dpr};
    // The null test makes the next paint try again when an image could not be allocated, even
    // though the key already matches.
    if (!(key == glowKey_) || glow_.isNull()) {
      glowKey_ = key;
      glow_ = QImage(around.size() * dpr, QImage::Format_ARGB32_Premultiplied);
      glow_.setDevicePixelRatio(dpr);
      glow_.fill(Qt::transparent);
      QPainter p(&glow_);
      // Shifts the image's origin to the corner of the surrounding area, so that glow can be given
      // the same header coordinates as in the direct case.
      p.translate(-QPointF(around.topLeft()));
      glow(p, box, accent);
    }
    painter.drawImage(around.topLeft(), glow_);
  }

 private:
  // A soft glow: a few widening outlines fading out (blur 14, spread 1).
  static void glow(QPainter& painter, const QRectF& box, const QColor& accent) {
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 1; i <= 7; ++i) {
      QColor ring = accent;
      // The alpha falls evenly from 0.063 for the first outline (0.18 × 7/8 / 2.5) to 0.009 for
      // the seventh.
      ring.setAlphaF(0.18 * (1.0 - i / 8.0) / 2.5);
      painter.setPen(QPen(ring, 2));
      painter.setBrush(Qt::NoBrush);
      // The last outline lies 14 pixels outside the box and its 2 pixel pen adds one more, 15 in
      // all. That fits the 16 pixel border of the cached image; more rings or a wider step need a
      // larger border there.
      painter.drawRoundedRect(box.adjusted(-i * 2, -i * 2, i * 2, i * 2), 18 + i * 2, 18 + i * 2);
    }
  }

  // Everything the cached picture depends on; a new input to glow must be added here or the old
  // picture stays.
  struct GlowKey {
    QSize size;
    QPointF offset;  // of the button's box inside the image: its fraction of a pixel shows
    QRgb accent = 0;
    qreal dpr = 0;
    bool operator==(const GlowKey&) const = default;
  };
  OrvoTamberloWorkspace* owner_;
  QImage glow_;
  GlowKey glowKey_;
};

// Defined here because Header is only declared in the class, and the conversion to QWidget* needs
// its full definition.
QWidget* OrvoTamberloWorkspace::header() const { return header_; }

// A pure function of its arguments. At 1000 by 700 and scale 1 it gives margin 16, header 64 and a
// scripture width of (1000 - 32 - 16) / 2 = 476.
OrvoTamberloWorkspace::Layout OrvoTamberloWorkspace::layoutFor(QSizeF size, double textScale) {
  Layout layout;
  const double w = size.width(), h = size.height();
  layout.wide = w >= 900;
  layout.isShort = h < 480;
  // Unlike wide, this limit grows with the text. At width 1000 and scale 1.25 it is 1125, so the
  // layout is narrow and wide at once: two panels under a header with the single options button.
  layout.narrow = w < 900 * textScale;
  layout.margin = (w >= 600 && !layout.isShort) ? 16 : 8;
  // Short wins over narrow for the base height. Larger text adds 12 pixels per unit of scale above
  // 1, so the case above gives 56 + 3 = 59; a scale below 1 takes nothing away.
  layout.headerHeight = (layout.isShort ? 48 : layout.narrow ? 56 : 64) + std::max(0.0, 12 * textScale - 12);
  layout.gap = layout.wide ? 16 : 0;
  layout.scriptureWidth = layout.wide ? (w - 2 * layout.margin - 16) / 2 : 0;
  return layout;
}

OrvoTamberloWorkspace::OrvoTamberloWorkspace(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  // Once the home has stood still for a second (no resize, no look change), the other looks'
  // pictures are painted on a worker, so that a switch of night or style paints none here.
  auto* prepareLooks = new QTimer(this);
  // The name is how relayout finds the timer again, as no member holds it.
  prepareLooks->setObjectName(QString::fromLatin1(kPrepareLooksTimer));
  prepareLooks->setSingleShot(true);
  prepareLooks->setInterval(1000);
  connect(prepareLooks, &QTimer::timeout, this, [this] {
    // The home may have been hidden during the second of waiting; nothing is prepared then.
    if (isVisible()) orvoTamberloPrepareOtherLooks(window());
  });
  header_ = new Header(this);
  header_->surface = new OrvoTamberloSurface(nullptr, header_);
  header_->surface->setBorderRadius(OrvoCornerRadii::all(0));
  header_->surface->setFrost(true);
  // Keeps the surface at the bottom of the header's children, so that it covers none of the
  // controls.
  header_->surface->lower();
  wordmark_ = new OrvoText(QStringLiteral("TAMBERLO"), header_);
  wordmark_->setObjectName(QStringLiteral("tamberlo-wordmark"));
  wordmark_->setWordWrap(false);
  wordmark_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  temple_ = new OrvoTamberloStackedButton(QStringLiteral("account_balance"), QStringLiteral("Temple"), 22, 12, header_);
  temple_->setObjectName(QStringLiteral("tamberlo-temple"));
  OrvoTooltip::install(temple_, QStringLiteral("Rodoze Dizor"));
  connect(temple_, &OrvoButton::clicked, this, [this] {
    if (inputs_.onTempleSuite) inputs_.onTempleSuite();
  });
  night_ = iconButton(QStringLiteral("dark_mode"), QStringLiteral("Switch to night"));
  night_->setParent(header_);
  connect(night_, &OrvoButton::clicked, this, [this] {
    OrvoTamberloPresentation* scope = OrvoTamberloPresentation::maybeOf(this);
    if (scope && scope->values().onNightChanged) scope->values().onNightChanged(!scope->night());
  });
  style_ = iconButton(QStringLiteral("palette"), QStringLiteral("Switch dashboard style"));
  style_->setParent(header_);
  styleMenu_ = new OrvoPopupMenu(style_);
  connect(style_, &OrvoButton::clicked, this, [this] {
    // The items are rebuilt at each opening so that the check mark shows the style in force now.
    styleMenu_->setItems(styleItems());
    styleMenu_->open();
  });
  // The index follows the order in styleItems, linen first and then glass; change both together.
  connect(styleMenu_, &OrvoPopupMenu::triggered, this,
          [this](int index) { chooseOption(index == 0 ? QStringLiteral("linen") : QStringLiteral("glass")); });
  account_ = iconButton(QStringLiteral("account_circle"), accountTip(QStringLiteral("Software sign in")));
  account_->setParent(header_);
  connect(account_, &OrvoButton::clicked, this, [this] {
    if (inputs_.onAccount) inputs_.onAccount();
  });
  options_ = iconButton(QStringLiteral("more_vert"), QStringLiteral("Dashboard options"));
  options_->setParent(header_);
  optionsMenu_ = new OrvoPopupMenu(options_);
  connect(options_, &OrvoButton::clicked, this, [this] {
    optionsMenu_->setItems(optionsItems());
    optionsMenu_->open();
  });
  // Indexes shift with the scope: with a night handler "linen" is 2, without one it is 1. The
  // entries are therefore built again here and the value is looked up, never assumed from the
  // position. The range test drops an index that the present, shorter list no longer has.
  connect(optionsMenu_, &OrvoPopupMenu::triggered, this, [this](int index) {
    const auto entries = optionsEntries();
    if (index >= 0 && index < entries.size()) chooseOption(entries.at(index).second);
  });

  scripturePanel_ = new OrvoTamberloSurface(inputs_.scriptureCard, this);
  scripturePanel_->setObjectName(QStringLiteral("tamberlo-scripture-panel"));
  scripturePanel_->setBorderRadius(OrvoCornerRadii::all(24));
  scripturePanel_->setFrost(true);

  auto* chats = new QWidget;
  auto* column = new QVBoxLayout(chats);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  chatsTitle_ = new OrvoText(QStringLiteral("Revavu Zozer"));
  chatsTitle_->setContentsMargins(20, 10, 20, 10);
  column->addWidget(chatsTitle_);
  chatsDivider_ = new OrvoTamberloDivider;
  column->addWidget(chatsDivider_);
  // The panes take all the spare height. Without them an empty stretch does, which keeps the title
  // at the top and the persona bar at the bottom.
  if (inputs_.panes) column->addWidget(inputs_.panes, 1);
  else column->addStretch(1);
  if (inputs_.personaBar) column->addWidget(inputs_.personaBar);
  chatsPanel_ = new OrvoTamberloSurface(chats, this);
  chatsPanel_->setBorderRadius(OrvoCornerRadii::all(24));
  chatsPanel_->setFrost(true);

  // The bar sits in no layout; relayout places it by hand.
  if (inputs_.favoritesBar) inputs_.favoritesBar->setParent(this);
  // Restyle comes first because it changes the Temple button's style, and relayout then asks that
  // button for its size hint.
  orvoWatchTamberloLook(this, [this] {
    restyle();
    relayout();
    // A menu left open over a switch (F9/F10) would offer the night it was opened in, and its
    // item would then do the opposite of what it says.
    if (styleMenu_->isOpen()) styleMenu_->setItems(styleItems());
    if (optionsMenu_->isOpen()) optionsMenu_->setItems(optionsItems());
  });
  // Has to stay after all the children are made, as it uses them unchecked. Geometry is not set
  // here: it follows with the first resize, show or change of parent.
  restyle();
}

// Pairs of label and value, the value being what chooseOption understands. The night entry needs a
// handler, the two styles need only a scope, and without a scope the sign-in entry stands alone.
QList<QPair<QString, QString>> OrvoTamberloWorkspace::optionsEntries() const {
  const OrvoTamberloPresentation* scope = OrvoTamberloPresentation::maybeOf(this);
  QList<QPair<QString, QString>> entries{{QStringLiteral("Software sign in"), QStringLiteral("account")}};
  if (scope && scope->values().onNightChanged) {
    entries.append({scope->night() ? QStringLiteral("Switch to day") : QStringLiteral("Switch to night"),
                    QStringLiteral("night")});
  }
  if (scope) {
    entries.append({QStringLiteral("Blue Linen"), QStringLiteral("linen")});
    entries.append({QStringLiteral("Royal Glass"), QStringLiteral("glass")});
  }
  return entries;
}

QList<OrvoMenuItem> OrvoTamberloWorkspace::styleItems() const {
  const OrvoTamberloPresentation* scope = OrvoTamberloPresentation::maybeOf(this);
  QList<OrvoMenuItem> items;
  for (OrvoTamberloVisualStyle style : {OrvoTamberloVisualStyle::royalLinen, OrvoTamberloVisualStyle::cloudWhite}) {
    OrvoMenuItem item;
    item.label = orvoTamberloVisualStyleLabel(style);
    // Without a scope neither style is checked.
    item.checked = scope && scope->visualStyle() == style;
    items.append(item);
  }
  return items;
}

QList<OrvoMenuItem> OrvoTamberloWorkspace::optionsItems() const {
  QList<OrvoMenuItem> items;
  for (const auto& entry : optionsEntries()) items.append(OrvoMenuItem{entry.first});
  return items;
}

// Takes the values from optionsEntries and ignores unknown ones. It sets no look itself but asks
// the scope's handlers; the colours here follow when the look watcher runs.
void OrvoTamberloWorkspace::chooseOption(const QString& value) {
  OrvoTamberloPresentation* scope = OrvoTamberloPresentation::maybeOf(this);
  if (value == QLatin1String("account")) {
    if (inputs_.onAccount) inputs_.onAccount();
  } else if (value == QLatin1String("night")) {
    if (scope && scope->values().onNightChanged) scope->values().onNightChanged(!scope->night());
  } else if (value == QLatin1String("linen") || value == QLatin1String("glass")) {
    if (scope && scope->values().onVisualStyleChanged) {
      scope->values().onVisualStyleChanged(value == QLatin1String("linen") ? OrvoTamberloVisualStyle::royalLinen
                                                                            : OrvoTamberloVisualStyle::cloudWhite);
    }
  }
}

// Without a scope the day palette of royal linen is used. The wordmark is left out, because
// relayout sets its ink together with its fitted size; calling restyle alone leaves the wordmark
// in its old colour.
void OrvoTamberloWorkspace::restyle() {
  const OrvoTamberloPresentation* scope = OrvoTamberloPresentation::maybeOf(this);
  const OrvoTamberloPalette& palette =
      scope ? scope->palette() : OrvoTamberloPalette::of(OrvoTamberloVisualStyle::royalLinen, false);
  temple_->setInk(palette.action);
  OrvoButtonStyle templeStyle;
  templeStyle.backgroundColor = orvoAllStates(orvoWithOpacity(palette.softAccent, 0.7));
  templeStyle.padding = OrvoInsets::symmetric(12, 0);
  templeStyle.minimumSize = QSizeF(80, 48);
  templeStyle.shape = orvoAllStates(OrvoShape{OrvoCornerRadii::all(18), OrvoBorderSide{orvoWithOpacity(palette.accent, 0.26), 1}});
  temple_->setStyleOverride(templeStyle);
  const bool night = scope && scope->night();
  // Icon and tip name the look a click leads to, not the one in force.
  night_->setIconName(night ? QStringLiteral("light_mode") : QStringLiteral("dark_mode"));
  const QString nightTip = night ? QStringLiteral("Switch to day") : QStringLiteral("Switch to night");
  night_->setAccessibleName(nightTip);
  OrvoTooltip::install(night_, nightTip);
  night_->setEnabled(scope && scope->values().onNightChanged);
  style_->setEnabled(scope != nullptr);
  for (OrvoButton* button : {night_, style_, account_, options_}) setInk(button, palette.ink);
  // The cast holds because the constructor puts nothing but an OrvoTamberloDivider in this field.
  static_cast<OrvoTamberloDivider*>(chatsDivider_)->color = palette.border;
  scripturePanel_->setColor(palette.scriptureSurface);
  chatsTitle_->setStyleOverride(orvoTamberloText(27, palette.ink, 400, QString::fromLatin1(kOrvoDisplayFamily)));
  update();
}

bool OrvoTamberloWorkspace::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // These events can come without a resize. Show matters for the timer too: relayout starts it
  // only while the home is visible, so resizes before the first show do not.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) relayout();
  return handled;
}

void OrvoTamberloWorkspace::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void OrvoTamberloWorkspace::relayout() {
  auto* prepareLooks = findChild<QTimer*>(QString::fromLatin1(kPrepareLooksTimer), Qt::FindDirectChildrenOnly);
  // Starting a running timer begins its second anew, so a continuous resize keeps putting the
  // preparation off.
  if (prepareLooks && isVisible()) prepareLooks->start();
  const double scale = OrvoMediaScope::textScaleOf(this);
  layout_ = layoutFor(size(), scale);
  const int w = width(), h = height();
  const int headerHeight = int(std::lround(layout_.headerHeight));
  header_->setGeometry(0, 0, w, headerHeight);
  header_->surface->setGeometry(header_->rect());

  // Header: the Temple button in the middle, the two sides share what is left equally.
  const OrvoTamberloPalette& palette = orvoTamberloLookAt(this).palette();
  const int inset = layout_.narrow ? 12 : 20;
  // The same minimum as the button's style in restyle.
  const QSize templeSize = temple_->sizeHint().expandedTo(QSize(80, 48));
  const int templeX = (w - templeSize.width()) / 2;
  temple_->setGeometry(templeX, (headerHeight - templeSize.height()) / 2, templeSize.width(), templeSize.height());
  // With width 1000, a Temple button of 100 and inset 20, the button starts at 450 and the
  // wordmark gets 450 - 20 - 8 = 422. In a very small window the difference turns negative and
  // counts as 0.
  const double room = std::max(0.0, templeX - inset - kWordmarkGap);
  double size = layout_.narrow ? 25 : 32;
  OrvoTextStyle mark = orvoTamberloText(size, palette.ink, 400, QString::fromLatin1(kOrvoDisplayFamily));
  const double natural = QFontMetricsF(mark.font(scale)).horizontalAdvance(wordmark_->text());
  // A first estimate by proportion: at size 32, a text 250 wide in a room of 200 gets 25.6.
  // Starting from the full size in every relayout lets the wordmark grow back when the window
  // widens.
  if (natural > room && natural > 0) mark.size = std::max(1.0, size * room / natural);
  wordmark_->setStyleOverride(mark);
  // The label draws in whole pixels and to the glyphs' edges: it shrinks on until what it draws fits.
  const auto drawn = [this] {
    // The huge rectangle keeps the text from being broken or limited, so the width is that of the
    // whole line.
    return QFontMetrics(wordmark_->font()).boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::TextExpandTabs, wordmark_->text()).width();
  };
  const QMargins margins = wordmark_->contentsMargins();
  // Each turn takes off half a unit and the size stops at 1, so the loop ends even when there is
  // no room at all.
  while (mark.size.value_or(size) > 1 && drawn() > int(room) - margins.left() - margins.right()) {
    mark.size = std::max(1.0, mark.size.value_or(size) - 0.5);
    wordmark_->setStyleOverride(mark);
  }
  wordmark_->setGeometry(inset, 0, int(room), headerHeight);

  const bool narrow = layout_.narrow;
  night_->setVisible(!narrow);
  style_->setVisible(!narrow);
  account_->setVisible(!narrow);
  // The single button stands in for the other three, whose choices its menu offers.
  options_->setVisible(narrow);
  int x = w - inset;
  const int y = (headerHeight - 48) / 2;
  // Works from the right edge inwards, so the first button placed is the outermost. With width
  // 1000 and inset 20, account stands at 932, style at 884 and night at 836.
  const auto place = [&](OrvoButton* button) {
    x -= 48;
    button->setGeometry(x, y, 48, 48);
  };
  if (narrow) {
    place(options_);
  } else {
    place(account_);
    place(style_);
    place(night_);
  }

  // Body and favourites bar.
  const int barHeight = inputs_.favoritesBar ? inputs_.favoritesBar->sizeHint().height() : 0;
  if (inputs_.favoritesBar) {
    // A minimum height set on the bar wins over its size hint.
    const int fixed = inputs_.favoritesBar->minimumHeight() > 0 ? inputs_.favoritesBar->minimumHeight() : barHeight;
    inputs_.favoritesBar->setGeometry(0, h - fixed, w, fixed);
  }
  const int barTop = inputs_.favoritesBar ? inputs_.favoritesBar->y() : h;
  const int a = int(layout_.margin);
  // A short window gives up the space above and below the panels but keeps the margin at the
  // sides.
  const int vertical = layout_.isShort ? 0 : a;
  // With width 1000, height 700, a header of 64, margin 16 and a bar of 56, the body starts at
  // (16, 80) and is 968 by 548. The lower bounds of 0 keep a tiny window from giving negative
  // sizes.
  const QRect body(a, headerHeight + vertical, std::max(0, w - 2 * a), std::max(0, barTop - headerHeight - 2 * vertical));
  scripturePanel_->setVisible(layout_.wide);
  int chatsX = body.x();
  if (layout_.wide) {
    const int scriptureWidth = int(layout_.scriptureWidth);
    scripturePanel_->setGeometry(body.x(), body.y(), scriptureWidth, body.height());
    chatsX = body.x() + scriptureWidth + int(layout_.gap);
  }
  // QRect::right() is one less than the true edge, hence the + 1. Chats take whatever remains,
  // including the pixel lost when the scripture width is cut to an integer: at width 1001 they get
  // 477 beside 476.
  chatsPanel_->setGeometry(chatsX, body.y(), body.right() + 1 - chatsX, body.height());
  chatsTitle_->setVisible(!layout_.isShort);
  chatsDivider_->setVisible(!layout_.isShort);
  // The glow is painted by the header around the Temple button, which may have moved or changed
  // size while the header itself kept its size.
  header_->update();
}

// The page may be null, which leaves just the bar; otherwise the layout makes it a child of this
// frame and gives it all the height below the bar. The callbacks are copied into the click
// handlers, and an empty one makes its button do nothing.
OrvoTamberloRouteFrame::OrvoTamberloRouteFrame(QWidget* page, std::function<void()> onHome,
                                               std::function<void()> onTemple, std::function<void()> onSignIn,
                                               QWidget* parent)
    : QWidget(parent), page_(page) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(12, 6, 12, 6);
  home_ = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Home · Jesus"));
  home_->setObjectName(QStringLiteral("tamberlo-route-home"));
  home_->setIconName(QStringLiteral("home"));
  connect(home_, &OrvoButton::clicked, this, [onHome] {
    if (onHome) onHome();
  });
  bar->addWidget(home_);
  bar->addStretch(1);
  temple_ = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Temple"));
  temple_->setIconName(QStringLiteral("grid_view"));
  connect(temple_, &OrvoButton::clicked, this, [onTemple] {
    if (onTemple) onTemple();
  });
  bar->addWidget(temple_);
  signIn_ = iconButton(QStringLiteral("login"), accountTip(QStringLiteral("Sign in")));
  connect(signIn_, &OrvoButton::clicked, this, [onSignIn] {
    if (onSignIn) onSignIn();
  });
  bar->addWidget(signIn_);
  column->addLayout(bar);
  if (page_) column->addWidget(page_, 1);
  // A repaint is enough for the background, since paintEvent reads the palette anew each time.
  orvoWatchTamberloLook(this, [this] { update(); });
}

void OrvoTamberloRouteFrame::paintEvent(QPaintEvent*) {
  // The temporary painter ends with this statement, before the paint event returns, as Qt
  // requires.
  QPainter(this).fillRect(rect(), orvoTamberloLookAt(this).palette().frameBackground);
}
