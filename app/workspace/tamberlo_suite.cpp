/*
 * Sorts the suite's destinations into four categories and shows them as covers, turning on a cube
 * or sliding flat, and as a scrolling page of cards for each category. OrvoTamberloTempleHub owns
 * the endless page view and fills it through buildPage(), which makes either a cover or an
 * OrvoTamberloSuitePage with the sections from sectionsFor(). Tapping a cover or going back flips
 * inCategory_ and queues a rebuild, since the widget that was tapped is deleted by it. Suite pages
 * report their scroll place to the hub, which hands it to the next page made for that category.
 * Card heights are measured for the width a layout asks about and cached per section.
 */
#include "app/workspace/tamberlo_suite.h"

#include <QtCore/QTimer>
#include <QtGui/QMatrix4x4>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollBar>
#include <cmath>
#include <numbers>

#include "app/chrome/orvo_app_bar.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_elided_text.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_input_router.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/workspace/tamberlo_page_view.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_painted_text.h"

namespace {

constexpr double kPi = std::numbers::pi;

// These titles are compared as well as shown: sectionsFor() knows the two shelves by the first
// pair, and the suite page gives the third its own panel.
const QString kFaves = QStringLiteral("Faves");
const QString kRecent = QStringLiteral("Used in past 3 days");
const QString kPeople = QStringLiteral("People & Messages");

QColor alpha(QColor color, double opacity) {
  color.setAlphaF(float(opacity));
  return color;
}

}  // namespace

const QList<OrvoTamberloTempleCategory>& orvoTamberloTempleCategories() {
  // An entry's position is its category number: purposeFor() returns it, categoryOf() maps pages
  // onto it, and the fan and the dots count four of them. Reordering the entries means renumbering
  // purposeFor() too.
  static const QList<OrvoTamberloTempleCategory> categories{
      {QStringLiteral("Spiritual Life"), QStringLiteral("Faith, worship, reflection, and personal growth."),
       QStringLiteral("spiritual"), QStringLiteral("auto_awesome_outlined")},
      {QStringLiteral("Media & Community"), QStringLiteral("Music, video, games, messages, and your connected community."),
       QStringLiteral("media"), QStringLiteral("play_circle_outline_outlined")},
      {QStringLiteral("Life & Tools"), QStringLiteral("Planning, health, places, learning, work, and everyday tools."),
       QStringLiteral("life"), QStringLiteral("grid_view_outlined")},
      {QStringLiteral("Library"), QStringLiteral("Explore Scripture and continue your studies with Didedevad."),
       QStringLiteral("codex"), QStringLiteral("auto_stories_outlined")},
  };
  return categories;
}

QString orvoTamberloDestinationHint(const QString& title) {
  // The table is filled once, at the first call, and then kept. A title it lacks gets a plain
  // sentence, so "Chess" would read "Open Chess."
  static const QHash<QString, QString> hints = [] {
    QHash<QString, QString> h;
    const auto add = [&h](std::initializer_list<const char*> titles, const char* hint) {
      for (const char* t : titles) h.insert(QString::fromUtf8(t), QString::fromUtf8(hint));
    };
    add({"Didedevad"}, "Study Scripture and explore its meaning.");
    add({"Reveal Bible"}, "Read and reflect on Scripture.");
    add({"Zurev"}, "Open your reader and explore.");
    add({"Zivaruru Razu Virer"}, "Practice the passages you want to remember.");
    add({"Meditation"}, "Make time for prayer and quiet reflection.");
    add({"Church"}, "Explore sacraments, stories, and sermons.");
    add({"Devu"}, "Gentle light, prayer, and reflection notes.");
    add({"Velmor Radio", "Radio"}, "Make room for music and listening.");
    add({"DeviDivi"}, "Listen and find your flow.");
    add({"YouTube"}, "Find something to watch.");
    add({"Media Player"}, "Play your audio and video.");
    add({"Calendar"}, "Make space for what matters.");
    add({"Journal"}, "A place for your thoughts and reflections.");
    add({"Rozezorir"}, "Gather your thoughts and resources.");
    add({"Fitness"}, "Explore movement, meals, and your wellbeing.");
    add({"Velmor Maps"}, "Find places and plan your way.");
    add({"Veradi"}, "Discover experiences and create memories.");
    add({"University"}, "Explore courses and continue learning.");
    add({"Science Center"}, "Explore Dovoz 3I and your saved experiences.");
    add({"tavrenta"}, "Review financial candidates and their evidence.");
    add({"Jobs"}, "Find local and remote work opportunities.");
    add({"Craigslist"}, "Explore local listings and saved searches.");
    add({"Walmart"}, "Browse and search for everyday essentials.");
    add({"Paint"}, "Draw, explore colors, and save your artwork.");
    add({"Zizerod Snap"}, "Capture photographs and save your moments.");
    add({"Video"}, "Record video and revisit your captures.");
    add({"Voice Recorder"}, "Record and listen to voice notes.");
    add({"News"}, "Read the latest published stories.");
    add({"Games"}, "Take a moment to play.");
    add({"Dropbox"}, "Review your messages and shared requests.");
    add({"Quenmar World"}, "Explore your connected community.");
    add({"Trending Rooms"}, "Find active rooms and conversations.");
    add({"Recent Chats"}, "Return to your recent conversations.");
    add({"Zaviv Uvor"}, "Keep in touch with your connections.");
    add({"Profile"}, "View and manage your personal profile.");
    add({"Email"}, "Read and send your email.");
    add({"Files"}, "Browse and organize your files.");
    add({"Doda"}, "Explore and organize your stored files.");
    add({"Calculator"}, "Work through everyday calculations.");
    add({"Vovevi"}, "Browse the web and search for answers.");
    add({"Lights", "Flashlight"}, "Choose light and color for your space.");
    add({"Settings & Diagnostics"}, "Adjust preferences and review your system.");
    add({"Terminal"}, "Open the command line.");
    add({"Rewards"}, "View your activity and earned rewards.");
    add({"Store"}, "Browse the available collections and items.");
    add({"Inventory"}, "View the items in your collection.");
    add({"Offer to God"}, "Choose an item from your inventory to offer.");
    add({"Soravel"}, "Explore opportunities for giving.");
    add({"Zovud", "Zovud Library"}, "Browse your library of faith and knowledge.");
    return h;
  }();
  const auto found = hints.constFind(title);
  return found != hints.constEnd() ? *found : QStringLiteral("Open ") + title + u'.';
}

// Regrouping.

std::pair<int, QString> OrvoTamberloTempleHub::purposeFor(const QString& c, const QString& t) {
  // The first match wins, so the order of the tests is part of the rule. A destination of category
  // "Quenmar" titled "Games" lands in "People & Messages", because the category is tested before
  // the title "Games" is reached.
  const auto in = [&t](std::initializer_list<const char*> titles) {
    for (const char* title : titles) {
      if (t == QLatin1String(title)) return true;
    }
    return false;
  };
  const auto is = [](const QString& value, const char* text) { return value == QLatin1String(text); };
  if (is(t, "Didedevad")) return {3, QStringLiteral("Didedevad")};
  if (is(c, "Zovud") || in({"Zovud", "Zovud Library"})) return {3, QStringLiteral("Browse the Library")};
  if (is(c, "Quenmar") || is(t, "Email")) return {1, kPeople};
  if (in({"Velmor Radio", "DeviDivi", "Radio", "YouTube", "Media Player"})) return {1, QStringLiteral("Watch & Listen")};
  if (in({"Paint", "Zizerod Snap", "Video", "Voice Recorder"})) return {1, QStringLiteral("Create")};
  if (is(t, "Games")) return {1, QStringLiteral("Play")};
  if (is(t, "News")) return {1, QStringLiteral("News")};
  if (in({"Reveal Bible", "Bible", "Zurev", "Zivaruru Razu Virer"})) return {0, QStringLiteral("Scripture & Study")};
  if (in({"Meditation", "Devu"})) return {0, QStringLiteral("Prayer & Reflection")};
  if (is(t, "Church")) return {0, QStringLiteral("Church")};
  if (is(t, "Fitness")) return {2, QStringLiteral("Health & Fitness")};
  if (in({"Velmor Maps", "Veradi"})) return {2, QStringLiteral("Places & Navigation")};
  if (in({"Calendar", "Journal", "Rozezorir"})) return {2, QStringLiteral("Planning & Writing")};
  if (in({"University", "Science Center"})) return {2, QStringLiteral("Learning & Research")};
  if (in({"Files", "Doda"})) return {2, QStringLiteral("Files & Storage")};
  if (in({"Calculator", "Vovevi", "Lights", "Flashlight"})) return {2, QStringLiteral("Web & Utilities")};
  if (in({"Profile", "Settings & Diagnostics", "Terminal"})) return {2, QStringLiteral("Account & System")};
  if (is(t, "Offer to God") || is(c, "World Giving")) return {0, QStringLiteral("Giving & Offering")};
  if (in({"Store", "Rewards", "Inventory", "Craigslist", "Walmart"}) || is(c, "Your Rewards")) {
    return {2, QStringLiteral("Shopping & Rewards")};
  }
  if (is(c, "Markets") || is(t, "Jobs")) return {2, QStringLiteral("Work & Finance")};
  // By here no title has matched, and the category alone decides. What still matches nothing falls
  // to "Other Apps" in category 2, so each action gets some section.
  if (is(c, "Faith & Worship") || is(c, "Spiritual Life")) return {0, QStringLiteral("Prayer & Reflection")};
  if (is(c, "Tools & Media") || is(c, "Media & Community")) return {1, QStringLiteral("Create")};
  return {2, QStringLiteral("Other Apps")};
}

// With an empty title only the tests on the category can match: "Quenmar" gives 1, "Spiritual
// Life" gives 0 and an unknown name gives 2.
int OrvoTamberloTempleHub::groupFor(const QString& name) { return purposeFor(name, QString()).first; }

