/*
 * Builds the Zirazovi pages: a home page, maps, hallways, doors, rooms, a page that prepares local
 * file paths and a destination console. One ZirazoviProgram, held by shared pointer, owns the
 * caller's fields and the prepared records, and its open methods push the next page. A press runs
 * through pressWith to such a method, which hands the new page the matrix plus, where needed, a
 * coordinate or door and an optional record. The widgets derive from Piece, which reads the
 * palette and window width again on theme, parent, show and resize events and calls restyle when
 * the result differs. Prepared and forgotten records come back to the path page through the
 * program's changed signal, and that page rebuilds its list from it.
 */
#include "app/native/native_zirazovi.h"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <cmath>

#include "app/chrome/orvo_design.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/chrome/orvo_phone_scaffold.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"
#include "app/native/kit/orvo_native_kit.h"
#include "app/native/native_navigation.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/theme/orvo_community_presentation.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_wrap.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_repaint_layer.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/toolkit/orvo_painted_text.h"

using Action = std::function<void()>;
using Matrix = std::shared_ptr<const OrvoZirazoviMatrix>;
using Record = std::optional<OrvoZirazoviHelixRecord>;

// The program's state: the prepared paths, shared by every page the program pushed (a page in
// another tab keeps it alive).
class ZirazoviProgram : public QObject, public std::enable_shared_from_this<ZirazoviProgram> {
  Q_OBJECT
 public:
  explicit ZirazoviProgram(OrvoNativeZirazoviFields fields) : fields(std::move(fields)) {}

  // Builds a new matrix on each call. A page keeps the pointer and passes the same one to the
  // pages it opens, and the hallway page compares that pointer to tell whether its door list is
  // still current.
  Matrix matrix(OrvoZirazoviSpace space) const {
    return std::make_shared<const OrvoZirazoviMatrix>(fields.deviceLabel, fields.modelGigabytes, space);
  }

  // The open methods call shared_from_this, so the program must already be owned by a shared_ptr;
  // on a plain object they would throw std::bad_weak_ptr. The from widget is the page the new one
  // is pushed from.
  void openMap(QWidget* from, OrvoZirazoviSpace space);
  void openHallway(QWidget* from, const Matrix& matrix, const OrvoZirazoviCoordinate& coordinate, const Record& record);
  void openDoor(QWidget* from, const Matrix& matrix, const OrvoZirazoviDoor& door, const Record& record);
  void openRoom(QWidget* from, const Matrix& matrix, const OrvoZirazoviDoor& door, const Record& record);
  void openHelix(QWidget* from);
  void openGodSpeed(QWidget* from);
  void openUniversity(QWidget* from);

  // A prepared path replaces every record of its id and goes first.
  void prepared(const OrvoZirazoviHelixRecord& record) {
    // Removal has to come first, or the new record would be removed with the old one. Ids [a, b,
    // c] become [b, a, c] when b is prepared again. The argument must not refer into this list,
    // because its element would be gone before the prepend reads it.
    records.removeIf([&](const OrvoZirazoviHelixRecord& r) { return r.id == record.id; });
    records.prepend(record);
    // Sent after the list is complete, since a listener copies records from inside the signal.
    Q_EMIT changed();
  }
  // An unknown id leaves the list as it was, yet changed is still sent, so listeners must cope
  // with an unchanged list.
  void forget(const QString& id) {
    records.removeIf([&](const OrvoZirazoviHelixRecord& r) { return r.id == id; });
    Q_EMIT changed();
  }

  OrvoNativeZirazoviFields fields;
  // Newest first and with at most one record per id, as long as additions go through prepared().
  // The list lives in memory and goes when the last owner of the program does.
  QList<OrvoZirazoviHelixRecord> records;

 Q_SIGNALS:
  // Carries no data: a listener reads records again.
  void changed();
};

namespace {

// Colours: the community palette's roles, else Zirazovi's own.
struct Look {
  bool palette = false;
  bool wide = false;
  QColor background, surface, panel, primary, action, onPrimary, ink, muted, border, accent, softAccent;
  // The defaulted comparison covers each field, including one added later. Piece::refreshLook
  // relies on it to skip work when nothing visible has changed.
  bool operator==(const Look&) const = default;
};

// Reads the look afresh from the widget's place in the tree, so the result can differ once the
// widget has a parent or its window is resized. Nothing is cached here; Piece keeps the last
// result.
Look lookAt(const QWidget* widget) {
  Look l;
  const OrvoTamberloPalette* p = orvoCommunityPalette(widget);
  const QWidget* window = widget->window();
  l.palette = p != nullptr;
  // The width is that of the window, not of the widget, so pieces of one page agree on the layout.
  // The palette flag is an input here and must be set before this line.
  l.wide = nativeTamberlo(window ? window->width() : 0, l.palette);
  // The palette fills the eleven colours, so this branch returns without touching the built-in set
  // below. A colour added to Look has to be set in both places.
  if (p) {
    l.background = p->background;
    l.surface = p->surface;
    l.panel = p->panel;
    l.primary = p->primary;
    l.action = p->action;
    l.onPrimary = p->onPrimary;
    l.ink = p->ink;
    l.muted = p->muted;
    l.border = p->border;
    l.accent = p->accent;
    l.softAccent = p->softAccent;
    return l;
  }
  l.background = QColor::fromRgba(0xFF070B18);
  l.panel = QColor::fromRgba(0xFF10254B);
  l.surface = QColor::fromRgba(0xFF18345F);  // the icon tile
  // The alpha byte comes first: 0x33 is 51 of 255, so this is white at 20 percent.
  // QColor::fromRgba keeps that byte, while the QColor constructor that takes a QRgb ignores it.
  l.border = QColor::fromRgba(0x33FFFFFF);
  l.ink = QColor::fromRgba(0xFFFFF8E8);
  l.muted = QColor::fromRgba(0xFFC8D6E8);
  l.accent = l.primary = l.action = QColor::fromRgba(0xFFF4C95D);
  // Text on the gold fill takes the page's dark background colour, so background must have been
  // assigned by now.
  l.onPrimary = l.background;
  l.softAccent = QColor::fromRgba(0x33F4C95D);
  return l;
}

// The diagram painters use these fixed colours whatever the palette says. ArtBox therefore puts
// kArtBackdrop behind them when a palette may have given the page another background.
const QColor kRail = QColor::fromRgba(0xFFC8D6E8);
const QColor kGold = QColor::fromRgba(0xFFF4C95D);
const QColor kDot = QColor::fromRgba(0xFFBDE4F4);
const QColor kArtBackdrop = QColor::fromRgba(0xFF070B18);

// Builds a style without the text scale. The family is set for the display face alone; otherwise
// it stays at the OrvoTextStyle default.
OrvoTextStyle textStyle(double size, const QColor& color, int weight = 400, bool display = false) {
  OrvoTextStyle style;
  style.size = size;
  style.color = color;
  style.weight = weight;
  if (display) style.family = QString::fromLatin1(kOrvoDisplayFamily);
  return style;
}

// Fixed notation with one digit, independent of the user's locale: 47.619 gives 47.6.
QString oneDecimal(double value) { return QString::number(value, 'f', 1); }

// Runs an action through the press feedback; nothing may leave the click.
void pressWith(QWidget* context, const Action& action, bool feedback = true) {
  // An empty std::function would throw std::bad_function_call when called, so a press without an
  // action ends here.
  if (!action) return;
  // Presses arrive from Qt's event dispatch, and Qt does not support exceptions passing through
  // it. The catch below covers both the feedback route and the direct one.
  try {
    if (feedback) {
      // press returns a callable built around the action, and the second pair of parentheses runs
      // it at once.
      OrvoOsSoundControls::press(context, action)();
    } else {
      action();
    }
  } catch (...) {
    // std::current_exception holds the failure just while the handler runs, so the name is taken
    // here. The page is not told: what the action did before it threw stays done.
    orvoLog("Zirazovi", QStringLiteral("A press action failed: ") + orvoFailureTypeName(std::current_exception()));
  }
}

// A piece whose look follows the palette, the presentation and the 760 line of its window.
class Piece : public QWidget {
 public:
  // A restyle started from this constructor would reach the empty base version, as the derived
  // part does not exist yet. The events handled below bring an override its call once the piece is
  // built and placed.
  explicit Piece(QWidget* parent = nullptr) : QWidget(parent) {
    orvoWatchTamberloLook(this, [this] { refreshLook(); });
  }
  ~Piece() override {
    // window_ is a QPointer and reads as null if the window was destroyed first.
    if (window_) window_->removeEventFilter(this);
  }
  const Look& look() const { return look_; }
  // Cheap enough to call on each resize step: it reads the look and stops when nothing differs. On
  // a change it stores the look before calling restyle, because the overrides read their colours
  // through look().
  void refreshLook() {
    const Look look = lookAt(this);
    // styled_ forces the first pass even if the look read happens to equal the default Look, which
    // would otherwise leave the piece unstyled.
    if (styled_ && look == look_) return;
    look_ = look;
    styled_ = true;
    restyle();
    update();
  }

 protected:
  // Called after look() has its new value. It can run many times in a piece's life, so an override
  // must set styles rather than add to what an earlier run left.
  virtual void restyle() {}
  bool event(QEvent* event) override {
    switch (event->type()) {
      // Show is needed besides ParentChange: when an ancestor is moved to another window, the
      // piece itself gets no ParentChange, but it is shown again there.
      case QEvent::Show:
      case QEvent::Polish:
      case QEvent::ParentChange:
        // The filter goes on before the look is read, so a resize that follows is already seen.
        watchWindow();
        refreshLook();
        break;
      default:
        // The theme change type comes from a function call, so it is compared here instead of
        // standing as a case label.
        if (event->type() == orvoThemeChangeEventType()) refreshLook();
        break;
    }
    return QWidget::event(event);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Width decides between the wide and the narrow look, so a resize of the window counts even if
    // the piece keeps its size. The event is passed on, not consumed.
    if (watched == window_ && event->type() == QEvent::Resize) refreshLook();
    return QWidget::eventFilter(watched, event);
  }
  // Opens its own QPainter on the widget, so it belongs in a paintEvent, at a moment when no other
  // painter is active there. Without a border colour the shape gets no outline.
  void paintPanel(const QColor& fill, double radius, std::optional<QColor> border = std::nullopt) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    std::optional<OrvoBorderSide> side;
    if (border) side = OrvoBorderSide{*border, 1};
    orvoPaintShape(painter, QRectF(rect()), OrvoShape{OrvoCornerRadii::all(radius), side}, fill);
  }

 private:
  void watchWindow() {
    QWidget* window = this->window();
    // A piece that is its own window has nothing above it to watch. Once it gets a parent,
    // ParentChange brings it here again, and an unchanged window is not given a second filter.
    if (window == this || window == window_) return;
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    window->installEventFilter(this);
  }
  Look look_;
  bool styled_ = false;
  QPointer<QWidget> window_;
};

