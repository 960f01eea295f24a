// The Temple hub: where each destination belongs, the category pages' shelves and sections, the
// endless ring of categories, the cube's faces and the category page's arrangements.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>

#include <QtCore/QMap>
#include <QtTest/QTest>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtGui/qpa/qwindowsysteminterface.h>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_painted_text.h"

#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/workspace/tamberlo_page_view.h"
#include "app/workspace/tamberlo_suite.h"
#include "app/workspace/tamberlo_suite_records.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/theme/tamberlo_material.h"
#include "tests/support/orvo_ink_contrast.h"
#include "tests/support/orvo_text_bounds.h"
#include "tests/support/orvo_wait.h"
#include "tests/support/orvo_test_looks.h"

namespace test = orvo::test;

namespace {

OrvoTamberloSuiteAction action(const QString& title, const QString& category, std::function<void()> onTap = {}) {
  OrvoTamberloSuiteAction a;
  a.title = title;
  a.category = category;
  a.icon = QStringLiteral("apps");
  a.onTap = std::move(onTap);
  return a;
}

OrvoTamberloSuiteSection section(const QString& title, QList<OrvoTamberloSuiteAction> actions,
                                 OrvoTamberloSuiteLayout layout = OrvoTamberloSuiteLayout::catalog) {
  return {title, std::move(actions), layout, std::nullopt};
}

QStringList titlesOf(const QList<OrvoTamberloSuiteAction>& actions) {
  QStringList titles;
  for (const OrvoTamberloSuiteAction& a : actions) titles << a.title;
  return titles;
}

QStringList describe(const QList<OrvoTamberloSuiteSection>& sections) {
  QStringList lines;
  for (const OrvoTamberloSuiteSection& s : sections) {
    lines << s.title + " [" + orvoTamberloSuiteLayoutText(s.layout).mid(24) + "] " + titlesOf(s.actions).join(", ");
  }
  return lines;
}

// A window holding the platform settings, the text scale and (optionally) the presentation scope.
struct Scene {
  OrvoPlatformSettings settings;
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  OrvoMediaScope* media = nullptr;
  OrvoTamberloPresentation* presentation = nullptr;

  explicit Scene(bool cube = false, bool animations = true, QSize size = {1280, 720}) {
    settings.setDisableAnimations(!animations);
    media = new OrvoMediaScope(&settings, window.get());
    OrvoTamberloPresentation::Values values;
    values.templeCubeEnabled = cube;
    presentation = new OrvoTamberloPresentation(values);
    media->setChild(presentation);
    window->resize(size);
  }
  void show(QWidget* content) {
    presentation->setChild(content);
    media->setGeometry(window->rect());
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    settle();
  }
  static void settle() {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  }
};

const QList<OrvoTamberloSuiteSection>& catalogue() {
  static const QList<OrvoTamberloSuiteSection> sections{
      section("Faith & Worship", {action("Didedevad", "Faith & Worship"), action("Meditation", "Faith & Worship"),
                                  action("DeviDivi", "Faith & Worship"), action("Bible", "Faith & Worship"),
                                  action("Church", "Faith & Worship")}),
      section("Productivity", {action("Calendar", "Productivity"), action("Calculator", "Productivity")}),
      section("Tools & Media", {action("Paint", "Tools & Media"), action("Video", "Tools & Media"), action("News", "Tools & Media")}),
      section("Quenmar", {action("Dropbox", "Quenmar"), action("Profile", "Quenmar")}),
  };
  return sections;
}

OrvoTamberloTempleHub* hub(QList<OrvoTamberloSuiteSection> sections = catalogue(), std::optional<QString> initial = {},
                           int* backs = nullptr) {
  OrvoTamberloTempleHub::Fields fields;
  fields.sections = std::move(sections);
  fields.initialCategory = std::move(initial);
  fields.onBack = [backs] {
    if (backs) ++*backs;
  };
  return new OrvoTamberloTempleHub(std::move(fields));
}

}  // namespace

TEST(TempleHub, EveryDestinationHasItsPlace) {
  struct Row {
    const char* source;
    const char* title;
    int category;
    const char* section;
  };
  // The whole catalogue, then the rules a catalogue entry does not reach.
  const Row rows[] = {
      {"Faith & Worship", "Didedevad", 3, "Didedevad"},
      {"Faith & Worship", "Meditation", 0, "Prayer & Reflection"},
      {"Faith & Worship", "DeviDivi", 1, "Watch & Listen"},
      {"Faith & Worship", "Bible", 0, "Scripture & Study"},
      {"Faith & Worship", "Zurev", 0, "Scripture & Study"},
      {"Faith & Worship", "Church", 0, "Church"},
      {"Faith & Worship", "Velmor Radio", 1, "Watch & Listen"},
      {"Faith & Worship", "Zivaruru Razu Virer", 0, "Scripture & Study"},
      {"Markets", "tavrenta", 2, "Work & Finance"},
      {"World Giving", "Soravel", 0, "Giving & Offering"},
      {"Personal", "Profile", 2, "Account & System"},
      {"Personal", "Email", 1, "People & Messages"},
      {"Personal", "Fitness", 2, "Health & Fitness"},
      {"Personal", "Velmor Maps", 2, "Places & Navigation"},
      {"Local discovery", "Veradi", 2, "Places & Navigation"},
      {"Local discovery", "Walmart", 2, "Shopping & Rewards"},
      {"Local discovery", "Craigslist", 2, "Shopping & Rewards"},
      {"Productivity", "Rozezorir", 2, "Planning & Writing"},
      {"Productivity", "Vovevi", 2, "Web & Utilities"},
      {"Productivity", "Calendar", 2, "Planning & Writing"},
      {"Productivity", "Journal", 2, "Planning & Writing"},
      {"Productivity", "University", 2, "Learning & Research"},
      {"Productivity", "Jobs", 2, "Work & Finance"},
      {"Productivity", "Calculator", 2, "Web & Utilities"},
      {"Tools & Media", "Science Center", 2, "Learning & Research"},
      {"Tools & Media", "Paint", 1, "Create"},
      {"Tools & Media", "Devu", 0, "Prayer & Reflection"},
      {"Tools & Media", "Lights", 2, "Web & Utilities"},
      {"Tools & Media", "Zizerod Snap", 1, "Create"},
      {"Tools & Media", "Video", 1, "Create"},
      {"Tools & Media", "Voice Recorder", 1, "Create"},
      {"Tools & Media", "News", 1, "News"},
      {"Tools & Media", "Games", 1, "Play"},
      {"System & Apps", "Settings & Diagnostics", 2, "Account & System"},
      {"System & Apps", "Terminal", 2, "Account & System"},
      {"System & Apps", "Media Player", 1, "Watch & Listen"},
      {"System & Apps", "YouTube", 1, "Watch & Listen"},
      {"System & Apps", "Files", 2, "Files & Storage"},
      {"System & Apps", "Doda", 2, "Files & Storage"},
      {"System & Apps", "Gimp", 2, "Other Apps"},
      {"Quenmar", "Dropbox", 1, "People & Messages"},
      {"Quenmar", "Quenmar World", 1, "People & Messages"},
      {"Quenmar", "Profile", 1, "People & Messages"},
      {"Your Rewards", "Rewards", 2, "Shopping & Rewards"},
      {"Your Rewards", "Store", 2, "Shopping & Rewards"},
      {"Your Rewards", "Inventory", 2, "Shopping & Rewards"},
      {"Your Rewards", "Offer to God", 0, "Giving & Offering"},
      {"Your Rewards", "Badges", 2, "Shopping & Rewards"},
      {"Faith & Worship", "Something new", 0, "Prayer & Reflection"},
      {"Tools & Media", "Something new", 1, "Create"},
      {"Nowhere", "Something new", 2, "Other Apps"},
      {"Zovud", "Anything", 3, "Browse the Library"},
      {"Nowhere", "Zovud Library", 3, "Browse the Library"},
      {"Nowhere", "Radio", 1, "Watch & Listen"},
      {"Nowhere", "Reveal Bible", 0, "Scripture & Study"},
      {"Nowhere", "Flashlight", 2, "Web & Utilities"},
      {"Spiritual Life", "x", 0, "Prayer & Reflection"},
      {"Media & Community", "x", 1, "Create"},
  };
  for (const Row& row : rows) {
    const auto [category, name] = OrvoTamberloTempleHub::purposeFor(row.source, row.title);
    EXPECT_EQ(category, row.category) << row.source << " / " << row.title;
    EXPECT_EQ(name, row.section) << row.source << " / " << row.title;
  }
}

TEST(TempleHub, ANameAloneFindsItsCategoryOnlyByTheSourceRules) {
  const std::pair<const char*, int> rows[] = {
      {"Faith & Worship", 0}, {"Spiritual Life", 0}, {"Tools & Media", 1}, {"Media & Community", 1}, {"Quenmar", 1},
      {"Zovud", 3},           {"Markets", 2},        {"Library", 2},       {"Life & Tools", 2},      {"Productivity", 2},
      {"", 2},
  };
  for (const auto& [name, category] : rows) EXPECT_EQ(OrvoTamberloTempleHub::groupFor(name), category) << name;
}

