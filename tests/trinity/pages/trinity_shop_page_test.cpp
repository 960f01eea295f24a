// The Zizerod Shop at the window: tabs, the brief and its keywords, the daily twenty on a fixed
// day, the local plan, the account form that lives only on screen, the hand-offs and the layouts.
#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>

#include "app/common/orvo_clock.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/trinity/orvo_trinity_shop_keywords.h"
#include "app/trinity/pages/orvo_trinity_shop_page.h"
#include "app/trinity/walmart_handoff_policy.h"
#include "tests/support/orvo_text_bounds.h"
#include "tests/support/orvo_row_subtitle.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_wait.h"
#include "tests/trinity/trinity_test_retailer.h"

namespace orvo::test {
namespace {

// The date and time are read in the machine's own time zone, so noon or midnight in these tests is
// local noon or midnight wherever they run. Milliseconds become microseconds by the factor 1000:
// one second later is 1,000,000 more.
qint64 localMicros(QDate day, QTime time) { return QDateTime(day, time).toMSecsSinceEpoch() * 1000; }

// Each test drives one page inside a real window. open() builds the widget tree, click() and
// type() act on it by object name, and the page's own getters tell what came of it.
class ShopPageTest : public ::testing::Test {
 protected:
  // Runs before each test, which matters because the hand-off test empties the retailer
  // configuration and the next test needs its host back.
  void SetUp() override { useTestRetailer(); }

  // May be called several times in one test: each call builds a new window and page, so a plan or
  // typed text from the earlier page is not carried over. The clock and the recorded hand-offs are
  // shared by them all.
  void open(TrinityShopTab tab = TrinityShopTab::products, bool branded = false, QSize size = QSize(600, 900),
            QString scope = QStringLiteral("uid-shopper"), double textScale = 1.0) {
    // Clearing a QPointer deletes nothing. The old window itself goes when the next line assigns
    // the new one.
    page.clear();
    window = std::make_unique<QWidget>();
    media = new OrvoMediaScope(window.get());
    media->setTextScale(textScale);
    OrvoTrinityShopPageInputs inputs;
    inputs.accountScope = std::move(scope);
    // Hand-offs are written down instead of opened, so a test can compare the addresses and their
    // order.
    inputs.openHandoff = [this](QString address) { handedOff << address; };
    inputs.initialTab = tab;
    page = new OrvoTrinityShopPage(inputs, &clock);
    if (branded) {
      // The presentation has to stand between the media scope and the page. The tablet layout
      // depends on it: without it even a window 1200 wide keeps the narrow layout.
      auto* presentation = new OrvoTamberloPresentation({});
      media->setChild(presentation);
      presentation->setChild(page);
    } else {
      media->setChild(page);
    }
    window->resize(size);
    // The window has no layout of its own, so the scope does not follow its size. After any resize
    // this call is needed again, as the tablet test does.
    media->setGeometry(window->rect());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Being exposed does not mean being laid out. Waiting until the page has the full width keeps
    // later checks of its layout from reading an earlier size.
    ASSERT_TRUE(waitUntil([&] { return page->width() == size.width(); }));
  }

  template <typename T = QWidget>
  T* named(const QString& key) const {
    // Finds hidden widgets too and gives null when there is none, so visibility needs its own
    // check.
    return page->findChild<T*>(key);
  }
  // The field must exist, since the result is used without a null check. The account fields exist
  // only while their section is expanded.
  QLineEdit* edit(const QString& key) const { return named<OrvoTextField>(key)->lineEdit(); }