// Plain text shows markup in the string as ordinary characters. The label is returned without a
// parent; the layout or container that receives it becomes responsible for it.
OrvoText* wrapped(const QString& text) {
  auto* label = new OrvoText(text);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// A file label as the person typed it: a long word or a pasted path breaks where its line ends.
OrvoText* typedLabel(const QString& text) {
  // Starting from wrapped() matters for typed text: a label containing tags is shown as typed and
  // not interpreted as rich text.
  OrvoText* label = wrapped(text);
  label->setBreaksLongWords(true);
  return label;
}

// Eyebrow (accent), title and subtitle (muted); the title in the display face on the wide layout.
class TitleBlock : public Piece {
 public:
  TitleBlock(const QString& eyebrow, const QString& title, const QString& subtitle)
      : eyebrow_(wrapped(eyebrow)), title_(wrapped(title)), subtitle_(wrapped(subtitle)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(6);
    column->addWidget(eyebrow_);
    column->addWidget(title_);
    column->addWidget(subtitle_);
  }
  // The hallway page creates its block with an empty title and subtitle and fills them through
  // these setters each time it refreshes.
  void setTitle(const QString& title) { title_->setText(title); }
  void setSubtitle(const QString& subtitle) { subtitle_->setText(subtitle); }
  QString title() const { return title_->text(); }

 protected:
  void restyle() override {
    const Look& l = look();
    OrvoTextStyle eyebrow = textStyle(13, l.accent, 800);
    eyebrow.letterSpacing = 1.2;
    eyebrow_->setStyleOverride(eyebrow);
    // The wide flag picks size, weight and face together: 36 at weight 400 in the display face, or
    // 30 at weight 900 in the default face.
    title_->setStyleOverride(textStyle(l.wide ? 36 : 30, l.ink, l.wide ? 400 : 900, l.wide));
    subtitle_->setStyleOverride(textStyle(15, l.muted));
  }

 private:
  OrvoText* eyebrow_;
  OrvoText* title_;
  OrvoText* subtitle_;
};

// A bordered panel: the title, then each line (muted).
class StatusCard : public Piece {
 public:
  StatusCard(const QString& title, const QStringList& lines) : title_(wrapped(title)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(6);
    column->addWidget(title_);
    // setLines appends to layout(), so the column must be installed and the title added before
    // this call. The look is still the default one here, and the first restyle replaces the
    // colours these lines start with.
    setLines(lines);
  }
  void setContent(const QString& title, const QStringList& lines) {
    title_->setText(title);
    setLines(lines);
  }
  QString title() const { return title_->text(); }
  QStringList lines() const {
    QStringList texts;
    for (const OrvoText* line : lines_) texts << line->text();
    return texts;
  }

 protected:
  void restyle() override {
    title_->setStyleOverride(textStyle(17, look().ink, 800));
    for (OrvoText* line : lines_) line->setStyleOverride(textStyle(14, look().muted));
  }
  void paintEvent(QPaintEvent*) override { paintPanel(look().panel, 16, look().border); }

 private:
  // Matches the labels to the new lines by position. Surplus labels are deleted from the end,
  // which also takes them out of the layout, existing ones get new text, and further lines get new
  // labels. Going from two lines to three keeps two labels and adds one, so frequent refreshes do
  // not rebuild the card.
  void setLines(const QStringList& lines) {
    // The cast holds because the constructor installs a QVBoxLayout and nothing replaces it.
    auto* column = static_cast<QVBoxLayout*>(layout());
    while (lines_.size() > lines.size()) delete lines_.takeLast();
    for (int i = 0; i < lines.size(); ++i) {
      if (i < lines_.size()) {
        lines_[i]->setText(lines[i]);
        continue;
      }
      OrvoText* line = wrapped(lines[i]);
      // A label added after the last restyle must be styled here, because refreshLook skips
      // restyle while the look is unchanged.
      line->setStyleOverride(textStyle(14, look().muted));
      column->addWidget(line);
      lines_ << line;
    }
  }
  OrvoText* title_;
  QList<OrvoText*> lines_;
};

enum class Kind { filled, outlined, text };

// One of the page's buttons in Zirazovi's colours; its action runs through the press feedback
// (or directly where a control gives none). Without an action it is disabled.
class Button : public Piece {
 public:
  Button(Kind kind, const QString& label, const QString& icon, const QString& key)
      : kind_(kind), button_(new OrvoButton(OrvoButtonKind(kind == Kind::filled    ? OrvoButtonKind::filled
                                                           : kind == Kind::outlined ? OrvoButtonKind::outlined
                                                                                     : OrvoButtonKind::text),
                                            label)) {
    // The wrapper carries the key, and the real button inside carries the key plus "-button", so
    // the two can be found apart.
    setObjectName(key);
    button_->setObjectName(key + QStringLiteral("-button"));
    button_->setIconName(icon);
    button_->setAccessibleName(label);
    // Narrower than its sentence (a card on a phone at a large text size), the sentence ends with
    // an ellipsis instead of widening the page; its accessible name stays whole.
    button_->setTextElideMode(Qt::ElideRight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(button_);
    // The lambda reads action_ and feedback_ when the click comes, so setAction can replace them
    // without a new connection.
    connect(button_, &QAbstractButton::clicked, this, [this] { pressWith(button_, action_, feedback_); });
    // Starts disabled, to match the empty action_. setAction is the step that makes the button
    // usable.
    button_->setEnabled(false);
  }
  OrvoButton* button() const { return button_; }
  // An empty Action disables the button, which is how the hallway page switches off a direction
  // that leads nowhere. With feedback false the action is called directly, without the sound
  // controls.
  void setAction(Action action, bool feedback = true) {
    action_ = std::move(action);
    feedback_ = feedback;
    button_->setEnabled(bool(action_));
  }
  // The accessible name was set explicitly and does not follow the text, so both are changed
  // together.
  void setLabel(const QString& label) {
    button_->setText(label);
    button_->setAccessibleName(label);
  }
  void setIcon(const QString& icon) { button_->setIconName(icon); }
  // Changes the styling alone: the OrvoButton keeps the OrvoButtonKind it was constructed with,
  // and restyle gives it the colours of the new kind.
  void setKind(Kind kind) {
    if (kind == kind_) return;
    kind_ = kind;
    // Called directly because the look has not changed, and refreshLook would therefore do
    // nothing.
    restyle();
    button_->update();
  }

 protected:
  void restyle() override {
    const Look& l = look();
    // Disabled controls stay readable on the dark page: dimmed muted text, the panel as fill.
    QColor dim = l.muted;
    dim.setAlphaF(0.45f);
    // Makes a property with two colours: off whenever the disabled bit is among the button's
    // states, whatever else is set, and on otherwise.
    const auto states = [](QColor on, QColor off) -> OrvoStateProperty<QColor> {
      return [on, off](OrvoStates s) { return s & OrvoState::disabled ? off : on; };
    };
    OrvoButtonStyle style;
    style.minimumSize = QSizeF(0, 52);
    style.iconSize = 22;
    QColor foreground;
    if (kind_ == Kind::filled) {
      foreground = l.onPrimary;
      style.backgroundColor = states(l.primary, l.panel);
    } else if (kind_ == Kind::outlined) {
      foreground = l.ink;
      style.backgroundColor = orvoAllStates(QColor(Qt::transparent));
      // A border with alpha under 80 is replaced by the muted colour. The built-in look has alpha
      // 0x33, which is 51, so its outlined buttons get a muted outline, while an opaque palette
      // border is used as it is.
      style.side = orvoAllStates(std::optional<OrvoBorderSide>(OrvoBorderSide{l.border.alpha() < 80 ? l.muted : l.border, 1}));
    } else {
      foreground = l.accent;
      style.backgroundColor = orvoAllStates(QColor(Qt::transparent));
    }
    OrvoTextStyle text = textStyle(15, QColor(), 700);
    // With the colour cleared, this style names a text colour through foregroundColor alone, and
    // that one distinguishes enabled from disabled. The invalid QColor passed above must not stay
    // in the style.
    text.color.reset();
    style.textStyle = text;
    style.foregroundColor = states(foreground, dim);
    style.iconColor = states(foreground, dim);
    button_->setStyleOverride(style);
  }

 private:
  Kind kind_;
  OrvoButton* button_;
  Action action_;
  bool feedback_ = true;
};

// A tappable entry: a branded surface card on the wide layout (the tap sounds the press), a
// bordered panel card otherwise (the tap runs its action directly).
class MenuButton : public Piece {
 public:
  // The content widget is built once and later moved between this card's own layout and a surface.
  // It starts directly in the card, which matches surface_ being null.
  MenuButton(const QString& title, const QString& description, const QString& icon, const QString& key, Action onTap)
      : onTap_(std::move(onTap)),
        content_(new QWidget),
        tile_(new OrvoColoredBox(QColor())),
        icon_(new OrvoIcon(icon, 28)),
        title_(wrapped(title)),
        description_(wrapped(description)),
        chevron_(new OrvoIcon(QStringLiteral("chevron_right"), 26)) {
    setObjectName(key);
    setAccessibleName(title);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(76);
    auto* row = new QHBoxLayout(content_);
    row->setContentsMargins(14, 12, 12, 12);
    row->setSpacing(14);
    tile_->setFixedSize(52, 52);
    tile_->setChild(icon_);
    row->addWidget(tile_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(title_);
    texts->addWidget(description_);
    row->addLayout(texts, 1);
    chevron_->setFixedSize(26, 26);
    row->addWidget(chevron_, 0, Qt::AlignVCenter);
    // The texts and icons let mouse events through, so the press and its release reach this card,
    // where mouseReleaseEvent handles them. Without it the children would be the targets.
    content_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(content_);
  }

  void tap() {
    // Qt keeps input events from a disabled widget, but tap() is public and can be called
    // directly, so the state is checked here too.
    if (!isEnabled()) return;
    pressWith(this, onTap_, look().wide);
  }

 protected:
  void restyle() override {
    const Look& l = look();
    auto* outer = static_cast<QVBoxLayout*>(layout());
    // surface_ is non-null exactly while the content sits inside it, so these two branches run
    // when the layout changes sides. A restyle for colours alone moves nothing.
    if (l.wide && !surface_) {
      surface_ = new OrvoTamberloSurface;
      surface_->setBorderRadius(OrvoCornerRadii::all(24));
      surface_->setFrost(false);
      // Like the content, the surface must let the mouse through, or it would take the press in
      // place of the card.
      surface_->setAttribute(Qt::WA_TransparentForMouseEvents);
      outer->removeWidget(content_);
      surface_->setChild(content_);
      outer->addWidget(surface_);
    } else if (!l.wide && surface_) {
      // The content has to leave the surface before the delete below. As a child of the surface it
      // would be destroyed with it, and content_ would dangle.
      content_->setParent(this);
      outer->addWidget(content_);
      delete surface_;
      surface_ = nullptr;
      // QWidget::setParent hides the widget it moves, so it has to be shown again.
      content_->show();
    }
    tile_->setColor(l.wide ? l.softAccent : l.surface);
    icon_->setColor(l.wide ? l.action : l.accent);
    chevron_->setColor(l.wide ? l.action : l.muted);
    title_->setStyleOverride(textStyle(l.wide ? 24 : 17, l.ink, l.wide ? 400 : 900, l.wide));
    description_->setStyleOverride(textStyle(13, l.muted));
  }
  void paintEvent(QPaintEvent*) override {
    // On the wide layout the surface child draws the card, and a panel painted here would lie
    // behind it.
    if (!look().wide) paintPanel(look().panel, 16, look().border);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The position is checked at release, so dragging off the card before letting go cancels the
    // tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tap();
    QWidget::mouseReleaseEvent(event);
  }
  // Space, Return and Enter do the same as a click. Returning without the base call keeps the
  // event accepted; QWidget's handler would ignore it and let it travel on to the parent.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      tap();
      return;
    }
    QWidget::keyPressEvent(event);
  }

 private:
  Action onTap_;
  QWidget* content_;
  OrvoColoredBox* tile_;
  OrvoIcon* icon_;
  OrvoText* title_;
  OrvoText* description_;
  OrvoIcon* chevron_;
  OrvoTamberloSurface* surface_ = nullptr;
};

// Four cells joined by chevrons: Sector, Wing, Hall on the panel colour, Door highlighted.
class AddressDiagram : public Piece {
 public:
  AddressDiagram() {
    orvoExposePaintedTexts(this);
    setMinimumHeight(76);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }
  // The accessible name repeats the address in words because the cells are painted and have no
  // label widgets to read. The numbers are shown as given, with no range check.
  void setValues(qint64 sector, qint64 wing, qint64 hallway, qint64 door) {
    values_ = {sector, wing, hallway, door};
    setAccessibleName(QStringLiteral("Address Sector %1, Wing %2, Hallway %3, Door %4").arg(sector).arg(wing).arg(hallway).arg(door));
    updateGeometry();
    update();
  }
  QSize sizeHint() const override {
    // The height follows the text scale: 76 at scale 1 and 95 at 1.25. Since the vertical size
    // policy is Fixed, this hint is the height the layout uses.
    const double scale = OrvoMediaScope::textScaleOf(this);
    return QSize(320, int(std::ceil(76 * scale)));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Look& l = look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    static const QStringList labels{QStringLiteral("Sector"), QStringLiteral("Wing"), QStringLiteral("Hall"),
                                    QStringLiteral("Door")};
    const double chevron = 16;
    // Three gaps of 16 are taken off before the width is divided. At width 320 this gives (320 -
    // 48) / 4 = 68, so the cells start at 0, 84, 168 and 252, and the last one ends at 320.
    const double cell = (width() - 3 * chevron) / 4.0;
    const QFont labelFont = orvoFontFor(this, textStyle(12, l.muted, 700));
    const QFont valueFont = orvoFontFor(this, textStyle(20, l.ink, 900));
    for (int i = 0; i < 4; ++i) {
      const QRectF box(i * (cell + chevron), 0, cell, height());
      const bool door = i == 3;
      orvoPaintShape(painter, box, OrvoShape{OrvoCornerRadii::all(12), std::nullopt}, door ? l.primary : l.panel);
      const QColor label = door ? l.onPrimary : l.muted;
      const QColor value = door ? l.onPrimary : l.ink;
      painter.setPen(label);
      painter.setFont(labelFont);
      // The caption sits at the bottom of the upper half and the value at the top of the lower
      // half, so they meet in the middle. At height 76 the caption has 8 to 38 and the value 38 to
      // 70.
      painter.drawText(box.adjusted(4, 8, -4, -box.height() / 2), Qt::AlignHCenter | Qt::AlignBottom, labels[i]);
      painter.setPen(value);
      painter.setFont(valueFont);
      painter.drawText(box.adjusted(4, box.height() / 2, -4, -6), Qt::AlignHCenter | Qt::AlignTop,
                       QString::number(values_[std::size_t(i)]));
      if (i < 3) {
        painter.setPen(l.muted);
        // The icon fills the gap to the right of its box. The last cell has no gap after it, hence
        // the check on i.
        orvoDrawIcon(painter, QRectF(box.right(), 0, chevron, height()), QStringLiteral("chevron_right"), 16);
      }
    }
  }

 private:
  // Starts at address 1, 1, 1, 1 in the order sector, wing, hallway, door, which is also the order
  // of the painted captions.
  std::array<qint64, 4> values_{1, 1, 1, 1};
};

// Minus, "caption / value of max", plus; each button is disabled where it would leave 1 … max.
class NumberStepper : public Piece {
 public:
  NumberStepper(const QString& caption, const QString& key, std::function<void(qint64)> onChanged)
      : caption_(caption),
        onChanged_(std::move(onChanged)),
        minus_(new OrvoButton(OrvoButtonKind::icon, QString())),
        plus_(new OrvoButton(OrvoButtonKind::icon, QString())),
        captionText_(wrapped(caption)),
        valueText_(new OrvoText) {
    setObjectName(key);
    minus_->setObjectName(key + QStringLiteral("-minus"));
    plus_->setObjectName(key + QStringLiteral("-plus"));
    minus_->setIconName(QStringLiteral("remove"));
    plus_->setIconName(QStringLiteral("add"));
    minus_->setAccessibleName(QStringLiteral("Previous ") + caption);
    plus_->setAccessibleName(QStringLiteral("Next ") + caption);
    OrvoTooltip::install(minus_, QStringLiteral("Previous ") + caption);
    OrvoTooltip::install(plus_, QStringLiteral("Next ") + caption);
    captionText_->setAlignment(Qt::AlignHCenter);
    valueText_->setAlignment(Qt::AlignHCenter);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->addWidget(minus_);
    auto* middle = new QVBoxLayout;
    middle->setSpacing(2);
    middle->addWidget(captionText_);
    middle->addWidget(valueText_);
    row->addLayout(middle, 1);
    row->addWidget(plus_);
    connect(minus_, &QAbstractButton::clicked, this, [this] { step(-1); });
    connect(plus_, &QAbstractButton::clicked, this, [this] { step(+1); });
  }
  // Shows a value and its bound without calling onChanged_. The page can therefore call this while
  // it is handling a step without starting a loop. At 1 of 64 minus is off, at 64 of 64 plus is
  // off, and at 1 of 1 both are.
  void setValue(qint64 value, qint64 max) {
    value_ = value;
    max_ = max;
    valueText_->setText(QStringLiteral("%1 of %2").arg(value).arg(max));
    minus_->setEnabled(value >= 2);
    plus_->setEnabled(value < max);
  }
  qint64 value() const { return value_; }
  qint64 maximum() const { return max_; }
  OrvoButton* minusButton() const { return minus_; }
  OrvoButton* plusButton() const { return plus_; }

 protected:
  void restyle() override {
    const Look& l = look();
    OrvoButtonStyle style;
    style.minimumSize = QSizeF(52, 52);
    style.iconSize = 26;
    style.iconColor = orvoEnabledStates(l.accent);
    minus_->setStyleOverride(style);
    plus_->setStyleOverride(style);
    captionText_->setStyleOverride(textStyle(13, l.muted, 700));
    valueText_->setStyleOverride(textStyle(18, l.ink, 800));
  }
  void paintEvent(QPaintEvent*) override { paintPanel(look().panel, 16, look().border); }

 private:
  // Asks for a neighbouring value but leaves value_ alone. The page clamps the request, adjusts
  // the dependent numbers and comes back through setValue, so the stepper shows what the page
  // accepted.
  void step(int by) {
    const qint64 next = value_ + by;
    pressWith(this, [this, next] { onChanged_(next); });
  }
  QString caption_;
  std::function<void(qint64)> onChanged_;
  OrvoButton* minus_;
  OrvoButton* plus_;
  OrvoText* captionText_;
  OrvoText* valueText_;
  qint64 value_ = 1;
  qint64 max_ = 1;
};

// A diagram on Zirazovi's art backdrop (solid night blue when a palette is present).
class ArtBox : public Piece {
 public:
  // The height is fixed, and the layer fills it. The layout makes this box the layer's parent, so
  // a layer must not be given to two boxes.
  ArtBox(OrvoRepaintLayer* layer, int height) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(layer);
    setFixedHeight(height);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Without a palette the page background is already the same dark blue as kArtBackdrop, so
    // there is nothing to paint.
    if (look().palette) paintPanel(kArtBackdrop, 16);
  }
};

