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

namespace {

// The shown texts and buttons of `window` that run past its sides, or show less than their whole
// text (a wrapped text narrower than its longest word or lower than its lines; a one-line text
// narrower than its run). A bar's title is cut at the bar's actions by the bar itself, so only its
// place is checked.
QStringList mediaTextsPastTheWindow(const QWidget* window) {
  QStringList out;
  const auto outside = [&](const QWidget* w) {
    const QRect box(w->mapTo(window, QPoint()), w->size());
    return box.left() < 0 || box.right() >= window->width();
  };
  for (const OrvoText* text : window->findChildren<OrvoText*>()) {
    if (!text->isVisibleTo(window) || text->text().isEmpty()) continue;
    bool inBar = false;
    for (const QWidget* up = text; up && !inBar; up = up->parentWidget()) inBar = qobject_cast<const OrvoAppBar*>(up);
    const bool cut = text->wordWrap() ? text->width() < text->minimumSizeHint().width() ||
                                            text->height() < text->heightForWidth(text->width())
                                      : !inBar && text->width() < text->sizeHint().width();
    if (outside(text) || cut) {
      out << QStringLiteral("%1 (%2 wide, %3 high at x %4)")
                 .arg(text->text().left(24))
                 .arg(text->width())
                 .arg(text->height())
                 .arg(text->mapTo(window, QPoint()).x());
    }
  }
  for (const OrvoButton* button : window->findChildren<OrvoButton*>()) {
    if (button->isVisibleTo(window) && outside(button)) out << QStringLiteral("button ") + button->text().left(24);
  }
  return out;
}

TEST(MediaLongTexts, TitlesAndFolderNamesStayInsideAPhonesWidth) {
  const QString word(150, u'w');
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
      for (const OrvoText* text : window.findChildren<OrvoText*>()) {
        if (text->isVisible() && text->text() == c.shows) return true;
      }
      return false;
    };
    ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return holding() && orvo::test::routesSettled(&window); }));
    QStringList outside;
    orvo::test::waitUntil([&] { return (outside = mediaTextsPastTheWindow(&window)).isEmpty(); }, 2000);
    EXPECT_TRUE(outside.isEmpty()) << outside.join(" | ").toStdString();
  }
}

}  // namespace