  // Scrolls the widget into view and clicks its middle through the window.
  void click(QWidget* target) {
    ASSERT_TRUE(target);
    auto* scroll = page->findChild<QScrollArea*>("trinity-shop-scroll");
    // The margin of 40 keeps the target off the top and bottom edge of the scroll area.
    scroll->ensureWidgetVisible(target, 0, 40);
    ASSERT_TRUE(waitClickable(target)) << target->objectName().toStdString();
    // The event goes to the window rather than to the widget, so Qt finds the receiver itself and
    // anything lying over the target would get the press instead.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target->mapTo(window.get(), target->rect().center()));
    // Lets work queued by the click run before the test reads the page.
    QCoreApplication::processEvents();
  }
  // Replaces the field's text. With an empty text only the clearing happens, which is how the plan
  // test enters a missing quantity.
  void type(const QString& key, const QString& text) {
    QLineEdit* line = edit(key);
    line->setFocus();
    line->clear();
    QTest::keyClicks(line, text);
  }
  // No message and an empty message look the same here; tests that need the difference ask
  // page->message() directly.
  QString message() const { return page->message().value_or(QString()); }
  QStringList planDescriptions() const {
    QStringList descriptions;
    for (const TrinityShopItem& item : page->plan().items()) descriptions << item.description();
    return descriptions;
  }
  int accountFieldsOnScreen() const {
    int count = 0;
    // Counts the fields that exist, shown or not: the name check adds 1 or 0. A result of 0
    // therefore means the fields were deleted, not merely hidden.
    for (auto* field : page->findChildren<OrvoTextField*>()) count += field->objectName().startsWith("shop-account-");
    return count;
  }