// A checkbox tile: the title above the subtitle; a change is followed by the toggle sound.
class ProtectionTile : public Piece {
 public:
  ProtectionTile(const QString& title, const QString& subtitle, const QString& key, std::function<void(bool)> onChanged)
      : box_(new OrvoCheckbox), title_(wrapped(title)), subtitle_(wrapped(subtitle)), onChanged_(std::move(onChanged)) {
    setObjectName(key);
    box_->setObjectName(key + QStringLiteral("-box"));
    box_->setAccessibleName(title);
    setMinimumHeight(64);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 14, 8);
    row->setSpacing(10);
    row->addWidget(box_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    // The box keeps the checked state, and the tile has no copy. A change of the box is what leads
    // to changed() and from there to the page's callback.
    connect(box_, &OrvoCheckbox::toggled, this, [this](bool checked) { changed(checked); });
  }
  bool value() const { return box_->isChecked(); }
  OrvoCheckbox* box() const { return box_; }

 protected:
  void restyle() override {
    title_->setStyleOverride(textStyle(15, look().ink, 800));
    subtitle_->setStyleOverride(textStyle(13, look().muted));
  }
  void paintEvent(QPaintEvent*) override { paintPanel(look().panel, 14); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A release on the texts or the margin is handed to the box, so the whole tile acts as the
    // target.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) box_->activate();
    QWidget::mouseReleaseEvent(event);
  }

 private:
  void changed(bool checked) {
    // The callback may receive no value, which counts as unchecked. onChanged_ is called without a
    // test, so a tile needs a non-empty one.
    const auto toggled = OrvoOsSoundControls::checkbox(this, [this](std::optional<bool> value) { onChanged_(value.value_or(false)); });
    // Runs from a Qt signal, so an exception is logged and stopped here for the same reason as in
    // pressWith.
    try {
      toggled(checked);
    } catch (...) {
      orvoLog("Zirazovi", QStringLiteral("A gate change failed: ") + orvoFailureTypeName(std::current_exception()));
    }
  }
  OrvoCheckbox* box_;
  OrvoText* title_;
  OrvoText* subtitle_;
  std::function<void(bool)> onChanged_;
};