QList<OrvoTamberloSuiteSection> OrvoTamberloTempleHub::sectionsFor(const QList<OrvoTamberloSuiteSection>& sections,
                                                                  int category) {
  // Each row belongs to the category of the same number and sets the order of its sections. A
  // section appears only if its name stands in that row exactly as purposeFor() spells it.
  static const QList<QStringList> order{
      {"Scripture & Study", "Prayer & Reflection", "Church", "Giving & Offering"},
      {"Watch & Listen", "Create", "People & Messages", "News", "Play"},
      {"Planning & Writing", "Health & Fitness", "Places & Navigation", "Learning & Research", "Work & Finance",
       "Shopping & Rewards", "Files & Storage", "Web & Utilities", "Account & System", "Other Apps"},
      {"Didedevad"},
  };
  static const QStringList featured{"Scripture & Study", "Watch & Listen", "Planning & Writing", "Browse the Library"};
  QList<OrvoTamberloSuiteSection> shelves;
  // Actions from the ordinary sections are gathered by purpose, whatever section they came in.
  // Shelf actions stay out of this table, so a favourite does not add a second card to its regular
  // section.
  QHash<QString, QList<OrvoTamberloSuiteAction>> grouped;
  for (const OrvoTamberloSuiteSection& given : sections) {
    const bool shelf = given.title == kFaves || given.title == kRecent;
    QList<OrvoTamberloSuiteAction> shelved;
    for (const OrvoTamberloSuiteAction& action : given.actions) {
      const auto [number, section] = purposeFor(action.category, action.title);
      if (number != category) continue;
      if (shelf) shelved.append(action);
      else grouped[section].append(action);
    }
    // A shelf with nothing for this category is dropped here, so no empty heading is made for it.
    if (!shelf || shelved.isEmpty()) continue;
    if (given.title == kFaves) {
      shelves.append({kFaves, shelved, OrvoTamberloSuiteLayout::shelf, QStringLiteral("Your most-used destinations.")});
    } else {
      // The shelf gets a new title on the way out; the suite page therefore tells it apart by not
      // being kFaves.
      shelves.append({QStringLiteral("Recently opened"), shelved, OrvoTamberloSuiteLayout::shelf,
                      QStringLiteral("Used in the past 3 days.")});
    }
  }
  // Purposes are numbered 0 to 3, so for any other category nothing was collected above and an
  // empty list is returned.
  if (category < 0 || category >= order.size()) return shelves;
  for (const QString& name : order[category]) {
    const QList<OrvoTamberloSuiteAction> actions = grouped.value(name);
    if (actions.isEmpty()) continue;
    shelves.append({name, actions, featured.contains(name) ? OrvoTamberloSuiteLayout::featured : OrvoTamberloSuiteLayout::compact,
                    std::nullopt});
  }
  return shelves;
}

// The cube and the fan.

double OrvoTamberloTempleHub::stageSide(double w, double h) { return std::max(1.0, std::min({520.0, w - 40, h - 40})); }

// Gives the factor that keeps the turning cube inside its square. It projects the vertical edges
// of the two faces in view, with the side taken as 1, and compares the widest reach with the half
// side 0.5. At t = 0 the front face reaches 0.5 and the factor is 1; at t = 0.5 the nearest edge
// reaches 0.707 / 1.125 = 0.629, giving about 0.8.
double OrvoTamberloTempleHub::cubeScale(double t) {
  double extent = 0.5;
  for (const double u : {-t, 1 - t}) {
    const double theta = u * kPi / 2;
    // The same limit as in cubeFaceTransform(): a face turned almost edge-on is not drawn and must
    // not count towards the extent.
    if (!(std::cos(theta) > 1.0 / 9)) continue;
    for (const double v : {-0.5, 0.5}) {
      // The perspective divisor: 1 less a quarter of the edge's depth, where the depth is the
      // face's setback plus the turn of the edge at v. It has to stay in step with the matrix in
      // cubeFaceTransform().
      const double w = 1 - 0.25 * ((std::cos(theta) - 1) / 2 - v * std::sin(theta));
      const double x = std::abs(std::cos(theta) * v + std::sin(theta) / 2) / w;
      const double y = 0.5 / w;
      extent = std::max({extent, x, y});
    }
  }
  return 0.5 / extent;
}

std::optional<QTransform> OrvoTamberloTempleHub::cubeFaceTransform(double diff, double s) {
  // diff is the page number less the position, so 0 is the face in front and a whole page away is
  // a quarter turn, out of sight.
  if (std::abs(diff) >= 1) return std::nullopt;
  const double theta = kPi * diff / 2;
  // Cosines up to 1/9 are reached at about 84 degrees, or 0.93 of a page; from there on the face
  // counts as edge-on and none is returned.
  if (std::cos(theta) <= 1.0 / 9) return std::nullopt;
  QMatrix4x4 m;
  // The perspective term goes in first because translate() and rotate() multiply on the right:
  // points are turned and moved before their depth is divided by.
  m(3, 2) = float(-0.25 / s);
  // The face turns about an axis half a side behind it, so its centre swings sideways by the sine
  // and falls back by the cosine less 1. At diff = 0 both are 0 and the face stands unchanged.
  m.translate(float(std::sin(theta) * s / 2), 0, float((std::cos(theta) - 1) * s / 2));
  m.rotate(float(theta * 180 / kPi), 0, 1, 0);
  const double c = s / 2;
  // QTransform products apply from left to right: the face's centre goes to the origin, the
  // projection follows, and the centre goes back. toTransform() drops the depth row and column,
  // which a flat picture at depth 0 does not need.
  return QTransform::fromTranslate(-c, -c) * m.toTransform() * QTransform::fromTranslate(c, c);
}

double OrvoTamberloTempleHub::fanOpacity(double v) {
  // Only the fraction of the position counts: the fan is strongest, 0.13, halfway between pages
  // and gone at a whole page. Close to rest the value is cut to 0, as at a fraction of 0.01, where
  // it would be 0.004.
  const double t = 0.13 * std::abs(std::sin(kPi * (v - std::floor(v))));
  return t < 0.005 ? 0 : t;
}

// The category page.

namespace {

const OrvoTamberloPalette& paletteAt(const QWidget* widget) { return orvoTamberloLookAt(widget).palette(); }

double scaled(const QWidget* widget, double size) { return size * OrvoMediaScope::textScaleOf(widget); }

OrvoTextStyle textStyle(double size, std::optional<int> weight = std::nullopt, std::optional<double> height = std::nullopt,
                        std::optional<QString> family = std::nullopt) {
  OrvoTextStyle style;
  style.size = size;
  style.weight = weight;
  style.height = height;
  style.family = std::move(family);
  return style;
}

OrvoTextStyle displayStyle(double size, std::optional<double> height = std::nullopt) {
  return textStyle(size, std::nullopt, height, QString::fromLatin1(kOrvoDisplayFamily));
}

// A switch standing on the theme's bar. Its on-track is the theme's primary colour, which a look
// may give the bar itself (Blue Linen by day), leaving only the knob to see: there the track
// wears the bar's ink and the knob the bar's colour.
QWidget* onThemeBar(OrvoSwitch* toggle, const QWidget* context, const QColor& barInk) {
  const OrvoThemeScope* scope = OrvoThemeScope::maybeScopeOf(context);
  const OrvoTheme theme = scope ? scope->targetTheme() : OrvoThemeScope::of(context);
  const QColor bar = theme->appBar.backgroundColor.value_or(theme->colorScheme.surface);
  // From a contrast of 3 upwards the track can be told from the bar, and the switch goes back as
  // it came, without a wrapper.
  if (orvoContrastRatio(theme->colorScheme.primary, bar) >= 3) return toggle;
  // The colours are changed in a copy, so the theme shared with the rest of the window stays as it
  // is and only the switch inside the new scope sees them.
  auto worn = std::make_shared<OrvoThemeData>(*theme);
  worn->colorScheme.primary = barInk;
  worn->colorScheme.onPrimary = bar;
  auto* local = new OrvoThemeScope(worn);
  // The row now lays out the scope in place of the switch, so the scope has to answer with the
  // switch's size policy.
  local->setSizePolicy(toggle->sizePolicy());
  local->setChild(toggle);
  return local;
}

// The measured title: the label's text when it is a plain text, otherwise the title.
QString measuredText(const OrvoTamberloSuiteAction& action) {
  return action.label && action.label->isPlainText() && !action.label->text->isEmpty() ? *action.label->text : action.title;
}

OrvoTextStyle uniformTitleStyle() { return textStyle(20, 600, 1.25); }

// The largest laid-out title of `actions` at `maxWidth`.
double titlesHeight(const QWidget* context, const QList<OrvoTamberloSuiteAction>& actions, double maxWidth) {
  // Measured with the style the uniform cards draw their titles in; another style here would give
  // heights that do not fit the painted text.
  const OrvoTextStyle style = uniformTitleStyle();
  const QFont font = orvoSuiteDrawnFont(context, orvoFontFor(context, style));
  const double line = style.lineHeight(OrvoMediaScope::textScaleOf(context));
  double tallest = 0;
  for (const OrvoTamberloSuiteAction& action : actions) {
    tallest = std::max(tallest, orvoSuiteTextHeight(measuredText(action), font, line, maxWidth));
  }
  return tallest;
}

// Heights are kept for the inputs they were measured with: tile width, text scale, the default
// text style and the direction. A few widths are kept side by side: a layout pass asks for the
// grid's nominal width (its size hint) between questions about the width it shows at, and one kept
// height measured the section anew at each turn.
struct HeightCache {
  struct Key {
    double scale = 0;
    QString family;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    bool operator==(const Key&) const = default;
  };
  std::optional<Key> key;
  QList<std::pair<double, double>> heights;  // width, height; the latest first
  int computed = 0;

  double get(const QWidget* context, double width, const std::function<double()>& measure) {
    const Key now{OrvoMediaScope::textScaleOf(context), context->font().family(), context->layoutDirection()};
    // A change of scale, family or direction makes the kept heights worthless together, so the
    // whole list goes.
    if (!key || !(*key == now)) {
      key = now;
      heights.clear();
    }
    for (const auto& [w, h] : std::as_const(heights)) {
      // Widths are compared exactly, which works because a repeated question computes the same
      // number from the same integer width.
      if (w == width) return h;
    }
    const double value = measure();
    ++computed;
    heights.prepend({width, value});
    // A hit does not move its entry forward, so what is dropped is the height measured longest
    // ago, not the one least used.
    if (heights.size() > 4) heights.removeLast();
    return value;
  }
};

// One destination card, tall or compact, painted around its live label and About button.
class SuiteCard : public OrvoControl {
 public:
  // compact selects the low row layout in place of the tall tile. describe adds the hint to
  // either; featured tints the card and, on a tall tile, also brings the hint. uniform gives a
  // tall tile wider padding and leaves out its border line. sequence, used on compact cards,
  // paints a number and a coloured edge.
  struct Options {
    bool compact = false;
    bool describe = false;
    bool featured = false;
    bool uniform = false;
    std::optional<int> sequence;
    QString shelf;  // the shelf the card is on, if any
  };

