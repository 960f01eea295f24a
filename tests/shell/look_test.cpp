// The home under the real root in a window, as a user changes its look: every visible text and
// control takes the new colours at once, and the wide header's look controls work by mouse.
#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QTest>

#include "app/account/orvo_auth_controller.h"
#include "app/chat/pages/orvo_chat_pages_registration.h"
#include "app/chrome/orvo_appearance.h"
#include "app/common/orvo_preferences.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/shell/real_orvo_home.h"
#include "app/shell/velmor_os_pinephone_app.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_popup_menu.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/workspace/tamberlo_favorites.h"
#include "app/workspace/tamberlo_scripture.h"
#include "app/workspace/tamberlo_workspace.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_wait.h"

namespace orvo::test {
namespace {

using Style = OrvoTamberloVisualStyle;

// Gives the palette's colours as a set of RGB values. QColor::rgb() drops alpha, so a translucent
// role compares by its red, green and blue alone, and roles that share a colour collapse into one
// entry.
QSet<QRgb> rolesOf(Style style, bool night) {
  const OrvoTamberloPalette& p = OrvoTamberloPalette::of(style, night);
  QSet<QRgb> roles;
  for (const QColor& c : {p.background, p.surface, p.panel, p.primary, p.action, p.onPrimary, p.ink, p.muted, p.border,
                          p.accent, p.softAccent, p.scriptureSurface, p.frameBackground, p.topbar}) {
    roles.insert(c.rgb());
  }
  return roles;
}

// One visible piece of text and the colour it is drawn in.
struct Ink {
  QString what;
  QColor color;
};

// Walks up from the widget itself to the nearest one with an object name and reports that one's
// class and name, so an unnamed label inside a QWidget called "card" reads "QWidget in card". With
// no named ancestor it falls back to the widget's own class.
QString nameOf(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (!w->objectName().isEmpty()) return w->metaObject()->className() + QStringLiteral(" in ") + w->objectName();
  }
  return widget->metaObject()->className();
}

// Reads colours from the widgets' palettes and styles, not from pixels, so a failure can name the
// widget. Empty texts and buttons whose style sets no foreground colour are left out, since they
// have no colour to judge.
QList<Ink> visibleInks(const QWidget* window) {
  QList<Ink> inks;
  for (const OrvoText* text : window->findChildren<OrvoText*>()) {
    if (!text->isVisibleTo(window) || text->text().isEmpty()) continue;
    inks << Ink{"text \"" + text->text().left(40) + "\" (" + nameOf(text) + ")", text->palette().color(QPalette::WindowText)};
  }
  for (const OrvoButton* button : window->findChildren<OrvoButton*>()) {
    if (!button->isVisibleTo(window)) continue;
    const OrvoButtonStyle style = button->effectiveStyle();
    if (style.foregroundColor) {
      // The foreground is a function of the button's states, so it is asked with the states the
      // button has now.
      inks << Ink{"button \"" + button->text() + "\" (" + nameOf(button) + ")", (*style.foregroundColor)(button->states())};
    }
  }
  return inks;
}

// Pixels of `area` (in window coordinates) of a grab that lie near `color`.
int pixelsNear(const QImage& shot, const QRect& area, const QColor& color) {
  // Nearness is the sum of the three channel differences, which lets in lightly antialiased edges:
  // (10,20,30) against (20,30,40) gives 30 and counts, while 14 per channel gives 42 and does not.
  int count = 0;
  // Clipping to the image keeps pixelColor() in range. An area wholly outside gives an empty
  // rectangle, and the loops then do not run.
  const QRect box = area.intersected(shot.rect());
  for (int y = box.top(); y <= box.bottom(); ++y) {
    for (int x = box.left(); x <= box.right(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) + std::abs(c.blue() - color.blue()) < 40) ++count;
    }
  }
  return count;
}

class LookTest : public ::testing::Test {
 protected:
  // Stores the favourites before any window exists and waits for the write, so the home built
  // later finds the Bible in slot 0 of its eight slots.
  void SetUp() override {
    preferences = std::make_unique<OrvoPreferences>(dir.filePath("preferences.json"));
    preferences->load();
    QStringList favourites(8);
    favourites[0] = "faith/bible";
    ASSERT_TRUE(orvo::test::waitFor(preferences->setStringList(QString::fromLatin1(OrvoTamberloFavoritesStore::kKey), favourites)));
    registry = std::make_shared<OrvoShellRegistry>();
    orvoRegisterChatPages(*registry);
  }
  void TearDown() override {
    // The window goes before the wait, so no widget is left to start another write once the pool
    // is idle and the temporary folder is about to be removed.
    window.reset();
    // Preference writes run on the worker pool.
    orvo::test::waitForWorkerPool();
  }

