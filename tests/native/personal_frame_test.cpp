// The personal program frame (wide and compact layouts, back and home, header actions, the button
// styles), the wallet, and the table that opens the twelve programs by slug.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include <cmath>

#include "app/chrome/orvo_phone_scaffold.h"
#include "app/native/native_account_personal.h"
#include "app/native/native_program_frame.h"
#include "app/ports/orvo_page_registry.h"
#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_root_ports.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_fonts.h"
#include "tests/native/personal_test_rig.h"

using orvo::test::PersonalRig;

namespace {

// Compared as a whole list with the table, so the order counts as much as the names.
const QStringList kSlugs{"profile", "wallet", "mail", "tutorial", "vivor", "dozud",
                         "accent",  "paint",  "calendar", "chef", "news", "journal"};

TEST(PersonalFrame, WideFromExactly760UnderAPalette) {
  // The width is a double, so 759.9 is tested as it is and not rounded up to 760. An infinite
  // width stays compact even under a palette, so the rule needs more than a comparison with 760.
  const struct {
    double width;
    bool palette;
    bool wide;
  } rules[] = {{760, true, true}, {759.9, true, false}, {2000, false, false}, {760, false, false},
               {std::numeric_limits<double>::infinity(), true, false}, {std::nan(""), true, false}};
  for (const auto& rule : rules) EXPECT_EQ(personalWideLayout(rule.width, rule.palette), rule.wide) << rule.width << rule.palette;

  const struct {
    int width;
    bool branded;
    bool wide;
  } windows[] = {{760, true, true}, {759, true, false}, {1200, false, false}};
  for (const auto& row : windows) {
    PersonalRig r;
    r.open(new OrvoNativeWalletPage([] {}, [] {}), row.width, row.branded);
    NativeProgramFrame* frame = r.frame();
    ASSERT_TRUE(frame);
    // The layout may settle after the window is shown, and everything below reads styles that
    // depend on it, so the test stops here if it never does.
    ASSERT_TRUE(orvo::test::waitUntil([&] { return frame->isWide() == row.wide; })) << row.width;
    const OrvoTextStyle title = frame->titleText()->effectiveStyle();
    // Comparing with row.wide checks both ways: the display family must be there on the wide
    // layout and absent on the compact one.
    EXPECT_EQ(title.family == QString::fromLatin1(kOrvoDisplayFamily), row.wide) << row.width;
    EXPECT_EQ(frame->titleText()->wordWrap(), row.wide) << "the compact title keeps to one line";
    auto* section = r.find<Section>("wallet-balance");
    ASSERT_TRUE(section);
    EXPECT_EQ(section->surface() != nullptr, row.wide) << "a branded card only on the wide layout";
    // The colours are read at the section itself, since they depend on the palette around the
    // widget asked.
    const PersonalColors colors = personalColorsAt(section);
    EXPECT_EQ(section->titleText()->effectiveStyle().color, row.wide ? colors.action : colors.accent);
    EXPECT_EQ(section->titleText()->text(), "UNIVERSAL BALANCE");
  }
}

TEST(PersonalFrame, CrossingTheLineRestylesWithoutRebuilding) {
  PersonalRig r;
  // Branded from the start, so only the width of 700 keeps it compact. The presentation is also
  // what setNight() writes to further down; a plain window has none.
  r.open(new OrvoNativeWalletPage([] {}, [] {}), 700, true);
  auto* section = r.find<Section>("wallet-balance");
  ASSERT_TRUE(section);
  EXPECT_FALSE(section->surface());
  r.rig.window->resize(900, 1400);
  // The same pointer is used before and after the crossing. A page that rebuilt its sections would
  // leave it dangling, so the section has to restyle itself in place.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return section->surface() != nullptr; }));
  // Night changes the palette the blocks read.
  const QColor day = personalColorsAt(section).ink;
  r.rig.setNight(true);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return personalColorsAt(section).ink != day; }));
  // The section keeps colours of its own, and these must match a fresh lookup after the change to
  // night.
  EXPECT_EQ(section->colors().ink, personalColorsAt(section).ink);
}

TEST(PersonalFrame, BackAndHomeGoToTheOpener) {
  PersonalRig r;
  const OrvoNativePageCallbacks callbacks = r.callbacks();
  r.open(new OrvoNativeWalletPage(callbacks.back, callbacks.home));
  NativeProgramFrame* frame = r.frame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->objectName(), "native-account-personal-wallet");
  OrvoButton* home = frame->scaffold()->homeButton();
  ASSERT_TRUE(home);
  EXPECT_EQ(home->text(), "ORVO Home");
  EXPECT_EQ(home->accessibleName(), "Return to ORVO Home");
  r.tapWidget(home);
  EXPECT_EQ(r.homes, 1);
  r.systemBack();
  EXPECT_EQ(r.backs, 1);
  // A system back calls the page's callback and leaves the stack alone, so the route is still
  // there after the count has gone up.
  EXPECT_EQ(r.rig.navigator->routes().size(), 1) << "the program decides; the page is not popped";
  EXPECT_FALSE(frame->actionsRow()) << "no actions: the header ends after the title column";
}