  SuiteCard(const OrvoTamberloSuiteAction& action, Options options) : action_(action), options_(options) {
    orvoExposePaintedTexts(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    if (!action.key.isEmpty()) setObjectName(action.key);
    if (!options.shelf.isEmpty()) setProperty("orvoShelf", options.shelf);
    if (options.sequence) setProperty("orvoSequence", *options.sequence);
    // A label that is more than plain text becomes a real child widget, and paintEvent() then
    // leaves out the title it would draw.
    if (action.label && !action.label->isPlainText()) {
      live_ = action.label->build();
      if (live_) live_->setParent(this);
    }
    if (action.about) {
      about_ = orvoSuiteAboutButton(action.title, *action.about, QStringLiteral("info_outline"), paletteAt(this).muted);
      about_->setParent(this);
    }
    // The children are styled once now and again at each change of look, because they hold their
    // colours themselves while the painted parts read the palette at every paint.
    styleLive();
    styleAbout();
    orvoWatchTamberloLook(this, [this] {
      styleLive();
      styleAbout();
      update();
    });
  }

  QString accessibleLabel() const override { return action_.title; }
  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
  void activate() override {
    if (action_.onTap) action_.onTap();
  }
  const Options& options() const { return options_; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    OrvoControl::resizeEvent(event);
    // The children are placed from the same geometry() that paintEvent() draws by, so both follow
    // one set of numbers.
    const Geometry g = geometry();
    if (about_) about_->setGeometry(g.about.toRect());
    if (live_) {
      styleLive();
      // One line high, so it sits where a painted title's first line does, not centred in the box:
      // the live word centres its line in whole pixels, so the box reaches as far below the line as
      // its top lies above the painted title's.
      const int top = int(std::floor(g.title.top()));
      const double line = QFontMetricsF(live_->font()).height() + 2 * (g.title.top() - top);
      const QRect across = g.title.toAlignedRect();
      live_->setGeometry(across.left(), top, across.width(), qRound(line));
    }
  }

  void paintEvent(QPaintEvent*) override {
    const OrvoTamberloPalette& p = paletteAt(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Geometry g = geometry();
    const double radius = options_.compact ? 16 : 20;
    // Half a pixel in on each side puts the one-pixel border on pixel centres and keeps it wholly
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    if (options_.featured) painter.fillPath(shape, alpha(p.softAccent, 0.25));
    const OrvoStates s = states();
    // A pressed card is usually hovered too; testing pressed first lets the stronger tint win
    // instead of laying both.
    if (s.testFlag(OrvoState::pressed)) painter.fillPath(shape, alpha(p.ink, 0.10));
    else if (s.testFlag(OrvoState::hovered)) painter.fillPath(shape, alpha(p.ink, 0.05));
    if (!options_.compact && !options_.uniform) painter.strokePath(shape, QPen(p.border, 1));
    if (options_.compact && options_.sequence) {
      painter.save();
      // The coloured edge is a plain rectangle, so it is clipped to the card's shape to follow the
      // rounded corners.
      painter.setClipPath(shape);
      painter.fillRect(QRectF(0, 0, 3, height()), alpha(p.accent, 0.65));
      painter.restore();
    }
    // Leading mark or icon tile.
    painter.setPen(p.accent);
    if (options_.compact) {
      if (options_.sequence) {
        orvoDrawIcon(painter, QRectF(g.mark.left(), g.mark.top(), 22, 22), action_.icon, 22);
        OrvoTextStyle number = textStyle(10, 700);
        number.letterSpacing = 1.2;
        // Taken at scale 1 whatever the user's text size, since the number has a fixed box of 24
        // by 14 under the icon. One digit is padded with a zero below: 3 becomes "03".
        QFont font = number.font(1.0);
        painter.setFont(font);
        painter.setPen(p.muted);
        painter.drawText(QRectF(g.mark.left(), g.mark.top() + 26, 24, 14), Qt::AlignLeft | Qt::AlignTop,
                         QString::number(*options_.sequence).rightJustified(2, u'0'));
      } else {
        orvoDrawIcon(painter, g.mark, action_.icon, 24);
      }
    } else {
      QPainterPath tile;
      tile.addRoundedRect(g.mark, 14, 14);
      painter.fillPath(tile, p.softAccent);
      orvoDrawIcon(painter, g.mark, action_.icon, 27);
    }
    // Title.
    if (!live_) {
      OrvoTextStyle style = titleStyle();
      if (action_.label && action_.label->isPlainText()) style = action_.label->style.merged(style);
      painter.setPen(p.ink);
      orvoSuiteDrawTitle(painter, g.title, measuredText(action_), orvoSuiteDrawnFont(this, orvoFontFor(this, style)));
    }
    // Hint.
    if (!g.hint.isEmpty()) {
      // The hint's rectangle is left empty by geometry() on cards that show none. Size 14 and line
      // height 1.4 must agree with the two lines reserved there.
      const OrvoTextStyle hint = textStyle(14, std::nullopt, 1.4);
      painter.setPen(p.muted);
      orvoSuiteDrawHint(painter, g.hint, orvoTamberloDestinationHint(action_.title), orvoFontFor(this, hint),
                        hint.lineHeight(OrvoMediaScope::textScaleOf(this)));
    }
    // Open row or arrow.
    painter.setPen(p.action);
    if (!options_.compact) {
      OrvoTextStyle open = textStyle(13, 600);
      painter.setFont(orvoFontFor(this, open));
      // Unclipped: at a large text size the word is taller than its row and its descender reaches
      // into the card's padding.
      painter.drawText(g.open, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, QStringLiteral("Open"));
    }
    orvoDrawIcon(painter, g.arrow, QStringLiteral("arrow_forward"), 20);
    // Drawn last, so neither the fills nor the content cover the ring.
    if (hasFocus()) paintFocusRing(painter, box, OrvoCornerRadii::all(radius));
  }

 private:
  struct Geometry {
    QRectF mark, about, title, hint, open, arrow;
  };

  OrvoTextStyle titleStyle() const { return options_.uniform || options_.compact ? uniformTitleStyle() : textStyle(19, 600); }

  // Made before the card has a place, so its colour is taken again wherever the look changes.
  void styleAbout() {
    if (!about_) return;
    // Starting from the override already set keeps whatever else orvoSuiteAboutButton() gave the
    // button; only the icon's colour is replaced.
    OrvoButtonStyle style = about_->styleOverride().value_or(OrvoButtonStyle{});
    style.iconColor = orvoEnabledStates(paletteAt(this).muted);
    about_->setStyleOverride(style);
  }

  // A live title (a word with a badge) wears the face and ink of the titles drawn beside it.
  void styleLive() {
    if (!live_) return;
    const QFont font = orvoFontFor(this, titleStyle());
    // The font and the palette are set only when they differ. This runs at every resize, and
    // setting them each time would send change events to the live title for nothing.
    if (live_->font() != font) live_->setFont(font);
    const QColor ink = paletteAt(this).ink;
    if (live_->palette().color(QPalette::WindowText) != ink) {
      QPalette shown = live_->palette();
      shown.setColor(QPalette::WindowText, ink);
      live_->setPalette(shown);
    }
  }

  Geometry geometry() const {
    Geometry g;
    const double w = width(), h = height();
    // Room for two lines of the hint: 14 × 1.4 × 2 = 39.2 at text scale 1, growing with the scale.
    const double hintHeight = scaled(this, 14) * 1.4 * 2;
    if (options_.compact) {
      const double pad = 16;
      g.mark = QRectF(pad, (h - (options_.sequence ? 40 : 24)) / 2, 24, options_.sequence ? 40 : 24);
      g.arrow = QRectF(w - pad - 20, (h - 20) / 2, 20, 20);
      // The row is measured from the right: arrow, then About if there is one, then the text gets
      // what is left. A card 300 wide has its arrow at 264 and text from 52 to 252, 200 wide; with
      // About the text is 152. compactHeight() subtracts the same 100 and 48.
      double right = g.arrow.left() - 12;
      if (about_) {
        g.about = QRectF(right - 48, (h - 48) / 2, 48, 48);
        right = g.about.left();
      }
      const double left = pad + 24 + 12;
      const double column = std::max(1.0, right - left);
      const double titleH = orvoSuiteTextHeight(measuredText(action_), orvoSuiteDrawnFont(this, orvoFontFor(this, titleStyle())),
                                                titleStyle().lineHeight(OrvoMediaScope::textScaleOf(this)), column);
      const double total = titleH + (options_.describe ? 6 + hintHeight : 0);
      // Title and hint are centred as one block, but never start above the padding; a block too
      // tall for the card runs out at the bottom instead.
      const double top = std::max(pad, (h - total) / 2);
      g.title = QRectF(left, top, column, titleH);
      if (options_.describe) g.hint = QRectF(left, g.title.bottom() + 6, column, hintHeight);
      return g;
    }
    const double pad = options_.uniform ? 24 : 20;
    g.mark = QRectF(pad, pad, 49, 49);
    if (about_) g.about = QRectF(w - pad - 48, pad, 48, 48);
    const double inner = std::max(1.0, w - 2 * pad);
    g.open = QRectF(pad, h - pad - 20, inner - 20, 20);
    g.arrow = QRectF(w - pad - 20, h - pad - 20, 20, 20);
    // A tall card is filled from both ends: mark and About from the top, the Open row and then the
    // hint from the bottom, and the title takes the space between. cardHeight() has to reserve
    // enough for all of them, or the title is squeezed.
    double bottom = g.open.top() - 10;
    if (options_.featured || options_.describe) {
      g.hint = QRectF(pad, bottom - hintHeight, inner, hintHeight);
      bottom = g.hint.top() - 12;
    }
    const double top = g.mark.bottom() + 20;
    // At least 1 high, so a card shorter than its parts still yields a valid rectangle.
    g.title = QRectF(pad, top, inner, std::max(1.0, bottom - top));
    return g;
  }

  OrvoTamberloSuiteAction action_;
  Options options_;
  QWidget* live_ = nullptr;
  OrvoButton* about_ = nullptr;
};

// The card inside its branded surface, through the destination's decorator.
QWidget* finishedCard(const OrvoTamberloSuiteAction& action, SuiteCard::Options options) {
  auto* card = new SuiteCard(action, options);
  auto* surface = new OrvoTamberloSurface(card);
  // The radii repeat those the card paints with, 16 for compact and 20 for tall, so that surface
  // and card share one outline.
  surface->setBorderRadius(OrvoCornerRadii::all(options.compact ? 16 : 20));
  surface->setFrost(false);
  if (action.decorator) {
    // A decorator may wrap the surface and return the wrapper; if it returns null the bare surface
    // is used.
    if (QWidget* decorated = action.decorator(surface)) return decorated;
  }
  return surface;
}

// A widget laid out over its slot grown by `bleed`: room for the shadows it draws past its slot,
// which a widget only as large as the slot cuts off square; hints stay those of the slot.
class GrownItem : public QWidgetItem {
 public:
  // Only the address of the margins is kept. They must outlive the item, and a change to them
  // counts from the next layout pass, which is how the hub switches its stage bleed.
  GrownItem(QWidget* widget, const QMargins* bleed) : QWidgetItem(widget), bleed_(bleed) {}
  void setGeometry(const QRect& slot) override { QWidgetItem::setGeometry(slot.marginsAdded(*bleed_)); }
  // The bleed is taken off again, so the layout reads back the slot it gave out and not the larger
  // rectangle of the widget.
  QRect geometry() const override { return QWidgetItem::geometry().marginsRemoved(*bleed_); }

 private:
  const QMargins* bleed_;
};

void addGrown(QBoxLayout* list, QWidget* widget, const QMargins* bleed, int stretch = 0) {
  // addItem(), unlike addWidget(), does not give the widget a parent, so it is done here. The list
  // must therefore already be installed on a widget.
  widget->setParent(list->parentWidget());
  list->addItem(new GrownItem(widget, bleed));
  if (stretch) list->setStretch(list->count() - 1, stretch);
}

// Tiles in columns of one width and one height, both following the width it is given.
class CardGrid : public QWidget {
 public:
  using Columns = std::function<int(double width)>;
  using TileHeight = std::function<double(double tileWidth)>;

  CardGrid(QList<QWidget*> tiles, Columns columns, double spacing, TileHeight tileHeight)
      : tiles_(std::move(tiles)), columns_(std::move(columns)), spacing_(spacing), tileHeight_(std::move(tileHeight)) {
    for (QWidget* tile : tiles_) tile->setParent(this);
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag the layout above would not ask for the height that goes with a width, and
    // the rows would not follow a change of columns.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    const Shape s = shape(width);
    // Rows times the tile height plus the gaps between them: five tiles in two columns make three
    // rows, and with tiles 200 high and a spacing of 20 that is 640. Rounded up so the last row is
    // not cut.
    return int(std::ceil(s.rows * s.tileHeight + std::max(0, s.rows - 1) * spacing_));
  }
  // Asked for without a width, the grid answers for a nominal 400; this is the extra width that
  // the height cache keeps beside the real one.
  QSize sizeHint() const override { return {400, heightForWidth(400)}; }
  QSize minimumSizeHint() const override { return {0, 0}; }
  int columnsAt(int width) const { return shape(width).columns; }
  double tileWidthAt(int width) const { return shape(width).tileWidth; }

  // Adds the grid to `list` with room around its slot for the tiles' shadows.
  void addTo(QBoxLayout* list, const QMargins& bleed) {
    // Copied into the member first, because the layout item holds a pointer to the margins and the
    // caller's are a local.
    bleed_ = bleed;
    addGrown(list, this, &bleed_);
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // The widget has been grown by the bleed on each side. Taking it off gives the slot's width,
    // the one heightForWidth() was asked about, so both arrive at the same columns and heights.
    const Shape s = shape(width() - bleed_.left() - bleed_.right());
    for (int i = 0; i < tiles_.size(); ++i) {
      const int row = i / s.columns, column = i % s.columns;
      tiles_[i]->setGeometry(QRectF(bleed_.left() + column * (s.tileWidth + spacing_),
                                    bleed_.top() + row * (s.tileHeight + spacing_), s.tileWidth, s.tileHeight)
                                 .toAlignedRect());
    }
  }

 private:
  struct Shape {
    int columns = 1, rows = 0;
    double tileWidth = 0, tileHeight = 0;
  };
  Shape shape(int width) const {
    Shape s;
    // At least one column, whatever the function says, as the number is divided by below.
    s.columns = std::max(1, columns_(width));
    // Rounds up: five tiles in two columns give (5 + 2 - 1) / 2 = 3 rows.
    s.rows = int((tiles_.size() + s.columns - 1) / s.columns);
    // The gaps come off before dividing: 600 wide with two columns and a spacing of 20 gives tiles
    // of 290.
    s.tileWidth = std::max(1.0, (width - (s.columns - 1) * spacing_) / s.columns);
    s.tileHeight = tiles_.isEmpty() ? 0 : tileHeight_(s.tileWidth);
    return s;
  }
  QList<QWidget*> tiles_;
  Columns columns_;
  double spacing_;
  TileHeight tileHeight_;
  QMargins bleed_;
};

// The community panel's frame.
class PanelFrame : public QWidget {
 public:
  PanelFrame() { setAttribute(Qt::WA_TranslucentBackground); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const OrvoTamberloPalette& p = paletteAt(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(p.border, 1));
    painter.setBrush(alpha(p.panel, 0.8));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 24, 24);
  }
};

OrvoText* styledText(const QString& text, const OrvoTextStyle& style, const QColor& color, bool wrap = true) {
  auto* shown = new OrvoText(text);
  OrvoTextStyle withColor = style;
  withColor.color = color;
  shown->setStyleOverride(withColor);
  shown->setWordWrap(wrap);
  return shown;
}

}  // namespace

namespace {

// A horizontal strip of compact cards, each `cardWidth(W)` wide, keeping its own scroll offset.
class ShelfStrip : public QWidget {
 public:
  ShelfStrip(QList<QWidget*> cards, std::function<double(double)> cardWidth, std::function<double(double)> height,
             std::function<void()> onScroll)
      : cards_(std::move(cards)), cardWidth_(std::move(cardWidth)), height_(std::move(height)) {
    row_ = new QWidget;
    row_->setAttribute(Qt::WA_TranslucentBackground);
    for (QWidget* card : cards_) card->setParent(row_);
    scroll_ = new OrvoScrollView;
    scroll_->setParent(this);
    // resizeEvent() sizes the row itself; a resizable one would be fitted to the viewport by the
    // scroll view.
    scroll_->setWidgetResizable(false);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidget(row_);
    // setWidget turns the row's fill on: a filled row counts as opaque, so nothing behind it was
    // painted, yet its translucent background never fills, and the gaps between the cards showed
    // whatever the window held there before.
    row_->setAutoFillBackground(false);
    connect(scroll_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [onScroll] {
      if (onScroll) onScroll();
    });
    // Not Fixed: a fixed height would cap the slot grown for the shadows at the hinted height.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  OrvoScrollView* scroll() const { return scroll_; }
  bool hasHeightForWidth() const override { return true; }
  // The height depends on the width of one card, not on that of the strip, so the strip's width is
  // turned into a card width first.
  int heightForWidth(int width) const override { return int(std::ceil(height_(cardWidth_(width)))); }
  QSize sizeHint() const override { return {400, heightForWidth(400)}; }

  // Adds the strip to `list` with room around its slot for the cards' shadows; the row keeps that
  // room at both ends, so at either end of its scroll the cards stand where they would unframed.
  void addTo(QBoxLayout* list, const QMargins& bleed) {
    bleed_ = bleed;
    addGrown(list, this, &bleed_);
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // As in the grid, the cards are sized for the slot without the bleed, so they match the height
    // the layout was told.
    const int slot = width() - bleed_.left() - bleed_.right();
    const double w = cardWidth_(slot);
    const int h = heightForWidth(slot);
    double x = bleed_.left();
    for (QWidget* card : cards_) {
      card->setGeometry(QRectF(x, bleed_.top(), w, h).toAlignedRect());
      x += w + 12;
    }
    // The loop leaves one gap of 12 after the last card, which is taken off. Three cards of 280
    // with a bleed of 24 at both ends start at 24 and run x to 900, so the row is 900 - 12 + 24 =
    // 912 wide.
    row_->resize(int(std::ceil(std::max(0.0, x - 12))) + bleed_.right(), h + bleed_.top() + bleed_.bottom());
    // The scroll view covers the grown widget, bleed included, so that the shadows fall inside its
    // viewport.
    scroll_->setGeometry(rect());
  }

 private:
  QMargins bleed_;
  QList<QWidget*> cards_;
  std::function<double(double)> cardWidth_;
  std::function<double(double)> height_;
  QWidget* row_ = nullptr;
  OrvoScrollView* scroll_ = nullptr;
};

// A page counts as part of the hub when its title is one of the category names; that is the only
// sign the suite page uses.
bool isCategoryName(const QString& title) {
  for (const OrvoTamberloTempleCategory& category : orvoTamberloTempleCategories()) {
    if (category.name == title) return true;
  }
  return false;
}

// Whole cells that fit, kept between 1 and `most`: 900 at a cell of 280 gives 3, and 200 still
// gives 1.
int clampColumns(double width, double cell, int most) { return std::clamp(int(std::floor(width / cell)), 1, most); }

}  // namespace

OrvoTamberloSuitePage::OrvoTamberloSuitePage(Fields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)), place_(fields_.initialScrollPlace) {
  setObjectName(QStringLiteral("temple-category-page"));
  // rebuild() fills this column and needs it in place, so it is made before the first call at the
  // end.
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  orvoWatchTamberloLook(this, [this] {
    // The scope tells of every new set of values; only another look changes the page.
    if (rebuildPending_ || look_ == orvoTamberloLookAt(this)) return;
    // The flag lets several requests made before the timer fires share one rebuild; rebuild()
    // clears it. With the page as the timer's context, the call is dropped if the page goes first.
    rebuildPending_ = true;
    QTimer::singleShot(0, this, [this] { rebuild(); });
  });
  rebuild();
}

OrvoTamberloSuitePage::~OrvoTamberloSuitePage() = default;

// The text scale held between 1 and 1.6. It widens the cells that columns are counted by, so large
// text gets fewer and wider cards: at 1.5 the cell is 420, and 900 holds two columns where it held
// three.
double OrvoTamberloSuitePage::textFactor() const { return std::clamp(scaled(this, 16) / 16, 1.0, 1.6); }

double OrvoTamberloSuitePage::cardHeight(const QList<OrvoTamberloSuiteAction>& actions, double w) const {
  // The width less 48 is what a uniform card's title has between its paddings of 24.
  const double tallest = std::max(scaled(this, 40), titlesHeight(this, actions, w - 48));
  // The constants cover mark, paddings, gaps and the Open row. At text scale 1 a tallest title of
  // 75 gives 75 + 118 + 10 + 20 = 223, while the least counted, 40, gives 188 and is raised to
  // 200.
  return std::max(200.0, tallest + 118 + 10 + scaled(this, 20));
}

double OrvoTamberloSuitePage::compactHeight(const QList<OrvoTamberloSuiteAction>& actions, bool describe, double w) const {
  const double scale = OrvoMediaScope::textScaleOf(this);
  // Two lines of the hint and the gap of 6 above them, as SuiteCard::geometry() places them; 45.2
  // at scale 1.
  const double hint = describe ? 14 * scale * 1.4 * 2 + 6 : 0;
  const OrvoTextStyle style = uniformTitleStyle();
  const QFont font = orvoSuiteDrawnFont(this, style.font(scale));
  const double line = style.lineHeight(scale);
  double height = 80;
  for (const OrvoTamberloSuiteAction& action : actions) {
    // The text column is the card less the 100 taken by paddings, mark, arrow and gaps, less 48
    // more where this action has an About button. One tall entry sets the height for the whole
    // section, and no row is lower than 80.
    const double text = orvoSuiteTextHeight(measuredText(action), font, line, std::max(40.0, w - 100 - (action.about ? 48 : 0)));
    height = std::max(height, text + hint + 40);
  }
  return height;
}

bool OrvoTamberloSuitePage::event(QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::FontChange || type == QEvent::Resize) {
    // It is the window's width that decides, not the page's, and only for the hub's categories;
    // rebuild() uses the same test for wide_.
    const bool wide = isCategoryName(fields_.title) && window()->width() >= 760;
    // A new font needs new measurements each time, while a resize matters only when it crosses the
    // 760 limit. Within one layout the grids adapt on their own.
    if ((type == QEvent::FontChange || wide != wide_) && !rebuildPending_) {
      rebuildPending_ = true;
      QTimer::singleShot(0, this, [this] { rebuild(); });
    }
  }
  return QWidget::event(event);
}

