/*
 * Builds the throne room's workspace pages out of small shared pieces and two fixed text tables.
 * Each page creates an OrvoWorkspaceScaffold, fills its column() from top to bottom, ends it with
 * a stretch and then takes the scaffold into its own layout. A tap on a navigatorTile constructs a
 * fresh pathway page and hands it to nativePush; on the pages that have a button, that button only
 * picks a sentence for an OrvoWorkspaceStatus. Most colours are set in callbacks that receive the
 * current palette, where a null palette selects the fixed kWs colours, so each callback tests the
 * pointer before using it.
 */
#include "app/native/lite_throne_workspaces.h"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethod>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <cmath>

#include "app/chrome/orvo_module_frame.h"
#include "app/chrome/orvo_phone_scaffold.h"
#include "app/devotion/pages/suite_scaffold.h"
#include "app/native/native_navigation.h"
#include "app/native/native_suite_field.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_text.h"

namespace {
namespace workspacepieces {

using WsPalette = NativeSuiteBox::Palette;

// The fixed light colours of a page without a presentation scope.
const QColor kWsInk = QColor::fromRgba(0xFF1F2430);
const QColor kWsMuted = QColor::fromRgba(0xFF5E6472);
const QColor kWsLavender = QColor::fromRgba(0xFFB8A4E8);
// Serves both as the header band's fill without a palette and as the phone frame's bar colour, so
// a change here shows in both places.
const QColor kWsDeepBlue = QColor::fromRgba(0xFF10254B);
const QColor kWsBackground = QColor::fromRgba(0xFFF8F4EA);
// Also the base that cardDecoration mixes the accent into when there is no palette.
const QColor kWsCard = QColor::fromRgba(0xFFFFFEFA);
const QColor kWsBorder = QColor::fromRgba(0xFFE8DFC9);
const QColor kWsGold = QColor::fromRgba(0xFFB88A1E);

// These four helpers are the one place where a null palette is turned into a fixed colour. They
// are plain functions of the palette, so label() can take them directly as its colour argument.
QColor ink(WsPalette p) { return p ? p->ink : kWsInk; }
QColor muted(WsPalette p) { return p ? p->muted : kWsMuted; }
QColor action(WsPalette p) { return p ? p->action : kWsGold; }
// The "second accent" of the workspaces is the palette's accent.
QColor secondAccent(WsPalette p) { return p ? p->accent : kWsLavender; }

// The card fill: the palette's panel, else the accent at 46 % over the default card colour.
NativeBoxColors cardDecoration(WsPalette p, const QColor& accent) {
  // With a palette the accent argument plays no part; it matters only for the blend below.
  if (p) return NativeBoxColors{p->panel, p->border};
  const double a = 0.46;
  // Each channel is accent * 0.46 + card * 0.54. For the lavender B8A4E8 over FFFEFA, red is 184 *
  // 0.46 + 255 * 0.54, about 222.3, green about 212.6 and blue about 241.7 on the 0 to 255 scale.
  // The result is opaque, because fromRgbF defaults the alpha to 1.
  const QColor fill = QColor::fromRgbF(accent.redF() * a + kWsCard.redF() * (1 - a),
                                       accent.greenF() * a + kWsCard.greenF() * (1 - a),
                                       accent.blueF() * a + kWsCard.blueF() * (1 - a));
  // The border is not tinted: it stays the same whatever accent was mixed into the fill.
  return NativeBoxColors{fill, kWsBorder};
}

// Makes a wrapping text whose style is rebuilt by the follower's look callback, with the colour
// function asked again for each palette it receives. The callback holds the text as a raw pointer,
// so the text must not die before the follower stops calling. The callers here ensure that by
// placing the label inside the follower's own layout, which makes it a descendant of that box.
OrvoText* label(const QString& shown, double size, int weight, std::function<QColor(WsPalette)> color,
                NativeSuiteBox* follower, std::optional<double> spacing = {}) {
  auto* text = new OrvoText(shown);
  text->setWordWrap(true);
  follower->onLook([text, size, weight, color, spacing](WsPalette p) {
    OrvoTextStyle style = nativeTextStyle(size, color(p), weight);
    // An absent spacing is passed on as an empty optional rather than as 0, which leaves the
    // choice to the text style.
    style.letterSpacing = spacing;
    text->setStyleOverride(style);
  });
  return text;
}

// The introductory card at the top of a page. Its three labels follow the card itself, so fill and
// text react to the same palette. The object name is the same on every such card, so a lookup by
// name has to start from the page in question.
QWidget* graceCard(const QString& kicker, const QString& title, const QString& body) {
  auto* card = new NativeSuiteBox(20);
  card->setObjectName(QStringLiteral("throne-grace-card"));
  card->setColors([](WsPalette p) { return cardDecoration(p, secondAccent(p)); });
  QVBoxLayout* c = card->column();
  c->setContentsMargins(18, 16, 18, 18);
  c->setSpacing(6);
  c->addWidget(label(kicker, 11, 800, muted, card, 1.4));
  c->addWidget(label(title, 20, 800, ink, card));
  c->addWidget(label(body, 14, 400, ink, card));
  return card;
}

// A small capital label in the action colour.
QWidget* sectionLabel(const QString& shown) {
  auto* box = new NativeSuiteBox(0);
  box->column()->setContentsMargins(2, 6, 2, 0);
  // The action colour is passed as a function, not as a value, so the label can follow a later
  // palette.
  box->column()->addWidget(label(shown, 12, 600, action, box, 1.2));
  return box;
}

// A tappable card: the NativeTapRow owns the key and the tap handler, while the NativeSuiteBox
// inside it only draws. Both the card fill and the arrow are coloured through the card's
// callbacks, so the tile needs no look handling of its own.
QWidget* navigatorTile(const QString& key, const QString& title, const QString& subtitle, const QString& icon,
                       std::function<void()> onTap) {
  auto* tile = new NativeTapRow(key, std::move(onTap));
  tile->setMinimumHeight(72);
  tile->row()->setContentsMargins(0, 0, 0, 0);
  auto* card = new NativeSuiteBox(18);
  // Qt then passes mouse events over the card and its children to the row beneath. Without it a
  // press on a label, the seal or the arrow could end in that child instead of reaching onTap.
  card->setAttribute(Qt::WA_TransparentForMouseEvents);
  card->setColors([](WsPalette p) { return cardDecoration(p, secondAccent(p)); });
  auto* row = new QHBoxLayout;
  row->setContentsMargins(14, 12, 14, 12);
  row->setSpacing(14);
  row->addWidget(new IconSeal(icon, 44), 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(label(title, 16, 800, ink, card));
  texts->addWidget(label(subtitle, 13, 400, muted, card));
  // The texts take all the spare width, which holds the arrow at the right edge and gives long
  // titles room to wrap.
  row->addLayout(texts, 1);
  auto* arrow = new OrvoIcon(QStringLiteral("arrow_forward"), 22);
  // The raw arrow pointer is fine to keep here because the arrow is added to the card's layout and
  // lives as long as the card.
  card->onLook([arrow](WsPalette p) { arrow->setColor(action(p)); });
  row->addWidget(arrow, 0, Qt::AlignVCenter);
  card->column()->addLayout(row);
  tile->row()->addWidget(card);
  return tile;
}

// One workflow step: a fixed-size number badge beside a wrapping sentence. The number is shown as
// given, so callers with a zero-based index add 1 first.
QWidget* numberedBoundary(int number, const QString& text) {
  auto* box = new NativeSuiteBox(0);
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  auto* badge = new NativeSuiteBox(14);
  badge->setFixedSize(28, 28);
  // The second member is the border; an invalid QColor is passed because the badge has only a
  // fill.
  badge->setColors([](WsPalette p) { return NativeBoxColors{action(p), QColor()}; });
  // Built by hand instead of through label(), because the digits sit on the action fill and need
  // the palette's onPrimary, or white without a palette, and they are centred and do not wrap.
  auto* digits = new OrvoText(QString::number(number));
  digits->setAlignment(Qt::AlignCenter);
  badge->onLook([digits](WsPalette p) {
    OrvoTextStyle style = nativeTextStyle(13, p ? p->onPrimary : QColor(Qt::white), 800);
    digits->setStyleOverride(style);
  });
  badge->column()->addWidget(digits);
  // Aligned to the top so that the badge stays beside the first line when the sentence wraps to
  // several.
  row->addWidget(badge, 0, Qt::AlignTop);
  row->addWidget(label(text, 14, 400, ink, box), 1);
  box->column()->addLayout(row);
  return box;
}

// A name and value pair for display. The key is optional: when it is empty the box gets no object
// name, so such rows can't be found by name.
QWidget* diagnosticRow(const QString& name, const QString& value, const QString& key = {}) {
  auto* box = new NativeSuiteBox(14);
  if (!key.isEmpty()) box->setObjectName(key);
  // The invalid first colour stands for no fill, so the page background shows inside the border.
  box->setColors([](WsPalette p) { return NativeBoxColors{QColor(), p ? p->border : kWsBorder}; });
  auto* row = new QHBoxLayout;
  row->setContentsMargins(14, 12, 14, 12);
  row->setSpacing(12);
  row->addWidget(label(name, 14, 700, ink, box), 1);
  OrvoText* shown = label(value, 14, 400, muted, box);
  shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Name and value have the same stretch of 1, so they share the spare width and a long value
  // wraps in its own part instead of squeezing out the name.
  row->addWidget(shown, 1);
  box->column()->addLayout(row);
  return box;
}

QWidget* footnote(const QString& shown) {
  auto* box = new NativeSuiteBox(0);
  box->column()->addWidget(label(shown, 12, 400, muted, box));
  return box;
}

}  // namespace workspacepieces
}  // namespace

using namespace workspacepieces;

// The tables.

const QList<OrvoRevuvDestination>& orvoRevuvDestinations() {
  // Built once on the first call and kept until the program ends, so the returned reference stays
  // valid. The id is joined into object names and route names, such as "revuv-destination-vega",
  // and must therefore be unique; "story" and "live-sky" also select an icon in OrvoLiteRevuv. The
  // remaining strings are display text: services and engines named in them are not called from
  // here.
  static const QList<OrvoRevuvDestination> destinations{
      {"story", "How Revuv Learned the Language of Light", "Open the original four-chapter Revuv story",
       "Story content and media identities come from the validated Revuv manifest. Native Navigation does not substitute authored copy.",
       {"Load the validated story object from the Revuv manifest.", "Present the four chapters in manifest order.",
        "Return to Revuv Universe through the shared Back control."},
       {"Manifest: Firebase Hosting with bundled manifest.v1.json fallback", "Media: full-renderer asset boundary"}},
      {"live-sky", "Live Star View", "Real catalog positions with manual-preview fallback",
       "The original route combines manifest data, observer location, astronomy projection, and live orientation sensors.",
       {"Resolve the observer through location permission or catalog preview.",
        "Project manifest coordinates for the current UTC instant.",
        "Use compass and motion orientation, or a labeled manual preview.",
        "Select a catalog star before opening its local experience."},
       {"Manifest: RevuvManifestRepository", "Location: Geolocator boundary", "Sensors: LiveSkySensorController",
        "Projection: AstronomyProjection"}},
      {"sirius", "Sirius \u2014 Steady Light", "Original resonance-prayer experience",
       "Completion and the Sirius item blessing remain authenticated service operations; this page does not grant either locally.",
       {"Open the Sirius experience selected from the star catalog.", "Complete the original four-second hold interaction.",
        "Request the steady_light_complete item checkpoint.", "Reveal only a reward confirmed by the account service."},
       {"Copy and physics: validated manifest entry", "Reward: UserService claimRevuvItemReward",
        "Destination: authenticated Inventory"}},
      {"vega", "Vega \u2014 The Light Loom", "Pattern sequence, movement progress, and item checkpoints",
       "The full route uses live-sensor parallax and VegaLightLoomEngine. Native Navigation preserves that route without imitating success.",
       {"Read the current Vega movement and ordered node sequence.",
        "Advance only when VegaLightLoomEngine accepts the tapped node.",
        "Persist completed movement progress on the device.",
        "Request one authenticated item checkpoint per completed movement."},
       {"Sensors: LiveSkySensorController", "Rules: VegaLightLoomEngine", "Progress: revuv_vega_light_loom_movement_v1",
        "Reward: movement_N through UserService"}},
      {"polaris", "Polaris \u2014 Universal Geometry", "Compass alignment, geometry stages, and item checkpoints",
       "The full route uses compass, gyroscope, and gravity-derived orientation with PolarisGeometryEngine.",
       {"Establish a base heading and altitude from live or manual orientation.",
        "Align each geometry stage and hold its lock threshold.", "Persist each completed stage locally.",
        "Request the exact authenticated reward checkpoint for that stage."},
       {"Sensors: compass, gyroscope, and gravity boundary", "Rules: PolarisGeometryEngine",
        "Progress: revuv_polaris_geometry_stage_v1", "Reward: stage_N_name through UserService"}},
  };
  return destinations;
}

// Has the same lifetime as the destinations table. The order here is the order of the tiles, and
// each id ends up in the keys of the tile, the page, the button and the status. The introduction
// in OrvoLiteTreasury says "All eight" in fixed text, so adding or removing a row means changing
// that sentence too.
const QList<OrvoTreasuryGame>& orvoTreasuryGames() {
  // The Zovoz Ozidazid app link is only shown: nothing on these pages opens it.
  static const QList<OrvoTreasuryGame> games{
      {"super-roosters", "Zovoz Ozidazid", "Break eggs. Build music. Become super.",
       "External deep link: zovoz-ozidazid://play"},
      {"velmor-jelly", "Velmor Jelly", "A living puzzle world", "Hosted GameWebView route"},
      {"alphabet", "Alphabet", "Build words. Find rhythm.", "Native AlphaBetGame route"},
      {"words-weapons", "Revid & Irezeri", "Turn language into power", "Native WordArsenalScreen route"},
      {"pool-party", "Zudu Zivuz", "A bright escape in motion", "Hosted PoolPartyWebView route"},
      {"cas-man", "Zed Edo", "Enter the Zed Edo world", "Hosted CasManWebView route"},
      {"israel-coast", "Darera Dodaz", "Explore the coast", "Hosted IsraelCoastWebView route"},
      {"words-of-life", "Dadad Ov Avev", "Words that stay with you", "Hosted WordsOfLifeWebView route"},
  };
  return games;
}

// OrvoWorkspaceScaffold

OrvoWorkspaceScaffold::OrvoWorkspaceScaffold(Fields fields, QWidget* parent) : QWidget(parent) {
  // The tree is built from the inside out: header and list go into the page box, the box into the
  // module frame, the frame into the phone scaffold, and that into this widget. The key names this
  // widget, and with "-list" appended it names the scroll view, as in "treasury-screen-list".
  setObjectName(fields.key);
  auto* page = new NativeSuiteBox(0);
  page->setColors([](WsPalette p) { return NativeBoxColors{p ? p->background : kWsBackground, QColor()}; });

  auto* header = new NativeSuiteBox(0);
  header->setObjectName(QStringLiteral("throne-workspace-header"));
  // The header's fallback is dark, unlike the page's light one, which is why its texts below fall
  // back to white and a light gold instead of kWsInk and kWsMuted.
  header->setColors([](WsPalette p) { return NativeBoxColors{p ? p->surface : kWsDeepBlue, QColor()}; });
  auto* headerRow = new QHBoxLayout;
  headerRow->setContentsMargins(20, 16, 20, 16);
  headerRow->setSpacing(14);
  auto* icon = new OrvoIcon(fields.icon, 30);
  headerRow->addWidget(icon, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = new OrvoText(fields.title);
  title->setObjectName(QStringLiteral("throne-workspace-title"));
  title->setWordWrap(true);
  auto* subtitle = new OrvoText(fields.subtitle);
  subtitle->setObjectName(QStringLiteral("throne-workspace-subtitle"));
  texts->addWidget(title);
  texts->addWidget(subtitle);
  headerRow->addLayout(texts, 1);
  header->column()->addLayout(headerRow);
  // One callback styles all three children, which belong to the header's layout and so live as
  // long as the header that holds the raw pointers.
  header->onLook([icon, title, subtitle](WsPalette p) {
    const QColor second = p ? p->accent : QColor::fromRgba(0xFFF4C95D);
    icon->setColor(second);
    OrvoTextStyle titleStyle = nativeTextStyle(22, p ? p->ink : QColor(Qt::white), 800);
    // Only a themed page asks for the display family; without a palette the family that
    // nativeTextStyle chose is kept.
    if (p) titleStyle.family = QString::fromLatin1(kOrvoDisplayFamily);
    // The style has to be set before the height limit below, because that limit is read from the
    // title's font metrics. With a line spacing of 28, for example, the title may be at most 56
    // high; measured earlier, the limit would belong to the previous font.
    title->setStyleOverride(titleStyle);
    // At most two lines.
    title->setMaximumHeight(int(std::ceil(2 * title->fontMetrics().lineSpacing())));
    subtitle->setStyleOverride(nativeTextStyle(12, second, 800));
  });

  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  // column_ belongs to content, not to this widget directly, so the pointer that column() hands
  // out is valid only while the scroll view's content exists.
  column_ = new QVBoxLayout(content);
  // The bottom value of 32 is repeated in the keyboard handling below, which overwrites it; change
  // both together.
  column_->setContentsMargins(16, 16, 16, 32);
  column_->setSpacing(12);
  auto* list = new OrvoScrollView(content);
  list->setObjectName(fields.key + QStringLiteral("-list"));
  // Lets the content follow the viewport's size. Wrapped texts then reflow to the width, which is
  // needed as the horizontal bar is off, and the stretch at the end of a short page has spare
  // height to absorb.
  list->setWidgetResizable(true);
  list->setFrameShape(QFrame::NoFrame);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A tap on the list itself must not take the focus from a field that keeps it.
  list->setFocusPolicy(Qt::NoFocus);
  // Neither the viewport nor the content paints a background, so the page box's palette colour
  // shows through behind the pieces.
  list->viewport()->setAutoFillBackground(false);
  nativeDismissKeyboardOnDrag(list);
  // Only the tap rule is optional. The drag rule above holds for every page, including one that
  // keeps its focus on a tap.
  if (!fields.keepFocusOnTap) nativeUnfocusOnTap(list->viewport());
  // Room for the on-screen keyboard below the last piece.
  if (QInputMethod* input = QGuiApplication::inputMethod()) {
    // The guard watches content, and as the layout belongs to content it covers the raw layout
    // pointer as well.
    const QPointer<QWidget> guard(content);
    const auto inset = [guard, layout = column_] {
      if (!guard) return;
      const QInputMethod* method = QGuiApplication::inputMethod();
      // A hidden keyboard counts as height 0, whatever rectangle it last reported. A visible one
      // 291.5 high is rounded up to 292, which gives a bottom margin of 32 + 292 = 324; once it
      // hides, the margin is computed as 32 again. Starting from 32 each time keeps repeated
      // signals from adding up.
      const int keyboard = method && method->isVisible() ? int(std::ceil(method->keyboardRectangle().height())) : 0;
      QMargins margins = layout->contentsMargins();
      margins.setBottom(32 + keyboard);
      layout->setContentsMargins(margins);
    };
    // With content as the context object, Qt drops the connection when content is destroyed,
    // though the input method itself lives on with the application.
    connect(input, &QInputMethod::keyboardRectangleChanged, content, inset);
    // Run once straight away, since a page may open while the keyboard is already up and no change
    // signal would follow.
    inset();
  }

  page->column()->addWidget(header);
  // The list has the only stretch, so the header keeps its natural height and the list takes the
  // rest and scrolls.
  page->column()->addWidget(list, 1);

  OrvoTamberloModuleFrameOptions frame;
  frame.maxWidth = 1240;
  frame.alignment = Qt::AlignTop | Qt::AlignHCenter;
  OrvoPhoneScaffold::Fields phone;
  phone.child = new OrvoTamberloModuleFrame(page, frame);
  // Capturing this is sound because the phone scaffold that holds both callbacks becomes a child
  // of this widget through the outer layout and is destroyed with it.
  phone.onBack = [this] { nativeBack(this); };
  phone.onHome = [this] { nativeHome(this); };
  // Both phone colours are passed as fixed values here, while the page box and the header inside
  // the frame follow the palette.
  phone.backgroundColor = kWsBackground;
  phone.barColor = kWsDeepBlue;
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new OrvoPhoneScaffold(std::move(phone)));
}

// OrvoWorkspaceStatus

OrvoWorkspaceStatus::OrvoWorkspaceStatus(const QString& key, QWidget* parent) : QWidget(parent), text_(new OrvoText) {
  // The default key is shared by several pages, so when more than one of them is on the stack a
  // search by name must begin at the wanted page. The pathway pages of the two tables pass a key
  // of their own.
  setObjectName(key);
  text_->setWordWrap(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 12, 14, 12);
  layout->addWidget(text_);
  // An explicit hide keeps the box out of sight when its page is shown, and it is also the state
  // that text() reads as "no sentence yet".
  hide();
}

// Replaces the sentence and reveals the box; calling it again with other words simply overwrites
// the first. The palette is looked up on each call instead of through a look callback, so the
// colour is the one that held when the sentence was set. Nothing here hides the box again, even
// for an empty text.
void OrvoWorkspaceStatus::setText(const QString& text) {
  text_->setText(text);
  OrvoTextStyle style = nativeTextStyle(14, ink(nativePresentationPalette(this)), 600);
  text_->setStyleOverride(style);
  show();
}

// Tests isHidden rather than isVisible: a status that has been given a sentence reports it even
// while its page is covered or not yet on screen.
QString OrvoWorkspaceStatus::text() const { return isHidden() ? QString() : text_->text(); }

void OrvoWorkspaceStatus::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The rectangle is pulled in by half a unit on each side, so a border of width 1 centred on its
  // edge stays within the widget: 200 by 40 becomes 0.5 to 199.5 by 0.5 to 39.5. The fill's alpha
  // byte is 0x26, or 38 of 255, about 15 %; fromRgba is needed to keep it, as QColor's constructor
  // from a QRgb ignores alpha.
  orvoPaintShape(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                 OrvoShape{OrvoCornerRadii::all(14), OrvoBorderSide{QColor::fromRgba(0xFF9DB3A6), 1}},
                 QColor::fromRgba(0x2679A98C));
}

