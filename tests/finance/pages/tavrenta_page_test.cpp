// The Tavrenta page as its user meets it: the list is read only while the page is really shown
// (tab, route, lifecycle), every 300 s after a read while it stays so; ranks survive filters;
// market links open only over https, else the research page; the outside search is one value.
#include <gtest/gtest.h>

#include <QtCore/QUrlQuery>
#include <QtWidgets/QScrollBar>
#include <nlohmann/json.hpp>

#include "app/finance/pages/orvo_tavrenta_research.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_keyed_list.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "tests/finance/pages/tavrenta_page_fixture.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_row_subtitle.h"
#include "tests/support/orvo_text_bounds.h"

namespace {

using Json = nlohmann::ordered_json;
using orvo::test::tavrentaEntriesJson;
using orvo::test::tavrentaListJson;
using orvo::test::waitUntil;

class TavrentaPageTest : public orvo::test::TavrentaPageFixture {
 protected:
  QString statusLine() const { return find<OrvoText>(QStringLiteral("tavrenta-feed-status"))->text().section('\n', 0, 0); }
  QStringList rowKeys() const { return page->list()->keys(); }
  QString rowTitle(const QString& key) const {
    QWidget* row = page->list()->rowWidget(key);
    return row ? row->findChild<OrvoText*>(QStringLiteral("tavrenta-row-title"))->text() : QString();
  }
};

TEST_F(TavrentaPageTest, AHiddenTabReadsNothingAndShowingItReadsAtOnce) {
  feed->list = tavrentaListJson(tavrentaEntriesJson(2));
  open(false);
  ASSERT_TRUE(waitUntil([&] { return page->isVisible(); }));
  EXPECT_FALSE(page->isPageVisible());
  EXPECT_EQ(reads(), 0);
  EXPECT_TRUE(find(QStringLiteral("tavrenta-progress")));
  EXPECT_EQ(statusLine(), QStringLiteral("The shared list has not been received yet."));
  showTab(true);
  ASSERT_TRUE(waitUntil([&] { return settled(); }));
  EXPECT_EQ(reads(), 1);
  EXPECT_EQ(rowKeys(), (QStringList{"tavrenta-ranked-a0", "tavrenta-ranked-a1"}));
  EXPECT_TRUE(statusLine().startsWith(QStringLiteral("Shared list checked: ")));
}

TEST_F(TavrentaPageTest, ReadsAgainEveryThreeHundredSecondsOnlyWhileShown) {
  feed->list = tavrentaListJson(tavrentaEntriesJson(1));
  open();
  ASSERT_TRUE(waitUntil([&] { return settled() && page->refreshArmed(); }));
  EXPECT_EQ(clock.nextDueMicros(), clock.nowMicros() + TavrentaPage::kRefreshMicros);
  clock.advanceSeconds(300);
  ASSERT_TRUE(waitUntil([&] { return reads() == 2 && settled() && page->refreshArmed(); }));

  // The background cancels the timer; coming back reads at once.
  platform.setLifecycleState(OrvoLifecycleState::paused);
  EXPECT_FALSE(page->refreshArmed());
  clock.advanceSeconds(900);
  EXPECT_EQ(reads(), 2);
  platform.setLifecycleState(OrvoLifecycleState::resumed);
  ASSERT_TRUE(waitUntil([&] { return reads() == 3 && settled(); }));

  // So does another page over it, and another tab shown instead.
  navigator->push(new OrvoRoute(new QWidget, QStringLiteral("cover")));
  ASSERT_TRUE(waitUntil([&] { return !page->isPageVisible(); }));
  EXPECT_FALSE(page->refreshArmed());
  navigator->pop();
  ASSERT_TRUE(waitUntil([&] { return reads() == 4 && settled(); }));
  showTab(false);
  EXPECT_FALSE(page->refreshArmed());
  clock.advanceSeconds(900);
  EXPECT_EQ(reads(), 4);
}

TEST_F(TavrentaPageTest, AFailedFirstReadOffersTryAgainAndALaterFailureKeepsTheList) {
  feed->list = tavrentaListJson(tavrentaEntriesJson(1));
  feed->shape = [](orvo::test::TestResponse& r) { r.status = 503; };
  open();
  ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("tavrenta-failed")) != nullptr; }));
  EXPECT_EQ(statusLine(), QStringLiteral("The shared list has not been received yet."));
  feed->shape = {};
  clickNamed(QStringLiteral("tavrenta-try-again"));
  ASSERT_TRUE(waitUntil([&] { return settled(); }));
  EXPECT_EQ(rowKeys().size(), 1);
  feed->shape = [](orvo::test::TestResponse& r) { r.status = 503; };
  clock.advanceSeconds(300);
  ASSERT_TRUE(waitUntil([&] { return reads() == 3 && !page->isLoading(); }));
  EXPECT_EQ(statusLine(), QStringLiteral("Refresh failed. Showing the last received list."));
  EXPECT_EQ(rowKeys().size(), 1);
  EXPECT_TRUE(page->refreshArmed());
}