void OrvoTamberloSuitePage::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), paletteAt(this).background); }

void OrvoTamberloSuitePage::rebuild() {
  rebuildPending_ = false;
  // takeAt() hands over the item, and the widget is a separate object, so both are deleted. They
  // go at once, which is why rebuilds are queued rather than run from a handler of one of these
  // widgets.
  while (QLayoutItem* item = column_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // Kept for the watcher in the constructor, which rebuilds only when the look differs from this
  // one.
  look_ = orvoTamberloLookAt(this);
  const OrvoTamberloPalette& p = paletteAt(this);
  const bool inHub = isCategoryName(fields_.title);
  wide_ = inHub && window()->width() >= 760;
  const bool wide = wide_;
  // The narrow bar stands in the theme's bar colour: its words wear the theme's bar ink.
  const QColor barInk = wide ? p.ink : OrvoThemeScope::of(this)->appBar.foregroundColor.value_or(p.ink);

  // Top bar.
  const auto favesRow = [this, &p, wide, barInk]() -> QWidget* {
    // A page given no value for the favourites switch gets no row and no action in its bar.
    if (!fields_.favesEnabled) return nullptr;
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, wide ? 24 : 8, 0);
    line->setSpacing(8);
    OrvoTextStyle word = textStyle(12);
    word.letterSpacing = 0.6;
    line->addWidget(styledText(QStringLiteral("FAVES"), word, wide ? p.muted : barInk, false));
    auto* toggle = new OrvoSwitch;
    toggle->setObjectName(QStringLiteral("temple-faves-toggle"));
    toggle->setAccessibleName(QStringLiteral("FAVES"));
    toggle->setChecked(*fields_.favesEnabled);
    // The callback is copied into the handler, so the switch does not reach back into the page's
    // fields; the Back button below does the same.
    const std::function<void(bool)> changed = fields_.onFavesChanged;
    connect(toggle, &OrvoSwitch::toggled, toggle, [changed](bool on) {
      if (changed) changed(on);
    });
    // The wide bar is painted in the page's own background and takes the switch as it is; only the
    // narrow one stands on the theme's bar colour.
    line->addWidget(wide ? toggle : onThemeBar(toggle, this, barInk));
    return row;
  };
  auto* back = new OrvoButton(OrvoButtonKind::icon, QString());
  back->setIconName(QStringLiteral("arrow_back"));
  back->setAccessibleName(QStringLiteral("Back"));
  OrvoTooltip::install(back, QStringLiteral("Back"));
  const std::function<void()> onBack = fields_.onBack;
  connect(back, &OrvoButton::clicked, back, [onBack] {
    if (onBack) onBack();
  });
  OrvoAppBarConfig bar;
  bar.leading = back;
  // A long category name at a large text size ends in an ellipsis on a phone's bar.
  auto* title = new OrvoElidedText(wide ? QStringLiteral("Rodoze Dizor") : fields_.title);
  OrvoTextStyle titleStyle = displayStyle(28);
  titleStyle.color = barInk;
  title->setStyleOverride(titleStyle);
  bar.title = title;
  // The bar grows with the title: at text scale 1, 32 + 16 = 48 is raised to 64, while at scale 2
  // it becomes 80.
  bar.toolbarHeight = std::max(64.0, scaled(this, 32) + 16);
  if (QWidget* row = favesRow()) bar.actions = {row};
  if (wide) {
    bar.backgroundColor = p.background;
    bar.foregroundColor = p.ink;
    bar.elevation = 0;
    bar.surfaceTintColor = QColor(Qt::transparent);
  }
  auto* topBar = new OrvoAppBar(bar);
  topBar->setObjectName(wide ? QStringLiteral("temple-tablet-toolbar") : QStringLiteral("temple-category-bar"));
  column_->addWidget(topBar);

  // Content. Placed in its scroll view while still empty: the view sizes what it is given, and
  // sizing the whole filled page there measured every section at a width it never shows at.
  auto* content = new QWidget;
  content->setAttribute(Qt::WA_TranslucentBackground);
  auto* list = new QVBoxLayout(content);
  list->setSpacing(0);
  auto* scroll = new OrvoScrollView(content);
  content->setAutoFillBackground(false);  // the page's background (or backdrop) shows through
  const int windowWidth = window()->width();
  if (wide) {
    // Side margins that hold the content at 1240 or less: a window of 1600 gets 180 on each side,
    // one of 1000 gets the minimum of 32.
    const int side = std::max(32, (windowWidth - 1240) / 2);
    list->setContentsMargins(side, 24, side, 36);
  } else {
    list->setContentsMargins(24, 24, 24, 24);
  }
  if (wide) {
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("temple-interior-header"));
    auto* lines = new QVBoxLayout(header);
    lines->setContentsMargins(0, 8, 0, 12);
    lines->setSpacing(12);
    lines->addWidget(styledText(fields_.title, displayStyle(42, 1.12), p.ink));
    QString description;
    for (const OrvoTamberloTempleCategory& category : orvoTamberloTempleCategories()) {
      if (category.name == fields_.title) description = category.description;
    }
    OrvoText* about = styledText(description, textStyle(16, std::nullopt, 1.5), p.muted);
    about->setMaximumWidth(720);
    lines->addWidget(about);
    list->addWidget(header);
  }

  const double f16 = textFactor();
  const std::function<void()> onScroll = fields_.onScrollActivity;
  // The grids and strips hold height functions that need the page. If it is gone when they are
  // asked, they answer with a fixed 80 or 200 instead.
  const QPointer<OrvoTamberloSuitePage> self(this);
  for (const OrvoTamberloSuiteSection& section : fields_.sections) {
    const QList<OrvoTamberloSuiteAction>& actions = section.actions;
    const int n = int(actions.size());
    // An empty shelf leaves no trace, whereas any other empty section still gets its heading and a
    // line of explanation further down.
    if (section.layout == OrvoTamberloSuiteLayout::shelf && n == 0) continue;
    // Inside the hub this one section becomes a framed panel with its own heading, so it skips the
    // general path with the continue at its end.
    if (inHub && section.title == kPeople && n > 0) {
      list->addSpacing(24);
      auto* panel = new PanelFrame;
      panel->setObjectName(QStringLiteral("temple-community-panel"));
      auto* inside = new QVBoxLayout(panel);
      inside->setContentsMargins(16, 16, 16, 16);
      inside->setSpacing(0);
      auto* header = new QWidget;
      header->setObjectName(QStringLiteral("temple-heading-") + section.title);
      auto* lines = new QVBoxLayout(header);
      lines->setContentsMargins(0, 0, 0, 0);
      lines->setSpacing(4);
      lines->addWidget(styledText(QStringLiteral("Quenmar"), displayStyle(32), p.ink));
      lines->addWidget(styledText(QStringLiteral("Community"), textStyle(16), p.muted));
      inside->addWidget(header);
      inside->addSpacing(20);
      QList<QWidget*> cards;
      SuiteCard::Options options;
      options.compact = true;
      options.describe = wide;
      for (const OrvoTamberloSuiteAction& action : actions) cards.append(finishedCard(action, options));
      // Shared because the height function is copied into the grid: each copy then uses the one
      // cache of this section.
      auto cache = std::make_shared<HeightCache>();
      inside->addWidget(new CardGrid(
          cards, [n, f16](double w) { return std::min(n, clampColumns(w, 280 * f16, 4)); }, 16,
          [self, cache, actions, wide](double w) {
            return self ? cache->get(self, w, [&] { return self->compactHeight(actions, wide, w); }) : 80.0;
          }));
      list->addWidget(panel);
      continue;
    }
    auto* heading = new QWidget;
    heading->setObjectName(QStringLiteral("temple-heading-") + section.title);
    auto* lines = new QVBoxLayout(heading);
    lines->setContentsMargins(0, wide ? 28 : 22, 0, wide ? 20 : 16);
    lines->setSpacing(6);
    lines->addWidget(styledText(section.title, displayStyle(28), p.ink));
    if (section.subtitle) lines->addWidget(styledText(*section.subtitle, textStyle(14, std::nullopt, 1.4), p.muted));
    list->addWidget(heading);
    if (n == 0) {
      OrvoText* empty = styledText(QStringLiteral("Your destinations will appear here as you use them."), textStyle(14), p.muted);
      empty->setObjectName(QStringLiteral("temple-empty-") + section.title);
      list->addWidget(empty);
      continue;
    }
    const bool shelfInHub = inHub && section.layout == OrvoTamberloSuiteLayout::shelf;
    // Compact rows serve a hub shelf on a wide page, a section that asks for them, and on a wide
    // page any other section of one or two cards. A featured section with two cards is therefore
    // compact there, and with three it gets tall tiles.
    const bool compactMode = inHub && ((wide && shelfInHub) || section.layout == OrvoTamberloSuiteLayout::compact ||
                                       (wide && n <= 2 && section.layout != OrvoTamberloSuiteLayout::shelf));
    const bool featuredMode = inHub && !compactMode && section.layout == OrvoTamberloSuiteLayout::featured;
    auto cache = std::make_shared<HeightCache>();
    QList<QWidget*> cards;
    QWidget* block = nullptr;
    // A shelf on a narrow page scrolls sideways instead of wrapping into rows.
    if (shelfInHub && !wide) {
      SuiteCard::Options options;
      options.compact = true;
      options.shelf = section.title;
      for (const OrvoTamberloSuiteAction& action : actions) cards.append(finishedCard(action, options));
      // Cards of 280, growing with the text up to 1.5 times, or 420; the strip's own width is the
      // upper limit, so one card always fits.
      const double most = 280 * std::clamp(scaled(this, 16) / 16, 1.0, 1.5);
      auto* strip = new ShelfStrip(
          cards, [most](double w) { return std::min(w, most); },
          [self, cache, actions](double w) {
            return self ? cache->get(self, w, [&] { return self->compactHeight(actions, false, w); }) : 80.0;
          },
          onScroll);
      strip->scroll()->setObjectName(QStringLiteral("temple-shelf-") + fields_.title + u'-' + section.title);
      block = strip;
    } else if (compactMode) {
      const bool describe = wide && !shelfInHub;
      for (int i = 0; i < n; ++i) {
        SuiteCard::Options options;
        options.compact = true;
        options.describe = describe;
        if (shelfInHub) options.shelf = section.title;
        // Only the shelf of recent destinations is numbered, from 1; favourites carry no order.
        if (shelfInHub && section.title != kFaves) options.sequence = i + 1;
        cards.append(finishedCard(actions[i], options));
      }
      // Never more columns than cards, so a few cards share the full width: two cards at 1240
      // become two columns of 610 instead of two of four narrow ones.
      block = new CardGrid(
          cards, [n, f16](double w) { return std::min(n, clampColumns(w, 280 * f16, 4)); }, 20,
          [self, cache, actions, describe](double w) {
            return self ? cache->get(self, w, [&] { return self->compactHeight(actions, describe, w); }) : 80.0;
          });
    } else if (wide || featuredMode) {
      SuiteCard::Options options;
      options.uniform = true;
      options.featured = featuredMode;
      // On a wide page each tall tile carries its hint; on a narrow one featured brings it. Either
      // way the height function below adds 42 at the text scale and a gap of 12, which holds the
      // two hint lines of 39.2.
      options.describe = wide;
      for (const OrvoTamberloSuiteAction& action : actions) cards.append(finishedCard(action, options));
      const bool extra = featuredMode || wide;
      block = new CardGrid(
          cards, [f16](double w) { return clampColumns(w, 280 * f16, 4); }, 20, [self, cache, actions, extra](double w) {
            return self ? cache->get(self, w, [&] { return self->cardHeight(actions, w) + (extra ? scaled(self, 42) + 12 : 0); })
                        : 200.0;
          });
    } else {
      // Outside the hub every section that is not empty comes out as plain tall cards, in cells of
      // 260 that do not follow the text size, up to five in a row.
      for (const OrvoTamberloSuiteAction& action : actions) cards.append(finishedCard(action, {}));
      block = new CardGrid(
          cards, [](double w) { return clampColumns(w, 260, 5); }, 16, [self, cache, actions](double w) {
            return self ? cache->get(self, w, [&] { return self->cardHeight(actions, w); }) : 200.0;
          });
    }
    block->setObjectName(QStringLiteral("temple-section-") + section.title);
    // The wide shadow falls 12 below a card and reaches about 30 further.
    const QMargins shadowRoom(24, 24, 24, 40);
    // Grids and strips add themselves, so that their slot can be grown by the shadow room without
    // moving the sections around them.
    if (auto* grid = dynamic_cast<CardGrid*>(block)) grid->addTo(list, shadowRoom);
    else if (auto* strip = dynamic_cast<ShelfStrip*>(block)) strip->addTo(list, shadowRoom);
    else list->addWidget(block);
  }
  list->addSpacing(24);
  // The stretch takes any spare height, so a short page keeps its sections at the top.
  list->addStretch(1);

  scroll->setObjectName(fields_.title == QLatin1String("Rodoze Dizor") ? QStringLiteral("temple-suite-scroll")
                                                                       : QStringLiteral("trinity-portal-scroll"));
  QScrollBar* vertical = scroll->verticalScrollBar();
  // Where a section's heading stands in the content, and the place an offset is at.
  const auto headingTop = [content](const QString& section) -> std::optional<int> {
    // Headings are found by their object names, so the "temple-heading-" prefix here, in placeAt
    // and where the headings are made must stay the same.
    QWidget* heading = content->findChild<QWidget*>(QStringLiteral("temple-heading-") + section);
    if (!heading) return std::nullopt;
    return heading->mapTo(content, QPoint()).y();
  };
  const auto placeAt = [content](int offset) {
    // A place is the last heading at or above the offset and the distance past it. With headings
    // at 120 and 600, an offset of 650 becomes the second section and 50. Above the first heading
    // the section stays empty and only the plain offset counts.
    OrvoTamberloScrollPlace place{offset, QString(), 0};
    int best = -1;
    const QString prefix = QStringLiteral("temple-heading-");
    for (QWidget* heading : content->findChildren<QWidget*>()) {
      if (!heading->objectName().startsWith(prefix)) continue;
      const int top = heading->mapTo(content, QPoint()).y();
      if (top <= offset && top > best) {
        best = top;
        place.section = heading->objectName().mid(prefix.size());
        place.past = offset - top;
      }
    }
    return place;
  };
  // The heading is looked up where it stands now: if the one from 600 has moved to 700, a place 50
  // past it leads to 750. When the section is gone, the plain offset is used.
  const auto target = [this, headingTop] {
    if (!place_.section.isEmpty()) {
      if (const std::optional<int> top = headingTop(place_.section)) return *top + place_.past;
    }
    return place_.offset;
  };
  // While this is set, the scroll bar's own changes are not recorded; otherwise the values it
  // passes through during the first layout would overwrite the place to return to.
  restoring_ = place_.offset > 0;
  // Guarded because goBack is also run from a timer, when the bar may no longer exist.
  const QPointer<QScrollBar> slider(vertical);
  const auto goBack = [this, slider, target](bool placed) {
    if (!restoring_ || !slider) return;
    const int wanted = target();
    // The bar limits the value to its present range, so an early try may stop short; restoring_
    // then stays set and the next change of range tries again.
    slider->setValue(wanted);
    // Shown, its children placed and standing where it was: the way back is done.
    if (placed && isVisible() && slider->maximum() >= wanted && slider->value() == wanted) restoring_ = false;
  };
  // The scroll view is the context of these connections, so they end with it when a rebuild
  // replaces the content.
  connect(vertical, &QScrollBar::valueChanged, scroll, [this, placeAt, onScroll](int offset) {
    // Moves made by goBack are not the reader's: they neither change the place nor count as scroll
    // activity.
    if (restoring_) return;
    place_ = placeAt(offset);
    if (fields_.onScrollPlaceChanged) fields_.onScrollPlaceChanged(place_);
    if (onScroll) onScroll();
  });
  // The range follows the content's new size before its children are placed there: the headings
  // are read once they are.
  connect(vertical, &QScrollBar::rangeChanged, scroll, [scroll, goBack] {
    goBack(false);
    QTimer::singleShot(0, scroll, [goBack] { goBack(true); });
  });
  // The reader moving the page ends the way back, also where the page has become too short for it.
  connect(vertical, &QScrollBar::actionTriggered, scroll, [this] { restoring_ = false; });
  goBack(false);
  if (wide) {
    auto* backdrop = new OrvoTamberloBackdrop(scroll);
    backdrop->setObjectName(QStringLiteral("temple-backdrop"));
    column_->addWidget(backdrop, 1);
  } else {
    column_->addWidget(scroll, 1);
  }
}