  // Shows the whole app root in a plain window and returns once its late content has arrived.
  // Anything that appeared after a look change would be created in the new colours and prove
  // nothing about repainting.
  void build(QSize size) {
    VelmorOsPinephoneApp::Services s;
    OrvoPreferences* store = preferences.get();
    s.openPreferences = [store]() -> QCoro::Task<OrvoPreferences*> { co_return store; };
    s.environment = [this] { return temp.environment(); };
    // The root calls this builder when it is ready for a home, which is why build() waits for
    // `home` instead of using it straight after the root is made.
    s.homeBuilder = [this, store](const OrvoHomeShellInputs& inputs) -> QWidget* {
      RealOrvoHomeServices home;
      home.registry = registry;
      home.environment = [this] { return temp.environment(); };
      home.favorites = OrvoTamberloFavoritesStore([store]() -> QCoro::Task<OrvoPreferences*> { co_return store; });
      home.ringDestinations = [] {
        OrvoRingPressDestination bible;
        bible.id = "faith/bible";
        bible.title = "Bible";
        bible.icon = "menu_book";
        bible.enabled = true;
        return QList<OrvoRingPressDestination>{bible};
      };
      auto* made = new RealOrvoHome(inputs, std::move(home));
      this->home = made;
      return made;
    };
    VelmorOsPinephoneApp::Inputs inputs;
    inputs.platform = PinephonePlatformInfo::current();
    inputs.authController = auth.get();
    inputs.textSize = &textSize;
    inputs.appearance = &appearance;
    window = std::make_unique<QWidget>();
    window->resize(size);
    // The root is a child of the window, so resetting the window deletes it too. No layout joins
    // the two, hence the separate resize of each.
    root = new VelmorOsPinephoneApp(inputs, std::move(s), window.get());
    root->resize(size);
    window->show();
    // Keyboard focus needs an active window; without it the F10 key in the test might not reach
    // the root.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    root->setFocus();
    ASSERT_TRUE(waitUntil([&] { return home && home->findChild<OrvoTamberloWorkspace*>(); }));
    workspace = home->findChild<OrvoTamberloWorkspace*>();
    auto* card = home->findChild<OrvoTamberloScriptureCard*>();
    ASSERT_NE(card, nullptr);
    // The scripture card loads on its own schedule, so it gets a longer limit than the other
    // waits.
    ASSERT_TRUE(waitUntil([&] { return card->phase() == OrvoTamberloScriptureCard::Phase::ready; }, 20000));
    ASSERT_TRUE(waitUntil([&] { return home->findChild<OrvoButton*>("tamberlo-favorite-slot-0") != nullptr; }));
    settled();
  }

  // The theme change has run to its end.
  void settled() {
    // Colours are in between while a scope animates, so the checks wait until no theme scope under
    // the window is running.
    ASSERT_TRUE(waitUntil([&] {
      for (const OrvoThemeScope* scope : window->findChildren<OrvoThemeScope*>())
        if (scope->isAnimating()) return false;
      return true;
    }));
    // Lets events posted by the last animation step, such as repaints, be handled before colours
    // are read.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

  QWindow* handle() const { return window->windowHandle(); }
  QPoint centreOf(const QWidget* widget) const { return widget->mapTo(window.get(), widget->rect().center()); }
  QRect areaOf(const QWidget* widget) const { return QRect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size()); }
  OrvoTamberloPresentation* presentation() const { return OrvoTamberloPresentation::maybeOf(workspace); }

  // After a change from `from` to the scope's look: nothing visible keeps a colour of the old
  // palette that the new one does not have.
  void expectNoOldInk(Style fromStyle, bool fromNight) {
    const OrvoTamberloPresentation* scope = presentation();
    ASSERT_NE(scope, nullptr);
    const QSet<QRgb> now = rolesOf(scope->visualStyle(), scope->night());
    QSet<QRgb> old = rolesOf(fromStyle, fromNight);
    // A colour shared by both palettes is no proof of a stale widget: if white is in the old and
    // the new one, white text must pass.
    old.subtract(now);
    int checked = 0;
    for (const Ink& ink : visibleInks(window.get())) {
      EXPECT_FALSE(old.contains(ink.color.rgb())) << ink.what.toStdString() << " kept " << ink.color.name().toStdString();
      ++checked;
    }
    // Guards against an empty pass: if the search found no visible text, the loop above would
    // check nothing and still succeed.
    EXPECT_GT(checked, 20);
  }

