// Titles, channel names and folder names of one long word on a phone-wide window: the pages that
// show them keep their texts inside the window and show each text whole.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <functional>

#include "app/chrome/orvo_app_bar.h"
#include "app/media/pages/orvo_media_picker_screen.h"
#include "app/media/pages/orvo_youtube_player_screen.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_wait.h"
#include "tests/support/orvo_text_bounds.h"

namespace {

TEST(MediaLongTexts, TitlesAndFolderNamesStayInsideAPhonesWidth) {
  // 150 letters without a space give no ordinary place to break: on one line of 420 pixels each
  // would get less than 3.
  const QString word(150, u'w');
  // Two runs of 60 letters with a slash between, so even a break at the slash leaves long pieces.
  const QString link = QStringLiteral("https://example.org/") + QString(60, u'a') + u'/' + QString(60, u'b');
  const QString folder = QStringLiteral("/home/ada/") + word;
  struct Case {
    const char* page;
    std::function<QWidget*()> make;
    QString shows;  // once laid out
  };
  const Case cases[] = {
      {"a video of a long title", [&] { return new OrvoYoutubePlayerScreen({QStringLiteral("dQw4w9WgXcQ"), word, QStringLiteral("Choir")}); }, word},
      {"a video of a long channel name",
       [&] { return new OrvoYoutubePlayerScreen({QStringLiteral("dQw4w9WgXcQ"), QStringLiteral("Amazing Grace"), link}); }, link},
      {"a folder of a long name",
       [&] {
         OrvoMediaPickerInputs inputs;
         inputs.homePath = QStringLiteral("/home/ada");
         inputs.startPath = folder;
         // The one file repeats the long word as its own name, so the row is put to the test along
         // with the folder's path.
         inputs.loadDirectory = [folder, word](QString) -> QCoro::Task<OrvoDirectoryListing> {
           co_return OrvoDirectoryListing{{{folder + u'/' + word + QStringLiteral(".mp3")}}, false};
         };
         return new OrvoMediaPickerScreen(std::move(inputs));
       },
       folder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    OrvoMessenger window;
    auto* navigator = new OrvoNavigator;
    window.setChild(navigator);
    navigator->push(new OrvoRoute(new QWidget));
    window.resize(420, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    navigator->push(new OrvoRoute(c.make()));
    const auto holding = [&] {
      // Equality with the whole string means a shortened text does not count: the wait below then
      // fails instead of passing on an ellipsis.
      for (const OrvoText* text : window.findChildren<OrvoText*>()) {
        if (text->isVisible() && text->text() == c.shows) return true;
      }
      return false;
    };
    // The text may be there while the page is still moving in, so the bounds are measured only
    // after the routes have settled too.
    ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return holding() && orvo::test::routesSettled(&window); }));
    QStringList outside;
    // The wait's own result is not checked, as each try rewrites outside: what the last try found
    // is what the next line judges and prints.
    orvo::test::waitUntil([&] { return (outside = orvo::test::textsPastTheWindow(&window)).isEmpty(); }, 2000);
    EXPECT_TRUE(outside.isEmpty()) << outside.join(" | ").toStdString();
  }
}

}  // namespace