// The hub.

namespace {

// In C++ the remainder keeps the sign, so 4 is added before the second one: page -1 gives -1, then
// 3, then category 3. Page 5 gives 1.
int categoryOf(int page) { return ((page % 4) + 4) % 4; }

// One category's cover, painted at its design side and scaled down into the square it is given.
class CoverFace : public OrvoControl {
 public:
  CoverFace(int category, std::function<void()> onTap) : category_(category), onTap_(std::move(onTap)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    setObjectName(QStringLiteral("temple-group-") + orvoTamberloTempleCategories()[category].keyword);
    orvoExposePaintedTexts(this);
    orvoWatchTamberloLook(this, [this] { update(); });
  }
  QString accessibleLabel() const override { return orvoTamberloTempleCategories()[category_].name; }
  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
  void activate() override {
    if (onTap_) onTap_();
  }
  // The side the content is laid out at, and whether that is the compact layout.
  double designSide() const { return std::max(double(width()), 360 * scaled(this, 14) / 14); }
  bool isCompact() const { return designSide() < 500; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const OrvoTamberloPalette& p = paletteAt(this);
    const OrvoTamberloTempleCategory& category = orvoTamberloTempleCategories()[category_];
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 28, 28);
    const OrvoStates s = states();
    if (s.testFlag(OrvoState::pressed)) painter.fillPath(shape, alpha(p.ink, 0.08));
    else if (s.testFlag(OrvoState::hovered)) painter.fillPath(shape, alpha(p.ink, 0.04));
    painter.strokePath(shape, QPen(p.border, 1));