// Revuv

namespace {
namespace workspacepieces {

// Shows one row of the destinations table as a page. It reads the row only while constructing:
// texts are copied into the pieces, and the button's handler carries its own finished sentence, so
// the page keeps no reference to the row.
class RevuvDestinationPage : public QWidget {
 public:
  explicit RevuvDestinationPage(const OrvoRevuvDestination& destination) {
    auto* scaffold = new OrvoWorkspaceScaffold({QStringLiteral("revuv-destination-") + destination.id, destination.title,
                                                QStringLiteral("REVUV UNIVERSE"), QStringLiteral("star_outline")});
    QVBoxLayout* c = scaffold->column();
    c->addWidget(graceCard(QStringLiteral("ORIGINAL ROUTE"), destination.title, destination.body));
    c->addWidget(sectionLabel(QStringLiteral("WORKFLOW")));
    // The loop index starts at 0 and the badges at 1, so steps[0] is shown as number 1.
    for (int i = 0; i < destination.steps.size(); ++i) c->addWidget(numberedBoundary(i + 1, destination.steps[i]));
    c->addWidget(sectionLabel(QStringLiteral("ADAPTER BOUNDARIES")));
    for (int i = 0; i < destination.boundaries.size(); ++i) {
      // Unlike the step badges, the key uses the zero-based index: the first boundary of "vega" is
      // named "revuv-adapter-vega-0".
      c->addWidget(diagnosticRow(QStringLiteral("Boundary"), destination.boundaries[i],
                                 QStringLiteral("revuv-adapter-") + destination.id + '-' + QString::number(i)));
    }
    // Created before the button so that the handler can capture it, yet added to the column after
    // the button so that the sentence appears beneath it.
    auto* status = new OrvoWorkspaceStatus(QStringLiteral("revuv-status-") + destination.id);
    // Composed once here, so the handler holds a finished string and needs neither the destination
    // nor this page.
    const QString sentence = destination.title + QStringLiteral(" host adapter is not connected. Nothing was started.");
    c->addWidget(nativeSuiteButton(true, QStringLiteral("revuv-launch-") + destination.id,
                                   QStringLiteral("OPEN ORIGINAL ROUTE"), QStringLiteral("open_in_new"),
                                   nativeAction([status, sentence] { status->setText(sentence); })));
    c->addWidget(status);
    // Takes up the spare height on a tall screen, which keeps the pieces together at the top
    // instead of spread apart.
    c->addStretch(1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);
  }
};

// The same construction as RevuvDestinationPage for a row of the games table. The launch boundary
// is shown as text and never acted on; the other two diagnostic rows are fixed wording that is the
// same for every game.
class TreasuryGamePage : public QWidget {
 public:
  explicit TreasuryGamePage(const OrvoTreasuryGame& game) {
    auto* scaffold = new OrvoWorkspaceScaffold({QStringLiteral("treasury-game-") + game.id, game.title,
                                                QStringLiteral("TREASURY GAMES"), QStringLiteral("sports_esports")});
    QVBoxLayout* c = scaffold->column();
    c->addWidget(graceCard(QStringLiteral("ORIGINAL GAME"), game.title, game.tagline));
    c->addWidget(diagnosticRow(QStringLiteral("Launch boundary"), game.launchBoundary));
    c->addWidget(diagnosticRow(QStringLiteral("Rewards"), QStringLiteral("Original account authority only")));
    c->addWidget(diagnosticRow(QStringLiteral("Native Navigation"), QStringLiteral("No simulated completion")));
    auto* status = new OrvoWorkspaceStatus(QStringLiteral("treasury-status-") + game.id);
    const QString sentence = game.title + QStringLiteral(" launch adapter is not connected. Nothing was opened.");
    // Repeated taps set the same sentence again and have no further effect on this page.
    c->addWidget(nativeSuiteButton(true, QStringLiteral("treasury-launch-") + game.id, QStringLiteral("OPEN GAME"),
                                   QStringLiteral("play_arrow"),
                                   nativeAction([status, sentence] { status->setText(sentence); })));
    c->addWidget(status);
    c->addStretch(1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);
  }
};

// A page with one field and one button whose sentence depends only on whether the field is blank.
struct FieldPage {
  // The builders below fill this struct by position. Neighbouring members have the same type, so
  // reordering them, or swapping two values in a builder, still compiles and puts the text in the
  // wrong place.
  QString key, title, icon;
  QString kicker, cardTitle, cardBody;
  NativeSuiteField::Fields field;
  QString buttonKey, buttonText, buttonIcon;
  QString blank, sent;
  // Last and with a default, so a builder that wants the usual tap behaviour can leave it out, as
  // developerAiPage does.
  bool keepFocusOnTap = false;
};

// Turns a FieldPage into a page. The text that was typed decides which of two prepared sentences
// appears; it is neither passed on nor cleared.
class DeveloperFieldPage : public QWidget {
 public:
  explicit DeveloperFieldPage(const FieldPage& spec) {
    auto* scaffold = new OrvoWorkspaceScaffold(
        {spec.key, spec.title, QStringLiteral("DEVELOPER PORTAL"), spec.icon, spec.keepFocusOnTap});
    QVBoxLayout* c = scaffold->column();
    c->addWidget(graceCard(spec.kicker, spec.cardTitle, spec.cardBody));
    auto* field = new NativeSuiteField(spec.field);
    c->addWidget(field);
    auto* status = new OrvoWorkspaceStatus;
    // The capture by value copies the whole spec, although it is a reference parameter. That copy
    // is necessary: the builders pass a temporary that is gone by the time the button is tapped.
    // The field and the status are copied as pointers to widgets on this same page.
    c->addWidget(nativeSuiteButton(true, spec.buttonKey, spec.buttonText, spec.buttonIcon, nativeAction([=] {
                                     nativeClearFocus(field);
                                     // Trimming makes a text of only spaces or line breaks count
                                     // as blank: "  " gives spec.blank and " a " gives spec.sent.
                                     // The field keeps the untrimmed text.
                                     status->setText(field->text().trimmed().isEmpty() ? spec.blank : spec.sent);
                                   })));
    c->addWidget(status);
    c->addStretch(1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);
  }
};

// Returns a new page without a parent on each call, so a question typed earlier does not reappear
// on a page opened later.
QWidget* developerAiPage() {
  return new DeveloperFieldPage(
      {QStringLiteral("developer-ai-screen"), QStringLiteral("Developer AI"), QStringLiteral("chat_bubble"),
       QStringLiteral("CANONICAL PIPELINE"), QStringLiteral("Ask through the corpus"),
       QStringLiteral("The connected adapter owns retrieval from the unified corpus, the recent conversation memory and "
                      "the Developer AI request; Native Navigation shows its response."),
       {QStringLiteral("developer-ai-question"), QStringLiteral("Developer AI question"),
        QStringLiteral("Ask about Velmor OS\u2026"), 3, 6},
       QStringLiteral("developer-ai-send"), QStringLiteral("ASK DEVELOPER AI"), QStringLiteral("send"),
       QStringLiteral("Write a Developer AI question first."),
       QStringLiteral("Developer AI adapter is not connected. Nothing was sent.")});
}

// The final true sets keepFocusOnTap, so the scaffold leaves out the tap handler that takes the
// focus away. A tap beside the field then does not interrupt the draft, while a drag on the list
// still dismisses the keyboard.
QWidget* developerNotesPage() {
  return new DeveloperFieldPage(
      {QStringLiteral("developer-notes-screen"), QStringLiteral("Developer Notes"), QStringLiteral("edit_note"),
       QStringLiteral("PERSISTENCE BOUNDARY"), QStringLiteral("Keep verified responses"),
       QStringLiteral("The original Developer Portal stores confirmed Developer AI responses in developer_notes. A "
                      "connected writer owns durable storage in Native Navigation."),
       {QStringLiteral("developer-notes-input"), QStringLiteral("Developer note"),
        QStringLiteral("Keep a verified response or test note\u2026"), 4, 8},
       QStringLiteral("developer-notes-save"), QStringLiteral("SAVE THROUGH NOTE WRITER"), QStringLiteral("save"),
       QStringLiteral("Write a developer note first."),
       QStringLiteral("Note writer is not connected. The draft remains on this screen."), true});
}

// Returns the scaffold itself without a wrapping page class, since it has no field, button or
// status to connect. Its rows are fixed text; the asset named in them is not read here.
QWidget* developerCorpusPage() {
  auto* scaffold = new OrvoWorkspaceScaffold({QStringLiteral("developer-corpus-screen"), QStringLiteral("Knowledge Corpus"),
                                              QStringLiteral("DEVELOPER PORTAL"), QStringLiteral("data_object")});
  QVBoxLayout* c = scaffold->column();
  c->addWidget(graceCard(QStringLiteral("ORIGINAL SOURCE"), QStringLiteral("assets/unified.json"),
                         QStringLiteral("The full renderer loads and decodes the bundled corpus, scores matching "
                                        "paragraphs, and limits retrieved context before calling Developer AI.")));
  c->addWidget(diagnosticRow(QStringLiteral("Asset"), QStringLiteral("assets/unified.json")));
  c->addWidget(diagnosticRow(QStringLiteral("Retrieval"), QStringLiteral("Exact query and keyword paragraph scoring")));
  c->addWidget(diagnosticRow(QStringLiteral("Memory"), QStringLiteral("Last six conversation messages")));
  c->addWidget(diagnosticRow(QStringLiteral("Service"), QStringLiteral("OsService.developer through OsAiProxy"),
                             QStringLiteral("developer-corpus-service")));
  c->addWidget(diagnosticRow(QStringLiteral("Didedevad status"), QStringLiteral("Adapter required; no synthetic corpus result")));
  c->addStretch(1);
  return scaffold;
}

}  // namespace workspacepieces
}  // namespace