// Every page: the phone frame with the large home button, a scrolling column on the background
// colour inside the tablet module frame.
class PageFrame : public Piece {
 public:
  // Nests the page from the outside in: the phone scaffold, the tablet frame, the background
  // colour, a theme scope, the scroll view and then the column that add() fills. The theme scope
  // lies inside this frame, so the theme set on it reaches the contents and not the frame itself.
  PageFrame(const QString& frameKey, const QString& listKey, Action onBack, Action onHome)
      : background_(new OrvoColoredBox(QColor())), scope_(new OrvoThemeScope(OrvoThemeScope::of(this))), column_(nullptr) {
    auto* content = new QWidget;
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(16, 16, 16, 24);
    column_->setSpacing(0);
    auto* list = new OrvoScrollView(content);
    list->setObjectName(listKey);
    // The content takes the width of the view, so wrapping labels break at the page's edge instead
    // of asking for a horizontal scroll.
    list->setWidgetResizable(true);
    // A Qt scroll area turns autofill on for the widget it receives, so this must follow the
    // view's construction. Left on, the content would cover the background colour behind it.
    content->setAutoFillBackground(false);
    scope_->setAnimationDuration(0);
    scope_->setChild(list);
    background_->setChild(scope_);
    OrvoPhoneScaffold::Fields frame;
    frame.child = nativeTabletFrame(background_);
    frame.onBack = std::move(onBack);
    frame.onHome = std::move(onHome);
    frame.backgroundColor = QColor::fromRgba(0xFF070B18);
    scaffold_ = new OrvoPhoneScaffold(std::move(frame));
    scaffold_->setObjectName(frameKey);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold_);
  }
  // Adds a piece, then a gap below it.
  void add(QWidget* piece, int gapAfter = 12) {
    // The layout takes the piece as a child of the page. Pieces appear in the order they are
    // added.
    column_->addWidget(piece);
    if (gapAfter > 0) column_->addSpacing(gapAfter);
  }
  // The stretch takes up spare height below the last piece and so keeps short pages at the top.
  // Call it once after the last add(), as a later piece would land under the stretch.
  void finish() { column_->addStretch(1); }
  QVBoxLayout* column() const { return column_; }
  OrvoPhoneScaffold* scaffold() const { return scaffold_; }

 protected:
  void restyle() override {
    const Look& l = look();
    background_->setColor(l.background);
    // Fields, check boxes and chips read the page's colours from the theme.
    auto theme = std::make_shared<OrvoThemeData>(*OrvoThemeScope::of(this));
    // The copy starts from the theme around this frame and not from the one in scope_, so repeated
    // restyles do not build on each other. The surrounding theme itself is left unchanged.
    theme->colorScheme.primary = l.accent;
    theme->colorScheme.onPrimary = l.onPrimary;
    theme->colorScheme.onSurface = l.ink;
    theme->colorScheme.onSurfaceVariant = l.muted;
    theme->textTheme.bodyLarge.color = l.ink;
    theme->textSelection.cursorColor = l.accent;
    theme->inputDecoration.hintStyle = textStyle(16, l.muted);
    theme->inputDecoration.labelStyle = orvoAllStates(textStyle(16, l.muted));
    theme->inputDecoration.floatingLabelStyle = orvoAllStates(textStyle(13, l.accent));
    theme->inputDecoration.helperStyle = textStyle(12, l.muted);
    theme->inputDecoration.enabledBorder = OrvoInputBorder{8, OrvoBorderSide{l.muted, 1}};
    theme->inputDecoration.focusedBorder = OrvoInputBorder{8, OrvoBorderSide{l.accent, 2}};
    scope_->setTheme(theme);
  }

 private:
  OrvoColoredBox* background_;
  OrvoThemeScope* scope_;
  QVBoxLayout* column_;
  OrvoPhoneScaffold* scaffold_ = nullptr;
};

QString upper(const QString& text) { return text.toUpper(); }

// The hallway painting: two rails, a dot and tick per door, the LEFT and RIGHT labels.
class HallwayPainter : public OrvoRepaintPainter {
 public:
  // The door list and labels are shared and const, so the painter can be created on each refresh
  // without copying them, and it stays valid after the page has moved to another list.
  HallwayPainter(std::shared_ptr<const QList<OrvoZirazoviDoor>> doors, int selected,
                 std::shared_ptr<const OrvoZirazoviHallwayLabels> labels)
      : doors_(std::move(doors)), selected_(selected), labels_(std::move(labels)) {}

  void paint(QPainter& painter, const QSizeF& size) const override {
    const double w = size.width();
    const double h = size.height();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor rail = kRail;
    rail.setAlphaF(0.55f);
    const QPen railPen(rail, 2);
    const double leftY = 0.34 * h;
    const double rightY = 0.72 * h;
    painter.setPen(railPen);
    painter.drawLine(QPointF(18, leftY), QPointF(w - 18, leftY));
    painter.drawLine(QPointF(18, rightY), QPointF(w - 18, rightY));
    for (const OrvoZirazoviDoor& door : *doors_) {
      const bool left = door.side == OrvoDoorSide::left;
      // A position from 0 to 1 is mapped onto the rail, which keeps 18 free at both ends. At width
      // 336 the rail is 300 long, so position 0.5 lands at 18 + 150 = 168.
      const double x = 18 + door.position * (w - 36);
      const double y = left ? leftY : rightY;
      painter.setPen(railPen);
      // The tick points away from the space between the rails: up from the left rail and down from
      // the right one.
      painter.drawLine(QPointF(x, y), QPointF(x, left ? y - 13 : y + 13));
      // selected_ is a door number, not an index into the list.
      const bool chosen = door.number == selected_;
      const double radius = chosen ? 7 : 4;
      painter.setPen(Qt::NoPen);
      painter.setBrush(chosen ? kGold : kDot);
      painter.drawEllipse(QPointF(x, y), radius, radius);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(kRail);
    painter.drawStaticText(QPointF(18, 0), labels_->left);
    painter.drawStaticText(QPointF(18, h - labels_->right.size().height()), labels_->right);
  }

  // Comparing the shared pointers is enough, because the page makes a new list or label object
  // when the content changes and otherwise passes the same one on. A previous painter of another
  // type also calls for a repaint.
  bool shouldRepaint(const OrvoRepaintPainter& previous) const override {
    const auto* old = dynamic_cast<const HallwayPainter*>(&previous);
    return !old || old->labels_ != labels_ || old->selected_ != selected_ ||
           old->labels_->textScale != labels_->textScale || old->doors_ != doors_;
  }

 private:
  std::shared_ptr<const QList<OrvoZirazoviDoor>> doors_;
  int selected_;
  std::shared_ptr<const OrvoZirazoviHallwayLabels> labels_;
};

// Draws a single door with its number. Sizes are fractions of the canvas except for fixed margins,
// so the drawing stretches with the width of its box.
class DoorOutlinePainter : public OrvoRepaintPainter {
 public:
  explicit DoorOutlinePainter(int number) : number_(number) {}
  void paint(QPainter& painter, const QSizeF& size) const override {
    const double w = size.width();
    const double h = size.height();
    painter.setRenderHint(QPainter::Antialiasing);
    // The door takes the middle half of the width with 8 free above and below. On a 320 by 220
    // canvas it starts at x 80 and is 160 wide and 204 high.
    const QRectF door(0.25 * w, 8, 0.5 * w, h - 16);
    painter.setPen(QPen(kDot, 3));
    painter.setBrush(QColor::fromRgba(0xFF10254B));
    painter.drawRoundedRect(door, 8, 8);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kGold);
    // At 0.68 of the width the knob lies inside the door, whose right edge is at 0.75.
    painter.drawEllipse(QPointF(0.68 * w, 0.53 * h), 5, 5);
    painter.setPen(QColor::fromRgba(0xFFFFF8E8));
    QFont font = textStyle(40, Qt::white, 900).font();
    painter.setFont(font);
    painter.drawText(door, Qt::AlignCenter, QString::number(number_));
  }
  bool shouldRepaint(const OrvoRepaintPainter& previous) const override {
    const auto* old = dynamic_cast<const DoorOutlinePainter*>(&previous);
    return !old || old->number_ != number_;
  }

 private:
  int number_;
};

// Draws three stops joined by two strokes, the middle one higher than the outer two. It takes no
// data, so its picture depends on the canvas size alone.
class GodSpeedPathPainter : public OrvoRepaintPainter {
 public:
  void paint(QPainter& painter, const QSizeF& size) const override {
    const double w = size.width();
    const double h = size.height();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF points[] = {{0.12 * w, 0.52 * h}, {0.5 * w, 0.22 * h}, {0.88 * w, 0.52 * h}};
    QPainterPath path(points[0]);
    path.lineTo(points[1]);
    path.lineTo(points[2]);
    painter.setPen(QPen(kDot, 3));
    // Stroked before a brush is set. With a brush in place drawPath would also fill the area
    // between the three points.
    painter.drawPath(path);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kGold);
    for (const QPointF& point : points) painter.drawEllipse(point, 8, 8);
  }
  bool shouldRepaint(const OrvoRepaintPainter& previous) const override {
    // Two painters of this class draw the same picture, so a change of type is the one reason to
    // repaint.
    return !dynamic_cast<const GodSpeedPathPainter*>(&previous);
  }
};

// Returns a layer without a parent; its callers hand it straight to an ArtBox, whose layout takes
// it in.
OrvoRepaintLayer* layerWith(std::shared_ptr<const OrvoRepaintPainter> painter, const QString& key) {
  auto* layer = new OrvoRepaintLayer;
  layer->setObjectName(key);
  layer->exposePaintedTexts();
  layer->setPainter(std::move(painter));
  return layer;
}

QString sideName(OrvoDoorSide side) { return side == OrvoDoorSide::left ? QStringLiteral("Left") : QStringLiteral("Right"); }

// The map of one space: the address, three steppers and the way into a hallway.
class MapPage : public PageFrame {
 public:
  // The base class is initialised first and still reads matrix and program for its keys and home
  // action. The moves into the members come after that, so the parameters are not yet empty when
  // they are used.
  MapPage(std::shared_ptr<ZirazoviProgram> program, Matrix matrix)
      : PageFrame(QStringLiteral("native-zirazovi-") + orvoZirazoviSpaceName(matrix->space()) + QStringLiteral("-map"),
                  QStringLiteral("native-zirazovi-map-list"), [this] { nativeClose(this); }, program->fields.onHome),
        program_(std::move(program)),
        matrix_(std::move(matrix)) {
    const OrvoZirazoviSpace space = matrix_->space();
    add(new TitleBlock(upper(orvoZirazoviSpaceEyebrow(space)), orvoZirazoviSpaceTitle(space) + QStringLiteral(" Map"),
                       orvoZirazoviCompact(matrix_->mappedRooms()) + QStringLiteral(" rooms across ") +
                           orvoZirazoviCompact(matrix_->mappedHallways()) + QStringLiteral(" hallways.")));
    diagram_ = new AddressDiagram;
    diagram_->setObjectName(QStringLiteral("native-zirazovi-map-address"));
    add(diagram_);
    sectorStepper_ = new NumberStepper(QStringLiteral("Sector"), QStringLiteral("native-zirazovi-sector-stepper"),
                                       [this](qint64 v) { setSector(v); });
    wingStepper_ = new NumberStepper(QStringLiteral("Wing"), QStringLiteral("native-zirazovi-wing-stepper"),
                                     [this](qint64 v) { setWing(v); });
    hallwayStepper_ = new NumberStepper(QStringLiteral("Hallway"), QStringLiteral("native-zirazovi-hallway-stepper"),
                                        [this](qint64 v) { setHallway(v); });
    add(sectorStepper_, 10);
    add(wingStepper_, 10);
    add(hallwayStepper_);
    auto* enter = new Button(Kind::filled, QStringLiteral("Enter Hallway"), QStringLiteral("meeting_room"),
                             QStringLiteral("native-zirazovi-enter-hallway"));
    // The address is read when the button is pressed, so the action needs no update as the
    // steppers move. No record goes along, because a visit from the map belongs to no prepared
    // path.
    enter->setAction([this] {
      program_->openHallway(this, matrix_, matrix_->coordinateForAddress(sector_, wing_, hallway_), std::nullopt);
    });
    add(enter);
    finish();
    // Must come after the diagram and the three steppers exist, as refresh writes to each of them.
    refresh();
  }