    const double d = designSide();
    const bool compact = d < 500;
    // The content is laid out at the design side and scaled to the widget. That side is at least
    // 360 at text scale 1, so a cover 300 wide is painted at 360 and shrunk to 0.83. Larger text
    // raises the side instead of overflowing the square.
    painter.scale(width() / d, height() / d);
    const double pad = compact ? 24 : 48;
    const double inner = d - 2 * pad;
    const double scale = OrvoMediaScope::textScaleOf(this);
    // From the bottom up: "Explore", the description, the name; the icon tile takes what is left.
    const OrvoTextStyle explore = textStyle(16);
    const OrvoTextStyle about = textStyle(compact ? 14 : 18);
    const OrvoTextStyle name = displayStyle(compact ? 30 : 48, 1.12);
    const QFont exploreFont = orvoFontFor(this, explore), aboutFont = orvoFontFor(this, about), nameFont = orvoFontFor(this, name);
    const double exploreH = QFontMetricsF(exploreFont).height();
    const double aboutLine = QFontMetricsF(aboutFont).height();
    const double aboutH = orvoSuiteTextHeight(category.description, aboutFont, aboutLine, inner);
    const double nameH = orvoSuiteTextHeight(category.name, nameFont, name.lineHeight(scale), inner);
    // y climbs from the bottom padding, and each text is measured before it is drawn, so wrapped
    // lines push what is above them upwards.
    double y = d - pad - exploreH;
    painter.setPen(p.action);
    painter.setFont(exploreFont);
    painter.drawText(QRectF(pad, y, inner, exploreH), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Explore"));
    y -= 24 + aboutH;
    painter.setPen(p.muted);
    painter.setFont(aboutFont);
    orvoSuiteDrawText(painter, QRectF(pad, y, inner, aboutH), category.description, aboutFont, aboutLine);
    y -= 12 + nameH;
    painter.setPen(p.ink);
    orvoSuiteDrawText(painter, QRectF(pad, y, inner, nameH), category.name, nameFont, name.lineHeight(scale));
    // A name that wraps at a large text size leaves less room than the tile's own side: the tile
    // and its icon shrink into it, keeping clear of the name, instead of lying over it.
    const double fullIcon = compact ? 58 : 100;
    // Icon plus padding on both sides: 58 + 40 = 98 in the compact layout, 100 + 64 = 164 in the
    // other.
    const double fullTile = fullIcon + 2 * (compact ? 20 : 32);
    const double room = y - pad;
    // In the compact layout with 90 left above the name, the tile is 90 - 24 = 66 and the icon 58
    // × 66 / 98, about 39. With 24 or less left there is no tile at all.
    const double tile = std::min(fullTile, room - 24);
    if (tile <= 0) return;
    const double iconSize = fullIcon * tile / fullTile;
    const QRectF tileBox(pad, pad + (room - tile) / 2, tile, tile);
    QPainterPath tilePath;
    tilePath.addRoundedRect(tileBox, 24 * tile / fullTile, 24 * tile / fullTile);
    painter.fillPath(tilePath, p.softAccent);
    painter.setPen(p.action);
    orvoDrawIcon(painter, tileBox, category.icon, iconSize);
  }

 private:
  int category_;
  std::function<void()> onTap_;
};

// The page a cover sits on: the b × b surface centred in the page.
class CoverPage : public QWidget {
 public:
  // `below` is the room the page reaches past its slot at the bottom, kept clear for the shadow.
  CoverPage(int category, bool cube, int below, std::function<void()> onTap, QWidget* parent)
      : QWidget(parent), cube_(cube), below_(below) {
    setAttribute(Qt::WA_TranslucentBackground);
    face_ = new CoverFace(category, std::move(onTap));
    surface_ = new OrvoTamberloSurface(face_, this);
    surface_->setBorderRadius(OrvoCornerRadii::all(28));
    surface_->setFrost(!cube);
  }
  CoverFace* face() const { return face_; }
  QWidget* surface() const { return surface_; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // A flat cover keeps 20 clear on each side; on the cube it fills the page, as neighbouring
    // faces have to meet at the edges.
    const double m = cube_ ? 0 : 40;
    const double h = height() - below_;
    // A flat page of 400 by 640 with 40 kept below counts as 600 high: the cover is min(360, 560)
    // = 360 and starts 120 from the top.
    const double b = std::max(0.0, std::min(width() - m, h - m));
    surface_->setGeometry(QRectF((width() - b) / 2, (h - b) / 2, b, b).toAlignedRect());
  }