TEST(TempleHub, CategoryPagesListShelvesFirstThenTheirSectionsInOrder) {
  QList<OrvoTamberloSuiteSection> given{
      section("Faves", {action("Calculator", "Productivity"), action("Paint", "Tools & Media")}),
      section("Used in past 3 days", {action("Paint", "Tools & Media")}),
      section("Pinned", {action("Zovud", "Nowhere")}),  // not a shelf source: regrouped
  };
  given += catalogue();
  using L = QStringList;
  EXPECT_EQ(describe(OrvoTamberloTempleHub::sectionsFor(given, 2)),
            (L{"Faves [shelf] Calculator", "Planning & Writing [featured] Calendar", "Web & Utilities [compact] Calculator"}));
  EXPECT_EQ(describe(OrvoTamberloTempleHub::sectionsFor(given, 1)),
            (L{"Faves [shelf] Paint", "Recently opened [shelf] Paint", "Watch & Listen [featured] DeviDivi",
               "Create [compact] Paint, Video", "People & Messages [compact] Dropbox, Profile", "News [compact] News"}));
  EXPECT_EQ(describe(OrvoTamberloTempleHub::sectionsFor(given, 0)),
            (L{"Scripture & Study [featured] Bible", "Prayer & Reflection [compact] Meditation", "Church [compact] Church"}));
  // "Browse the Library" is on no page; only the study section is.
  EXPECT_EQ(describe(OrvoTamberloTempleHub::sectionsFor(given, 3)), (L{"Didedevad [compact] Didedevad"}));
  const QList<OrvoTamberloSuiteSection> life = OrvoTamberloTempleHub::sectionsFor(given, 2);
  EXPECT_EQ(life[0].subtitle, "Your most-used destinations.");
  EXPECT_EQ(OrvoTamberloTempleHub::sectionsFor(given, 1)[1].subtitle, "Used in the past 3 days.");
}

// A title's measured height follows its text, its font and the width it is given, in any order it
// is asked for and however often.
TEST(TempleHub, SuiteTextHeightsFollowTextFontAndWidth) {
  QFont font;
  font.setPixelSize(20);
  QFont larger = font;
  larger.setPixelSize(40);
  const QString title = "Settings and Diagnostics of the Whole Machine";
  const double line = 25;
  for (int round = 0; round < 2; ++round) {
    const double narrow = orvoSuiteTextHeight(title, font, line, 120);
    const double wide = orvoSuiteTextHeight(title, font, line, 2000);
    EXPECT_EQ(wide, line) << round;
    EXPECT_GT(narrow, 2 * line) << round;
    EXPECT_GT(orvoSuiteTextHeight(title, larger, line, 120), narrow) << round;
    EXPECT_EQ(orvoSuiteTextHeight("Jobs", font, line, 120), line) << round;
    EXPECT_EQ(orvoSuiteTextHeight(title, font, 2 * line, 120), 2 * narrow) << round << ": the line height scales";
  }
}

TEST(TempleHub, CubeGeometry) {
  const std::pair<double, double> scales[] = {{0, 1},         {0.1, 0.8925}, {0.9, 0.8925}, {0.25, 0.8093},
                                              {0.75, 0.8093}, {0.5, 0.7955}};
  for (const auto& [t, k] : scales) EXPECT_NEAR(OrvoTamberloTempleHub::cubeScale(t), k, 5e-5) << t;
  EXPECT_EQ(OrvoTamberloTempleHub::stageSide(1000, 700), 520);
  EXPECT_EQ(OrvoTamberloTempleHub::stageSide(300, 500), 260);
  EXPECT_EQ(OrvoTamberloTempleHub::stageSide(40, 500), 1);

  // At rest the face is untouched; its neighbours are not drawn, nor a face nearly edge-on.
  EXPECT_TRUE(OrvoTamberloTempleHub::cubeFaceTransform(0, 520)->isIdentity());
  EXPECT_FALSE(OrvoTamberloTempleHub::cubeFaceTransform(1, 520));
  EXPECT_FALSE(OrvoTamberloTempleHub::cubeFaceTransform(-1, 520));
  EXPECT_FALSE(OrvoTamberloTempleHub::cubeFaceTransform(0.94, 520));  // 84.6 degrees
  EXPECT_TRUE(OrvoTamberloTempleHub::cubeFaceTransform(0.92, 520));   // 82.8 degrees
  // Halfway, a face's edges land where the scale rule measured them: the far edge shrinks toward
  // the centre, the near edge grows past the face's own half width.
  const QTransform half = *OrvoTamberloTempleHub::cubeFaceTransform(0.5, 520);
  const double theta = M_PI / 4;
  const auto expected = [theta](double v) {
    const double w = 1 - 0.25 * ((std::cos(theta) - 1) / 2 - v * std::sin(theta));
    return 260 + 520 * (std::cos(theta) * v + std::sin(theta) / 2) / w;
  };
  EXPECT_NEAR(half.map(QPointF(0, 260)).x(), expected(-0.5), 1e-3);
  EXPECT_NEAR(half.map(QPointF(520, 260)).x(), expected(0.5), 1e-3);
  EXPECT_FALSE(half.isAffine());
}

TEST(TempleHub, TheFanShowsOnlyBetweenPages) {
  EXPECT_EQ(OrvoTamberloTempleHub::fanOpacity(4000), 0);
  EXPECT_NEAR(OrvoTamberloTempleHub::fanOpacity(4000.5), 0.13, 1e-12);
  EXPECT_NEAR(OrvoTamberloTempleHub::fanOpacity(3999.25), 0.13 * std::sin(M_PI / 4), 1e-12);
  EXPECT_EQ(OrvoTamberloTempleHub::fanOpacity(4000.01), 0);  // 0.0041 is too faint to draw
  EXPECT_GT(OrvoTamberloTempleHub::fanOpacity(4000.013), 0);
}

TEST(TempleHub, PreviousFromTheFirstPageIsTheLibrary) {
  Scene scene(false, false);
  OrvoTamberloTempleHub* h = hub();
  scene.show(h);
  EXPECT_EQ(h->position(), 4000);
  EXPECT_EQ(h->index(), 0);
  auto* name = h->findChild<OrvoText*>("temple-category-name");
  EXPECT_EQ(name->text(), "Spiritual Life");
  h->findChild<QWidget*>("temple-previous-category")->setFocus();
  QTest::keyClick(h->findChild<QWidget*>("temple-previous-category"), Qt::Key_Space);
  EXPECT_EQ(h->position(), 3999);
  EXPECT_EQ(h->index(), 3);
  EXPECT_EQ(name->text(), "Library");
  // Without animations the fan never shows, even between pages.
  EXPECT_TRUE(h->pages()->pageWidget(3999));
}

TEST(TempleHub, QuickNextsCountFromTheNearestPage) {
  Scene scene;
  OrvoTamberloTempleHub* h = hub();
  scene.show(h);
  h->move(+1);
  h->move(+1);  // still nearest to 4000: the target stays 4001
  ASSERT_TRUE(test::waitUntil([&] { return !h->pages()->isAnimating(); }));
  EXPECT_EQ(h->position(), 4001);
  EXPECT_EQ(h->index(), 1);
  h->move(+1);
  ASSERT_TRUE(test::waitUntil([&] { return h->position() > 4001.5; }));
  h->move(+1);  // now nearest to 4002
  ASSERT_TRUE(test::waitUntil([&] { return !h->pages()->isAnimating(); }));
  EXPECT_EQ(h->position(), 4003);
  EXPECT_EQ(h->index(), 3);
}

TEST(TempleHub, CoversEnterTheirCategoryAndBackReturns) {
  Scene scene(false, false);
  int backs = 0;
  OrvoTamberloTempleHub* h = hub(catalogue(), std::nullopt, &backs);
  scene.show(h);
  h->move(+1);
  Scene::settle();
  QWidget* cover = h->findChild<QWidget*>("temple-group-media");
  ASSERT_TRUE(cover);
  QTest::mouseClick(cover->window()->windowHandle(), Qt::LeftButton, {}, cover->mapTo(cover->window(), cover->rect().center()));
  Scene::settle();
  EXPECT_TRUE(h->inCategory());
  EXPECT_EQ(h->index(), 1);
  EXPECT_TRUE(h->findChild<QWidget*>("temple-group-detail-1"));
  EXPECT_FALSE(h->findChild<QWidget*>("temple-hub-bar"));
  h->back();
  Scene::settle();
  EXPECT_FALSE(h->inCategory());
  EXPECT_EQ(h->index(), 1);
  EXPECT_TRUE(h->findChild<QWidget*>("temple-hub-bar"));
  h->back();
  EXPECT_EQ(backs, 1);
}

// Nothing between a flat cover and the hub cuts the cover's shadow (12 below it, reaching about
// 30 round that) short of the hub's own edges, at a tall and a wide window; a category page still
// ends where the category bar begins.
TEST(TempleHub, NothingInsideTheHubCutsACoversShadow) {
  for (const QSize size : {QSize(1280, 720), QSize(420, 900)}) {
    Scene scene(false, false, size);
    OrvoTamberloTempleHub* h = hub();
    scene.show(h);
    QWidget* face = h->findChild<QWidget*>("temple-group-spiritual");
    ASSERT_TRUE(face) << size.width();
    QWidget* surface = face->parentWidget();
    while (surface && !dynamic_cast<OrvoTamberloSurface*>(surface)) surface = surface->parentWidget();
    ASSERT_TRUE(surface);
    const QRect reach = QRect(surface->mapTo(h, QPoint(0, 0)), surface->size()).adjusted(-24, -18, 24, 42) & h->rect();
    for (QWidget* up = surface->parentWidget(); up != h; up = up->parentWidget()) {
      EXPECT_TRUE(QRect(up->mapTo(h, QPoint(0, 0)), up->size()).contains(reach))
          << size.width() << " " << up->metaObject()->className() << " " << up->objectName().toStdString();
    }
    // The bar keeps its presses where the stage reaches under it.
    QWidget* bar = h->findChild<QWidget*>("temple-category-switcher");
    ASSERT_TRUE(bar);
    EXPECT_EQ(h->childAt(bar->geometry().center() - QPoint(0, bar->height() / 2 - 2)), bar);

    h->findChild<QWidget*>("temple-group-spiritual")->setFocus();
    QTest::keyClick(h->findChild<QWidget*>("temple-group-spiritual"), Qt::Key_Space);
    Scene::settle();
    ASSERT_TRUE(h->inCategory());
    QWidget* pages = h->findChild<QWidget*>("temple-group-pages");
    EXPECT_EQ(pages->mapTo(h, QPoint(0, pages->height())).y(), bar->y()) << size.width();
  }
}