 private:
  // A sector holds 64 wings, and the last one may hold fewer. With 100 mapped wings sector 1
  // allows 64 and sector 2 allows 100 - 64 = 36. The lower bound of 1 keeps the range valid for
  // the clamps in the setters.
  qint64 maxWing(qint64 sector) const {
    return std::clamp<qint64>(matrix_->mappedWings() - (sector - 1) * 64, 1, 64);
  }
  // A sector holds 64 wings of 64 hallways, which makes 4096, and what lies before the chosen wing
  // is subtracted. With 5000 mapped hallways, sector 2 and wing 15 leave 5000 - 4096 - 896 = 8.
  qint64 maxHallway(qint64 sector, qint64 wing) const {
    return std::clamp<qint64>(matrix_->mappedHallways() - (sector - 1) * 4096 - (wing - 1) * 64, 1, 64);
  }
  // Clamps from the outside in, since each inner limit depends on the numbers before it. With 100
  // mapped wings, going from sector 1, wing 50 to sector 2 lowers the wing to 36, and the hallway
  // is then checked against that wing. mappedSectors must be at least 1, because std::clamp is
  // undefined when its bounds are reversed.
  void setSector(qint64 value) {
    sector_ = std::clamp<qint64>(value, 1, matrix_->mappedSectors());
    wing_ = std::clamp<qint64>(wing_, 1, maxWing(sector_));
    hallway_ = std::clamp<qint64>(hallway_, 1, maxHallway(sector_, wing_));
    refresh();
  }
  // A new wing can shorten the hallway range but leaves the sector alone, so just the hallway is
  // checked again.
  void setWing(qint64 value) {
    wing_ = std::clamp<qint64>(value, 1, maxWing(sector_));
    hallway_ = std::clamp<qint64>(hallway_, 1, maxHallway(sector_, wing_));
    refresh();
  }
  void setHallway(qint64 value) {
    hallway_ = std::clamp<qint64>(value, 1, maxHallway(sector_, wing_));
    refresh();
  }
  // Writes both the values and their limits, as a change in one number can move the limits of the
  // next. The door is shown as 1 because the map chooses no further than the hallway.
  void refresh() {
    diagram_->setValues(sector_, wing_, hallway_, 1);
    sectorStepper_->setValue(sector_, matrix_->mappedSectors());
    wingStepper_->setValue(wing_, maxWing(sector_));
    hallwayStepper_->setValue(hallway_, maxHallway(sector_, wing_));
  }

  std::shared_ptr<ZirazoviProgram> program_;
  Matrix matrix_;
  // These three stay within the mapped range: they start at 1, and the setters clamp them before
  // refresh shows them.
  qint64 sector_ = 1;
  qint64 wing_ = 1;
  qint64 hallway_ = 1;
  AddressDiagram* diagram_;
  NumberStepper* sectorStepper_;
  NumberStepper* wingStepper_;
  NumberStepper* hallwayStepper_;
};

// The room behind a door: the way in.
class DoorPage : public PageFrame {
 public:
  DoorPage(std::shared_ptr<ZirazoviProgram> program, Matrix matrix, OrvoZirazoviDoor door, Record record)
      : PageFrame(QStringLiteral("native-zirazovi-door"), QStringLiteral("native-zirazovi-door-list"),
                  [this] { nativeClose(this); }, program->fields.onHome) {
    add(new TitleBlock(QStringLiteral("DOOR DETAIL"), QStringLiteral("Door ") + QString::number(door.number),
                       door.coordinate.roomKey()));
    auto* art = layerWith(std::make_shared<DoorOutlinePainter>(door.number), QStringLiteral("native-zirazovi-door-art"));
    add(new ArtBox(art, 220));
    // The position is turned into a percentage, so a door at 0.25 reads 25.0%.
    add(new StatusCard(door.coordinate.label(), {QStringLiteral("Side: ") + sideName(door.side),
                                                 QStringLiteral("Navigation: ") + oneDecimal(door.position * 100) + u'%'}));
    auto* enter = new Button(Kind::filled, QStringLiteral("Enter Room"), QStringLiteral("login"),
                             QStringLiteral("native-zirazovi-enter-room"));
    // The action holds a weak pointer while the page's program_ member does the owning. If the
    // program were gone, the press would do nothing.
    const std::weak_ptr<ZirazoviProgram> weak = program;
    enter->setAction([this, weak, matrix, door, record] {
      if (const auto p = weak.lock()) p->openRoom(this, matrix, door, record);
    });
    add(enter);
    finish();
    // Moved last, since the base initialiser and the weak pointer above still read the parameter.
    program_ = std::move(program);
  }

 private:
  std::shared_ptr<ZirazoviProgram> program_;
};

// The chips of a record's gates: "1  Zirazovi", then GPS and the credentials as chosen.
QStringList gateNames(const OrvoZirazoviHelixRecord& record) {
  QStringList names{QStringLiteral("1  Zirazovi")};
  if (record.locationGate) names << QStringLiteral("2  GPS");
  // The number depends on the gate before it, so the count has no gap. With both gates the
  // credentials are number 3, and without the location gate they are number 2.
  if (record.answersAndPassword) {
    names << QString::number(record.locationGate ? 3 : 2) + QStringLiteral("  Answers + Password");
  }
  return names;
}

// The boundary card of a Helix room: nothing to retrieve until an adapter locks a file.
class HelixRoomCard : public Piece {
 public:
  HelixRoomCard(const OrvoZirazoviHelixRecord& record, Action onForget)
      : label_(typedLabel(record.fileLabel)),
        note_(wrapped(QStringLiteral("This is a local routing preparation. There is no file to retrieve until an adapter locks one."))) {
    setObjectName(QStringLiteral("native-zirazovi-helix-room-card"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);
    column->addWidget(label_);
    column->addWidget(note_);
    // The gate chips in their order, going on to the next line where the card has no room for the
    // next one (a phone's width at a large text size), so none is cut to its ellipsis.
    auto* chips = new OrvoWrap;
    for (const QString& name : gateNames(record)) {
      auto* chip = new OrvoChip(OrvoChipKind::action, name);
      chip->setObjectName(QStringLiteral("native-zirazovi-gate"));
      // The chips show the order of the gates and have no action, so they are kept out of the
      // keyboard's tab order.
      chip->setFocusPolicy(Qt::NoFocus);
      chips->add(chip);
    }
    column->addWidget(chips);
    column->addSpacing(12);
    auto* retrieve = new Button(Kind::filled, QStringLiteral("Retrieval Adapter Needed"), QStringLiteral("download"),
                                QStringLiteral("native-zirazovi-retrieve-file"));
    column->addWidget(retrieve);  // never enabled: nothing can be retrieved
    auto* forget = new Button(Kind::outlined, QStringLiteral("Forget Local Preparation"), QStringLiteral("delete"),
                              QStringLiteral("native-zirazovi-remove-file"));
    // The card does not know what forgetting involves. The room page supplies the action, which
    // removes the record and closes the page.
    forget->setAction(std::move(onForget));
    column->addWidget(forget);
  }

 protected:
  void restyle() override {
    label_->setStyleOverride(textStyle(17, look().ink, 800));
    note_->setStyleOverride(textStyle(14, look().muted));
  }
  void paintEvent(QPaintEvent*) override { paintPanel(look().panel, 16, look().border); }

 private:
  OrvoText* label_;
  OrvoText* note_;
};

class RoomPage : public PageFrame {
 public:
  RoomPage(std::shared_ptr<ZirazoviProgram> program, Matrix matrix, OrvoZirazoviDoor door, Record record)
      : PageFrame(QStringLiteral("native-zirazovi-room"), QStringLiteral("native-zirazovi-room-list"),
                  [this] { nativeClose(this); }, program->fields.onHome) {
    // Refers into the door parameter, so it is valid during this constructor only and must not be
    // captured by an action.
    const OrvoZirazoviCoordinate& c = door.coordinate;
    add(new TitleBlock(record ? QStringLiteral("HELIX ROOM") : upper(orvoZirazoviSpaceEyebrow(matrix->space())),
                       QStringLiteral("Room ") + QString::number(c.room), c.label()));
    auto* diagram = new AddressDiagram;
    diagram->setObjectName(QStringLiteral("native-zirazovi-room-address"));
    diagram->setValues(c.sector, c.wing, c.hallway, c.door);
    add(diagram);
    // A record turns the plain status card into the Helix card with its gates and the way to
    // forget it. The same test picks the eyebrow above.
    if (!record) {
      auto* card = new StatusCard(QStringLiteral("Room is ready"),
                                  {QStringLiteral("No Helix file is associated with this room in this session."),
                                   QStringLiteral("No cloud, GPS, or storage result is being claimed.")});
      card->setObjectName(QStringLiteral("native-zirazovi-room-status"));
      add(card);
    } else {
      const std::weak_ptr<ZirazoviProgram> weak = program;
      // Copied because the action outlives the record parameter.
      const QString id = record->id;
      add(new HelixRoomCard(*record, [this, weak, id] {
        // The record is removed before the page closes. The changed signal this sends lets an open
        // Helix page rebuild its list first.
        if (const auto p = weak.lock()) p->forget(id);
        nativeClose(this);
      }));
    }
    finish();
    program_ = std::move(program);
  }

 private:
  std::shared_ptr<ZirazoviProgram> program_;
};

// A prepared path: its label, its room key and the way there.
class RecordTile : public Piece {
 public:
  RecordTile(const OrvoZirazoviHelixRecord& record, Action onOpen)
      : label_(typedLabel(record.fileLabel)),
        key_(wrapped(record.coordinate.roomKey())),
        note_(wrapped(QStringLiteral("Local route only \u2022 no file locked"))) {
    // The record's id is part of both the tile's and the button's key, so tiles of different
    // records can be told apart.
    setObjectName(QStringLiteral("native-zirazovi-helix-record-") + record.id);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(6);
    column->addWidget(label_);
    column->addWidget(key_);
    column->addWidget(note_);
    auto* open = new Button(Kind::outlined, QStringLiteral("Open Prepared Path"), QStringLiteral("alt_route"),
                            QStringLiteral("native-zirazovi-open-helix-path-") + record.id);
    open->setAction(std::move(onOpen));
    column->addWidget(open);
  }