  TempHome temp;
  QTemporaryDir dir;
  std::unique_ptr<OrvoPreferences> preferences;
  std::shared_ptr<OrvoShellRegistry> registry;
  std::unique_ptr<OrvoAuthController> auth = OrvoAuthController::signedOut();
  // This controller and the appearance one are handed to the root by address. They are declared
  // before `window`, so they are destroyed after it.
  OrvoTextSizeController textSize{QString(), 1.0};
  OrvoAppearanceController appearance;
  std::unique_ptr<QWidget> window;
  VelmorOsPinephoneApp* root = nullptr;
  QPointer<RealOrvoHome> home;
  OrvoTamberloWorkspace* workspace = nullptr;
};

TEST_F(LookTest, NightAndStyleRepaintTheWholeHomeAndTheWideHeaderSwitchesThem) {
  build(QSize(1280, 720));
  // The rest of the test clicks header controls of the wide layout, so a narrow one ends it here.
  ASSERT_FALSE(workspace->currentLayout().narrow);
  // The wide header's controls work: the home stands under a scope with both callbacks.
  EXPECT_TRUE(workspace->nightButton()->isVisibleTo(window.get()));
  EXPECT_TRUE(workspace->nightButton()->isEnabled());
  EXPECT_TRUE(workspace->styleButton()->isEnabled());

  // F10 on the window while typing in the chat: linen by night.
  QWidget* composer = home->findChild<QWidget*>("chat-composer-jesus");
  ASSERT_NE(composer, nullptr);
  // The click puts focus in the composer, so F10 is sent while a text input would be the first to
  // receive it.
  QTest::mouseClick(handle(), Qt::LeftButton, {}, centreOf(composer));
  QTest::keyClick(handle(), Qt::Key_F10);
  ASSERT_TRUE(presentation()->night());
  settled();
  expectNoOldInk(Style::royalLinen, false);
  const QImage night = window->grab().toImage();
  const QColor ink = OrvoTamberloPalette::of(Style::royalLinen, true).ink;
  // The palettes already hold the new ink at this point; counting pixels in the grab shows that it
  // was painted as well.
  EXPECT_GT(pixelsNear(night, areaOf(workspace->wordmark()), ink), 20);
  EXPECT_GT(pixelsNear(night, areaOf(workspace->chatsTitle()), ink), 20);
  // The name tells what a press would do next, not the present state.
  EXPECT_EQ(workspace->nightButton()->accessibleName(), "Switch to day");

  // The style menu by mouse: Royal Glass, still by night.
  QTest::mouseClick(handle(), Qt::LeftButton, {}, centreOf(workspace->styleButton()));
  OrvoPopupMenu* menu = workspace->styleMenu();
  ASSERT_TRUE(menu->isOpen());
  // Being a direct child of the window is what lets itemRect() be used below as window coordinates
  // for the mouse.
  EXPECT_EQ(menu->parentWidget(), window.get());
  ASSERT_EQ(menu->items().size(), 2);
  EXPECT_TRUE(menu->items()[0].checked);
  QTest::mouseClick(handle(), Qt::LeftButton, {}, menu->itemRect(1).center());
  EXPECT_EQ(presentation()->visualStyle(), Style::cloudWhite);
  EXPECT_TRUE(presentation()->night());
  settled();
  // Only the style changed in this step, so the look left behind is linen by night, not by day.
  expectNoOldInk(Style::royalLinen, true);

  // The night toggle by mouse: Royal Glass by day, where the chat header's bar is white.
  QTest::mouseClick(handle(), Qt::LeftButton, {}, centreOf(workspace->nightButton()));
  EXPECT_FALSE(presentation()->night());
  settled();
  expectNoOldInk(Style::cloudWhite, true);
  const QImage day = window->grab().toImage();
  QWidget* chatHeader = home->findChild<QWidget*>("tamberlo-chat-header");
  ASSERT_NE(chatHeader, nullptr);
  ASSERT_TRUE(chatHeader->isVisibleTo(window.get()));
  // Its title is dark on the light bar, not white on white.
  EXPECT_GT(pixelsNear(day, areaOf(chatHeader), OrvoTamberloPalette::of(Style::cloudWhite, false).ink) +
                pixelsNear(day, areaOf(chatHeader), QColor(Qt::black)),
            20);
}

}  // namespace
}  // namespace orvo::test