TEST(TempleHub, AnInitialCategoryOpensItsPage) {
  Scene scene;
  OrvoTamberloTempleHub* h = hub(catalogue(), QStringLiteral("Quenmar"));
  scene.show(h);
  EXPECT_TRUE(h->inCategory());
  EXPECT_EQ(h->position(), 4001);
  ASSERT_TRUE(h->findChild<QWidget*>("temple-group-detail-1"));
  EXPECT_TRUE(h->findChild<QWidget*>("temple-community-panel"));
}

// The page is built once, when the hub is first shown; a later change of window width across 760
// must still turn it between its narrow and wide forms.
TEST(TempleHub, ACategoryPageFollowsTheWindowBetweenNarrowAndWide) {
  struct Row {
    int from;
    int to;
  };
  for (const Row& row : {Row{1280, 700}, Row{700, 1280}, Row{1280, 1000}}) {
    SCOPED_TRACE(QString("%1 -> %2").arg(row.from).arg(row.to).toStdString());
    Scene scene(false, true, {row.from, 700});
    OrvoTamberloTempleHub* h = hub(catalogue(), QStringLiteral("Productivity"));
    scene.show(h);
    const auto wideShown = [h](bool wide) {
      const auto* page = h->findChild<OrvoTamberloSuitePage*>("temple-group-detail-2");
      return page && page->isWide() == wide && (h->findChild<QWidget*>("temple-tablet-toolbar") != nullptr) == wide &&
             (h->findChild<QWidget*>("temple-category-bar") != nullptr) == !wide;
    };
    EXPECT_TRUE(wideShown(row.from >= 760));
    scene.window->resize(row.to, 700);
    scene.media->setGeometry(scene.window->rect());
    EXPECT_TRUE(test::waitUntil([&] { return wideShown(row.to >= 760); }));
  }
}

TEST(TempleHub, TheCubeTurnsItsFacesAndKeepsThemInTheStage) {
  Scene scene(true, true, {1000, 900});
  OrvoTamberloTempleHub* h = hub();
  scene.show(h);
  ASSERT_TRUE(h->cubeMode());
  QWidget* stage = h->findChild<QWidget*>("temple-group-stage");
  EXPECT_EQ(stage->size(), QSize(520, 520));
  EXPECT_FALSE(h->findChild<QWidget*>("temple-fan")->isVisible());
  // At rest one face, live and tappable.
  EXPECT_EQ(h->pages()->builtPages(), QList<int>{4000});
  QWidget* face = h->findChild<QWidget*>("temple-cube-face-4000");
  ASSERT_TRUE(face);
  EXPECT_FALSE(face->testAttribute(Qt::WA_TransparentForMouseEvents));
  // Halfway through a swipe both faces are drawn, scaled, and neither takes a tap.
  QWindow* window = scene.window->windowHandle();
  QPoint at = stage->mapTo(scene.window.get(), stage->rect().center());
  QTest::mousePress(window, Qt::LeftButton, {}, at);
  for (int i = 0; i < 4; ++i) {
    at.rx() -= 65;
    QTest::mouseMove(window, at);
  }
  EXPECT_NEAR(h->position(), 4000.5, 1e-9);
  EXPECT_EQ(h->pages()->builtPages(), (QList<int>{4000, 4001}));
  for (const char* name : {"temple-cube-face-4000", "temple-cube-face-4001"}) {
    QWidget* turning = h->findChild<QWidget*>(name);
    ASSERT_TRUE(turning) << name;
    EXPECT_TRUE(turning->testAttribute(Qt::WA_TransparentForMouseEvents)) << name;
    EXPECT_EQ(turning->geometry(), stage->rect()) << name;  // every face turns about the stage's centre
  }
  QTest::mouseRelease(window, Qt::LeftButton, {}, at);
  ASSERT_TRUE(test::waitUntil([&] { return !h->pages()->isAnimating(); }));
  EXPECT_EQ(h->pages()->builtPages().size(), 1);
  // A category page always slides flat.
  h->findChild<QWidget*>("temple-group-media")->setFocus();
  QTest::keyClick(h->findChild<QWidget*>("temple-group-media"), Qt::Key_Space);
  Scene::settle();
  EXPECT_FALSE(h->cubeMode());
  EXPECT_EQ(h->findChild<QWidget*>("temple-group-stage")->size(), h->findChild<QWidget*>("temple-group-stage")->parentWidget()->size());
  // Turning the flag off while covers show brings back the sliding covers and the fan.
  h->back();
  OrvoTamberloPresentation::Values flat;
  scene.presentation->setValues(flat);
  Scene::settle();
  EXPECT_FALSE(h->cubeMode());
  EXPECT_TRUE(h->findChild<QWidget*>("temple-fan")->isVisible());
  EXPECT_FALSE(h->findChild<QWidget*>("temple-cube-face-4001"));
}

TEST(TempleHub, ReducedCubeDragsStepOneCategory) {
  struct Row {
    QList<int> moves;  // horizontal steps of one drag
    int position;
  };
  const Row rows[] = {{{20}, 4000}, {{30}, 3999}, {{-30}, 4001}, {{40, -20}, 4000}};
  for (const Row& row : rows) {
    Scene scene(true, false, {1000, 900});
    OrvoTamberloTempleHub* h = hub();
    scene.show(h);
    ASSERT_TRUE(h->reducedMode());
    EXPECT_FALSE(h->pages()->swipeEnabled());
    QWidget* stage = h->findChild<QWidget*>("temple-group-stage");
    QWindow* window = scene.window->windowHandle();
    QPoint at = stage->mapTo(scene.window.get(), stage->rect().center());
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    for (const int step : row.moves) {
      at.rx() += step;
      QTest::mouseMove(window, at);
    }
    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
    Scene::settle();
    EXPECT_EQ(h->position(), row.position) << row.moves.first();
  }
}