 protected:
  void restyle() override {
    label_->setStyleOverride(textStyle(16, look().ink, 800));
    key_->setStyleOverride(textStyle(14, look().accent, 700));
    note_->setStyleOverride(textStyle(13, look().muted));
  }
  void paintEvent(QPaintEvent*) override { paintPanel(look().panel, 16, look().border); }

 private:
  OrvoText* label_;
  OrvoText* key_;
  OrvoText* note_;
};

// Vozozu Zuruz: routes a typed file label to a RAM Matrix room, with two optional gates.
class HelixPage : public PageFrame {
 public:
  HelixPage(std::shared_ptr<ZirazoviProgram> program, Matrix matrix)
      : PageFrame(QStringLiteral("native-zirazovi-helix"), QStringLiteral("native-zirazovi-helix-list"),
                  [this] { nativeClose(this); }, program->fields.onHome),
        program_(std::move(program)),
        matrix_(std::move(matrix)) {
    add(new TitleBlock(QStringLiteral("FILE ACTION BOUNDARY"), QStringLiteral("Vozozu Zuruz"),
                       QStringLiteral("Zirazovi first; optional location and credential gates follow in order.")));
    field_ = new OrvoTextField(QStringLiteral("File label"));
    field_->setObjectName(QStringLiteral("native-zirazovi-file-label"));
    field_->setHint(QStringLiteral("Example: field-notes.pdf"));
    field_->setHelperText(QStringLiteral("A label is not a selected or uploaded file."));
    field_->setVariant(OrvoFieldVariant::outlined);
    // Submitting the field just gives up its focus. The path is prepared by the button below, not
    // by the Enter key.
    connect(field_, &OrvoTextField::submitted, field_, [this] { field_->lineEdit()->clearFocus(); });
    add(field_);
    // Each tile writes its flag on this page when it changes. prepareOrLock reads the two flags
    // later, so switching a gate does not touch records that already exist.
    add(new ProtectionTile(QStringLiteral("Double Helix \u2022 Location"),
                           QStringLiteral("Requires a trustworthy real GPS adapter when connected."),
                           QStringLiteral("native-zirazovi-double-helix"), [this](bool on) { locationGate_ = on; }),
        10);
    add(new ProtectionTile(QStringLiteral("Single Helix \u2022 Answers + Password"),
                           QStringLiteral("Credential verification follows the location gate."),
                           QStringLiteral("native-zirazovi-single-helix"), [this](bool on) { answersAndPassword_ = on; }));
    auto* prepare = new Button(Kind::filled, QStringLiteral("Prepare Local File Path"), QStringLiteral("alt_route"),
                               QStringLiteral("native-zirazovi-prepare-file-path"));
    prepare->setAction([this] { prepareOrLock(); });
    add(prepare);
    status_ = new StatusCard(QStringLiteral("Local preparation"), {});
    status_->setObjectName(QStringLiteral("native-zirazovi-helix-status"));
    // Hidden until setStatus has something to say, so the page opens without an empty card.
    status_->hide();
    add(status_);
    auto* heading = wrapped(QStringLiteral("Prepared or Connected Records"));
    heading->setObjectName(QStringLiteral("native-zirazovi-helix-records-heading"));
    heading->setStyleOverride(textStyle(18, QColor::fromRgba(0xFFFFF8E8), 800));
    heading_ = heading;
    add(heading, 10);
    recordsBox_ = new QWidget;
    recordsLayout_ = new QVBoxLayout(recordsBox_);
    recordsLayout_->setContentsMargins(0, 0, 0, 0);
    recordsLayout_->setSpacing(0);
    add(recordsBox_, 0);
    finish();
    records_ = program_->records;
    // Using the page as the context object ends the connection when the page is destroyed, while
    // the program may live on. The copy is renewed before the list is drawn, since showRecords
    // reads records_ and not the program.
    connect(program_.get(), &ZirazoviProgram::changed, this, [this] {
      records_ = program_->records;
      showRecords();
    });
    showRecords();
  }

 protected:
  void restyle() override {
    // The frame's own restyle sets the background and the theme for the contents, so it has to run
    // as well as the heading's style.
    PageFrame::restyle();
    heading_->setStyleOverride(textStyle(18, look().ink, 800));
  }

 private:
  // The list shown: the last prepared record first while the program's copy lacks it.
  QList<OrvoZirazoviHelixRecord> records() const {
    if (!lastPrepared_) return records_;
    // The check is by id: once the program's list holds the last prepared record, that list is
    // shown as it is, and the record does not appear twice.
    for (const OrvoZirazoviHelixRecord& record : records_) {
      if (record.id == lastPrepared_->id) return records_;
    }
    QList<OrvoZirazoviHelixRecord> shown{*lastPrepared_};
    shown += records_;
    return shown;
  }

  // Makes a record from the label and the two gates and shows it. No file is touched. The status
  // and list are updated before the program is told, and the program's signal then draws the list
  // again from its own records.
  void prepareOrLock() {
    const QString label = orvoTrim(field_->text());
    // A label of blanks alone is empty after trimming and ends here with a hint. Earlier records
    // stay as they are.
    if (label.isEmpty()) {
      setStatus(QStringLiteral("Enter a readable file label first."));
      return;
    }
    OrvoZirazoviHelixRecord record;
    // The id is requested from the label and both gates, and prepared() replaces a stored record
    // whose id is equal.
    record.id = orvoZirazoviRecordId(label, answersAndPassword_, locationGate_);
    record.fileLabel = label;
    // The room is chosen from the matrix and the label. The gates have no part in it.
    record.coordinate = orvoZirazoviLocalCoordinate(*matrix_, label);
    record.answersAndPassword = answersAndPassword_;
    record.locationGate = locationGate_;
    record.localOnly = true;
    lastPrepared_ = record;
    setStatus(QStringLiteral("Local path prepared. No file was selected, uploaded, GPS-verified, or locked."));
    // Shows the record from lastPrepared_ at once. The call to prepared() below sends changed,
    // after which the program's list contains the id and records() returns that list alone.
    showRecords();
    program_->prepared(record);
  }

  void setStatus(const QString& status) {
    status_->setContent(QStringLiteral("Local preparation"), {status});
    status_->show();
  }

  // Rebuilds the list from nothing. The old tiles are deleted immediately and not with
  // deleteLater, so this must not be reached from inside a tile's own press.
  void showRecords() {
    // takeAt hands over the layout item, and deleting an item does not delete its widget, so both
    // are deleted. For a spacing item widget() is null, and deleting null does nothing.
    while (QLayoutItem* item = recordsLayout_->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    const QList<OrvoZirazoviHelixRecord> shown = records();
    if (shown.isEmpty()) {
      auto* empty = new StatusCard(QStringLiteral("No records in this session"),
                                   {QStringLiteral("Connect an adapter for real file actions or prepare a local route "
                                                   "without claiming upload success.")});
      empty->setObjectName(QStringLiteral("native-zirazovi-helix-empty"));
      recordsLayout_->addWidget(empty);
      return;
    }
    const std::weak_ptr<ZirazoviProgram> weak = program_;
    for (const OrvoZirazoviHelixRecord& record : shown) {
      // The record is captured by value because the shown list ends with this function. It travels
      // on to the hallway, which starts at the record's own coordinate.
      recordsLayout_->addWidget(new RecordTile(record, [this, weak, record] {
        if (const auto p = weak.lock()) p->openHallway(this, matrix_, record.coordinate, record);
      }));
      recordsLayout_->addSpacing(10);
    }
  }

  std::shared_ptr<ZirazoviProgram> program_;
  Matrix matrix_;
  OrvoTextField* field_;
  bool answersAndPassword_ = false;
  bool locationGate_ = false;
  // The record of the last successful press, used by records() to show it without waiting for the
  // program.
  std::optional<OrvoZirazoviHelixRecord> lastPrepared_;
  // This page's copy of the program's list, renewed on each changed signal.
  QList<OrvoZirazoviHelixRecord> records_;
  StatusCard* status_;
  OrvoText* heading_;
  QWidget* recordsBox_;
  QVBoxLayout* recordsLayout_;
};

// Zur Arava: one of three destinations and a travel mode that changes nothing but this page.
class GodSpeedPage : public PageFrame {
 public:
  // The order matters: refresh() uses the value as an index into its list of names.
  enum class Target { citadel, mansion, university };
  enum class Mode { cruise, hyperspeed, godspeed };

  GodSpeedPage(std::shared_ptr<ZirazoviProgram> program)
      : PageFrame(QStringLiteral("native-zirazovi-god-speed"), QStringLiteral("native-zirazovi-god-speed-list"),
                  [this] { nativeClose(this); }, program->fields.onHome),
        program_(std::move(program)) {
    add(new TitleBlock(QStringLiteral("PATHWAY"), QStringLiteral("Zur Arava"),
                       QStringLiteral("A flat destination console replaces the original video ride while keeping every destination.")));
    add(new ArtBox(layerWith(std::make_shared<GodSpeedPathPainter>(), QStringLiteral("native-god-speed-path")), 160));
    destinationHeading_ = wrapped(QStringLiteral("Destination"));
    add(destinationHeading_, 10);
    const struct {
      Target target;
      const char* caption;
      const char* key;
    } targets[] = {{Target::citadel, "Citadel", "native-god-speed-citadel"},
                   {Target::mansion, "Mansion", "native-god-speed-mansion"},
                   {Target::university, "ZUL University", "native-god-speed-university"}};
    for (const auto& t : targets) {
      auto* choice = new Button(Kind::outlined, QString::fromLatin1(t.caption), QStringLiteral("radio_button_unchecked"),
                                QString::fromLatin1(t.key));
      const Target target = t.target;
      // The action stores the choice and redraws; nothing opens until the enter button is pressed.
      choice->setAction([this, target] {
        target_ = target;
        refresh();
      });
      choices_.append({target, choice});
      add(choice, 8);
    }
    column()->addSpacing(4);
    modeHeading_ = wrapped(QStringLiteral("Travel mode"));
    add(modeHeading_, 10);
    // Wrapping: at a large text size the three modes are wider than a phone.
    auto* chips = new OrvoWrap;
    const struct {
      Mode mode;
      const char* name;
    } modes[] = {{Mode::cruise, "cruise"}, {Mode::hyperspeed, "hyperspeed"}, {Mode::godspeed, "godspeed"}};
    for (const auto& m : modes) {
      QString label = QString::fromLatin1(m.name);
      // Raises the first letter for display, so "cruise" reads "Cruise", while the object name
      // below keeps the lower-case form. The name must not be empty.
      label[0] = label[0].toUpper();
      auto* chip = new OrvoChip(OrvoChipKind::choice, label);
      chip->setObjectName(QStringLiteral("native-god-speed-mode-") + QString::fromLatin1(m.name));
      const Mode mode = m.mode;
      // No press sound: the chips only change this page.
      connect(chip, &OrvoChip::clicked, this, [this, mode] {
        mode_ = mode;
        refresh();
      });
      chips_.append({mode, chip});
      chips->add(chip);
    }
    add(chips);
    add(new StatusCard(QStringLiteral("Local pathway only"),
                       {QStringLiteral("Travel mode changes this local console state only."),
                        QStringLiteral("No Rings or remote rewards are awarded without an account adapter.")}));
    // Created without a label; refresh() at the end of the constructor writes it from the chosen
    // target.
    enter_ = new Button(Kind::filled, QString(), QStringLiteral("arrow_forward"), QStringLiteral("native-god-speed-enter"));
    enter_->setAction([this] { enter(); });
    add(enter_);
    finish();
    refresh();
  }