 private:
  bool cube_;
  int below_;
  CoverFace* face_;
  OrvoTamberloSurface* surface_;
};

// Four little circles, the current one in the action colour.
class CategoryDots : public QWidget {
 public:
  // The dots read the hub's index through this pointer, so the hub has to outlive them and must
  // ask for a repaint after each change, as updateCategoryBar() does.
  explicit CategoryDots(const int* index) : index_(index) {
    setObjectName(QStringLiteral("temple-category-dots"));
    setFixedSize(4 * 13, 7);
    setAttribute(Qt::WA_TranslucentBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const OrvoTamberloPalette& p = paletteAt(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 4; ++i) {
      painter.setBrush(i == *index_ ? p.action : p.border);
      // Circles of 7 in steps of 13, with 3 before the first and 3 after the last, fill the fixed
      // width of 52.
      painter.drawEllipse(QRectF(3 + i * 13, 0, 7, 7));
    }
  }

 private:
  const int* index_;
};

}  // namespace

// A cover turned onto its side of the cube for the current position: the live cover at rest, its
// picture under the face's projection while turning.
class OrvoTamberloTempleHub::CubeFace : public QWidget {
 public:
  CubeFace(OrvoTamberloTempleHub* hub, int page, CoverPage* cover, QWidget* parent)
      : QWidget(parent), hub_(hub), page_(page), cover_(cover) {
    setObjectName(QStringLiteral("temple-cube-face-%1").arg(page));
    setAttribute(Qt::WA_TranslucentBackground);
    // The cover was made as a child of the page view; from here the face owns it, so that it can
    // be hidden while the face itself stays visible and paints the picture.
    cover_->setParent(this);
    connect(hub->pages_, &OrvoEndlessPageView::positionChanged, this, [this] { follow(); });
  }
  // Signed distance in pages: for page 1001 at position 1000.25 it is 0.75, a face still coming
  // in.
  double diff() const { return page_ - hub_->position(); }
  // A little slack, so a position that rests within a hundredth of a page still counts as at rest.
  bool isTappable() const { return std::abs(diff()) <= 0.01; }
  // The transform the face is drawn with now, or none when it is not drawn.
  std::optional<QTransform> transform() const {
    const double s = width();
    const std::optional<QTransform> face = cubeFaceTransform(diff(), s);
    if (!face) return std::nullopt;
    // The factor depends on the position alone, so both faces in view shrink alike and their
    // common edge stays joined.
    const double k = cubeScale(hub_->position() - std::floor(hub_->position()));
    const double c = s / 2;
    // The shrinking follows the projection and is done about the centre, so the cube stays in the
    // middle of its square.
    return *face * QTransform::fromTranslate(-c, -c) * QTransform::fromScale(k, k) * QTransform::fromTranslate(c, c);
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    // isVisible() is also false while a parent is hidden, so the choice between cover and picture
    // is made again once the face shows.
    follow();
  }
  void resizeEvent(QResizeEvent*) override {
    cover_->setGeometry(rect());
    picture_ = QPixmap();
    follow();
  }
  void paintEvent(QPaintEvent*) override {
    // At rest the live cover paints itself, and the face under it has nothing to add.
    if (cover_->isVisible()) return;
    const std::optional<QTransform> t = transform();
    if (!t) return;
    // The sizes are compared in device pixels, so a picture taken at another size or pixel ratio
    // is replaced before it is drawn.
    if (picture_.isNull() || picture_.size() != cover_->size() * devicePixelRatioF()) picture_ = cover_->grab();
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(*t);
    painter.drawPixmap(QPointF(0, 0), picture_);
  }

 private:
  void follow() {
    const bool live = isTappable();
    // Faces are stacked in one place, so a turning one lets presses through and only the face at
    // rest takes them.
    setAttribute(Qt::WA_TransparentForMouseEvents, !live);
    if (live != cover_->isVisible()) {
      // The picture is taken while the cover is still showing, just before it is hidden, so the
      // first turned frame has it ready.
      if (!live && picture_.isNull() && cover_->isVisible()) picture_ = cover_->grab();
      cover_->setVisible(live);
    }
    update();
  }

  OrvoTamberloTempleHub* hub_;
  int page_;
  CoverPage* cover_;
  QPixmap picture_;
};

// The four category cards fanned out above the stage while the pages slide.
class OrvoTamberloTempleHub::Fan : public QWidget {
 public:
  explicit Fan(OrvoTamberloTempleHub* hub) : QWidget(nullptr), hub_(hub) {
    setObjectName(QStringLiteral("temple-fan"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
  }
  double opacity() const {
    // With animations off the fan is never seen, whatever the position.
    if (OrvoMediaScope::disableAnimationsOf(this)) return 0;
    return fanOpacity(hub_->position());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const double t = opacity();
    if (t <= 0) return;
    const OrvoTamberloPalette& p = paletteAt(this);
    // Card width from the stage, at most 180: a stage of 480 gives cards of 100 by 125, and one of
    // 864 or more gives 180 by 225.
    const double a = std::min(width() / 4.8, 180.0);
    const double h = 1.25 * a;
    const QSize size(int(std::ceil(a)), int(std::ceil(h)));
    // The four cards are drawn into pictures once for each size and look, so a frame of sliding
    // only has to place them.
    if (cards_.size() != 4 || cardSize_ != size || !(cardLook_ == orvoTamberloLookAt(this))) {
      cards_.clear();
      for (int i = 0; i < 4; ++i) cards_.append(card(i, size, p));
      cardSize_ = size;
      cardLook_ = orvoTamberloLookAt(this);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(t);
    const QPointF centre(width() / 2.0, height() / 2.0);
    for (int i = 0; i < 4; ++i) {
      // Offsets from the middle of the fan: -1.5, -0.5, 0.5 and 1.5. The outer cards turn by 0.3
      // radians, about 17 degrees, and hang 24 × 2.25 = 54 lower than the centre; the inner ones
      // only 6.
      const double e = i - 1.5;
      QMatrix4x4 m;
      m(3, 2) = 0.001f;
      m.rotate(float(-0.2 * e * 180 / kPi), 0, 1, 0);
      // From left to right: the card's centre goes to the origin, the turn is applied there, and
      // the card is moved to its place in the fan.
      const QTransform turn = QTransform::fromTranslate(-a / 2, -h / 2) * m.toTransform() *
                              QTransform::fromTranslate(centre.x() + 0.95 * e * a, centre.y() + 24 * e * e);
      painter.setTransform(turn);
      painter.drawPixmap(QPointF(0, 0), cards_[i]);
    }
  }

 private:
  QPixmap card(int i, QSize size, const OrvoTamberloPalette& p) const {
    const qreal dpr = devicePixelRatioF();
    // Made in device pixels and marked with the ratio, so the drawing below can use logical sizes
    // and stays sharp on a dense screen.
    QPixmap pixmap(size * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(p.action, 1));
    painter.setBrush(p.surface);
    painter.drawRoundedRect(box, 18, 18);
    const OrvoTamberloTempleCategory& category = orvoTamberloTempleCategories()[i];
    const OrvoTextStyle label = textStyle(10);
    const QFont font = orvoFontFor(this, label);
    const double textWidth = box.width() - 24;
    // At most two lines are reserved for the name, so that icon and name can be centred together
    // in a card of fixed height.
    const double textH = std::min(2 * QFontMetricsF(font).height(),
                                  orvoSuiteTextHeight(category.name, font, QFontMetricsF(font).height(), textWidth));
    const double icon = 24;
    const double top = (box.height() - (icon + 10 + textH)) / 2;
    painter.setPen(p.action);
    orvoDrawIcon(painter, QRectF((box.width() - icon) / 2, top, icon, icon), category.icon, icon);
    painter.setPen(p.ink);
    painter.setFont(font);
    painter.drawText(QRectF(12, top + icon + 10, textWidth, textH), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, category.name);
    return pixmap;
  }

  OrvoTamberloTempleHub* hub_;
  QList<QPixmap> cards_;
  QSize cardSize_;
  OrvoTamberloLook cardLook_;
};

// The stage area: the page box centred in it, the fan above it.
class OrvoTamberloTempleHub::Stage : public QWidget {
 public:
  explicit Stage(OrvoTamberloTempleHub* hub) : hub_(hub) { setAttribute(Qt::WA_TranslucentBackground); }

 protected:
  // The column resizes the stage later than the hub itself is resized, so the boxes inside are
  // placed again from the stage's own event.
  void resizeEvent(QResizeEvent*) override { hub_->layoutStage(); }

 private:
  OrvoTamberloTempleHub* hub_;
};

OrvoTamberloTempleHub::OrvoTamberloTempleHub(Fields fields, QWidget* parent) : QWidget(parent), fields_(std::move(fields)) {
  setObjectName(QStringLiteral("temple-hub"));
  // The index is settled before the page view is made, as the first page is counted from it. A hub
  // given a category opens inside it, one without opens on the covers.
  index_ = fields_.initialCategory ? groupFor(*fields_.initialCategory) : 0;
  inCategory_ = fields_.initialCategory.has_value();
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);

  stage_ = new Stage(this);
  stageBox_ = new QWidget(stage_);
  stageBox_->setObjectName(QStringLiteral("temple-group-stage"));
  // categoryOf() gives index_ back for this page only if kFirstPage is a multiple of 4.
  pages_ = new OrvoEndlessPageView(kFirstPage + index_, stageBox_);
  pages_->setObjectName(QStringLiteral("temple-group-pages"));
  fan_ = new Fan(this);
  fan_->setParent(stage_);
  connect(pages_, &OrvoEndlessPageView::positionChanged, fan_, [this] { fan_->update(); });
  // The category follows the page the view comes to rest on, so name and dots do not change in the
  // middle of a swipe.
  connect(pages_, &OrvoEndlessPageView::pageSettled, this, [this](int page) {
    index_ = categoryOf(page);
    updateCategoryBar();
  });
  connect(pages_, &OrvoEndlessPageView::scrollStarted, this, [this] {
    if (fields_.onScrollActivity) fields_.onScrollActivity();
  });
  // This listener hears the same presses as the page view's swipe; reducedDrag() acts only in
  // reduced mode, where rebuild() has the swipe turned off, so one drag is not counted twice.
  dragListener_ = new OrvoPointerListener(stageBox_, [this](const OrvoPointerEvent& event) { reducedDrag(event); });

  // The category bar.
  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("temple-category-switcher"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 8, 12, 8);
  const auto stepButton = [this](const char* icon, const char* tip, int delta) {
    auto* button = new OrvoButton(OrvoButtonKind::icon, QString());
    button->setIconName(QString::fromLatin1(icon));
    button->setAccessibleName(QString::fromLatin1(tip));
    button->setObjectName(delta < 0 ? QStringLiteral("temple-previous-category") : QStringLiteral("temple-next-category"));
    OrvoTooltip::install(button, QString::fromLatin1(tip));
    connect(button, &OrvoButton::clicked, this, [this, delta] { move(delta); });
    return button;
  };
  row->addWidget(stepButton("chevron_left", "Previous category", -1));
  auto* middle = new QVBoxLayout;
  middle->setSpacing(6);
  categoryName_ = new OrvoText;
  categoryName_->setObjectName(QStringLiteral("temple-category-name"));
  categoryName_->setAlignment(Qt::AlignHCenter);
  middle->addWidget(categoryName_);
  dots_ = new CategoryDots(&index_);
  middle->addWidget(dots_, 0, Qt::AlignHCenter);
  row->addLayout(middle, 1);
  row->addWidget(stepButton("chevron_right", "Next category", +1));

  // Over its slot grown by the hub's bleed, under the category bar below it (which lies above the
  // stage and keeps its presses).
  addGrown(column_, stage_, &stageBleed_, 1);
  column_->addWidget(bar);
  orvoWatchTamberloLook(this, [this] {
    // The scope tells of every new set of values; only a new look or cube flag changes the hub.
    if (lastLook_ != orvoTamberloLookAt(this) || lastCube_ != cubeMode() || lastReduced_ != reducedMode()) scheduleRebuild();
  });
  // The pages are built when the hub is first shown, at its final size and in its final scope:
  // built here they would be built again once placed and laid out.
}

OrvoTamberloTempleHub::~OrvoTamberloTempleHub() = default;

void OrvoTamberloTempleHub::setFields(Fields fields) {
  // Before the first showing the new fields are simply kept, since scheduleRebuild() does nothing
  // until the pages have been built.
  fields_ = std::move(fields);
  scheduleRebuild();
}

bool OrvoTamberloTempleHub::cubeMode() const {
  const OrvoTamberloPresentation* scope = OrvoTamberloPresentation::maybeOf(this);
  // Only the covers can stand on a cube: without a presentation scope, or inside a category, the
  // pages slide flat.
  return scope && scope->templeCubeEnabled() && !inCategory_;
}

bool OrvoTamberloTempleHub::reducedMode() const { return cubeMode() && OrvoMediaScope::disableAnimationsOf(this); }

double OrvoTamberloTempleHub::position() const { return pages_->position(); }

void OrvoTamberloTempleHub::move(int delta) {
  // Counted from the nearest page at this moment, also in the middle of a move: at 1000.6 a step
  // forward leads to 1001 + 1 = 1002.
  const int target = int(std::round(pages_->position())) + delta;
  if (OrvoMediaScope::disableAnimationsOf(this)) pages_->jumpTo(target);
  else pages_->animateTo(target, kMoveMs);
}

void OrvoTamberloTempleHub::back() {
  // From the covers, going back leaves the hub through its owner; from inside a category it only
  // returns to the covers.
  if (!inCategory_) {
    if (fields_.onBack) fields_.onBack();
    return;
  }
  inCategory_ = false;
  scheduleRebuild();
}

bool OrvoTamberloTempleHub::pageWillPop() {
  // True lets the page be popped. Inside a category the request is used up by stepping back to the
  // covers, so false is returned.
  if (!inCategory_) return true;
  back();
  return false;
}

void OrvoTamberloTempleHub::enter() {
  inCategory_ = true;
  scheduleRebuild();
}

void OrvoTamberloTempleHub::reducedDrag(const OrvoPointerEvent& event) {
  using Phase = OrvoPointerEvent::Phase;
  if (!reducedMode()) return;
  // Taken from the global position, as the event may have landed on a child with coordinates of
  // its own.
  const double x = stageBox_->mapFromGlobal(event.globalPosition).x();
  switch (event.phase) {
    case Phase::down:
      dragActive_ = true;
      dragDx_ = 0;
      dragLastX_ = x;
      return;
    case Phase::move:
      if (!dragActive_) return;
      // The steps are added up, so it is the net distance that counts: 40 to the right and 30 back
      // leave 10, which is too little for a page.
      dragDx_ += x - dragLastX_;
      dragLastX_ = x;
      return;
    case Phase::up:
      if (!dragActive_) return;
      dragActive_ = false;
      // A drag must end more than 24 from where it began. To the right brings the previous
      // category and to the left the next, the way the pages themselves would be pulled.
      if (std::abs(dragDx_) > 24) move(dragDx_ >= 0 ? -1 : +1);
      return;
    case Phase::cancel: dragActive_ = false; return;
    case Phase::hover: return;
  }
}

bool OrvoTamberloTempleHub::event(QEvent* event) {
  // The first showing builds at once, so the first frame already has its pages; later requests go
  // through the queue.
  if (event->type() == QEvent::Show && !built_) rebuild();
  // A new parent can bring other scopes, and with them another look, mode or text size, so what
  // was built for the old place is made again.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::FontChange) scheduleRebuild();
  return QWidget::event(event);
}

void OrvoTamberloTempleHub::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), paletteAt(this).background); }