  // Noon leaves twelve hours to the change of day. The clock is declared before the window, so it
  // is destroyed after it and outlives the page that holds its address.
  OrvoFakeClock clock{localMicros(QDate(2026, 2, 20), QTime(12, 0))};
  std::unique_ptr<QWidget> window;
  OrvoMediaScope* media = nullptr;
  // The window's widget tree owns the page; this pointer turns null by itself when the page is
  // deleted.
  QPointer<OrvoTrinityShopPage> page;
  QStringList handedOff;
};

TEST_F(ShopPageTest, OpensOnItsTabAndOnlyThreeChipsSelect) {
  open(TrinityShopTab::walmart);
  EXPECT_EQ(page->selectedTab(), TrinityShopTab::walmart);
  EXPECT_TRUE(named("shop-panel-walmart")->isVisible());
  EXPECT_FALSE(named("shop-panel-products")->isVisible());
  EXPECT_TRUE(named<OrvoChip>("shop-tab-walmart")->isSelected());
  // These stores have a chip on the screen but it is disabled, so it has to be found and still
  // refuse to be chosen.
  for (const char* slug : {"target", "home-depot", "lowes", "best-buy", "ebay", "macys"}) {
    auto* chip = named<OrvoChip>(QStringLiteral("shop-tab-") + slug);
    ASSERT_TRUE(chip) << slug;
    EXPECT_FALSE(chip->isEnabled()) << slug;
  }
  // A press on a disabled chip must leave both the tab and the selection where they were.
  click(named("shop-tab-target"));
  EXPECT_EQ(page->selectedTab(), TrinityShopTab::walmart);
  click(named("shop-tab-recommendations"));
  EXPECT_EQ(page->selectedTab(), TrinityShopTab::recommendations);
  EXPECT_TRUE(named<OrvoChip>("shop-tab-recommendations")->isSelected());
  EXPECT_FALSE(named<OrvoChip>("shop-tab-walmart")->isSelected());
  // Tapping the chosen chip keeps it chosen.
  click(named("shop-tab-recommendations"));
  EXPECT_TRUE(named<OrvoChip>("shop-tab-recommendations")->isSelected());
}

TEST_F(ShopPageTest, TheBriefBecomesMeaningKeywordsAndAnyChangeForgetsThem) {
  open();
  // A spy records only what is emitted after it was made, so it has to stand before the first
  // click.
  QSignalSpy announced(&OrvoPlatformSettings::instance(), &OrvoPlatformSettings::announced);
  click(named("shop-prepare-brief"));
  EXPECT_EQ(message(), "Tell Zizerod a little more about what the item should express.");
  EXPECT_FALSE(named("shop-run-recommendation")->isVisible());

  type("shop-product-item", "I need a warm, warm winter coat for the family");
  click(named("shop-prepare-brief"));
  // "warm" is typed twice and kept once, while "I", "need", "a", "for" and "the" are dropped. The
  // order of the brief is kept.
  EXPECT_EQ(page->meaningKeywords(), QStringList({"warm", "winter", "coat", "family"}));
  EXPECT_EQ(message(), "Review these meaning keywords, then continue with Zizerod.");
  EXPECT_TRUE(named("shop-run-recommendation")->isVisible());
  ASSERT_FALSE(announced.isEmpty());
  EXPECT_EQ(announced.last().at(0).toString(), message()) << "the message line is a live region";

  // Only the cursor moves: the keywords are no longer the brief's.
  QLineEdit* line = edit("shop-product-item");
  line->setFocus();
  // The text stays the same and only the cursor goes to the start, yet that is enough to drop the
  // reviewed keywords and hide the button that would use them.
  QTest::keyClick(line, Qt::Key_Home);
  EXPECT_TRUE(page->meaningKeywords().isEmpty());
  EXPECT_EQ(message(), "The brief changed. Review its meaning keywords again.");
  EXPECT_FALSE(named("shop-run-recommendation")->isVisible());

  // Twenty-five distinct long words give the first twenty.
  QStringList words;
  for (int i = 0; i < 25; ++i) words << QStringLiteral("word") + QChar('a' + i);
  type("shop-product-purpose", words.join(' '));
  click(named("shop-prepare-brief"));
  EXPECT_EQ(page->meaningKeywords().size(), 20);
  // The item field still holds its sentence, so its four keywords come first. Sixteen places are
  // left for the purpose, worda to wordp, since 'a' + 15 is 'p'.
  EXPECT_EQ(page->meaningKeywords().last(), "wordp");
}

TEST_F(ShopPageTest, SecretsInTheBriefAreRefusedAndNothingIsSent) {
  open();
  type("shop-product-item", "Winter coat");
  click(named("shop-prepare-brief"));
  ASSERT_FALSE(page->meaningKeywords().isEmpty());
  // The page was opened without a way to call a service, so even a brief that passed its review
  // ends in the request to sign in.
  click(named("shop-run-recommendation"));
  EXPECT_EQ(message(), "Sign in on Quorrel to use Zovud recommendations.");

  type("shop-product-avoid", "my one-time code is 381920");
  click(named("shop-prepare-brief"));
  // The message is what proves the refusal: the keywords were already emptied by the typing,
  // whatever the button did afterwards.
  EXPECT_EQ(message(),
            "For your security, enter passwords, verification codes, and payment details only on the store's official page.");
  EXPECT_TRUE(page->meaningKeywords().isEmpty()) << "emptied by the typing, and none made from the secret";
  EXPECT_EQ(edit("shop-product-avoid")->text(), "my one-time code is 381920") << "what was typed stays in the field";

  click(named("shop-tab-recommendations"));
  // The daily keywords take a different button but meet the same sign-in condition.
  click(named("shop-interpret-today"));
  EXPECT_EQ(message(), "Sign in on Quorrel to use Zovud recommendations.");
  EXPECT_TRUE(handedOff.isEmpty());
}

TEST_F(ShopPageTest, DailyTwentyOfTheLocalDayTurnsOverAtMidnight) {
  open(TrinityShopTab::recommendations);
  // The expected list comes from the same date and account scope the page was given; both go into
  // the choice of words.
  const QStringList today = OrvoTrinityShopDailyKeywords::forDate(QDate(2026, 2, 20), "uid-shopper").keywords;
  EXPECT_EQ(page->dailyKeywords(), today);
  QStringList shown;
  for (auto* chip : named("shop-panel-recommendations")->findChildren<OrvoChip*>()) shown << chip->label();
  // Compares the order as well as the words, so the chips must stand in the order of the list.
  EXPECT_EQ(shown, today);

  // advance() takes a distance, not a time: from 12:00:00 to 23:59:59 that is 43,199 seconds in
  // microseconds. The last second of the day must still show the same list.
  clock.advance(localMicros(QDate(2026, 2, 20), QTime(23, 59, 59)) - clock.nowMicros());
  EXPECT_EQ(page->dailyKeywords(), today);
  // Two seconds lead to 00:00:01 of the 21st. Nothing on the page is touched in between.
  clock.advanceSeconds(2);
  EXPECT_EQ(page->dailyKeywords(), OrvoTrinityShopDailyKeywords::forDate(QDate(2026, 2, 21), "uid-shopper").keywords);
}

TEST_F(ShopPageTest, AClockBefore2026ShowsWhyThereAreNoKeywords) {
  // The clock is set back before the page is built, so that the page opens on a date without
  // keywords. This is the last day before they begin.
  clock.setWallClock(localMicros(QDate(2025, 12, 31), QTime(8, 0)));
  open(TrinityShopTab::recommendations);
  EXPECT_TRUE(page->dailyKeywords().isEmpty());
  bool shown = false;
  for (auto* text : named("shop-panel-recommendations")->findChildren<OrvoText*>()) {
    // A notice that exists but is hidden does not count.
    shown = shown || (text->isVisible() && text->text() == "Zizerod Shop keyword dates begin in 2026.");
  }
  EXPECT_TRUE(shown);
}

TEST_F(ShopPageTest, PlanAdditionsAndRefusals) {
  open(TrinityShopTab::walmart);
  const QString bad = "Enter an item and a quantity from 1 to 999.";
  struct Row {
    QString description, quantity, message;
  };
  // 0 and 1000 lie just outside the range of 1 to 999, "two" and the empty text are no numbers,
  // and a description of blanks counts as missing. The last row has a good quantity, so its
  // message comes from the description alone.
  const Row rows[] = {
      {"Oat milk", "0", bad},
      {"Oat milk", "1000", bad},
      {"Oat milk", "two", bad},
      {"Oat milk", "", bad},
      {"   ", "1", bad},
      {"my credit card 4111 1111 1111 1111", "1",
       "For your security, enter passwords, verification codes, and payment details only on the store's official page."},
  };
  for (const Row& row : rows) {
    type("shop-plan-item", row.description);
    type("shop-plan-quantity", row.quantity);
    click(named("shop-add-plan-item"));
    EXPECT_EQ(message(), row.message) << row.description.toStdString() << " × " << row.quantity.toStdString();
    // The rows run on one page, so the plan has to stay empty through the whole table.
    EXPECT_TRUE(page->plan().items().isEmpty());
    EXPECT_EQ(edit("shop-plan-item")->text(), row.description) << "a refused text stays typed";
  }

  type("shop-plan-item", "Oat milk");
  type("shop-plan-quantity", " 2 ");
  click(named("shop-add-plan-item"));
  EXPECT_EQ(message(), "Added to your local Walmart plan.");
  ASSERT_EQ(page->plan().items().size(), 1);
  // The quantity is read without its surrounding blanks, so " 2 " counts as 2.
  EXPECT_EQ(page->plan().items().front().quantity(), 2);
  EXPECT_EQ(page->plan().state(), TrinityShopPlanState::ready);
  EXPECT_TRUE(edit("shop-plan-item")->text().isEmpty());
  // Only the description is cleared by an addition. The quantity stays as typed, and the bread
  // added next uses it again.
  EXPECT_EQ(edit("shop-plan-quantity")->text(), " 2 ");
  // Two additions in the same microsecond still get their own ids.
  type("shop-plan-item", "Bread");
  click(named("shop-add-plan-item"));
  // The fake clock stands still between the two clicks, so an id made from the time alone would be
  // the same for both.
  ASSERT_EQ(page->plan().items().size(), 2);
  EXPECT_NE(page->plan().items()[0].id(), page->plan().items()[1].id());
  EXPECT_TRUE(page->plan().items()[1].id().startsWith("item-"));

  // Over 160 characters passes the guard but not the plan: nothing changes, not even the message.
  type("shop-plan-item", QString(161, 'x'));
  click(named("shop-add-plan-item"));
  EXPECT_EQ(planDescriptions(), QStringList({"Oat milk", "Bread"}));
  // This is still the message of the bread added before.
  EXPECT_EQ(message(), "Added to your local Walmart plan.");
  EXPECT_EQ(edit("shop-plan-item")->text().size(), 161);
}

// A plan item typed as one long word or a pasted link stays inside a phone-wide window: its row
// breaks it where the line ends.
TEST_F(ShopPageTest, ALongPlanItemStaysInsideAPhoneWideWindow) {
  // The link is 20 + 130 = 150 characters long, which stays under the plan's limit of 160, so it
  // is accepted and its row can be measured.
  const QString cases[] = {orvo::test::longWord(), QStringLiteral("https://example.org/") + QString(130, u'a')};
  constexpr int kWidth = 420;
  for (const QString& item : cases) {
    SCOPED_TRACE(item.left(24).toStdString());
    // A new page for each case, so the plan holds just the item being measured.
    open(TrinityShopTab::walmart, false, QSize(kWidth, 900));
    edit("shop-plan-item")->setText(item);
    type("shop-plan-quantity", "1");
    click(named("shop-add-plan-item"));
    ASSERT_EQ(planDescriptions(), QStringList{item});
    EXPECT_EQ(orvo::test::textsOutside(window.get(), item.right(30), kWidth), QStringList());
  }
}

// At the largest text size on a phone the Walmart workspace stays inside the window: its fields
// and its official-page buttons (the longest of which give up the middle of their words).
TEST_F(ShopPageTest, TheWalmartWorkspaceStaysInsideAPhoneAtTheLargestTextSize) {
  constexpr int kWidth = 420;
  open(TrinityShopTab::walmart, false, QSize(kWidth, 900), QStringLiteral("uid-shopper"), 1.5);
  const QString keys[] = {"shop-plan-item",        "shop-plan-quantity",   "shop-walmart-account", "shop-walmart-cart",
                          "shop-walmart-orders",   "shop-walmart-delivery", "shop-walmart-support", "shop-walmart-returns"};
  // Gives the x just past the widget's right edge in window coordinates: a field that starts at 20
  // and is 380 wide ends at 400, inside 420.
  const auto right = [&](const QString& key) {
    QWidget* widget = named(key);
    return widget->mapTo(window.get(), QPoint(widget->width(), 0)).x();
  };
  // Waits until the button would like to be wider than the window. That shows the large text has
  // taken effect; otherwise the checks below could pass at a smaller size.
  ASSERT_TRUE(waitUntil([&] { return named<OrvoButton>("shop-walmart-delivery")->sizeHint().width() > kWidth; }));
  for (const QString& key : keys) {
    SCOPED_TRACE(key.toStdString());
    EXPECT_TRUE(waitUntil([&] { return right(key) <= kWidth; })) << "ends at " << right(key);
  }
}

// On a phone at the largest text size the account section says in full that nothing of it is kept.
TEST_F(ShopPageTest, OnAPhoneTheAccountSectionSaysInFullThatNothingIsKept) {
  // Loaded before the page is built, so that the subtitle is measured in the application's fonts.
  orvoLoadFonts();
  open(TrinityShopTab::walmart, true, QSize(420, 900), QStringLiteral("uid-shopper"), 1.5);
  auto* section = named<OrvoExpandableRow>("shop-account-preparation");
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(orvo::test::subtitleShortfall(section->header()), "");
}

TEST_F(ShopPageTest, ThePlanOutlivesATabChangeAndTheAccountFormDoesNot) {
  open(TrinityShopTab::walmart);
  type("shop-plan-item", "Oat milk");
  // No quantity was typed, so the field must open with one that the plan accepts.
  click(named("shop-add-plan-item"));
  auto* section = named<OrvoExpandableRow>("shop-account-preparation");
  click(section->header());
  ASSERT_EQ(accountFieldsOnScreen(), 6);
  type("shop-account-first-name", "Ada");
  type("shop-account-email-address", "ada@example.org");

  click(named("shop-tab-products"));
  // The section widget itself stays, as the use of the same pointer below shows; only its fields
  // are deleted with the tab.
  EXPECT_EQ(accountFieldsOnScreen(), 0) << "the form's fields are gone with their text";
  click(named("shop-tab-walmart"));
  EXPECT_EQ(planDescriptions(), QStringList({"Oat milk"}));
  // The row has to be there exactly once: coming back to the tab must not add a second one for the
  // same item.
  ASSERT_EQ(page->findChildren<QWidget*>("shop-plan-row").size(), 1);
  EXPECT_FALSE(section->isExpanded());
  click(section->header());
  ASSERT_EQ(accountFieldsOnScreen(), 6);
  EXPECT_TRUE(edit("shop-account-first-name")->text().isEmpty());

  // Collapsing lets them go as well.
  type("shop-account-last-name", "Lovelace");
  click(section->header());
  EXPECT_EQ(accountFieldsOnScreen(), 0);
}

TEST_F(ShopPageTest, EachHandoffButtonGivesTheHomeAnApprovedAddress) {
  open(TrinityShopTab::walmart);
  const QString host = "https://" + kTestRetailerHost;
  // Orders, delivery and returns share one address, so an entry is told apart by its place in the
  // list rather than by its address.
  const std::pair<const char*, QString> buttons[] = {
      {"shop-walmart-account", host + "/account/login"}, {"shop-walmart-plus", host + "/plus"},
      {"shop-walmart-cart", host + "/cart"},             {"shop-walmart-orders", host + "/orders"},
      {"shop-walmart-delivery", host + "/orders"},       {"shop-walmart-support", host + "/help"},
      {"shop-walmart-returns", host + "/orders"},
  };
  QStringList expected;
  for (const auto& [key, address] : buttons) {
    click(named(key));
    expected << address;
    EXPECT_EQ(WalmartHandoffPolicy::validate(address), address);
  }
  // Comparing whole lists also shows that each click gave exactly one address and that they came
  // in the order of the clicks.
  EXPECT_EQ(handedOff, expected);
  EXPECT_EQ(named<OrvoButton>("shop-walmart-returns")->text(), "Open official Walmart Returns and refunds");

  // Without an official host the policy approves nothing, and the page stays as it was.
  TrinityRetailerConfig::replace({});
  click(named("shop-walmart-cart"));
  EXPECT_EQ(handedOff.size(), 7);
  EXPECT_FALSE(page->message());
}

TEST_F(ShopPageTest, AnAccountChangeForgetsTheBriefButKeepsThePlan) {
  open(TrinityShopTab::products);
  type("shop-product-item", "Winter coat");
  click(named("shop-prepare-brief"));
  click(named("shop-tab-walmart"));
  type("shop-plan-item", "Oat milk");
  click(named("shop-add-plan-item"));
  // The scope changes on the open page, without a new one being built. Brief, keywords and message
  // go; the local plan is not tied to the account scope.
  page->setAccountScope("uid-other");
  EXPECT_TRUE(page->meaningKeywords().isEmpty());
  EXPECT_FALSE(page->message());
  EXPECT_TRUE(edit("shop-product-item")->text().isEmpty());
  EXPECT_EQ(planDescriptions(), QStringList({"Oat milk"}));
}

TEST_F(ShopPageTest, TabletLayoutNeedsABrandedScreenAtLeast760Wide) {
  struct Case {
    bool branded;
    int width;
    bool wide;
  };
  // 760 and 759 stand on either side of the limit, and the unbranded 1200 shows that width alone
  // is not enough.
  for (const Case c : {Case{true, 760, true}, Case{true, 759, false}, Case{false, 1200, false}}) {
    open(TrinityShopTab::walmart, c.branded, QSize(c.width, 900));
    EXPECT_EQ(page->isWideLayout(), c.wide) << c.branded << " " << c.width;
    EXPECT_EQ(page->findChildren<OrvoTamberloBackdrop*>().size(), c.wide ? 1 : 0);
    // The comparison works both ways: the wide layout must have at least two surfaces, the narrow
    // one must have fewer.
    EXPECT_EQ(page->findChildren<OrvoTamberloSurface*>().size() >= 2, c.wide);
  }
  // Across the line the typed text and the plan stay.
  open(TrinityShopTab::walmart, true, QSize(900, 900));
  type("shop-plan-item", "Oat milk");
  click(named("shop-add-plan-item"));
  // Typed after the addition and left in the field, so there is both unsent text and a saved item
  // to carry across the change of layout.
  type("shop-plan-item", "Bread");
  window->resize(700, 900);
  media->setGeometry(window->rect());
  ASSERT_TRUE(waitUntil([&] { return !page->isWideLayout(); }));
  EXPECT_EQ(edit("shop-plan-item")->text(), "Bread");
  EXPECT_EQ(planDescriptions(), QStringList({"Oat milk"}));
  EXPECT_LE(named("shop-panel-walmart")->width(), 700);
  window->resize(1600, 900);
  media->setGeometry(window->rect());
  ASSERT_TRUE(waitUntil([&] { return page->isWideLayout(); }));
  // At 1600 the panel must stop growing at 1200 instead of following the window.
  EXPECT_LE(named("shop-panel-walmart")->width(), 1200);
  EXPECT_TRUE(named("shop-add-plan-item")->isVisible());
}

// On a wide screen a page's scroll ends with its last card: the chip rows take the height of the
// lines their chips stand in, so no blank room stays below.
TEST_F(ShopPageTest, AWidePageEndsWithItsLastCard) {
  for (const TrinityShopTab tab : {TrinityShopTab::products, TrinityShopTab::recommendations, TrinityShopTab::walmart}) {
    SCOPED_TRACE(int(tab));
    open(tab, true, QSize(1280, 720));
    ASSERT_TRUE(page->isWideLayout());
    auto* scroll = page->findChild<QScrollArea*>("trinity-shop-scroll");
    QWidget* panel = named(tab == TrinityShopTab::products          ? "shop-panel-products"
                           : tab == TrinityShopTab::recommendations ? "shop-panel-recommendations"
                                                                    : "shop-panel-walmart");
    // Below the panel's card: its padding, the column's spacing and padding.
    const auto roomBelow = [&] {
      // Both heights are measured in the scrolled content, so the scroll position makes no
      // difference. With content 1500 high and a panel ending at 1440, the room is 60 and within
      // the 72 allowed.
      return scroll->widget()->height() - panel->mapTo(scroll->widget(), QPoint(0, panel->height())).y();
    };
    // Content that fits into the viewport cannot be scrolled, so space below the card does not
    // matter there.
    EXPECT_TRUE(waitUntil([&] { return scroll->widget()->height() <= scroll->viewport()->height() || roomBelow() <= 72; }))
        << roomBelow() << " px below the last card";
  }
}

TEST_F(ShopPageTest, APressOutsideAFieldTakesItsFocus) {
  open();
  QLineEdit* line = edit("shop-product-item");
  line->setFocus();
  ASSERT_TRUE(waitUntil([&] { return line->hasFocus(); }));
  // A plain text takes no input of its own, so if the field loses its focus it is because the page
  // reacts to the press.
  auto* heading = named("shop-panel-products")->findChildren<OrvoText*>().front();
  click(heading);
  EXPECT_FALSE(line->hasFocus());
}

}  // namespace
}  // namespace orvo::test