// The tiles come from the destinations table, so a new row there appears here without further
// work. The reflection part below them is separate from the tiles and uses the two member
// pointers.
OrvoLiteRevuv::OrvoLiteRevuv(QWidget* parent) : QWidget(parent) {
  auto* scaffold = new OrvoWorkspaceScaffold(
      {QStringLiteral("revuv-screen"), QStringLiteral("Revuv Universe"), QStringLiteral("LIONS DEN"), QStringLiteral("shield")});
  QVBoxLayout* c = scaffold->column();
  c->addWidget(graceCard(QStringLiteral("REVUV UNIVERSE"), QStringLiteral("Choose an original pathway"),
                         QStringLiteral("The planetarium becomes direct navigation on this phone. The story, star catalog, "
                                        "live-sky rules, Vega, Polaris, and reward authorities remain separate original boundaries.")));
  // A guarded pointer that turns null when this widget is destroyed; the tile handlers test it
  // before they navigate from it.
  const QPointer<OrvoLiteRevuv> self(this);
  for (const OrvoRevuvDestination& destination : orvoRevuvDestinations()) {
    // Chosen by id, with a star for everything else: "story" gets menu_book, "live-sky" gets
    // explore, and "sirius", "vega" and "polaris" fall through to star_outline. A new id gets the
    // star as well.
    const QString icon = destination.id == QLatin1String("story")      ? QStringLiteral("menu_book")
                         : destination.id == QLatin1String("live-sky") ? QStringLiteral("explore")
                                                                        : QStringLiteral("star_outline");
    c->addWidget(navigatorTile(QStringLiteral("revuv-open-") + destination.id, destination.title, destination.subtitle,
                               icon, [self, destination] {
                                 // The page is constructed only on the tap and only if this widget
                                 // still exists, so no page is made without a place to go. The
                                 // destination was captured by value. The route name matches the
                                 // object name of the page's scaffold, so the two should change
                                 // together.
                                 if (self) nativePush(self, new RevuvDestinationPage(destination),
                                                      QStringLiteral("revuv-destination-") + destination.id);
                               }));
  }
  c->addWidget(sectionLabel(QStringLiteral("LOCAL SESSION REFLECTION")));
  reflection_ = new NativeSuiteField(
      {QStringLiteral("revuv-reflection"), QStringLiteral("Reflection"), QStringLiteral("Write the faithful next step\u2026"), 3, 6});
  c->addWidget(reflection_);
  c->addWidget(nativeSuiteButton(true, QStringLiteral("revuv-hold-reflection"), QStringLiteral("HOLD THIS REFLECTION"),
                                 QStringLiteral("bookmark_add"), nativeAction([this] { holdReflection(); })));
  // Assigned after the button above was made, which works because the handler captures this and
  // reads status_ only when tapped, after the constructor has finished.
  status_ = new OrvoWorkspaceStatus;
  c->addWidget(status_);
  c->addWidget(footnote(QStringLiteral("A local reflection is user-authored session data. It does not replace story, "
                                       "scripture, catalog, or reward data from the validated Revuv manifest and account services.")));
  c->addStretch(1);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scaffold);
}