 protected:
  void restyle() override {
    PageFrame::restyle();
    destinationHeading_->setStyleOverride(textStyle(18, look().ink, 800));
    modeHeading_->setStyleOverride(textStyle(18, look().ink, 800));
  }

 private:
  void enter() {
    // A local owner keeps the program alive until the push has returned, whatever happens to this
    // page meanwhile.
    const std::shared_ptr<ZirazoviProgram> program = program_;
    // The target alone decides where the press leads; mode_ is not read here.
    switch (target_) {
      case Target::citadel: program->openMap(this, OrvoZirazoviSpace::ramMatrix); break;
      case Target::mansion: program->openMap(this, OrvoZirazoviSpace::mansion); break;
      case Target::university: program->openUniversity(this); break;
    }
  }
  // Brings the buttons, chips and enter label in line with target_ and mode_. It runs after each
  // choice and needs all of them to exist.
  void refresh() {
    for (const auto& [target, choice] : choices_) {
      const bool selected = target == target_;
      choice->setKind(selected ? Kind::filled : Kind::outlined);
      choice->setIcon(selected ? QStringLiteral("radio_button_checked") : QStringLiteral("radio_button_unchecked"));
      // Has to come before setChecked, which has no effect on a button that is not checkable.
      choice->button()->setCheckable(true);
      // A checkable button flips its own state before it sends clicked. Pressing the chosen
      // destination again would leave it unchecked if the state were not written back here.
      choice->button()->setChecked(selected);
    }
    for (const auto& [mode, chip] : chips_) chip->setSelected(mode == mode_);
    static const char* names[] = {"Citadel", "Mansion", "ZUL University"};
    enter_->setLabel(QStringLiteral("Enter ") + QString::fromLatin1(names[int(target_)]));
  }

  std::shared_ptr<ZirazoviProgram> program_;
  Target target_ = Target::citadel;
  Mode mode_ = Mode::cruise;
  QList<std::pair<Target, Button*>> choices_;
  QList<std::pair<Mode, OrvoChip*>> chips_;
  OrvoText* destinationHeading_;
  OrvoText* modeHeading_;
  Button* enter_;
};

}  // namespace

// The hallway page's controls.
class OrvoZirazoviHallwayPage::Widgets {
 public:
  // Doubles as the sign that building has begun: while it is null, refresh() stops after making
  // the door list. The pointers here do not own; the widgets belong to their Qt parents.
  PageFrame* frame = nullptr;
  TitleBlock* title = nullptr;
  StatusCard* status = nullptr;
  Button* previous = nullptr;
  Button* next = nullptr;
  Button* open = nullptr;
  Button* turn = nullptr;
  Button* previousHall = nullptr;
  Button* nextHall = nullptr;
};

// ZirazoviProgram

void ZirazoviProgram::openMap(QWidget* from, OrvoZirazoviSpace space) {
  // The new page receives a matrix of its own for this space and shared ownership of the program.
  // The space's name is part of the route, so the two maps have different routes.
  nativePush(from, new MapPage(shared_from_this(), matrix(space)),
           QStringLiteral("/native-zirazovi/") + orvoZirazoviSpaceName(space) + QStringLiteral("/map"), NativeTransition::spirit);
}

void ZirazoviProgram::openHallway(QWidget* from, const Matrix& matrix, const OrvoZirazoviCoordinate& coordinate,
                                  const Record& record) {
  nativePush(from, new OrvoZirazoviHallwayPage(shared_from_this(), matrix, coordinate, record),
           QStringLiteral("/native-zirazovi/hallway/") + QString::number(coordinate.hallwayNumber()), NativeTransition::spirit);
}

// The hallway page hands over its record whichever door is chosen, so the room keys are compared
// here. Walking on to another door drops the record, and that room opens as an ordinary one.
void ZirazoviProgram::openDoor(QWidget* from, const Matrix& matrix, const OrvoZirazoviDoor& door, const Record& record) {
  // A record travels on only to its own room.
  const Record carried = record && record->coordinate.roomKey() == door.coordinate.roomKey() ? record : std::nullopt;
  nativePush(from, new DoorPage(shared_from_this(), matrix, door, carried),
           QStringLiteral("/native-zirazovi/door/") + door.coordinate.roomKey(), NativeTransition::spirit);
}

void ZirazoviProgram::openRoom(QWidget* from, const Matrix& matrix, const OrvoZirazoviDoor& door, const Record& record) {
  nativePush(from, new RoomPage(shared_from_this(), matrix, door, record),
           QStringLiteral("/native-zirazovi/room/") + door.coordinate.roomKey(), NativeTransition::spirit);
}

void ZirazoviProgram::openHelix(QWidget* from) {
  // Prepared paths lead into the RAM Matrix space alone, so the page is given that matrix and no
  // choice.
  nativePush(from, new HelixPage(shared_from_this(), matrix(OrvoZirazoviSpace::ramMatrix)),
           QStringLiteral("/native-zirazovi/triple-helix"), NativeTransition::spirit);
}

void ZirazoviProgram::openGodSpeed(QWidget* from) {
  nativePush(from, new GodSpeedPage(shared_from_this()), QStringLiteral("/native-zirazovi/god-speed"), NativeTransition::spirit);
}

void ZirazoviProgram::openUniversity(QWidget* from) {
  // Without a builder, or when the builder returns null, the press has no effect and no page is
  // pushed.
  QWidget* university = fields.universityBuilder ? fields.universityBuilder() : nullptr;
  if (!university) return;
  // The back action must be put into the frame before the scaffold exists, so it captures this
  // shared holder, which is filled once the scaffold is made. The QPointer inside owns nothing and
  // reads as null after the page is gone.
  auto page = std::make_shared<QPointer<QWidget>>();
  OrvoPhoneScaffold::Fields frame;
  frame.child = university;
  frame.onBack = [page] { nativeClose(*page); };
  frame.onHome = fields.onHome;
  auto* scaffold = new OrvoPhoneScaffold(std::move(frame));
  scaffold->setObjectName(QStringLiteral("native-zirazovi-university"));
  *page = scaffold;
  nativePush(from, scaffold, QStringLiteral("/native-zirazovi/university"), NativeTransition::spirit);
}

// OrvoZirazoviHallwayLabels

OrvoZirazoviHallwayLabels::OrvoZirazoviHallwayLabels(double textScale, int fontsGeneration)
    : textScale(textScale),
      fontsGeneration(fontsGeneration),
      font(textStyle(11, kRail, 700).font(textScale)),
      left(QStringLiteral("LEFT")),
      right(QStringLiteral("RIGHT")) {
  left.setTextFormat(Qt::PlainText);
  right.setTextFormat(Qt::PlainText);
  // Lays the text out for the identity transform and this font. The object is not updated
  // afterwards; refreshLabels makes a new one when the scale or the font generation differs.
  left.prepare(QTransform(), font);
  right.prepare(QTransform(), font);
}

// OrvoZirazoviHallwayPage

OrvoZirazoviHallwayPage::OrvoZirazoviHallwayPage(std::shared_ptr<ZirazoviProgram> program, Matrix matrix,
                                                 OrvoZirazoviCoordinate entry, Record record, QWidget* parent)
    : QWidget(parent), program_(std::move(program)), matrix_(std::move(matrix)), record_(std::move(record)), ui_(new Widgets) {
  // An entry outside the mapped range is moved to the nearest hallway. This must precede
  // refresh(), which asks the matrix for the doors of this number.
  hallwayNumber_ = std::clamp<qint64>(entry.hallwayNumber(), 1, matrix_->mappedHallways());
  refreshLabels();
  refresh();  // makes the door list
  // Door numbers start at 1 and indexes at 0, so door 1 gives index 0 and door 21 gives index 20.
  // The list has to be made first and must not be empty, or the upper bound would lie below the
  // lower one.
  selectedDoorIndex_ = int(std::clamp<qint64>(entry.door - 1, 0, doors_->size() - 1));

  Widgets& ui = *ui_;
  const std::weak_ptr<ZirazoviProgram> weak = program_;
  // From this assignment on refresh() no longer stops early and writes to the other controls, so
  // it must not be called again until they have been created.
  ui.frame = new PageFrame(QStringLiteral("native-zirazovi-hallway"), QStringLiteral("native-zirazovi-hallway-list"),
                           [this] { nativeClose(this); }, program_->fields.onHome);
  ui.title = new TitleBlock(upper(orvoZirazoviSpaceEyebrow(matrix_->space())), QString(), QString());
  ui.frame->add(ui.title);
  diagram_ = new OrvoRepaintLayer;
  diagram_->exposePaintedTexts();
  diagram_->setObjectName(QStringLiteral("native-zirazovi-hallway-diagram"));
  ui.frame->add(new ArtBox(diagram_, 150));
  ui.status = new StatusCard(QString(), {});
  ui.status->setObjectName(QStringLiteral("native-zirazovi-door-status"));
  ui.frame->add(ui.status, 10);
  ui.previous = new Button(Kind::outlined, QStringLiteral("Previous"), QStringLiteral("chevron_left"),
                           QStringLiteral("native-zirazovi-previous-door"));
  ui.next = new Button(Kind::outlined, QStringLiteral("Next"), QStringLiteral("chevron_right"),
                       QStringLiteral("native-zirazovi-next-door"));
  ui.frame->add(new NativeActionRow({ui.previous, ui.next}), 10);
  ui.open = new Button(Kind::filled, QString(), QStringLiteral("door_front"), QStringLiteral("native-zirazovi-open-door"));
  // The door is looked up at the press, so the action follows the selection without being set
  // again.
  ui.open->setAction([this, weak] {
    if (const auto p = weak.lock()) p->openDoor(this, matrix_, selectedDoor(), record_);
  });
  ui.frame->add(ui.open, 10);
  ui.turn = new Button(Kind::text, QString(), QStringLiteral("u_turn_left"), QStringLiteral("native-zirazovi-turn-around"));
  ui.turn->setAction([this] { turnAround(); });
  ui.frame->add(ui.turn, 10);
  ui.previousHall = new Button(Kind::text, QStringLiteral("Previous Hall"), QStringLiteral("first_page"),
                               QStringLiteral("native-zirazovi-previous-hallway"));
  ui.nextHall = new Button(Kind::text, QStringLiteral("Next Hall"), QStringLiteral("last_page"),
                           QStringLiteral("native-zirazovi-next-hallway"));
  ui.frame->add(new NativeActionRow({ui.previousHall, ui.nextHall}), 0);
  ui.frame->finish();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(ui.frame);

  // New faces or a changed font database lay the labels out again.
  connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, this, [this] {
    // The raised generation makes the cached labels outdated even though the text scale is the
    // same, so refresh() builds new ones.
    ++fontsGeneration_;
    refresh();
  });
  // The first complete pass: it fills the texts left empty above and gives the step buttons their
  // actions.
  refresh();
}