// A wheel tilted sideways turns a page each notch, and a touchpad swiped sideways each full step
// of its pixels, as a swipe would; up and down the wheel leaves the covers where they are.
TEST(TempleHub, TheWheelTurnsTheCoversSideways) {
  struct Row {
    const char* name;
    QPoint pixel, angle;  // one event
    int events;
    double position;  // where the covers settle, from 4000
  };
  const int touch = OrvoEndlessPageView::kWheelStep / 3;
  const Row rows[] = {
      {"wheel tilted right", {}, {-120, 0}, 1, 4001},
      {"wheel tilted left", {}, {120, 0}, 1, 3999},
      {"wheel tilted right twice", {}, {-120, 0}, 2, 4002},
      {"touchpad swiped left, short of a step", {-touch, 0}, {-touch, 0}, 2, 4000},
      {"touchpad swiped left a whole step", {-touch, 2}, {-touch, 2}, 3, 4001},
      {"wheel turned down", {}, {0, -120}, 3, 4000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scene scene(false, false);
    OrvoTamberloTempleHub* h = hub();
    scene.show(h);
    ASSERT_EQ(h->position(), 4000);
    QWidget* view = h->pages();
    const QPointF at = view->mapTo(scene.window.get(), QPointF(view->rect().center()));
    for (int i = 0; i < row.events; ++i) {
      QWindowSystemInterface::handleWheelEvent(scene.window->windowHandle(), at, scene.window->mapToGlobal(at),
                                               row.pixel, row.angle);
      QWindowSystemInterface::flushWindowSystemEvents();
    }
    ASSERT_TRUE(test::waitUntil([&] { return !h->pages()->isAnimating(); }));
    EXPECT_EQ(h->position(), row.position);
    EXPECT_FALSE(h->inCategory());
  }
}

TEST(TempleHub, ASwipeSettlesOnTheNearestPage) {
  Scene scene(false, false);
  OrvoTamberloTempleHub* h = hub();
  scene.show(h);
  QWidget* view = h->pages();
  QWindow* window = scene.window->windowHandle();
  QPoint at = view->mapTo(scene.window.get(), view->rect().center());
  QTest::mousePress(window, Qt::LeftButton, {}, at);
  for (int i = 0; i < 4; ++i) {
    at.rx() -= view->width() / 10;
    QTest::mouseMove(window, at);
  }
  EXPECT_NEAR(h->position(), 4000.4, 0.01);
  QTest::mouseRelease(window, Qt::LeftButton, {}, at);
  ASSERT_TRUE(test::waitUntil([&] { return !h->pages()->isAnimating(); }));
  EXPECT_EQ(h->position(), 4000);
  EXPECT_FALSE(h->inCategory());  // the swipe was no tap on the cover
}

// The category page.

namespace {

OrvoTamberloSuitePage* categoryPage(QList<OrvoTamberloSuiteSection> sections, QString title = "Life & Tools") {
  OrvoTamberloSuitePage::Fields fields;
  fields.title = std::move(title);
  fields.sections = std::move(sections);
  fields.favesEnabled = false;
  fields.onScrollActivity = [] {};
  return new OrvoTamberloSuitePage(std::move(fields));
}

QWidget* grid(QWidget* page, const QString& title) { return page->findChild<QWidget*>("temple-section-" + title); }

QList<QWidget*> tiles(QWidget* block) {
  QList<QWidget*> found = block->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  return found;
}

// The width the tiles of a grid span, from the first column's left edge to the last one's right.
int spanned(QWidget* block) {
  int left = INT_MAX, right = INT_MIN;
  for (QWidget* tile : tiles(block)) {
    left = std::min(left, tile->geometry().left());
    right = std::max(right, tile->geometry().right() + 1);
  }
  return right - left;
}

QList<OrvoTamberloSuiteSection> shelves() {
  return {section("Faves", {action("Calculator", "Productivity"), action("Journal", "Productivity")}, OrvoTamberloSuiteLayout::shelf),
          section("Recently opened", {action("Calculator", "Productivity")}, OrvoTamberloSuiteLayout::shelf),
          section("Planning & Writing", {action("Calendar", "Productivity"), action("Journal", "Productivity"),
                                         action("Rozezorir", "Productivity")},
                  OrvoTamberloSuiteLayout::featured)};
}

}  // namespace

TEST(TempleCategoryPage, WideMeansTheWindowIsAtLeast760) {
  for (const int width : {759, 760}) {
    SCOPED_TRACE(width);
    Scene scene(false, true, {width, 700});
    OrvoTamberloSuitePage* page = categoryPage(shelves());
    scene.show(page);
    const bool wide = width >= 760;
    EXPECT_EQ(page->isWide(), wide);
    EXPECT_EQ(page->findChild<QWidget*>("temple-interior-header") != nullptr, wide);
    EXPECT_EQ(page->findChild<QWidget*>("temple-backdrop") != nullptr, wide);
    EXPECT_EQ(page->findChild<QWidget*>("temple-tablet-toolbar") != nullptr, wide);
    EXPECT_EQ(page->findChild<QWidget*>("temple-category-bar") != nullptr, !wide);
    // Narrow: shelves are strips; wide: compact grids.
    EXPECT_EQ(page->findChild<QWidget*>("temple-shelf-Life & Tools-Faves") != nullptr, !wide);
  }
}

TEST(TempleCategoryPage, ColumnsAndWidths) {
  // Two destinations on a 1200-wide area: two columns of 590.
  Scene scene(false, true, {1200 + 2 * 32, 900});
  OrvoTamberloSuitePage* page = categoryPage({section("Web & Utilities", {action("Calculator", "Productivity"), action("Vovevi", "Productivity")},
                                                      OrvoTamberloSuiteLayout::compact)});
  scene.show(page);
  QWidget* block = grid(page, "Web & Utilities");
  ASSERT_TRUE(block);
  EXPECT_EQ(spanned(block), 1200);
  for (QWidget* tile : tiles(block)) {
    EXPECT_EQ(tile->width(), 590);
    // Room for the card's shadow, which the grid would cut off square at its edges.
    EXPECT_TRUE(block->rect().contains(tile->geometry().adjusted(-24, -24, 24, 40)));
  }

  // Text at 2.0: f16 is 1.6, so 1000 wide gives floor(1000 / 448) = 2 columns.
  Scene large(false, true, {1000 + 2 * 32, 1600});
  large.media->setTextScale(2.0);
  QList<OrvoTamberloSuiteAction> many;
  for (const char* title : {"Calendar", "Journal", "Rozezorir", "Zurev"}) many << action(title, "Productivity");
  OrvoTamberloSuitePage* scaled = categoryPage({section("Planning & Writing", many, OrvoTamberloSuiteLayout::featured)});
  large.show(scaled);
  EXPECT_DOUBLE_EQ(scaled->textFactor(), 1.6);
  QWidget* tall = grid(scaled, "Planning & Writing");
  ASSERT_TRUE(tall);
  EXPECT_EQ(spanned(tall), 1000);
  EXPECT_EQ(tiles(tall)[0]->width(), 490);
  EXPECT_EQ(tiles(tall)[1]->x() - tiles(tall)[0]->x(), 510);
  EXPECT_EQ(tiles(tall)[2]->x(), tiles(tall)[0]->x());

  // A narrow shelf strip's cards are at most 280 × 1.5.
  Scene narrow(false, true, {700, 900});
  narrow.media->setTextScale(2.0);
  OrvoTamberloSuitePage* strip = categoryPage(shelves());
  narrow.show(strip);
  QWidget* shelf = strip->findChild<QWidget*>("temple-shelf-Life & Tools-Faves");
  ASSERT_TRUE(shelf);
  auto* area = qobject_cast<QScrollArea*>(shelf);
  QWidget* row = area ? area->widget() : nullptr;
  ASSERT_TRUE(row);
  EXPECT_EQ(tiles(row)[0]->width(), 420);
  // Room in the strip for the card's shadow, which its edges would cut off square, while the card
  // stands where the section's heading starts, right under the slot the page gives the strip.
  QWidget* card = tiles(row)[0];
  const QRect shown(card->mapTo(area->viewport(), QPoint(0, 0)), card->size());
  EXPECT_TRUE(area->viewport()->rect().contains(shown.adjusted(-24, -24, 24, 40)));
  QWidget* heading = strip->findChild<QWidget*>("temple-heading-Faves");
  ASSERT_TRUE(heading);
  EXPECT_EQ(card->mapTo(strip, QPoint(0, 0)).x(), heading->mapTo(strip, QPoint(0, 0)).x());
  EXPECT_GE(card->mapTo(strip, QPoint(0, 0)).y(), heading->mapTo(strip, QPoint(0, heading->height())).y());
}

TEST(TempleCategoryPage, OnlyTheWideRecentShelfNumbersItsCards) {
  for (const int width : {700, 1280}) {
    Scene scene(false, true, {width, 900});
    OrvoTamberloSuitePage* page = categoryPage(shelves());
    scene.show(page);
    for (const char* shelf : {"Faves", "Recently opened"}) {
      QList<QVariant> sequences;
      for (QWidget* card : page->findChildren<QWidget*>()) {
        if (card->property("orvoShelf").toString() == shelf) sequences << card->property("orvoSequence");
      }
      const bool numbered = width >= 760 && QByteArray(shelf) == "Recently opened";
      ASSERT_FALSE(sequences.isEmpty()) << shelf;
      EXPECT_EQ(sequences.first().isValid(), numbered) << shelf << " at " << width;
      if (numbered) {
        EXPECT_EQ(sequences.first().toInt(), 1);
      }
    }
  }
}

TEST(TempleCategoryPage, Heights) {
  Scene scene(false, true, {1280, 900});
  OrvoTamberloSuitePage* page = categoryPage({});
  scene.show(page);
  // However short the titles, a tall card is at least 200.
  EXPECT_EQ(page->cardHeight({action("A", "x")}, 300), 200);
  // A line is the size times the line-height factor: ten lines of 25 make the card taller.
  OrvoTamberloSuiteAction wordy = action(QString("Word ").repeated(60).trimmed(), "x");
  const double tall = page->cardHeight({wordy}, 300);
  EXPECT_GT(tall, 200);
  EXPECT_DOUBLE_EQ(std::fmod(tall - 118 - 10 - 20, 25), 0);
  // An About button makes the compact card's text 48 narrower.
  OrvoTamberloSuiteAction plain = action(QString("Word ").repeated(30).trimmed(), "x");
  OrvoTamberloSuiteAction withAbout = plain;
  withAbout.about = QStringLiteral("Details.");
  EXPECT_GT(page->compactHeight({withAbout}, false, 400), page->compactHeight({plain}, false, 400));
  EXPECT_EQ(page->compactHeight({withAbout}, false, 400), page->compactHeight({plain}, false, 352));
  EXPECT_EQ(page->compactHeight({action("A", "x")}, false, 400), 80);
}

// A grid's tiles take the height measured for the width they show at, as the window narrows and
// widens again, whatever widths were measured before.
TEST(TempleCategoryPage, GridHeightsFollowTheirWidth) {
  Scene scene(false, true, {1280, 900});
  const QString words = QString("Word ").repeated(14).trimmed();
  const QList<OrvoTamberloSuiteAction> compact{action(words, "x"), action("Calculator", "x"), action("Vovevi", "x")};
  const QList<OrvoTamberloSuiteAction> featured{action(words + " More", "x"), action("Calendar", "x"), action("Journal", "x"),
                                                action("Rozezorir", "x")};
  OrvoTamberloSuitePage* page = categoryPage({section("Web & Utilities", compact, OrvoTamberloSuiteLayout::compact),
                                              section("Planning & Writing", featured, OrvoTamberloSuiteLayout::featured)});
  scene.show(page);
  std::set<int> heights;
  for (const int width : {1280, 1000, 1280, 800, 1000, 1600, 800}) {
    SCOPED_TRACE(width);
    scene.window->resize(width, 900);
    scene.media->setGeometry(scene.window->rect());
    Scene::settle();
    ASSERT_TRUE(page->isWide());
    for (const char* title : {"Web & Utilities", "Planning & Writing"}) {
      SCOPED_TRACE(title);
      QWidget* block = grid(page, title);
      ASSERT_TRUE(block);
      const QList<QWidget*> shown = tiles(block);
      ASSERT_FALSE(shown.isEmpty());
      const int columns = int(std::count_if(shown.cbegin(), shown.cend(), [&](QWidget* t) { return t->y() == shown.first()->y(); }));
      // The grid lies over its slot grown by 24 on either side for the shadows.
      const double w = (block->width() - 48 - (columns - 1) * 20.0) / columns;
      const double expected = QString(title) == "Web & Utilities" ? page->compactHeight(compact, true, w)
                                                                  : page->cardHeight(featured, w) + 42 + 12;
      for (QWidget* tile : shown) EXPECT_NEAR(tile->height(), expected, 1);
      heights.insert(shown.first()->height());
    }
  }
  EXPECT_GT(heights.size(), 3u) << "the widths measure alike";
}

TEST(TempleCategoryPage, EmptySectionsAndTheCommunity) {
  Scene scene(false, true, {700, 900});
  OrvoTamberloSuitePage* page = categoryPage({section("Faves", {}, OrvoTamberloSuiteLayout::shelf),
                                              section("People & Messages", {}, OrvoTamberloSuiteLayout::compact),
                                              section("Create", {}, OrvoTamberloSuiteLayout::compact)},
                                             "Media & Community");
  scene.show(page);
  EXPECT_FALSE(page->findChild<QWidget*>("temple-heading-Faves"));
  EXPECT_TRUE(page->findChild<QWidget*>("temple-heading-Create"));
  EXPECT_TRUE(page->findChild<QWidget*>("temple-empty-Create"));
  // An empty community section is an ordinary heading.
  EXPECT_FALSE(page->findChild<QWidget*>("temple-community-panel"));
  EXPECT_TRUE(page->findChild<QWidget*>("temple-empty-People & Messages"));
}

TEST(TempleCategoryPage, HintsAndAboutButtons) {
  EXPECT_EQ(orvoTamberloDestinationHint("Didedevad"), "Study Scripture and explore its meaning.");
  EXPECT_EQ(orvoTamberloDestinationHint("Bible"), "Open Bible.");
  EXPECT_EQ(orvoTamberloDestinationHint("Flashlight"), "Choose light and color for your space.");
  Scene scene(false, true, {700, 900});
  int taps = 0;
  OrvoTamberloSuiteAction science = action("Science Center", "Tools & Media", [&taps] { ++taps; });
  science.about = QStringLiteral("Explore Dovoz 3I and its growing Brain of saved experiences.");
  science.key = QStringLiteral("temple-suite-science-center");
  OrvoTamberloSuitePage* page = categoryPage({section("Learning & Research", {science}, OrvoTamberloSuiteLayout::compact)});
  scene.show(page);
  QWidget* card = page->findChild<QWidget*>("temple-suite-science-center");
  ASSERT_TRUE(card);
  QTest::mouseClick(scene.window->windowHandle(), Qt::LeftButton, {}, card->mapTo(scene.window.get(), QPoint(30, card->height() / 2)));
  EXPECT_EQ(taps, 1);
  const auto aboutButton = [&]() -> OrvoButton* {
    for (auto* child : page->findChildren<OrvoButton*>()) {
      if (child->accessibleName() == "About Science Center") return child;
    }
    return nullptr;
  };
  ASSERT_TRUE(aboutButton());
  // Its icon wears the muted ink of the look around it, whichever look that is now.
  for (const auto& [name, style, night] : orvo::test::kLooks) {
    OrvoTamberloPresentation::Values values;
    values.visualStyle = style;
    values.night = night;
    scene.presentation->setValues(values);
    Scene::settle();
    OrvoButton* about = aboutButton();
    ASSERT_TRUE(about && about->styleOverride() && about->styleOverride()->iconColor);
    EXPECT_EQ((*about->styleOverride()->iconColor)(OrvoStates{}).name().toStdString(),
              OrvoTamberloPalette::of(style, night).muted.name().toStdString())
        << name;
  }
}

namespace {

// The lines of a hint as painted: the runs in the hint's face, joined line by line from the top.
QStringList hintLinesOf(const QList<OrvoPaintedText>& runs, int pixelSize) {
  QMap<int, QString> lines;
  QList<OrvoPaintedText> sorted;
  for (const OrvoPaintedText& run : runs) {
    if (run.font.pixelSize() == pixelSize) sorted.append(run);
  }
  std::sort(sorted.begin(), sorted.end(), [](const OrvoPaintedText& a, const OrvoPaintedText& b) {
    return a.box.top() != b.box.top() ? a.box.top() < b.box.top() : a.box.left() < b.box.left();
  });
  for (const OrvoPaintedText& run : sorted) lines[int(std::round(run.box.top()))] += run.text;
  return lines.values();
}

// How far a run's glyphs reach past the edge its box was cut at (0 when they show whole).
double inkCutOff(const OrvoPaintedText& run) {
  const QRectF ink = QFontMetricsF(run.font).tightBoundingRect(run.text).translated(run.box.left(), 0);
  double cut = 0;
  if (run.visible.right() < run.box.right()) cut = std::max(cut, ink.right() - run.visible.right());
  if (run.visible.left() > run.box.left()) cut = std::max(cut, run.visible.left() - ink.left());
  return cut;
}

// The hint titles of the catalogue, each in one destination.
QList<OrvoTamberloSuiteSection> hintCatalogue() {
  const QStringList titles{
      "Didedevad", "Reveal Bible", "Zurev", "Zivaruru Razu Virer", "Meditation", "Church", "Devu", "Velmor Radio",
      "DeviDivi", "YouTube", "Media Player", "Calendar", "Journal", "Rozezorir", "Fitness", "Velmor Maps", "Veradi",
      "University", "Science Center", "tavrenta", "Jobs", "Craigslist", "Walmart", "Paint", "Zizerod Snap", "Video",
      "Voice Recorder", "News", "Games", "Dropbox", "Quenmar World", "Trending Rooms", "Recent Chats", "Zaviv Uvor",
      "Profile", "Email", "Files", "Doda", "Calculator", "Vovevi", "Lights", "Settings & Diagnostics", "Terminal",
      "Rewards", "Store", "Inventory", "Offer to God", "Soravel", "Zovud Library", "A Destination With A Long Name"};
  OrvoTamberloSuiteSection all = section("Catalogue", {});
  for (const QString& title : titles) {
    OrvoTamberloSuiteAction a = action(title, title == "Soravel" ? "World Giving" : "Catalogue");
    a.key = "card-" + title;
    all.actions.append(a);
  }
  return {all};
}

}  // namespace

// A card's hint shows whole on its two lines, or ends in an ellipsis where it does not fit them: no
// line's last glyphs are lost to the edge of the hint's box. Every hint, on every category page,
// wide and narrow, at two text sizes.
TEST(TempleCategoryPage, EveryHintShowsWholeOrEndsInAnEllipsis) {
  struct Row {
    QSize window;
    double textScale;
  };
  const Row rows[] = {{{1280, 720}, 1.0}, {{420, 900}, 1.0}, {{1280, 720}, 1.3}, {{420, 900}, 1.3}, {{1000, 800}, 1.0}};
  for (const Row& row : rows) {
    int hints = 0;
    for (int k = 0; k < 4; ++k) {
      const QString name = orvoTamberloTempleCategories()[k].name;
      SCOPED_TRACE(QStringLiteral("%1 at %2 x %3, text %4").arg(name).arg(row.window.width()).arg(row.window.height()).arg(row.textScale).toStdString());
      Scene scene(false, true, row.window);
      scene.media->setTextScale(row.textScale);
      OrvoTamberloSuitePage* page = categoryPage(OrvoTamberloTempleHub::sectionsFor(hintCatalogue(), k), name);
      scene.show(page);
      const int hintPixels = int(std::lround(14 * row.textScale));
      for (QWidget* card : page->findChildren<QWidget*>()) {
        if (!card->objectName().startsWith("card-")) continue;
        const QString title = card->objectName().mid(5);
        const QString hint = orvoTamberloDestinationHint(title);
        const QList<OrvoPaintedText> runs = orvoPaintedTexts(card);
        const QStringList lines = hintLinesOf(runs, hintPixels);
        if (lines.isEmpty()) continue;  // a card without a hint
        ++hints;
        EXPECT_LE(lines.size(), 2) << title.toStdString();
        const QString shown = lines.join(u' ');
        if (shown.endsWith(u'…')) {
          EXPECT_TRUE(hint.startsWith(shown.chopped(1).trimmed())) << title.toStdString() << ": " << shown.toStdString();
        } else {
          EXPECT_EQ(shown, hint) << title.toStdString();
        }
        for (const OrvoPaintedText& run : runs) {
          if (run.font.pixelSize() != hintPixels) continue;
          EXPECT_LE(inkCutOff(run), 0.0) << title.toStdString() << ": \"" << run.text.toStdString() << "\" is cut";
        }
      }
    }
    EXPECT_GT(hints, 0) << row.window.width() << " at " << row.textScale;
  }
}

// A card's title shows whole: every word of it, no glyph cut at the edge of its lines (the
// descenders of "Settings & Diagnostics" and "Lights" included), and nothing of it reaching the
// hint or the "Open" row below. Every title, on every category page, wide and narrow, at two text
// sizes, in the theme's letter spacing and in a wider one that breaks titles into more lines.
TEST(TempleCategoryPage, EveryTitleShowsWholeInItsCard) {
  struct Row {
    QSize window;
    double textScale;
    double spacing;  // letter spacing given to the page's font; 0 keeps the theme's
  };
  const Row rows[] = {{{1280, 720}, 1.0, 0},   {{420, 900}, 1.0, 0}, {{1280, 720}, 1.3, 0},
                      {{420, 900}, 1.3, 0},    {{1000, 800}, 1.0, 0}, {{1280, 720}, 1.0, 2.0},
                      {{420, 900}, 1.0, 2.0},  {{1280, 720}, 1.3, 1.0}};
  for (const Row& row : rows) {
    for (int k = 0; k < 4; ++k) {
      const QString name = orvoTamberloTempleCategories()[k].name;
      SCOPED_TRACE(QStringLiteral("%1 at %2 x %3, text %4, spacing %5")
                       .arg(name).arg(row.window.width()).arg(row.window.height()).arg(row.textScale).arg(row.spacing)
                       .toStdString());
      Scene scene(false, true, row.window);
      scene.media->setTextScale(row.textScale);
      if (row.spacing) {
        QFont spaced;
        spaced.setLetterSpacing(QFont::AbsoluteSpacing, row.spacing);
        scene.presentation->setFont(spaced);
      }
      // The shelves hold the compact cards of a narrow page.
      QList<OrvoTamberloSuiteSection> sections = hintCatalogue();
      QList<OrvoTamberloSuiteAction> faves;
      for (const QString& title : {QStringLiteral("Lights"), QStringLiteral("Settings & Diagnostics")}) {
        OrvoTamberloSuiteAction a = action(title, "Catalogue");
        a.key = "card-fave-" + title;
        faves.append(a);
      }
      sections.prepend(section("Faves", faves));
      OrvoTamberloSuitePage* page = categoryPage(OrvoTamberloTempleHub::sectionsFor(sections, k), name);
      scene.show(page);
      const int titlePixels = int(std::lround(20 * row.textScale));
      int titles = 0;
      for (QWidget* card : page->findChildren<QWidget*>()) {
        if (!card->objectName().startsWith("card-")) continue;
        const QString title = card->objectName().section(u'-', card->objectName().startsWith("card-fave-") ? 2 : 1);
        QList<OrvoPaintedText> lines, below;
        for (const OrvoPaintedText& run : orvoPaintedTexts(card)) {
          (run.font.pixelSize() == titlePixels ? lines : below).append(run);
        }
        ASSERT_FALSE(lines.isEmpty()) << title.toStdString();
        ++titles;
        std::sort(lines.begin(), lines.end(), [](const OrvoPaintedText& a, const OrvoPaintedText& b) { return a.box.top() < b.box.top(); });
        QStringList shown;
        double inkBottom = 0;
        for (const OrvoPaintedText& run : lines) {
          shown << run.text.trimmed();
          const QFontMetricsF metrics(run.font);
          const QRectF ink = metrics.tightBoundingRect(run.text).translated(run.box.left(), run.box.top() + metrics.ascent());
          EXPECT_LE(inkCutOff(run), 0.0) << title.toStdString() << ": \"" << run.text.toStdString() << "\" is cut at a side";
          EXPECT_LE(run.visible.top(), ink.top() + 0.5) << title.toStdString() << ": \"" << run.text.toStdString() << "\" is cut above";
          EXPECT_GE(run.visible.bottom(), ink.bottom() - 0.5) << title.toStdString() << ": \"" << run.text.toStdString() << "\" is cut below";
          inkBottom = std::max(inkBottom, ink.bottom());
        }
        EXPECT_EQ(shown.join(u' '), title);
        // The hint and the "Open" row start below the title's last glyphs.
        for (const OrvoPaintedText& run : below) {
          if (run.box.top() < lines.first().box.top()) continue;  // a sequence number beside the title
          EXPECT_GE(run.box.top(), inkBottom) << title.toStdString() << " runs into \"" << run.text.toStdString() << "\"";
        }
      }
      EXPECT_GT(titles, 0);
    }
  }
}

// The hint's lines are kept laid out; each drawing follows its text, face, spacing and width, and
// its ink follows the pen (the look), whatever was drawn before it.
TEST(TempleCategoryPage, HintLinesFollowTextFontAndWidth) {
  struct Row {
    const char* change;
    QString text;
    int pixels;
    double spacing;
    double width;
    QRgb ink;
    int lines;
    bool moves = true;  // the lines differ from the row before's
  };
  const QString settings = "Adjust preferences and review your system.";
  const QString offer = "Choose an item from your inventory to offer.";
  // Each row changes one thing from the row before it.
  const Row rows[] = {
      {"first", settings, 14, 0, 400, qRgb(0, 0, 0), 1},
      {"narrower", settings, 14, 0, 180, qRgb(0, 0, 0), 2},
      {"text", offer, 14, 0, 180, qRgb(0, 0, 0), 2},
      {"larger", offer, 20, 0, 180, qRgb(0, 0, 0), 2},
      {"wider", offer, 20, 0, 1000, qRgb(0, 0, 0), 1},
      {"spaced", offer, 20, 3, 1000, qRgb(0, 0, 0), 1},
      {"look", offer, 20, 3, 1000, qRgb(200, 0, 0), 1, false},
      {"back", settings, 14, 0, 400, qRgb(0, 0, 0), 1},
      {"too narrow for two lines", settings, 14, 0, 120, qRgb(0, 0, 0), 2},
  };
  QSizeF previous;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.change);
    QFont font(QString::fromLatin1(kOrvoBodyFamily));
    font.setPixelSize(row.pixels);
    if (row.spacing) font.setLetterSpacing(QFont::AbsoluteSpacing, row.spacing);
    const double line = row.pixels * 1.4;
    const QRectF box(10, 10, row.width, 2 * line);
    QImage image(int(row.width) + 20, int(2 * line) + 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    const auto draw = [&](QPainter& painter) {
      painter.setPen(QColor::fromRgb(row.ink));
      orvoSuiteDrawHint(painter, box, row.text, font, line);
    };
    {
      QPainter painter(&image);
      draw(painter);
    }
    const QList<OrvoPaintedText> runs = orvoRecordPaintedTexts(image.size(), &image, draw);
    const QStringList lines = hintLinesOf(runs, row.pixels);
    ASSERT_EQ(lines.size(), row.lines) << lines.join(" | ").toStdString();
    const QString shown = lines.join(u' ');
    if (shown.endsWith(u'…')) {
      EXPECT_TRUE(row.text.startsWith(shown.chopped(1).trimmed())) << shown.toStdString();
    } else {
      EXPECT_EQ(shown, row.text);
    }
    QSizeF extent;
    for (const OrvoPaintedText& run : runs) {
      EXPECT_EQ(run.font.letterSpacing(), row.spacing);
      EXPECT_LE(inkCutOff(run), 0.0) << run.text.toStdString();
      EXPECT_LE(run.box.left() + QFontMetricsF(run.font).tightBoundingRect(run.text).right(), box.right() + 1e-6) << run.text.toStdString();
      extent = extent.expandedTo(QSizeF(run.box.width(), run.box.bottom() - box.top()));
    }
    if (row.moves) {
      EXPECT_NE(extent, previous) << "the same lines as the row before";
    }
    previous = extent;
    // The ink is the pen's.
    int darkest = 255 * 3;
    QRgb ink = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QRgb c = image.pixel(x, y);
        if (qRed(c) + qGreen(c) + qBlue(c) < darkest) darkest = qRed(c) + qGreen(c) + qBlue(c), ink = c;
      }
    }
    EXPECT_NEAR(qRed(ink), qRed(row.ink), 40);
    EXPECT_NEAR(qGreen(ink), qGreen(row.ink), 40);
    EXPECT_NEAR(qBlue(ink), qBlue(row.ink), 40);
  }
}