// Chooses between two sentences by whether the trimmed reflection is empty. The text is not copied
// anywhere, and the field is left as it is, so it can be edited and held again.
void OrvoLiteRevuv::holdReflection() {
  nativeClearFocus(this);
  status_->setText(reflection_->text().trimmed().isEmpty() ? QStringLiteral("Write a reflection before holding it.")
                                                           : QStringLiteral("Reflection held for this session."));
}

// A plain list of tiles with no state of its own, which is why the class keeps no members.
OrvoLiteTreasury::OrvoLiteTreasury(QWidget* parent) : QWidget(parent) {
  auto* scaffold = new OrvoWorkspaceScaffold({QStringLiteral("treasury-screen"), QStringLiteral("Treasury Games"),
                                              QStringLiteral("DREAM CONSOLE"), QStringLiteral("sports_esports")});
  QVBoxLayout* c = scaffold->column();
  c->addWidget(graceCard(QStringLiteral("TREASURY GAMES"), QStringLiteral("Choose an original game"),
                         QStringLiteral("All eight original library identities remain in order. Native Navigation opens a "
                                        "clear launch boundary and never claims a game, reward, or hosted page started when it did not.")));
  const QPointer<OrvoLiteTreasury> self(this);
  for (const OrvoTreasuryGame& game : orvoTreasuryGames()) {
    c->addWidget(navigatorTile(QStringLiteral("treasury-open-") + game.id, game.title, game.tagline,
                               QStringLiteral("sports_esports"), [self, game] {
                                 // Works as in OrvoLiteRevuv: the game is copied into the handler,
                                 // the guard is tested first, and each tap constructs a new page
                                 // under a route name equal to its scaffold's key.
                                 if (self) nativePush(self, new TreasuryGamePage(game), QStringLiteral("treasury-game-") + game.id);
                               }));
  }
  c->addStretch(1);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scaffold);
}

