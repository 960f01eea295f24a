/*
 * Builds the scrolling list of native programs and opens the tapped one on the nearest page stack.
 * The constructor turns the rows of orvoNativeOsHubItems into headings and tiles; a tile hands
 * itself to openProgram, which finds the navigator from it and pushes a page from the home's
 * builders or, without one, a local draft workspace. The pushed page gets back and home callbacks
 * that end in removeCurrentRoute. Colours are kept as palette roles, not as values, and are read
 * again when the look changes, so a new widget here needs a look watcher too.
 */
#include "app/shell/orvo_native_os_hub.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPlainTextEdit>

#include "app/common/orvo_text.h"
#include "app/chrome/orvo_design.h"
#include "app/chrome/orvo_phone_scaffold.h"
#include "app/chrome/orvo_ring_press.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_elided_text.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/workspace/tamberlo_controls.h"
#include "app/theme/tamberlo_material.h"

namespace {

using Role = QColor OrvoTamberloPalette::*;

// A rounded box in two palette roles, following the look in force.
class HubBox : public QWidget {
 public:
  // The fill role must be a real palette member, because paintEvent reads through it
  // unconditionally; only the outline may be null. No colour is stored, so a look change needs
  // nothing more than a repaint.
  HubBox(Role fill, Role outline, double radius, QWidget* parent = nullptr)
      : QWidget(parent), fill_(fill), outline_(outline), radius_(radius) {
    orvoWatchTamberloLook(this, [this] { update(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const OrvoTamberloPalette& palette = orvoTamberloLookAt(this).palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A null pointer to member means a box without an outline, as the hub's list background and
    // the workspace content use it.
    painter.setPen(outline_ ? QPen(palette.*outline_, 1) : Qt::NoPen);
    painter.setBrush(palette.*fill_);
    // A one-pixel pen is centred on its path, so the half-pixel inset keeps the whole outline
    // inside the widget: a box 100 wide is stroked from 0.5 to 99.5 and is not clipped at its
    // edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
  }

 private:
  Role fill_;
  Role outline_;
  double radius_;
};

// Makes a label that keeps its palette role and restyles itself whenever the look changes. It is
// created without a parent, so the caller has to put it into a layout or it is never freed. Text
// selects the label class: the tile title uses the elided one, the other texts wrap or stay plain.
template <typename Text = OrvoText>
Text* hubText(const QString& text, double size, Role color, int weight = 400) {
  auto* label = new Text(text);
  // Titles and blurbs are shown literally; with automatic detection, text that looks like markup
  // would be rendered as rich text.
  label->setTextFormat(Qt::PlainText);
  const auto restyle = [label, size, color, weight] {
    label->setStyleOverride(orvoTamberloText(size, orvoTamberloLookAt(label).palette().*color, weight));
  };
  restyle();
  orvoWatchTamberloLook(label, restyle);
  return label;
}

// The program's icon in a square box.
QWidget* iconBox(const QString& icon, int side) {
  auto* box = new HubBox(&OrvoTamberloPalette::surface, &OrvoTamberloPalette::border, 12);
  box->setFixedSize(side, side);
  // The glyph takes half the side: 24 in a tile's box of 48, 28 in the workspace's box of 56.
  auto* glyph = new OrvoIcon(icon, side * 0.5, box);
  const auto restyle = [glyph] { glyph->setColor(orvoTamberloLookAt(glyph).palette().accent); };
  restyle();
  orvoWatchTamberloLook(glyph, restyle);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(glyph, 0, Qt::AlignCenter);
  return box;
}

// One program tile: a tap target whose surface eases between its colours over 200 ms.
class ProgramTile : public QAbstractButton {
 public:
  // The tile passes itself to onTap, because openProgram looks up the navigator from the tapped
  // widget. Its object names are built from the program's slug, so they stay the same when a title
  // changes.
  ProgramTile(OrvoNativeProgram program, bool connected, std::function<void(QWidget*)> onTap) {
    const OrvoNativeProgramInfo& info = orvoNativeProgramInfo(program);
    setObjectName(QStringLiteral("native-os-program-") + info.slug);
    setMinimumHeight(78);
    // A button's own policy holds it at its hint's width and height: the tile takes the list's
    // width and the height its wrapped blurb needs there.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(info.title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(14);
    row->addWidget(iconBox(info.icon, 48));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // One line, cut with an ellipsis where the row is short (a long title at a large text size).
    auto* title = hubText<OrvoElidedText>(info.title, 16, &OrvoTamberloPalette::ink, 600);
    auto* blurb = hubText(info.blurb, 13, &OrvoTamberloPalette::muted);
    blurb->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(blurb);
    row->addLayout(texts, 1);
    // The mark is chosen once from connected: a check for a program with a builder, an arrow for
    // one that opens the local draft. Only its colour follows later look changes.
    auto* mark = new OrvoIcon(connected ? QStringLiteral("check_circle_outline_rounded")
                                        : QStringLiteral("arrow_forward_rounded"),
                              22);
    mark->setObjectName(QStringLiteral("native-os-status-") + info.slug);
    mark->setAccessibleName(info.title + (connected ? QStringLiteral(" native page connected")
                                                    : QStringLiteral(" local preview available")));
    const auto restyleMark = [mark, connected] {
      const OrvoTamberloPalette& palette = orvoTamberloLookAt(mark).palette();
      mark->setColor(connected ? palette.action : palette.accent);
    };
    restyleMark();
    orvoWatchTamberloLook(mark, restyleMark);
    row->addWidget(mark);
    // The animation runs a progress from 0 to 1 and not a colour, so a look change in the middle
    // of a fade blends the new palette at once. At rest the progress is 0, which paints the panel
    // colour.
    fade_.setDuration(200);
    fade_.setStartValue(0.0);
    fade_.setEndValue(1.0);
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(this, &QAbstractButton::clicked, this, [this, onTap] { onTap(this); });
    orvoWatchTamberloLook(this, [this] { update(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const OrvoTamberloPalette& palette = orvoTamberloLookAt(this).palette();
    const double t = fade_.currentValue().toDouble();
    const QColor from = palette.panel, to = palette.surface;
    // Each channel is blended on its own: a red of 0.2 in panel and 0.6 in surface gives 0.2 + 0.4
    // * 0.25 = 0.3 at t = 0.25.
    const QColor fill = QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t,
                                         from.greenF() + (to.greenF() - from.greenF()) * t,
                                         from.blueF() + (to.blueF() - from.blueF()) * t);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
  }
  void enterEvent(QEnterEvent* event) override {
    QAbstractButton::enterEvent(event);
    ease(true);
  }
  void leaveEvent(QEvent* event) override {
    QAbstractButton::leaveEvent(event);
    ease(false);
  }

 private:
  // Starts from the progress reached so far, so that a pointer leaving during the fade reverses it
  // without a jump. Leaving at 0.4 runs from 0.4 to 0, still over the full 200 ms. The value has
  // to be read before the new start value is set.
  void ease(bool toSurface) {
    const double now = fade_.currentValue().toDouble();
    fade_.stop();
    fade_.setStartValue(now);
    fade_.setEndValue(toSurface ? 1.0 : 0.0);
    fade_.start();
  }

  QVariantAnimation fade_;
};

// The page the hub pushes: its back removes only itself, its home also runs the hub's home.
struct RoutePage {
  // Cleared by Qt when the page is destroyed, so a callback that arrives late finds null and
  // removes nothing.
  QPointer<QWidget> page;
};

// Both the hub itself and the program bodies it frames go through here, which gives them the same
// frame; only the two callbacks differ.
OrvoPhoneScaffold* hubScaffold(QWidget* body, std::function<void()> back, std::function<void()> home) {
  OrvoPhoneScaffold::Fields fields;
  fields.child = body;
  fields.onBack = std::move(back);
  fields.onHome = std::move(home);
  return new OrvoPhoneScaffold(std::move(fields));
}

}  // namespace

const QList<OrvoHubListItem>& orvoNativeOsHubItems() {
  // Built on the first call and unchanged afterwards, so the returned reference stays valid.
  static const QList<OrvoHubListItem> items = [] {
    QList<OrvoHubListItem> rows;
    // The hub's whole program order is filtered once per category, which keeps that order inside
    // each category. A program left out of orvoNativeOsHubProgramOrder gets no row.
    for (const OrvoNativeOsCategory category : orvoNativeOsCategories()) {
      // Exactly one of the two members is set in a row. The hub's constructor relies on it: it
      // reads the program without a check when there is no category.
      rows.append({category, std::nullopt});
      for (const OrvoNativeProgram program : orvoNativeOsHubProgramOrder()) {
        if (orvoNativeProgramInfo(program).category == category) rows.append({std::nullopt, program});
      }
    }
    return rows;
  }();
  return items;
}

QString orvoNativeProgramRouteName(OrvoNativeProgram program) {
  return QStringLiteral("/native-os/") + orvoNativeProgramInfo(program).slug;
}

QVariant orvoNativeProgramRouteSettings(OrvoNativeProgram program) {
  if (program != OrvoNativeProgram::diagnosticsSettings) return {};
  OrvoOsSoundRouteSettings settings;
  settings.silent = true;
  return QVariant::fromValue(settings);
}

// The hub.

OrvoNativeOsHub::OrvoNativeOsHub(Fields fields, QWidget* parent) : QWidget(parent), fields_(std::move(fields)) {
  // The header is added to the column outside the scroll view, so it stays in place while the rows
  // move under it.
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildHeader());
  auto* rows = new HubBox(&OrvoTamberloPalette::background, nullptr, 0);
  auto* list = new QVBoxLayout(rows);
  list->setContentsMargins(16, 12, 16, 24);
  list->setSpacing(10);
  for (const OrvoHubListItem& item : orvoNativeOsHubItems()) {
    if (item.category) {
      auto* heading = hubText(orvoNativeOsCategoryLabel(*item.category).toUpper(), 12, &OrvoTamberloPalette::accent, 700);
      heading->setObjectName(QStringLiteral("native-os-category-") + orvoNativeOsCategoryName(*item.category));
      heading->setContentsMargins(4, 10, 4, 0);
      list->addWidget(heading);
    } else {
      list->addWidget(buildTile(*item.program));
    }
  }
  // Takes up the spare height, so a list shorter than the view stays packed at the top.
  list->addStretch(1);
  auto* scroll = new OrvoScrollView(rows);
  scroll->setObjectName(QStringLiteral("native-os-hub-list"));
  column->addWidget(scroll, 1);

  OrvoPhoneScaffold* page = hubScaffold(body, fields_.back, fields_.home);
  page->setObjectName(QStringLiteral("orvo-native-os-hub"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page);
}

QWidget* OrvoNativeOsHub::buildHeader() {
  auto* band = new HubBox(&OrvoTamberloPalette::surface, &OrvoTamberloPalette::border, 0);
  band->setObjectName(QStringLiteral("native-os-hub-header"));
  auto* lines = new QVBoxLayout(band);
  lines->setContentsMargins(20, 18, 20, 18);
  lines->setSpacing(4);
  lines->addWidget(hubText(QStringLiteral("ORVO"), 12, &OrvoTamberloPalette::accent, 700));
  lines->addWidget(hubText(QStringLiteral("Temple Profile"), 24, &OrvoTamberloPalette::ink, 700));
  // A large text size makes the line wider than a phone: it wraps.
  OrvoText* subtitle = hubText(QStringLiteral("Simple access to every ORVO program"), 14, &OrvoTamberloPalette::muted);
  subtitle->setObjectName(QStringLiteral("native-os-hub-subtitle"));
  subtitle->setWordWrap(true);
  lines->addWidget(subtitle);
  return band;
}

QWidget* OrvoNativeOsHub::buildTile(OrvoNativeProgram program) {
  // The callback holds the hub weakly and does nothing once the hub is gone. Whether the program
  // is connected is settled here, when the tile is built.
  QPointer<OrvoNativeOsHub> self(this);
  return new ProgramTile(program, isConnected(program), [self, program](QWidget* tile) {
    if (self) self->openProgram(tile, program);
  });
}

// Looks only for an entry in either map and builds nothing, so it is cheap enough to ask for each
// tile.
bool OrvoNativeOsHub::isConnected(OrvoNativeProgram program) const {
  return fields_.contextBuilders.contains(program) || fields_.connectedBuilders.contains(program);
}

// Chooses the page in a fixed order: a connected builder first, then a context builder's body in
// the hub's frame, then the draft workspace in the same frame. A program present in both maps
// therefore uses its connected builder, and a builder that returns null falls through to the next
// choice. Without a navigator above context nothing is built.
void OrvoNativeOsHub::openProgram(QWidget* context, OrvoNativeProgram program) {
  OrvoNavigator* navigator = context ? OrvoNavigator::maybeOf(context) : nullptr;
  if (!navigator) return;
  const QString slug = orvoNativeProgramInfo(program).slug;
  // The callbacks must exist before the page they close, since the builder takes them as
  // arguments. They share this holder, which is filled in once the page is known.
  auto routePage = std::make_shared<RoutePage>();
  // Copied out of the fields so that the page's home callback does not depend on the hub still
  // being alive.
  const std::function<void()> hubHome = fields_.home;
  const std::function<void()> back = [routePage] {
    if (routePage->page) removeCurrentRoute(routePage->page);
  };
  const std::function<void()> home = [routePage, hubHome] {
    if (routePage->page) removeCurrentRoute(routePage->page);
    // Runs after the page is removed, and also when the page is already gone: home still leads
    // home, while back would do nothing.
    if (hubHome) hubHome();
  };
  QWidget* page = nullptr;
  const auto connected = fields_.connectedBuilders.constFind(program);
  // A connected page brings its own frame and receives the callbacks directly; it keeps its own
  // object name, as only pages framed below are named after the slug.
  if (connected != fields_.connectedBuilders.constEnd()) page = (*connected)(OrvoNativePageCallbacks{back, home});
  if (!page) {
    const auto framed = fields_.contextBuilders.constFind(program);
    QWidget* body = framed != fields_.contextBuilders.constEnd() ? (*framed)() : nullptr;
    if (!body) body = new OrvoNativeProgramWorkspace(program);
    page = hubScaffold(body, back, home);
    page->setObjectName(QStringLiteral("native-os-route-") + slug);
  }
  // Set before the push, so the callbacks already have their target when the page appears. Until
  // this line, a back called by the builder itself has no effect.
  routePage->page = page;
  // The program stays on the hub's stack: no route frame, no tab of its own.
  (void)navigator->push(orvoSpiritRoute(page, orvoNativeProgramRouteSettings(program), orvoNativeProgramRouteName(program)));
}

// Finds the route from a widget inside it and not from the top of the stack, so a page covered by
// another one closes itself and leaves the upper one open.
void OrvoNativeOsHub::removeCurrentRoute(QWidget* context) {
  OrvoNavigator* navigator = context ? OrvoNavigator::maybeOf(context) : nullptr;
  if (!navigator) return;
  const QList<OrvoRoute*> routes = navigator->routes();
  OrvoRoute* owner = nullptr;
  // The loop runs to the end without a break, so if several routes contain the widget the last one
  // in the list wins.
  for (OrvoRoute* route : routes) {
    QWidget* widget = route->widget();
    if (widget && (widget == context || widget->isAncestorOf(context))) owner = route;
  }
  // The null test comes first and also covers an empty list, where first() must not be called.
  if (!owner || owner == routes.first()) return;
  if (qobject_cast<WorkspaceNavigator*>(navigator) && owner == navigator->currentRoute()) {
    navigator->pop();
    return;
  }
  navigator->removeRoute(owner);
}

// The local draft workspace.

OrvoNativeProgramWorkspace::OrvoNativeProgramWorkspace(OrvoNativeProgram program, QWidget* parent)
    : QWidget(parent), program_(program) {
  // Lays out, from top to bottom, the program's icon and texts, the notice about local mode, the
  // draft field, the keep button and the result line. The slug goes into the object names of the
  // workspace, the field and the button.
  const OrvoNativeProgramInfo& info = orvoNativeProgramInfo(program);
  setObjectName(QStringLiteral("native-os-workspace-") + info.slug);
  auto* content = new HubBox(&OrvoTamberloPalette::background, nullptr, 0);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 20, 20, 24);
  column->setSpacing(16);

  auto* header = new QHBoxLayout;
  header->setSpacing(14);
  header->addWidget(iconBox(info.icon, 56), 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  texts->addWidget(hubText(info.title, 22, &OrvoTamberloPalette::ink, 700));
  OrvoText* blurb = hubText(info.blurb, 14, &OrvoTamberloPalette::muted);
  blurb->setWordWrap(true);
  texts->addWidget(blurb);
  header->addLayout(texts, 1);
  column->addLayout(header);

  auto* status = new HubBox(&OrvoTamberloPalette::surface, &OrvoTamberloPalette::border, 14);
  status->setObjectName(QStringLiteral("native-os-adapter-status"));
  auto* statusRow = new QHBoxLayout(status);
  statusRow->setContentsMargins(14, 12, 14, 12);
  statusRow->setSpacing(12);
  auto* bolt = new OrvoIcon(QStringLiteral("offline_bolt_outlined"), 22);
  const auto restyleBolt = [bolt] { bolt->setColor(orvoTamberloLookAt(bolt).palette().accent); };
  restyleBolt();
  orvoWatchTamberloLook(bolt, restyleBolt);
  statusRow->addWidget(bolt, 0, Qt::AlignTop);
  OrvoText* statusText = hubText(QStringLiteral("Local Didedevad mode is active. No verified service adapter is connected, so "
                                                "nothing here is uploaded, synchronized, purchased, or sent."),
                                 14, &OrvoTamberloPalette::ink);
  statusText->setWordWrap(true);
  statusRow->addWidget(statusText, 1);
  column->addWidget(status);

  draft_ = new OrvoTextArea(info.title + QStringLiteral(" local draft"));
  draft_->setObjectName(QStringLiteral("native-os-draft-") + info.slug);
  draft_->setHint(QStringLiteral("Write notes, ideas, or next steps..."));
  draft_->setLines(4, 8);
  column->addWidget(draft_);

  auto* keep = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("KEEP LOCAL DRAFT"));
  keep->setObjectName(QStringLiteral("native-os-keep-draft-") + info.slug);
  keep->setIconName(QStringLiteral("save_outlined"));
  // The click runs the action that the sound controls make from keepDraft. Connecting keepDraft to
  // the button as well would add a second path to it.
  const OrvoOsSoundControls::Action pressed = OrvoOsSoundControls::press(keep, [this] { keepDraft(); });
  connect(keep, &OrvoButton::clicked, this, [pressed] { pressed(); });
  column->addWidget(keep, 0, Qt::AlignLeft);

  status_ = hubText(QString(), 14, &OrvoTamberloPalette::ink, 600);
  status_->setObjectName(QStringLiteral("native-os-draft-status"));
  status_->setWordWrap(true);
  // Hidden until the first keep; status() reads this flag to tell that there is no result yet.
  status_->hide();
  column->addWidget(status_);
  column->addStretch(1);

  auto* scroll = new OrvoScrollView(content);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll);
}

// isHidden looks at the label's own flag, so the text is reported even while the page around it is
// not on screen, where isVisible would be false.
QString OrvoNativeProgramWorkspace::status() const { return status_->isHidden() ? QString() : status_->text(); }

// Only reports on the text and never copies it, so the draft lives exactly as long as the field. A
// draft of nothing but whitespace counts as empty: it gets the other message and the focus goes
// back to the field.
void OrvoNativeProgramWorkspace::keepDraft() {
  // Kept in the field only: nothing is stored or sent.
  if (!orvoTrim(draft_->text()).isEmpty()) {
    status_->setText(QStringLiteral("Draft kept locally for this open session. It was not uploaded or synchronized."));
  } else {
    status_->setText(QStringLiteral("Write a note first. Nothing was saved or sent."));
    draft_->textEdit()->setFocus(Qt::OtherFocusReason);
  }
  status_->show();
}