namespace {

// A live title as the community gives one: a word painted in the widget's own font and ink.
class LiveWord : public QWidget {
 public:
  explicit LiveWord(QString word) : word_(std::move(word)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, word_);
  }

 private:
  QString word_;
};

// Where the ink lies in `area` of the image: pixels well apart from the area's commonest colour.
QRect inkBounds(const QImage& image, const QRect& area) {
  QHash<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y)];
  QRgb ground = 0;
  int most = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > most) most = it.value(), ground = it.key();
  QRect ink;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (orvo::test::contrastRatio(image.pixel(x, y), ground) > 3) ink |= QRect(x - area.left(), y - area.top(), 1, 1);
    }
  }
  return ink;
}

// A one-section Life & Tools page shown in a look on a phone-sized scene.
OrvoThemeScope* showNarrowPage(Scene& scene, OrvoTamberloVisualStyle style, bool night, bool favesEnabled) {
  OrvoTamberloPresentation::Values values;
  values.visualStyle = style;
  values.night = night;
  scene.presentation->setValues(values);
  auto* theme = new OrvoThemeScope(OrvoTamberloPresentation::themeFor(style, night));
  OrvoTamberloSuitePage::Fields fields;
  fields.title = QStringLiteral("Life & Tools");
  fields.sections = {section("Planning & Writing", {action("Journal", "Productivity")})};
  fields.favesEnabled = favesEnabled;
  fields.onScrollActivity = [] {};
  theme->setChild(new OrvoTamberloSuitePage(std::move(fields)));
  scene.show(theme);
  return theme;
}

}  // namespace