// Both strings are only shown in diagnostic rows and not kept, so a later change of the adapter's
// state does not reach a page that is already open.
OrvoLiteDeveloper::OrvoLiteDeveloper(QString operatingSystem, QString adapterBoundary, QWidget* parent) : QWidget(parent) {
  auto* scaffold = new OrvoWorkspaceScaffold({QStringLiteral("developer-screen"), QStringLiteral("Developer Portal"),
                                              QStringLiteral("THE TRUTH REVEALED"), QStringLiteral("terminal")});
  QVBoxLayout* c = scaffold->column();
  c->addWidget(graceCard(QStringLiteral("DEVELOPER PORTAL"), QStringLiteral("Developer AI navigator"),
                         QStringLiteral("The original flow retrieves the bundled unified corpus, queries the Developer AI "
                                        "service with recent conversation memory, and keeps confirmed responses as notes.")));
  const QPointer<OrvoLiteDeveloper> self(this);
  // Makes a tap handler from a page builder and a route name. The builder is called at the tap,
  // after the guard test, not while this page is being built. The name is kept as a bare pointer,
  // so it must be a string literal or something else that lasts as long as the handler. These
  // route names differ from the scaffold keys: "developer-ai" opens "developer-ai-screen".
  const auto opener = [self](QWidget* (*make)(), const char* name) {
    return [self, make, name] {
      if (self) nativePush(self, make(), QString::fromLatin1(name));
    };
  };
  c->addWidget(navigatorTile(QStringLiteral("developer-open-ai"), QStringLiteral("Developer AI"),
                             QStringLiteral("Corpus retrieval, recent memory, and service query"), QStringLiteral("chat_bubble"),
                             opener(&developerAiPage, "developer-ai")));
  c->addWidget(navigatorTile(QStringLiteral("developer-open-corpus"), QStringLiteral("Knowledge Corpus"),
                             QStringLiteral("Bundled unified.json retrieval boundary"), QStringLiteral("data_object"),
                             opener(&developerCorpusPage, "developer-corpus")));
  c->addWidget(navigatorTile(QStringLiteral("developer-open-notes"), QStringLiteral("Developer Notes"),
                             QStringLiteral("Local draft and connected persistence boundary"), QStringLiteral("edit_note"),
                             opener(&developerNotesPage, "developer-notes")));
  c->addWidget(diagnosticRow(QStringLiteral("Operating system"), operatingSystem));
  c->addWidget(diagnosticRow(QStringLiteral("Adapter boundary"), adapterBoundary));
  // This row and the next two are fixed words, not values read from a setting, so they must be
  // edited by hand if the behaviour they describe changes.
  c->addWidget(diagnosticRow(QStringLiteral("Blur"), QStringLiteral("Off")));
  c->addWidget(diagnosticRow(QStringLiteral("3D scenes"), QStringLiteral("Off")));
  c->addWidget(diagnosticRow(QStringLiteral("Continuous animation"), QStringLiteral("Off")));
  c->addWidget(sectionLabel(QStringLiteral("LOCAL SESSION NOTE")));
  // Independent of the field on the Developer Notes page: the keys differ, "developer-note" here
  // and "developer-notes-input" there, and no text passes between them.
  note_ = new NativeSuiteField(
      {QStringLiteral("developer-note"), QStringLiteral("Development note"), QStringLiteral("Record the next verified test\u2026"), 4, 8});
  c->addWidget(note_);
  c->addWidget(nativeSuiteButton(true, QStringLiteral("developer-hold-note"), QStringLiteral("HOLD NOTE"),
                                 QStringLiteral("save"), nativeAction([this] { holdNote(); })));
  status_ = new OrvoWorkspaceStatus;
  c->addWidget(status_);
  c->addStretch(1);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scaffold);
}

// The counterpart of holdReflection for note_: it drops the focus first and then reports on the
// trimmed text, so a note of only spaces gets the request to write one.
void OrvoLiteDeveloper::holdNote() {
  nativeClearFocus(this);
  status_->setText(note_->text().trimmed().isEmpty() ? QStringLiteral("Write a development note first.")
                                                     : QStringLiteral("Development note held for this session."));
}