TEST(PersonalFrame, ACompactTitleKeepsToOneLineCutWithAnEllipsis) {
  PersonalRig r;
  auto* body = new QWidget;
  // Forty of a very wide letter cannot fit on one line at 360, so the cut is certain to happen.
  r.open(new NativeProgramFrame({"wallet", QString(40, QChar('W')), "Subtitle", "home", [] {}, [] {}, body}), 360);
  // The page opened here is the frame itself and not a page holding one, so if the rig's lookup
  // gives nothing, the page is cast instead.
  NativeProgramFrame* frame = r.frame() ? r.frame() : qobject_cast<NativeProgramFrame*>(r.page);
  ASSERT_TRUE(frame);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return frame->titleText()->text().endsWith(QChar(0x2026)); }));
  EXPECT_LE(frame->titleText()->sizeHint().width(), frame->titleText()->width() + 2);
  // Only the label's text is cut; the frame keeps the full title. That is what lets it come back
  // whole when the window widens.
  EXPECT_EQ(frame->title(), QString(40, QChar('W')));
  r.rig.window->resize(1200, 900);
  // Wider, the whole title fits again (no palette: still the compact layout).
  ASSERT_TRUE(orvo::test::waitUntil([&] { return frame->titleText()->text() == QString(40, QChar('W')); }));
  EXPECT_FALSE(frame->isWide());
}

TEST(PersonalFrame, ButtonStylesWithoutAPalette) {
  PersonalRig r;
  r.open(new OrvoNativeWalletPage([] {}, [] {}));
  const OrvoButtonStyle primary = primaryButtonStyle(r.page);
  EXPECT_EQ((*primary.backgroundColor)({}), QColor::fromRgba(0xFFF4C95D));
  EXPECT_EQ((*primary.foregroundColor)({}), QColor::fromRgba(0xFF070B18));
  EXPECT_EQ(primary.minimumSize->height(), 52);
  EXPECT_GE(*primary.textStyle->weight, 700);
  auto* refresh = r.find<PersonalButton>("wallet-refresh");
  ASSERT_TRUE(refresh);
  EXPECT_EQ(refresh->button()->height(), 52);
  // The width is compared with the parent's and not with a number, so the check holds at whatever
  // width the rig opens.
  EXPECT_EQ(refresh->button()->width(), refresh->parentWidget()->width()) << "as wide as its column";
}

TEST(Wallet, RefreshTwiceShowsOneNoticeAndNothingElseChanges) {
  PersonalRig r;
  r.open(new OrvoNativeWalletPage([] {}, [] {}));
  EXPECT_EQ(r.status("wallet-status"), "");
  EXPECT_TRUE(r.shown("wallet-adapter-boundary"));
  EXPECT_EQ(r.sectionTitles(), QStringList({"UNIVERSAL BALANCE", "THIS PERIOD", "RESOURCE ALLOCATION", "CREDIT ACTIVITY"}));
  int meters = 0;
  for (WalletMeter* meter : r.page->findChildren<WalletMeter*>()) {
    // Counted because the check inside the loop would pass without a word if no meter were found.
    ++meters;
    EXPECT_EQ(meter->findChild<OrvoText*>("meter-value")->text(), "Not loaded");
  }
  EXPECT_EQ(meters, 2);
  for (int i = 0; i < 2; ++i) r.tap("wallet-refresh");
  EXPECT_EQ(r.status("wallet-status"), "Refresh checked the local boundary only. No account request was sent.");
  // The second press must reuse the notice or replace it; a notice added on each press would make
  // two here. Both presses still sound.
  EXPECT_EQ(r.page->findChildren<StatusNotice*>().size(), 1);
  EXPECT_EQ(r.rig.played().count("primary_press"), 2) << r.rig.played().join(',').toStdString();
}

// Stand-ins for the calendar and journal pages, recording what the table handed them.
struct HostedPages {
  OrvoPageRegistry pages;
  // Empty until the table builds the calendar, so a set value also proves that the registered
  // builder was called.
  std::optional<OrvoSimpleCalendarInputs> calendar;
  std::optional<OrvoSimpleJournalInputs> journal;
  // The registered lambdas hold `this`, so the struct must stay where it was built and outlive any
  // use of its registry; a copy's registry would still write into the first one.
  HostedPages() {
    pages.set<OrvoSimpleCalendarInputs>([this](const OrvoSimpleCalendarInputs& in) -> QWidget* {
      // The inputs are copied, so a test can call their callbacks long after the build has
      // returned.
      calendar = in;
      return new QWidget;
    });
    pages.set<OrvoSimpleJournalInputs>([this](const OrvoSimpleJournalInputs& in) -> QWidget* {
      journal = in;
      return new QWidget;
    });
  }
};