// On a phone the category page's bar takes the theme's bar colour: its title and FAVES read on it
// in every look.
TEST(TempleCategoryPage, TheNarrowBarsWordsReadOnTheBar) {
  for (const auto& [name, style, night] : orvo::test::kLooks) {
    Scene scene(false, true, {420, 900});
    OrvoThemeScope* theme = showNarrowPage(scene, style, night, false);
    QWidget* bar = theme->findChild<QWidget*>("temple-category-bar");
    ASSERT_NE(bar, nullptr) << name;
    OrvoText* title = nullptr;
    for (OrvoText* text : bar->findChildren<OrvoText*>()) {
      if (text->isVisible() && text->text() == QStringLiteral("Life & Tools")) title = text;
    }
    ASSERT_NE(title, nullptr) << name;
    const orvo::test::InkReading reading = orvo::test::readInkOf(scene.window.get(), title);
    EXPECT_GE(reading.ratio, 3.0) << name << ": " << orvo::test::describe(reading).toStdString();
  }
}

// A category's name on the narrow bar shows whole where it fits and ends in an ellipsis where it
// does not (a long name at a large text size on a phone), never cut at the window's edge.
TEST(TempleCategoryPage, TheNarrowBarsTitleShowsWholeOrEndsInAnEllipsis) {
  for (const auto& [width, scale] : {std::pair{420, 1.0}, std::pair{420, 1.5}, std::pair{360, 1.5}}) {
    for (int k = 0; k < 4; ++k) {
      const QString name = orvoTamberloTempleCategories()[k].name;
      SCOPED_TRACE(QStringLiteral("%1 at %2 px, text %3").arg(name).arg(width).arg(scale).toStdString());
      Scene scene(false, true, {width, 900});
      scene.media->setTextScale(scale);
      scene.show(categoryPage(shelves(), name));
      QWidget* bar = scene.window->findChild<QWidget*>("temple-category-bar");
      ASSERT_NE(bar, nullptr);
      OrvoText* title = nullptr;
      for (OrvoText* text : bar->findChildren<OrvoText*>()) {
        if (text->isVisible() && (text->text() == name || text->accessibleName() == name)) title = text;
      }
      ASSERT_NE(title, nullptr);
      EXPECT_TRUE(title->text() == name || title->text().endsWith(QChar(0x2026))) << title->text().toStdString();
      EXPECT_TRUE(orvo::test::textsPastTheWindow(scene.window.get(), {.barTitlesFit = true}).isEmpty())
          << orvo::test::textsPastTheWindow(scene.window.get(), {.barTitlesFit = true}).join(u'\n').toStdString();
    }
  }
}