TEST_F(TavrentaPageTest, RanksStayThoseOfTheWholeListUnderEveryFilter) {
  Json entries = tavrentaEntriesJson(3);
  entries[0]["asset"]["name"] = "Alpha";
  entries[1]["asset"]["name"] = "Beta";
  entries[1]["asset"]["kind"] = "crypto";
  entries[2]["asset"]["name"] = "Gamma";
  feed->list = tavrentaListJson(entries);
  open();
  ASSERT_TRUE(waitUntil([&] { return settled(); }));
  find<OrvoTextField>(QStringLiteral("tavrenta-filter"))->setText(QStringLiteral("gamma"));
  ASSERT_EQ(rowKeys(), QStringList{"tavrenta-ranked-a2"});
  ASSERT_TRUE(waitUntil([&] { return !rowTitle("tavrenta-ranked-a2").isEmpty(); }));
  EXPECT_EQ(rowTitle("tavrenta-ranked-a2"), QStringLiteral("#3 · Gamma"));
  // The symbol counts too, after one blank: "gamma a" reaches only where the symbol starts with A.
  find<OrvoTextField>(QStringLiteral("tavrenta-filter"))->setText(QStringLiteral("gamma a2"));
  EXPECT_EQ(rowKeys(), QStringList{"tavrenta-ranked-a2"});
  find<OrvoTextField>(QStringLiteral("tavrenta-filter"))->setText(QString());
  clickNamed(QStringLiteral("tavrenta-kind-crypto"));
  ASSERT_EQ(rowKeys(), QStringList{"tavrenta-ranked-a1"});
  ASSERT_TRUE(waitUntil([&] { return !rowTitle("tavrenta-ranked-a1").isEmpty(); }));
  EXPECT_EQ(rowTitle("tavrenta-ranked-a1"), QStringLiteral("#2 · Beta"));
  // With no stale entries the review switch shows its own empty panel.
  find<OrvoSwitch>(QStringLiteral("tavrenta-awaiting-review"))->setChecked(true);
  EXPECT_TRUE(rowKeys().isEmpty());
  EXPECT_EQ(find<OrvoText>(QStringLiteral("tavrenta-empty-title"))->text(), QStringLiteral("No assets awaiting review"));
}

// An asset's name or symbol, or the feed's message, of one long word or a link stays inside a
// phone-wide window: the row and the summary break it where the line ends.
TEST_F(TavrentaPageTest, ALongWordOfTheFeedStaysInsideAPhoneWideWindow) {
  struct Case {
    const char* name;
    const char* path;  // in the list
    QString value;
  };
  const Case cases[] = {
      {"a name", "/rankings/projected/0/asset/name", orvo::test::longWord()},
      {"a symbol", "/rankings/projected/0/asset/symbol", orvo::test::longWord()},
      {"the feed's message", "/message", orvo::test::longLink()},
  };
  constexpr int kWidth = 420;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json list = tavrentaListJson(tavrentaEntriesJson(1));
    list[Json::json_pointer(c.path)] = c.value.toStdString();
    feed->list = list;
    open();
    window->resize(kWidth, 900);
    messenger->setGeometry(window->rect());
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    EXPECT_EQ(orvo::test::textsOutside(window.get(), c.value.right(30), kWidth), QStringList());
  }
}

// On a phone at the largest text size a market source says its count, its state and its whole message.
TEST_F(TavrentaPageTest, OnAPhoneAMarketSourceSaysItsWholeMessage) {
  Json list = tavrentaListJson(tavrentaEntriesJson(1));
  list["sources"] = Json::array({{{"source", "Exchange"},
                                  {"state", "rate-limited"},
                                  {"catalogCount", 4200},
                                  {"message", "Quotes resume after the provider's hourly limit resets."}}});
  feed->list = list;
  orvo::test::PhoneRig phone(1.5);
  auto* holder = new OrvoRingPressScope(nullptr, nullptr, nullptr, true);
  TavrentaPageInputs inputs;
  inputs.account = TavrentaAccount{QStringLiteral("local"), [] { return QStringLiteral("local"); }};
  inputs.openSource = [](QString) -> QCoro::Task<void> { co_return; };
  TavrentaPageServices services;
  services.feed = source;
  services.platform = &platform;
  page = new TavrentaPage(std::move(inputs), services);
  holder->setChild(page);
  ASSERT_TRUE(phone.show(holder));
  OrvoListRow* row = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    row = page->findChild<OrvoListRow*>(QStringLiteral("tavrenta-source"));
    return row && row->isVisibleTo(page);
  }));
  EXPECT_EQ(orvo::test::subtitleShortfall(row), "");
}

