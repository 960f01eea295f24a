// The asset research page: the price line's geometry, what each form shows of a record, and the
// loader's waiting, failure and retry.
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtWidgets/QAbstractButton>
#include <QtGui/QPainter>
#include <nlohmann/json.hpp>

#include "app/finance/pages/orvo_tavrenta_research.h"
#include "app/toolkit/orvo_text.h"
#include "tests/finance/pages/tavrenta_page_fixture.h"
#include "tests/support/orvo_text_bounds.h"

namespace {

using Json = nlohmann::ordered_json;
using orvo::test::tavrentaAssetJson;
using orvo::test::waitUntil;

// The chart goes through fromMap like any other record, so the painter is tested on parsed points
// and not on raw JSON. The other fields are the fixture's.
TavrentaAsset assetWithChart(const Json& chart) {
  Json asset = tavrentaAssetJson(QStringLiteral("c"));
  asset["chart"] = chart;
  return TavrentaAsset::fromMap(asset);
}

// Equal prices leave no range to scale by, so the line rests on the lower edge of the drawing
// area: 180 high less an 8 pixel margin gives 172. Times 0 to 20 still spread over the full 300
// pixels.
TEST(TavrentaPricePainter, AFlatHistoryIsAHorizontalLineEightPixelsUp) {
  const tavrenta::_PricePainter flat(assetWithChart(Json::array({Json::array({0, 5.0}), Json::array({10, 5.0}),
                                                                 Json::array({20, 5.0})})),
                                     Qt::red);
  const QList<QPointF> line = flat.line(QSizeF(300, 180));
  ASSERT_EQ(line.size(), 3);
  for (const QPointF& point : line) EXPECT_DOUBLE_EQ(point.y(), 172);
  EXPECT_DOUBLE_EQ(line.first().x(), 0);
  EXPECT_DOUBLE_EQ(line.last().x(), 300);
  // The stroke lands there.
  QImage image(300, 180, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  flat.paint(painter, image.size());
  painter.end();
  // The pixel reads back un-premultiplied, so red is 255 even where the stroke covers it only
  // partly; an untouched pixel would give 0.
  EXPECT_EQ(QColor(image.pixel(150, 172)).red(), 255);
  EXPECT_EQ(qAlpha(image.pixel(150, 20)), 0);
}

// The lowest price sits 8 pixels above the bottom and the highest 8 below the top. In a box 100
// high that leaves 84, so 20 in the range 10 to 30 lands at 92 - 0.5 * 84 = 50.
TEST(TavrentaPricePainter, PricesSpanTheBoxAndSharedTimesStayLeft) {
  const tavrenta::_PricePainter spread(assetWithChart(Json::array({Json::array({0, 10.0}), Json::array({50, 30.0}),
                                                                   Json::array({100, 20.0})})),
                                       Qt::red);
  const QList<QPointF> line = spread.line(QSizeF(200, 100));
  EXPECT_EQ(line[0], QPointF(0, 92));
  EXPECT_EQ(line[1], QPointF(100, 8));
  EXPECT_EQ(line[2], QPointF(200, 50));
  // Two points at one time make a time span of zero, which cannot be divided by; both must land on
  // x 0 and not on NaN.
  const tavrenta::_PricePainter together(assetWithChart(Json::array({Json::array({7, 1.0}), Json::array({7, 2.0})})), Qt::red);
  for (const QPointF& point : together.line(QSizeF(200, 100))) EXPECT_DOUBLE_EQ(point.x(), 0);
  // One point has no second end to draw to, so the line comes back empty.
  EXPECT_TRUE(tavrenta::_PricePainter(assetWithChart(Json::array({Json::array({7, 1.0})})), Qt::red).line({200, 100}).isEmpty());
  // A new point list repaints; the same one in the same colour does not.
  const TavrentaAsset asset = assetWithChart(Json::array({Json::array({7, 1.0})}));
  // Both painters are built from the same asset, so the colour alone decides between these two
  // answers.
  EXPECT_FALSE(tavrenta::_PricePainter(asset, Qt::red).shouldRepaint(tavrenta::_PricePainter(asset, Qt::red)));
  EXPECT_TRUE(tavrenta::_PricePainter(asset, Qt::red).shouldRepaint(tavrenta::_PricePainter(asset, Qt::blue)));
}

// The search covers all depths below the page and does not ask for visibility, so a text found
// here exists but may be hidden.
QStringList textsOf(const QWidget* page) {
  QStringList texts;
  for (const OrvoText* text : page->findChildren<OrvoText*>()) texts << text->text();
  return texts;
}

// The whole text has to match, so a negative check rules out that exact sentence and not a longer
// one that contains it.
bool shows(const QWidget* page, const QString& text) { return textsOf(page).contains(text); }

TEST(TavrentaDetailForms, EachFormShowsWhatItMayOfTheRecord) {
  Json full = tavrentaAssetJson(QStringLiteral("f"));
  // A single point is too few for a line, so the page says that history is missing, while both
  // ends of the date row take their day from that point.
  full["chart"] = Json::array({Json::array({1735689600000.0, 95.5})});
  // A text and not a boolean, which must not count as verified.
  full["athVerified"] = "true";
  full["annualReturns"] = Json::array();
  // Returns run from 1 for 2020 to 5 for 2024. The page is expected to show 2023 and 2024 but not
  // 2022.
  for (int year = 2020; year < 2025; ++year) full["annualReturns"].push_back({{"year", year}, {"returnPct", year - 2019}});
  // An audit that is not an object reads as a target not reached; the second entry has a real
  // audit with its day count.
  full["historicalFibonacci"] = Json::array({{{"issueYear", 2022}, {"targetPct", 10}, {"audit", "yes"}},
                                             {{"issueYear", 2023}, {"targetPct", 12}, {"audit", {{"reached", true}, {"daysToTarget", 40}}}}});
  // A plain http address gets no link; the https one set further down does.
  full["sourceUrl"] = "http://quotes.example/f";
  TavrentaDetailPage stale(TavrentaAsset::fromMap(full), QStringLiteral("stale"), {});
  EXPECT_TRUE(shows(&stale, QStringLiteral("Chart history is not available for this period.")));
  EXPECT_TRUE(shows(&stale, QStringLiteral("Awaiting fresh review. This is a previous assessment.")));
  EXPECT_TRUE(shows(&stale, QStringLiteral("Not verified")));
  EXPECT_TRUE(shows(&stale, QStringLiteral("2023: +4.00%")));
  EXPECT_TRUE(shows(&stale, QStringLiteral("2024: +5.00%")));
  EXPECT_FALSE(shows(&stale, QStringLiteral("2022: +3.00%")));
  EXPECT_TRUE(shows(&stale, QStringLiteral("2022: +10.00% • Not reached in available history")));
  EXPECT_TRUE(shows(&stale, QStringLiteral("2023: +12.00% • Reached in 40 days")));
  EXPECT_FALSE(stale.findChild<QWidget*>(QStringLiteral("tavrenta-link-sourceUrl")));
  // The expected day comes from the page's own formatter, so the check does not depend on how a
  // date is written.
  const QString day = tavrenta::_day(1735689600000.0);
  const QList<OrvoText*> dates = stale.findChild<QWidget*>(QStringLiteral("tavrenta-chart-dates"))->findChildren<OrvoText*>();
  ASSERT_EQ(dates.size(), 2);
  EXPECT_EQ(dates[0]->text(), day);
  EXPECT_EQ(dates[1]->text(), day);

  // The same record under another status goes without the note about a previous assessment.
  TavrentaDetailPage saved(TavrentaAsset::fromMap(full), QStringLiteral("unavailable"), {});
  EXPECT_FALSE(shows(&saved, QStringLiteral("Awaiting fresh review. This is a previous assessment.")));

  // The record still holds its chart and price, so their absence below comes from the presentation
  // field alone. The links stay.
  Json selection = full;
  selection["presentation"] = "selections-only";
  selection["sourceUrl"] = "https://quotes.example/f";
  selection["googleUrl"] = "https://finance.example/f";
  TavrentaDetailPage selected(TavrentaAsset::fromMap(selection), QStringLiteral("active"), {});
  EXPECT_FALSE(selected.findChild<QWidget*>(QStringLiteral("tavrenta-detail-price")));
  EXPECT_FALSE(selected.findChild<QWidget*>(QStringLiteral("tavrenta-chart-block")));
  EXPECT_FALSE(selected.findChild<QWidget*>(QStringLiteral("tavrenta-stats")));
  EXPECT_TRUE(selected.findChild<QWidget*>(QStringLiteral("tavrenta-link-sourceUrl")));
  EXPECT_TRUE(selected.findChild<QWidget*>(QStringLiteral("tavrenta-link-googleUrl")));
}

// What the feed says of an asset, one long word or a link, stays inside a phone-wide window in
// both forms of the research page: the text breaks where the line ends.
TEST(TavrentaDetailForms, ALongWordOfTheFeedStaysInsideAPhoneWideWindow) {
  struct Case {
    const char* name;
    const char* path;
    QString value;
    bool full = true;  // shown in the full form too, not only in the selections form
  };
  const Case cases[] = {
      {"a name", "/name", orvo::test::longWord()},
      {"a symbol", "/symbol", orvo::test::longWord()},
      {"a basis", "/study/basis", orvo::test::longLink(), false},
      {"an attribution", "/attribution", orvo::test::longLink()},
  };
  constexpr int kWidth = 420;
  for (const Case& c : cases) {
    for (const bool selection : {false, true}) {
      // The basis is not expected in the full form, so checking it there would prove nothing.
      if (!selection && !c.full) continue;
      SCOPED_TRACE(std::string(c.name) + (selection ? ", selections only" : ", full"));
      // A fresh asset for each pass keeps one case's long value out of the next.
      Json asset = tavrentaAssetJson(QStringLiteral("f"));
      if (selection) asset["presentation"] = "selections-only";
      asset[Json::json_pointer(c.path)] = c.value.toStdString();
      TavrentaDetailPage page(TavrentaAsset::fromMap(asset), QStringLiteral("active"), {});
      // The width is set before the page is shown, so the first layout already has to break the
      // text at 420 pixels.
      page.resize(kWidth, 900);
      page.show();
      // The last 30 characters are passed because the tail of an unbroken word is what would run
      // past the edge.
      EXPECT_EQ(orvo::test::textsOutside(&page, c.value.right(30), kWidth), QStringList());
    }
  }
}

class TavrentaLoaderTest : public orvo::test::TavrentaPageFixture {};

TEST_F(TavrentaLoaderTest, ARetryKeepsTheFailureOnScreenUntilItEnds) {
  TavrentaAssetLoader loader(QStringLiteral("gone"), {}, source);
  loader.resize(400, 700);
  loader.show();
  auto* failure = loader.findChild<QWidget*>(QStringLiteral("tavrenta-asset-failure"));
  // The feed has no asset under this key yet, so the first load ends in the failure view that the
  // retry starts from.
  ASSERT_TRUE(waitUntil([&] { return failure->isVisible(); }));
  EXPECT_FALSE(loader.findChild<QWidget*>(QStringLiteral("tavrenta-asset-progress"))->isVisible());
  auto gate = std::make_shared<orvo::test::TestGate>();
  feed->assets.insert(QStringLiteral("gone"), Json{{"asset", tavrentaAssetJson(QStringLiteral("g"))}, {"status", "active"}});
  // The reply is held until the gate opens, which keeps the retry in flight for the checks below.
  // The lambda owns a share of the gate, so it lives as long as the script.
  feed->shape = [gate](orvo::test::TestResponse& r) { r.heldBy = gate; };
  loader.findChild<QAbstractButton*>(QStringLiteral("tavrenta-asset-retry"))->click();
  // The second key asked for is the retry's. Waiting for it ensures the checks run during the
  // retry and not before it.
  ASSERT_TRUE(waitUntil([&] { return feed->askedKeys.size() == 2; }));
  EXPECT_TRUE(failure->isVisible());
  EXPECT_TRUE(loader.isWaiting());
  gate->release();
  ASSERT_TRUE(waitUntil([&] { return loader.detail() != nullptr; }));
  // The reply's id differs from the requested key, which shows that the detail was built from the
  // reply.
  EXPECT_EQ(loader.detail()->asset().id(), QStringLiteral("g"));
}

}  // namespace