// On a phone the FAVES switch stands on the bar: switched on, its track stands apart from the bar
// (as a control's edge must, 3:1) and its knob from the track, in every look.
TEST(TempleCategoryPage, TheNarrowBarsFavesSwitchShowsItsTrack) {
  for (const auto& [name, style, night] : orvo::test::kLooks) {
    SCOPED_TRACE(name);
    Scene scene(false, true, {420, 900});
    OrvoThemeScope* theme = showNarrowPage(scene, style, night, true);
    auto* toggle = theme->findChild<OrvoSwitch*>("temple-faves-toggle");
    ASSERT_NE(toggle, nullptr);
    ASSERT_TRUE(toggle->isChecked());
    ASSERT_TRUE(toggle->isVisible());
    const QImage image = scene.window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRectF track = toggle->trackRect().translated(toggle->mapTo(scene.window.get(), QPoint(0, 0)));
    const QRgb bar = OrvoTamberloPalette::of(style, night).topbar.rgb();
    // The track's fill left of the knob, and the knob's centre at its right end.
    const QRgb fill = image.pixel(QPointF(track.left() + 10, track.center().y()).toPoint());
    const QRgb knob = image.pixel(QPointF(track.right() - track.height() / 2, track.center().y()).toPoint());
    EXPECT_GE(orvo::test::contrastRatio(fill, bar), 3.0) << QColor(fill).name().toStdString() << " on " << QColor(bar).name().toStdString();
    EXPECT_GE(orvo::test::contrastRatio(knob, fill), 3.0) << QColor(knob).name().toStdString() << " on " << QColor(fill).name().toStdString();
  }
}

// The covers' texts are drawn in the lines they are measured for: every line shows, none spills
// below, also under the cover's scaled painter.
TEST(TempleCover, TextsAreDrawnInTheLinesTheyAreMeasuredFor) {
  // The covers' own face.
  QFont font(QString::fromLatin1(kOrvoBodyFamily));
  font.setPixelSize(14);
  const double line = QFontMetricsF(font).height();
  const QString text = QStringLiteral("Planning, health, places, learning, work, and everyday tools.");
  struct Row {
    double width;
    double scale;
  };
  const Row rows[] = {{402, 1.0}, {360, 1.0}, {402, 0.8}, {240, 0.93}, {120, 1.25}, {1000, 1.0}};
  for (const Row& row : rows) {
    const double height = orvoSuiteTextHeight(text, font, line, row.width);
    QImage image(int(std::ceil((row.width + 40) * row.scale)), int(std::ceil((3 * height + 40) * row.scale)), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(row.scale, row.scale);
    painter.setPen(Qt::black);
    orvoSuiteDrawText(painter, QRectF(0, 0, row.width, height), text, font, line);
    painter.end();
    int lowest = -1;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (qGray(image.pixel(x, y)) < 128) lowest = y;
      }
    }
    // The last line's glyphs reach into the last band, and nothing lies below the box.
    EXPECT_GE(lowest, int((height - line) * row.scale)) << row.width << " at " << row.scale;
    EXPECT_LT(lowest, int(std::ceil(height * row.scale)) + 1) << row.width << " at " << row.scale;
  }
}

// On a phone a shelf's strip lets the page show between and around its cards: nothing the window
// showed there before stays, in any look.
TEST(TempleCategoryPage, AShelfShowsThePageBetweenItsCards) {
  for (const auto& [name, style, night] : orvo::test::kLooks) {
    SCOPED_TRACE(name);
    Scene scene(false, true, {420, 900});
    OrvoTamberloPresentation::Values values;
    values.visualStyle = style;
    values.night = night;
    scene.presentation->setValues(values);
    // What the window held before the page.
    auto* before = new QWidget;
    before->setAutoFillBackground(true);
    QPalette magenta = before->palette();
    magenta.setColor(QPalette::Window, QColor(255, 0, 255));
    before->setPalette(magenta);
    scene.show(before);
    QList<OrvoTamberloSuiteSection> sections = catalogue();
    sections.prepend(section("Faves", {action("Calendar", "Productivity"), action("Calculator", "Productivity"),
                                       action("Dropbox", "Quenmar"), action("Paint", "Tools & Media")}));
    auto* theme = new OrvoThemeScope(OrvoTamberloPresentation::themeFor(style, night));
    OrvoTamberloTempleHub* page = hub(sections, QStringLiteral("Productivity"));
    theme->setChild(page);
    scene.presentation->setChild(theme);
    Scene::settle();
    scene.window->repaint();
    QWidget* strip = page->findChild<QWidget*>("temple-shelf-Life & Tools-Faves");
    ASSERT_TRUE(strip);
    const QImage shown = scene.window->screen()->grabWindow(scene.window->winId()).toImage();
    const QRect area(strip->mapTo(scene.window.get(), QPoint(0, 0)), strip->size());
    int stale = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        const QColor c = shown.pixelColor(x, y);
        if (c.red() > 160 && c.blue() > 160 && c.green() < c.red() - 40) ++stale;
      }
    }
    EXPECT_EQ(stale, 0) << "of " << area.width() * area.height() << " pixels";
  }
}

// A card whose title is a live component (the Calendar's word with its badge) sets it in the same
// face, size and ink as the titles its neighbours paint, at the same height.
TEST(TempleCategoryPage, ALiveTitleWearsTheTitleFace) {
  // Two cards in a wide row are compact ones; three are the tall cards, as in the hub.
  struct Case {
    QSize size;
    bool third;
  };
  const Case cases[] = {{{1280, 720}, false}, {{1280, 720}, true}, {{420, 900}, false}, {{420, 900}, true}};
  for (const auto& [size, third] : cases) {
    Scene scene(false, true, size);
    OrvoTamberloSuiteAction plain = action("Journal", "Productivity");
    plain.key = QStringLiteral("card-plain");
    OrvoTamberloSuiteAction live = action("Calendar", "Productivity");
    live.key = QStringLiteral("card-live");
    live.label = OrvoTamberloSuiteLabel::live([] { return new LiveWord(QStringLiteral("Journal")); });
    QList<OrvoTamberloSuiteAction> actions{plain, live};
    if (third) actions.append(action("Rozezorir", "Productivity"));
    OrvoTamberloSuitePage* page = categoryPage({section("Planning & Writing", actions)});
    scene.show(page);
    QWidget* plainCard = page->findChild<QWidget*>("card-plain");
    QWidget* liveCard = page->findChild<QWidget*>("card-live");
    ASSERT_TRUE(plainCard && liveCard);
    LiveWord* word = liveCard->findChild<LiveWord*>();
    ASSERT_NE(word, nullptr);
    ASSERT_EQ(plainCard->size(), liveCard->size());
    // The cards are see-through: what they show is read on the window.
    const QImage image = scene.window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect title = word->geometry();
    const QRect painted = inkBounds(image, title.translated(plainCard->mapTo(scene.window.get(), QPoint(0, 0))));
    const QRect shown = inkBounds(image, title.translated(liveCard->mapTo(scene.window.get(), QPoint(0, 0))));
    ASSERT_FALSE(painted.isEmpty());
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_NEAR(shown.height(), painted.height(), 1) << size.width();
    EXPECT_NEAR(shown.width(), painted.width(), 3) << size.width();
    // and on the same line: its top where the painted title's top is.
    EXPECT_EQ(shown.top(), painted.top()) << size.width() << (third ? " with a third card" : "");
    EXPECT_EQ(word->palette().color(QPalette::WindowText), OrvoTamberloPalette::of(OrvoTamberloVisualStyle::royalLinen, false).ink);
  }
}

TEST(TempleHub, NewSectionsKeepTheCategoryAndItsPlace) {
  Scene scene(false, true, {700, 500});
  OrvoTamberloTempleHub* h = hub(catalogue(), QStringLiteral("Faith & Worship"));
  scene.show(h);
  auto* scroll = h->findChild<QScrollArea*>("trinity-portal-scroll");
  ASSERT_TRUE(scroll);
  ASSERT_GT(scroll->verticalScrollBar()->maximum(), 100);
  scroll->verticalScrollBar()->setValue(100);
  OrvoTamberloTempleHub::Fields fields;
  fields.sections = catalogue();
  fields.favesEnabled = true;
  h->setFields(fields);
  Scene::settle();
  EXPECT_TRUE(h->inCategory());
  EXPECT_EQ(h->index(), 0);
  auto* again = h->findChild<QScrollArea*>("trinity-portal-scroll");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->verticalScrollBar()->value(), 100);
  EXPECT_TRUE(h->findChild<OrvoSwitch*>("temple-faves-toggle")->isChecked());
}