OrvoZirazoviHallwayPage::~OrvoZirazoviHallwayPage() = default;

// The reference points into doors_ and is good until refresh() replaces the list for another
// hallway. selectedDoorIndex_ must be within the list.
const OrvoZirazoviDoor& OrvoZirazoviHallwayPage::selectedDoor() const { return doors_->at(selectedDoorIndex_); }

// The step is meant as the visitor sees it. Facing back, Next arrives as +1 and becomes -1, so
// from index 10 it leads to 9. The clamp stops at both ends of the hallway.
void OrvoZirazoviHallwayPage::stepDoor(int step) {
  if (turnedAround_) step = -step;
  selectedDoorIndex_ = int(std::clamp<qint64>(selectedDoorIndex_ + step, 0, doors_->size() - 1));
  refresh();
}

// Works in hallway numbers and does not depend on the facing direction, which is kept. At either
// end the clamp returns the present number, and nothing changes.
void OrvoZirazoviHallwayPage::stepHallway(int step) {
  const qint64 next = std::clamp<qint64>(hallwayNumber_ + step, 1, matrix_->mappedHallways());
  if (next == hallwayNumber_) return;
  hallwayNumber_ = next;
  // The new hallway starts at its first door. It must be set before refresh(), which reads the
  // selection from the new list.
  selectedDoorIndex_ = 0;
  refresh();
}

// The selected door stays the same; what changes is the meaning of Previous and Next and the
// wording on the page.
void OrvoZirazoviHallwayPage::turnAround() {
  turnedAround_ = !turnedAround_;
  refresh();
}

void OrvoZirazoviHallwayPage::refreshLabels() {
  const double scale = OrvoMediaScope::textScaleOf(this);
  // Keeping the same object while scale and generation match also keeps the pointer the same,
  // which the painter's shouldRepaint compares.
  if (labels_ && labels_->textScale == scale && labels_->fontsGeneration == fontsGeneration_) return;
  labels_ = std::make_shared<const OrvoZirazoviHallwayLabels>(scale, fontsGeneration_);
}

// Brings the whole page in line with the hallway number, selected index and facing direction. The
// step methods change those fields and then call this, so no control is updated elsewhere.
void OrvoZirazoviHallwayPage::refresh() {
  // The doors are asked for again just when the matrix or the hallway number differs. Stepping
  // from door to door keeps the list and its pointer.
  if (!doors_ || doorsMatrix_ != matrix_.get() || doorsHallway_ != hallwayNumber_) {
    doors_ = std::make_shared<const QList<OrvoZirazoviDoor>>(matrix_->doorsForHallway(hallwayNumber_));
    doorsMatrix_ = matrix_.get();
    doorsHallway_ = hallwayNumber_;
  }
  if (!ui_->frame) return;  // still being built
  refreshLabels();
  Widgets& ui = *ui_;
  const OrvoZirazoviDoor& door = selectedDoor();
  const int last = int(doors_->size()) - 1;
  ui.title->setTitle(QStringLiteral("Hallway ") + QString::number(hallwayNumber_));
  ui.title->setSubtitle(turnedAround_ ? QStringLiteral("Facing the origin. Calibrated points remain fixed.")
                                      : QStringLiteral("Facing forward through 21 calibrated doors."));
  diagram_->setPainter(std::make_shared<HallwayPainter>(doors_, door.number, labels_));
  diagram_->setAccessibleName(QStringLiteral("Flat hallway diagram. Door %1 selected at %2 percent.")
                                  .arg(door.number)
                                  .arg(oneDecimal(door.position * 100)));
  // The calibrated point is the door's position times kHallwaySeconds, with two digits. A door at
  // position 0.5 is shown at half of the full time.
  ui.status->setContent(QStringLiteral("Door %1 \u2022 %2").arg(door.number).arg(sideName(door.side)),
                        {door.coordinate.label(), QStringLiteral("Calibrated point %1s / %2s")
                                                      .arg(QString::number(door.position * OrvoZirazoviMatrix::kHallwaySeconds, 'f', 2),
                                                           QString::number(OrvoZirazoviMatrix::kHallwaySeconds, 'f', 2))});
  const bool atFirst = selectedDoorIndex_ == 0;
  const bool atLast = selectedDoorIndex_ == last;
  // The ends swap with the direction, to match the reversed step in stepDoor. Turned around at
  // index 0, Next is off and Previous is on, and pressing Previous leads to index 1.
  const bool previousOff = turnedAround_ ? atLast : atFirst;
  const bool nextOff = turnedAround_ ? atFirst : atLast;
  // An empty Action disables the button, so the ends show as disabled controls.
  ui.previous->setAction(previousOff ? Action() : Action([this] { stepDoor(-1); }));
  ui.next->setAction(nextOff ? Action() : Action([this] { stepDoor(+1); }));
  ui.open->setLabel(QStringLiteral("Open Door ") + QString::number(door.number));
  ui.turn->setLabel(turnedAround_ ? QStringLiteral("Face Forward") : QStringLiteral("Turn Around"));
  // Hallway numbers run from 1 to mappedHallways. These two buttons do not swap when the visitor
  // turns around.
  ui.previousHall->setAction(hallwayNumber_ >= 2 ? Action([this] { stepHallway(-1); }) : Action());
  ui.nextHall->setAction(hallwayNumber_ < matrix_->mappedHallways() ? Action([this] { stepHallway(+1); }) : Action());
}

// Follows whichever media scope now surrounds the page, because its text scale decides the size of
// the painted labels. It is called again on show and on a new parent, as either can bring another
// scope.
void OrvoZirazoviHallwayPage::watchMediaScope() {
  OrvoMediaScope* scope = OrvoMediaScope::maybeOf(this);
  if (scope == mediaScope_) return;
  // Drops the connections from the old scope to this page, so a scope the page has left no longer
  // refreshes it.
  if (mediaScope_) disconnect(mediaScope_, nullptr, this, nullptr);
  mediaScope_ = scope;
  if (scope) connect(scope, &OrvoScopeWidget::changed, this, [this] { refresh(); });
}

bool OrvoZirazoviHallwayPage::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
      watchMediaScope();
      // The frame test keeps an event that arrives before the controls exist from starting a
      // refresh.
      if (ui_->frame) refresh();
      break;
    case QEvent::FontChange:
      if (ui_->frame) refresh();
      break;
    case QEvent::ApplicationFontChange:
      if (isVisible()) {
        ++fontsGeneration_;
        refresh();
      }
      break;
    default: break;
  }
  // The event goes on to QWidget in each case; the cases above add work and consume nothing.
  return QWidget::event(event);
}

// OrvoNativeZirazovi

OrvoNativeZirazovi::OrvoNativeZirazovi(OrvoNativeZirazoviFields fields, QWidget* parent)
    : QWidget(parent), program_(std::make_shared<ZirazoviProgram>(std::move(fields))) {
  // The constructor's argument has been moved into the program, so the fields are read from there.
  const OrvoNativeZirazoviFields& f = program_->fields;
  auto* frame = new PageFrame(QStringLiteral("orvo-native-zirazovi"), QStringLiteral("native-zirazovi-home-list"),
                              f.onBack, f.onHome);
  frame->add(new TitleBlock(QStringLiteral("NATIVE NAVIGATION"), QStringLiteral("Zirazovi"),
                            QStringLiteral("The complete route structure, expressed without XR art.")));
  auto* device = new StatusCard(
      f.deviceLabel, {QString::number(f.modelGigabytes) + QStringLiteral(" GB model \u2022 4 KB rooms"),
                      orvoZirazoviCompact(OrvoZirazoviMatrix::ramMatrixRooms()) + QStringLiteral(" Citadel rooms"),
                      orvoZirazoviCompact(OrvoZirazoviMatrix::mansionReserveRooms()) + QStringLiteral(" Mansion rooms")});
  device->setObjectName(QStringLiteral("native-zirazovi-device"));
  frame->add(device);
  const std::weak_ptr<ZirazoviProgram> weak = program_;
  // Turns one of the program's open methods that take just the page into a press action, so the
  // menu entries below differ by method pointer alone.
  const auto open = [this, weak](void (ZirazoviProgram::*opening)(QWidget*)) -> Action {
    return [this, weak, opening] {
      // std::shared_ptr has no operator for member pointers, hence the call through get(). The
      // locked pointer keeps the program alive during the call.
      if (const auto p = weak.lock()) (p.get()->*opening)(this);
    };
  };
  // openMap also needs a space, so it does not fit the helper above and gets its own.
  const auto map = [this, weak](OrvoZirazoviSpace space) -> Action {
    return [this, weak, space] {
      if (const auto p = weak.lock()) p->openMap(this, space);
    };
  };
  frame->add(new MenuButton(QStringLiteral("Enter RAM Matrix"), QStringLiteral("Map sectors, wings, hallways, doors, and rooms."),
                            QStringLiteral("account_balance"), QStringLiteral("native-zirazovi-open-map"),
                            map(OrvoZirazoviSpace::ramMatrix)),
             10);
  frame->add(new MenuButton(QStringLiteral("My Mansion"), QStringLiteral("The private reserve keeps the same address grammar."),
                            QStringLiteral("home_work"), QStringLiteral("native-zirazovi-open-mansion"),
                            map(OrvoZirazoviSpace::mansion)),
             10);
  frame->add(new MenuButton(QStringLiteral("Zulvane University"),
                            QStringLiteral("Immediate route; it does not depend on XR Zirazovi."), QStringLiteral("school"),
                            QStringLiteral("native-zirazovi-open-university"), open(&ZirazoviProgram::openUniversity)),
             10);
  frame->add(new MenuButton(QStringLiteral("Vozozu Zuruz"), QStringLiteral("Prepare or connect a file-to-room action boundary."),
                            QStringLiteral("vpn_key"), QStringLiteral("native-zirazovi-open-helix"),
                            open(&ZirazoviProgram::openHelix)),
             10);
  frame->add(new MenuButton(QStringLiteral("Zur Arava"), QStringLiteral("Choose the Citadel, Mansion, or University pathway."),
                            QStringLiteral("alt_route"), QStringLiteral("native-zirazovi-open-god-speed"),
                            open(&ZirazoviProgram::openGodSpeed)),
             0);
  frame->finish();
  scaffold_ = frame->scaffold();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame);
}

OrvoNativeZirazovi::~OrvoNativeZirazovi() = default;

// Returns a copy, newest record first; later changes in the program do not show in it.
QList<OrvoZirazoviHelixRecord> OrvoNativeZirazovi::records() const { return program_->records; }

#include "native_zirazovi.moc"