void OrvoTamberloTempleHub::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutStage();
}

void OrvoTamberloTempleHub::scheduleRebuild() {
  // Later, never inside the tap that asked: the cover or card that was tapped is replaced. Before
  // the first build there is nothing to replace; the first showing builds.
  if (rebuildPending_ || !built_) return;
  rebuildPending_ = true;
  QTimer::singleShot(0, this, [this] { rebuild(); });
}

void OrvoTamberloTempleHub::rebuild() {
  rebuildPending_ = false;
  rebuildBar();
  const bool cube = cubeMode();
  const bool reduced = reducedMode();
  // In reduced mode pages do not follow the pointer; reducedDrag() waits for the release and jumps
  // instead.
  pages_->setSwipeEnabled(!reduced);
  // The faces of a turning cube lie in one place and project themselves. Reduced covers are flat
  // and stand side by side.
  pages_->setStacked(cube && !reduced);
  fan_->setVisible(!cube);
  // These record what the pages below are built for. layoutStage() and buildPage() read them, so
  // they are set before either runs, and the watcher compares against them later.
  lastCube_ = cube;
  lastReduced_ = reduced;
  lastLook_ = orvoTamberloLookAt(this);
  // A flat cover's shadow falls 12 below it and reaches about 30 further: more than the cover
  // page's own margin, so the stage reaches under the bar rather than cut it off square.
  const QMargins bleed = inCategory_ || cube ? QMargins() : QMargins(0, 0, 0, 40);
  if (bleed != stageBleed_) {
    stageBleed_ = bleed;
    // The stage's layout item reads the margins through a pointer and cannot notice the change, so
    // the column is told to lay out again.
    column_->invalidate();
  }
  // Placed before the pages are built, so that they are made at the size they will show at.
  layoutStage();
  if (built_) {
    pages_->rebuildPages();
  } else {
    built_ = true;
    // Handing over the builder makes the first pages; later rebuilds keep it and only ask for new
    // ones. The parent offered is not used, because buildPage() gives its widgets pages_ as
    // parent.
    pages_->setBuilder([this](int page, QWidget*) { return buildPage(page); });
  }
  fan_->raise();
  updateCategoryBar();
}

void OrvoTamberloTempleHub::rebuildBar() {
  if (topBar_) {
    column_->removeWidget(topBar_);
    // Deleted directly, Back button included, so this must not run from that button's click;
    // back() goes through the queued rebuild for that reason.
    delete topBar_;
    topBar_ = nullptr;
  }
  // Inside a category the suite page brings its own bar, so the hub shows none.
  if (inCategory_) return;
  const OrvoTamberloPalette& p = paletteAt(this);
  auto* back = new OrvoButton(OrvoButtonKind::icon, QString());
  back->setIconName(QStringLiteral("arrow_back"));
  back->setAccessibleName(QStringLiteral("Back"));
  OrvoTooltip::install(back, QStringLiteral("Back"));
  connect(back, &OrvoButton::clicked, this, [this] { this->back(); });
  auto* faves = new QWidget;
  auto* line = new QHBoxLayout(faves);
  line->setContentsMargins(0, 0, 8, 0);
  line->setSpacing(8);
  line->addWidget(styledText(QStringLiteral("FAVES"), textStyle(12), p.ink, false));
  auto* toggle = new OrvoSwitch;
  toggle->setObjectName(QStringLiteral("temple-faves-toggle"));
  toggle->setAccessibleName(QStringLiteral("FAVES"));
  toggle->setChecked(fields_.favesEnabled);
  connect(toggle, &OrvoSwitch::toggled, this, [this](bool on) {
    if (fields_.onFavesChanged) fields_.onFavesChanged(on);
  });
  line->addWidget(toggle);
  OrvoAppBarConfig config;
  config.leading = back;
  config.title = styledText(QStringLiteral("Rodoze Dizor"), textStyle(22), p.ink, false);
  config.actions = {faves};
  config.backgroundColor = p.background;
  config.foregroundColor = p.ink;
  topBar_ = new OrvoAppBar(config);
  topBar_->setObjectName(QStringLiteral("temple-hub-bar"));
  column_->insertWidget(0, topBar_);
}

void OrvoTamberloTempleHub::updateCategoryBar() {
  const OrvoTamberloPalette& p = paletteAt(this);
  categoryName_->setText(orvoTamberloTempleCategories()[index_].name);
  OrvoTextStyle style;
  style.color = p.ink;
  categoryName_->setStyleOverride(style);
  dots_->update();
}

void OrvoTamberloTempleHub::layoutStage() {
  const QRect area = stage_->rect().marginsRemoved(stageBleed_);
  if (lastCube_) {
    // stageSide() takes the smaller side less 40, at most 520 and at least 1: an area of 400 by
    // 700 gives 360, placed at 20, 170.
    const int s = int(stageSide(area.width(), area.height()));
    stageBox_->setGeometry((area.width() - s) / 2, (area.height() - s) / 2, s, s);
  } else {
    // Flat pages use the whole stage with its bleed; CoverPage leaves that strip free at the
    // bottom so that only the shadow reaches into it.
    stageBox_->setGeometry(stage_->rect());
  }
  pages_->setGeometry(stageBox_->rect());
  // The fan is centred in the area without the bleed, the same one the covers are centred in.
  fan_->setGeometry(area);
}

QWidget* OrvoTamberloTempleHub::buildPage(int page) {
  const int k = categoryOf(page);
  if (!inCategory_) {
    // The recorded mode is used and not cubeMode(), so the page fits the box layoutStage() made
    // even if the scope has changed since.
    const bool cube = lastCube_;
    const QPointer<OrvoTamberloTempleHub> self(this);
    auto* cover = new CoverPage(k, cube, stageBleed_.bottom(), [self] { if (self) self->enter(); }, pages_);
    // Flat covers, and those of reduced mode, go into the page view as they are; only a turning
    // cube needs the face around them.
    if (!cube || lastReduced_) return cover;
    return new CubeFace(this, page, cover, pages_);
  }
  OrvoTamberloSuitePage::Fields fields;
  fields.title = orvoTamberloTempleCategories()[k].name;
  fields.sections = sectionsFor(fields_.sections, k);
  const QPointer<OrvoTamberloTempleHub> self(this);
  fields.onBack = [self] {
    if (self) self->back();
  };
  fields.favesEnabled = fields_.favesEnabled;
  fields.onFavesChanged = fields_.onFavesChanged;
  fields.onScrollActivity = fields_.onScrollActivity;
  // Each category keeps its own place, also when the hub's sections change.
  fields.initialScrollPlace = scrollPlaces_.value(k);
  // The place is stored by category and not by page, so pages four apart share it and a page made
  // later for the same category opens where the reader left off.
  fields.onScrollPlaceChanged = [self, k](const OrvoTamberloScrollPlace& place) {
    if (self) self->scrollPlaces_.insert(k, place);
  };
  auto* detail = new OrvoTamberloSuitePage(std::move(fields), pages_);
  detail->setObjectName(QStringLiteral("temple-group-detail-%1").arg(k));
  return detail;
}