// A category rebuilt with new sections (the hub's usage changes while a program is open over it)
// comes back exactly where the reader left it: at both sizes, shown or hidden while rebuilt, and
// near its end, where a range measured before the cards was too short to hold the place.
TEST(TempleHub, ARebuiltCategoryComesBackToItsExactPlace) {
  const QList<OrvoTamberloSuiteSection> life{
      section("Productivity", {action("Calendar", "Productivity"), action("Journal", "Productivity"), action("Rozezorir", "Productivity"),
                               action("Jobs", "Productivity"), action("Calculator", "Productivity")}),
      section("Personal", {action("Fitness", "Personal"), action("Velmor Maps", "Personal"), action("Veradi", "Personal"),
                           action("University", "Personal"), action("Science Center", "Personal")}),
      section("Your Rewards", {action("Rewards", "Your Rewards"), action("Store", "Your Rewards"), action("Inventory", "Your Rewards"),
                               action("Craigslist", "Your Rewards"), action("Walmart", "Your Rewards")}),
      section("System & Apps", {action("Files", "System & Apps"), action("Doda", "System & Apps"), action("Vovevi", "System & Apps"),
                                action("Lights", "System & Apps"), action("Profile", "System & Apps"),
                                action("Settings & Diagnostics", "System & Apps"), action("Terminal", "System & Apps")}),
  };
  // Opening a program from the category also puts it on the shelves above: one more recent
  // destination takes a new row at the top, and the reader's words must not move down with it.
  QList<OrvoTamberloSuiteAction> recent{action("Jobs", "Productivity"), action("Rewards", "Your Rewards"),
                                        action("Store", "Your Rewards"), action("Calendar", "Productivity")};
  const auto withRecent = [&life](const QList<OrvoTamberloSuiteAction>& used) {
    QList<OrvoTamberloSuiteSection> sections = life;
    sections.prepend(section("Used in past 3 days", used));
    return sections;
  };
  for (const QSize size : {QSize(1280, 720), QSize(420, 900)}) {
    Scene scene(false, true, size);
    OrvoTamberloTempleHub::Fields fields;
    fields.sections = withRecent(recent);
    fields.initialCategory = QStringLiteral("Life & Tools");
    fields.favesEnabled = true;
    auto* h = new OrvoTamberloTempleHub(fields);
    scene.show(h);
    auto* scroll = h->findChild<QScrollArea*>("trinity-portal-scroll");
    ASSERT_TRUE(scroll);
    QWidget* heading = scroll->widget()->findChild<QWidget*>(QStringLiteral("temple-heading-Work & Finance"));
    ASSERT_TRUE(heading);
    const int into = 37;  // the view's top a little past the heading
    scroll->verticalScrollBar()->setValue(heading->mapTo(scroll->widget(), QPoint()).y() + into);
    const int shownAt = heading->mapTo(scroll->viewport(), QPoint()).y();
    h->hide();
    fields.sections = withRecent(QList<OrvoTamberloSuiteAction>{action("Doda", "System & Apps")} + recent);
    h->setFields(fields);
    Scene::settle();
    h->show();
    Scene::settle();
    auto* again = h->findChild<QScrollArea*>("trinity-portal-scroll");
    ASSERT_TRUE(again);
    QWidget* same = again->widget()->findChild<QWidget*>(QStringLiteral("temple-heading-Work & Finance"));
    ASSERT_TRUE(same);
    EXPECT_EQ(same->mapTo(again->viewport(), QPoint()).y(), shownAt) << size.width() << " with a grown shelf";
  }
  for (const QSize size : {QSize(1280, 720), QSize(420, 900)}) {
    for (const bool hidden : {false, true}) {
      Scene scene(false, true, size);
      OrvoTamberloTempleHub* h = hub(life, QStringLiteral("Life & Tools"));
      scene.show(h);
      auto* scroll = h->findChild<QScrollArea*>("trinity-portal-scroll");
      ASSERT_TRUE(scroll);
      const int most = scroll->verticalScrollBar()->maximum();
      for (const int offset : {most / 2, most - 10, most}) {
        scroll = h->findChild<QScrollArea*>("trinity-portal-scroll");
        scroll->verticalScrollBar()->setValue(offset);
        if (hidden) h->hide();
        OrvoTamberloTempleHub::Fields fields;
        fields.sections = life;
        h->setFields(fields);
        Scene::settle();
        if (hidden) h->show();
        Scene::settle();
        auto* again = h->findChild<QScrollArea*>("trinity-portal-scroll");
        ASSERT_TRUE(again);
        EXPECT_EQ(again->verticalScrollBar()->value(), offset) << size.width() << (hidden ? " rebuilt hidden" : " rebuilt shown");
      }
    }
  }
}

// A narrow shelf's cards are rounded: what shows past their corners is the page, drawn anew, not
// whatever the window held there before (black, or the last program's words).
TEST(TempleCategoryPage, AShelfShowsThePageBehindItsCardsCorners) {
  Scene scene(false, true, {420, 900});
  OrvoTamberloSuiteAction used = action("Calendar", "Productivity");
  used.key = QStringLiteral("card-used");
  OrvoTamberloSuitePage* page = categoryPage(
      {{QStringLiteral("Recently opened"), {used}, OrvoTamberloSuiteLayout::shelf, QStringLiteral("Used in the past 3 days.")},
       section("Planning & Writing", {action("Journal", "Productivity")})});
  scene.show(page);
  QWidget* card = page->findChild<QWidget*>("card-used");
  ASSERT_TRUE(card);
  ASSERT_TRUE(page->findChild<QScrollArea*>(QStringLiteral("temple-shelf-Life & Tools-Recently opened")));
  const QImage shot = scene.window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  QWidget* surface = card->parentWidget();
  const QPoint corner = surface->mapTo(scene.window.get(), QPoint(1, 1));
  const QPoint beside = surface->mapTo(scene.window.get(), QPoint(-6, surface->height() / 2));
  // The same ground (the card's soft shadow may darken it a little), never another picture.
  const QColor seen(shot.pixel(corner)), ground(shot.pixel(beside));
  const int apart = std::max({std::abs(seen.red() - ground.red()), std::abs(seen.green() - ground.green()),
                              std::abs(seen.blue() - ground.blue())});
  EXPECT_LE(apart, 16) << seen.name().toStdString() << " past the corner, " << ground.name().toStdString() << " beside";
}

// An entry's description reads from the top of its dialog, as any text does, not floating in the
// middle of the room the dialog keeps for a longer one.
TEST(TempleHub, AnAboutDialogShowsItsTextFromTheTop) {
  OrvoMessenger messenger;
  auto* navigator = new OrvoNavigator;
  messenger.setChild(navigator);
  messenger.resize(1280, 720);
  auto* page = new QWidget;
  navigator->push(new OrvoRoute(page, "home"));
  messenger.show();
  const QString about = QStringLiteral("Free study, commentaries and saved material.");
  orvoShowSuiteAbout(page, QStringLiteral("Didedevad"), about);
  OrvoText* text = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (OrvoText* t : messenger.findChildren<OrvoText*>()) {
      if (t->text() == about && t->isVisible()) text = t;
    }
    return text != nullptr;
  }));
  QImage shot(text->size(), QImage::Format_ARGB32_Premultiplied);
  shot.fill(Qt::white);
  text->render(&shot);
  int firstInk = -1;
  for (int y = 0; y < shot.height() && firstInk < 0; ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      if (qGray(shot.pixel(x, y)) < 160) {
        firstInk = y;
        break;
      }
    }
  }
  ASSERT_GE(firstInk, 0) << "no text painted";
  EXPECT_LT(firstInk, text->fontMetrics().lineSpacing()) << "the text starts " << firstInk << " px down a "
                                                          << text->height() << " px box";
}

// A category's icon stands on its tile above the name: where the name wraps onto more lines (a
// large text size on a phone), the tile keeps clear of it; no pixel of the tile shows inside the
// box the name is drawn in.
TEST(TempleCover, TheIconsTileStaysClearOfTheName) {
  const struct {
    QSize window;
    double textScale;
  } rows[] = {{{420, 900}, 1.0}, {{420, 900}, 1.5}, {{1280, 720}, 1.0}, {{1280, 720}, 1.5}};
  orvoLoadFonts();  // where the name breaks depends on the face it is drawn in
  for (const auto& row : rows) {
    Scene scene(false, false, row.window);
    scene.media->setTextScale(row.textScale);
    OrvoTamberloTempleHub* h = hub();
    scene.show(h);
    for (const OrvoTamberloTempleCategory& category : orvoTamberloTempleCategories()) {
      SCOPED_TRACE(QStringLiteral("%1 at %2 x %3, text %4")
                       .arg(category.name).arg(row.window.width()).arg(row.window.height()).arg(row.textScale).toStdString());
      QWidget* face = nullptr;
      for (int step = 0; step < 4 && !face; ++step) {
        QWidget* shown = h->findChild<QWidget*>("temple-group-" + category.keyword);
        if (shown && shown->isVisible()) face = shown;
        else h->move(+1);
        test::waitUntil([&] { return h->position() == std::round(h->position()); });
        Scene::settle();
      }
      ASSERT_TRUE(face);
      const QRgb tile = orvoTamberloLookAt(face).palette().softAccent.rgb();
      const QImage shot = face->grab().toImage();
      int overlap = 0, nameRuns = 0;
      for (const OrvoPaintedText& run : orvoPaintedTexts(face)) {
        if (!category.name.contains(run.text)) continue;
        ++nameRuns;
        const QRect box = run.box.toAlignedRect() & shot.rect();
        for (int y = box.top(); y <= box.bottom(); ++y) {
          for (int x = box.left(); x <= box.right(); ++x) overlap += (shot.pixel(x, y) & 0xFFFFFF) == (tile & 0xFFFFFF);
        }
      }
      EXPECT_GT(nameRuns, 0);
      EXPECT_EQ(overlap, 0) << "pixels of the icon's tile inside the name";
    }
  }
}