// On a phone at the largest text size every tab shows its whole name, the bar scrolling sideways
// to the last one, and stands whole in its place.
TEST_F(TavrentaPageTest, AtTheLargestTextSizeTheTabsKeepTheirWholeNames) {
  orvo::test::PhoneRig phone(1.5, {420, 730});
  TavrentaPageInputs inputs;
  inputs.account = TavrentaAccount{QStringLiteral("local"), [] { return QStringLiteral("local"); }};
  TavrentaPageServices services;
  services.feed = source;
  services.platform = &platform;
  auto* shown = new TavrentaPage(std::move(inputs), services);
  ASSERT_TRUE(phone.show(shown));
  OrvoTabBar* tabs = shown->findChild<OrvoTabBar*>(QStringLiteral("tavrenta-tabs"));
  ASSERT_NE(tabs, nullptr);
  ASSERT_TRUE(waitUntil([&] { return tabs->isVisible() && tabs->width() > 0; }));
  for (int i = 0; i < tabs->tabs().size(); ++i) {
    EXPECT_EQ(tabs->shownLabel(i), tabs->tabs()[i]);
  }
  // The bar is never cut short of its height by its view, and its last tab can be scrolled to.
  auto* strip = qobject_cast<QAbstractScrollArea*>(tabs->parentWidget()->parentWidget());
  ASSERT_NE(strip, nullptr);
  // Once its bar has come up under the tabs, which the view does a turn of the event loop later.
  ASSERT_TRUE(waitUntil([&] { return strip->horizontalScrollBar()->isVisible(); }));
  EXPECT_TRUE(waitUntil([&] { return strip->viewport()->height() >= tabs->sizeHint().height(); }))
      << strip->viewport()->height() << " < " << tabs->sizeHint().height();
  const QRectF last = tabs->tabRect(int(tabs->tabs().size()) - 1);
  EXPECT_LE(last.right() - strip->horizontalScrollBar()->maximum(), strip->viewport()->width() + 0.5);
  // Choosing the last tab brings it whole into view.
  tabs->setCurrentIndex(int(tabs->tabs().size()) - 1);
  const int shift = strip->horizontalScrollBar()->value();
  EXPECT_GE(last.left() - shift, 0);
  EXPECT_LE(last.right() - shift, strip->viewport()->width() + 0.5);
}

TEST_F(TavrentaPageTest, OnlyHttpsOpensAndAnythingElseOpensTheResearchPage) {
  Json entries = tavrentaEntriesJson(2);
  entries[0]["asset"]["sourceUrl"] = "HTTPS://quotes.example/a0";
  entries[1]["asset"]["sourceUrl"] = "http://quotes.example/a1";
  feed->list = tavrentaListJson(entries);
  feed->assets.insert(QStringLiteral("k1"), Json{{"asset", orvo::test::tavrentaAssetJson(QStringLiteral("a1"))}, {"status", "active"}});
  open();
  ASSERT_TRUE(waitUntil([&] { return settled(); }));
  page->list()->scrollToIndex(0);
  ASSERT_TRUE(page->list()->rowWidget(1));
  click(page->list()->rowWidget(0)->findChild<OrvoText*>(QStringLiteral("tavrenta-row-title")));
  ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
  EXPECT_EQ(QUrl(opened[0]), QUrl(QStringLiteral("https://quotes.example/a0")));
  click(page->list()->rowWidget(1)->findChild<OrvoText*>(QStringLiteral("tavrenta-row-title")));
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<TavrentaAssetLoader*>(navigator->currentRoute()->widget()); }));
  auto* loader = qobject_cast<TavrentaAssetLoader*>(navigator->currentRoute()->widget());
  ASSERT_TRUE(waitUntil([&] { return loader->detail() != nullptr; }));
  EXPECT_EQ(feed->askedKeys, QStringList{"k1"});
  EXPECT_EQ(opened.size(), 1);
}

TEST_F(TavrentaPageTest, TheOutsideSearchSendsWhatWasTypedAsOneValue) {
  open();
  ASSERT_TRUE(waitUntil([&] { return page->isPageVisible(); }));
  find<OrvoTextField>(QStringLiteral("tavrenta-asset-lookup"))->setText(QStringLiteral("  BTC&x=1#top  "));
  clickNamed(QStringLiteral("tavrenta-search-crypto"));
  ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
  const QUrl url(opened[0]);
  EXPECT_EQ(url.scheme(), QStringLiteral("https"));
  EXPECT_EQ(url.host(), QStringLiteral("www.google.com"));
  EXPECT_EQ(url.path(), QStringLiteral("/search"));
  EXPECT_TRUE(url.fragment().isEmpty());
  const QUrlQuery query(url);
  ASSERT_EQ(query.queryItems().size(), 1);
  EXPECT_EQ(query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded),
            QStringLiteral("site:coinmarketcap.com/currencies/ BTC&x=1#top"));
  find<OrvoTextField>(QStringLiteral("tavrenta-asset-lookup"))->setText(QStringLiteral("   "));
  clickNamed(QStringLiteral("tavrenta-search-google"));
  EXPECT_EQ(opened.size(), 1);
}

}  // namespace