TEST(PersonalTable, TwelveSlugsInOrderAndNothingElse) {
  HostedPages hosted;
  QStringList slugs;
  for (const auto& entry : orvoAccountPersonalProgramBuilders(&hosted.pages)) slugs.append(entry.first);
  EXPECT_EQ(slugs, kSlugs);
  EXPECT_FALSE(orvoAccountPersonalProgramBuilder(&hosted.pages, "jobs"));
  // Slugs match by exact case: "wallet" finds a builder and "Wallet" does not. An unknown or empty
  // slug gives no builder at all, which has to be checked before the dereference.
  EXPECT_FALSE(orvoAccountPersonalProgramBuilder(&hosted.pages, "Wallet"));
  EXPECT_FALSE(orvoAccountPersonalProgramBuilder(&hosted.pages, ""));
  for (const QString& slug : kSlugs) {
    int backs = 0, homes = 0;
    // The lookup gives an optional, so it is dereferenced before the call. The page never enters a
    // window here, so the unique_ptr is what deletes it on each round.
    std::unique_ptr<QWidget> page((*orvoAccountPersonalProgramBuilder(&hosted.pages, slug))({[&] { ++backs; }, [&] { ++homes; }}));
    ASSERT_TRUE(page) << slug.toStdString();
    if (slug == "calendar" || slug == "journal") continue;
    auto* frame = page->findChild<NativeProgramFrame*>();
    ASSERT_TRUE(frame) << slug.toStdString();
    EXPECT_EQ(frame->objectName(), "native-account-personal-" + slug);
  }
}

TEST(PersonalTable, CalendarAndJournalHostTheRegisteredPagesWithBackOnly) {
  HostedPages hosted;
  int backs = 0, homes = 0;
  const OrvoNativePageCallbacks callbacks{[&] { ++backs; }, [&] { ++homes; }};
  std::unique_ptr<QWidget> calendar((*orvoAccountPersonalProgramBuilder(&hosted.pages, "calendar"))(callbacks));
  std::unique_ptr<QWidget> journal((*orvoAccountPersonalProgramBuilder(&hosted.pages, "journal"))(callbacks));
  ASSERT_TRUE(hosted.calendar && hosted.journal);
  EXPECT_EQ(hosted.calendar->collaboration, nullptr) << "the local calendar only";
  EXPECT_FALSE(hosted.journal->draft);
  // Called through the recorded inputs, as the hosted page itself would do. Both lead to the one
  // back callback, so the count reaches 2 and the home count stays at 0.
  hosted.calendar->onBack();
  hosted.journal->onBack();
  EXPECT_EQ(backs, 2);
  EXPECT_EQ(homes, 0) << "onHome is dropped";
  ASSERT_TRUE(qobject_cast<OrvoNativeHostPage*>(calendar.get()));
  EXPECT_TRUE(qobject_cast<OrvoNativeHostPage*>(calendar.get())->hosted());

  // Without the owners registered the two builders answer null (the shell shows its notice).
  OrvoPageRegistry empty;
  for (const char* slug : {"calendar", "journal"}) {
    // The table still has an entry for both slugs, and null comes only from calling it. A caller
    // therefore checks the page as well as the builder, with an empty registry or with none.
    EXPECT_EQ((*orvoAccountPersonalProgramBuilder(&empty, slug))(callbacks), nullptr) << slug;
    EXPECT_EQ((*orvoAccountPersonalProgramBuilder(nullptr, slug))(callbacks), nullptr) << slug;
  }
}

TEST(PersonalTable, TwoBuildsOfOneSlugAreIndependent) {
  // The wallet needs no registered page, so a null registry will do. One builder is called twice,
  // so anything it kept between calls would show up in both pages.
  const OrvoPersonalProgramBuilder wallet = *orvoAccountPersonalProgramBuilder(nullptr, "wallet");
  PersonalRig first, second;
  first.open(wallet(first.callbacks()));
  second.open(wallet(second.callbacks()));
  ASSERT_NE(first.page, second.page);
  first.tap("wallet-refresh");
  EXPECT_NE(first.status("wallet-status"), "");
  // The press in the first window must leave the second page's notice empty, and the back in the
  // second must leave the first rig's count at 0: neither notices nor callbacks are shared.
  EXPECT_EQ(second.status("wallet-status"), "");
  second.systemBack();
  EXPECT_EQ(first.backs, 0);
  EXPECT_EQ(second.backs, 1);
}

}  // namespace
