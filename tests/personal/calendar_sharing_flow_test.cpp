// Two accounts signed in at once over loopback TLS: alice moves a local month online by sharing
// it with bob, bob sees its names and times and asks for a slot, and alice accepts it from her
// Dropbox while her Calendar label lights.
#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include "tests/support/orvo_qt_printers.h"

#include "app/common/orvo_clock.h"
#include "app/personal/orvo_friend_calendar.h"
#include "app/personal/orvo_simple_calendar.h"
#include "app/personal/orvo_social_inbox_page.h"
#include "app/chrome/orvo_appearance.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "tests/support/orvo_social_session.h"
#include "tests/support/orvo_temp_home.h"

using Json = nlohmann::ordered_json;

namespace {

// One page in its own window under a navigator, driven through that window.
struct FlowWindow {
  // Owns the widgets built under it, so page pointers held by a test are good only while this
  // object lives.
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  OrvoNavigator* navigator = nullptr;

  FlowWindow(QWidget* page, OrvoAppearanceController* appearance) {
    QWidget* host = window.get();
    auto* scope = new OrvoAppearanceScope(appearance, host);
    navigator = new OrvoNavigator;
    scope->setChild(navigator);
    // An empty root route goes first, so the page under test sits above another route.
    navigator->push(new OrvoRoute(new QWidget, QStringLiteral("/")));
    navigator->push(new OrvoRoute(page));
    window->resize(480, 900);
    // No layout manages the scope here, so it takes the window's size by hand, after the resize.
    scope->setGeometry(window->rect());
    window->show();
    // Clicks are sent to the native window, which must be on screen first.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  // Several widgets may carry the same key, for example on a covered route; the first one not
  // hidden within the window wins.
  QWidget* find(const QString& key) const {
    QCoreApplication::sendPostedEvents();
    for (QWidget* widget : window->findChildren<QWidget*>(key)) {
      if (widget->isVisibleTo(window.get())) return widget;
    }
    return nullptr;
  }
  // Looks the target up again on every try, since a rebuild may replace it, and clicks only once
  // its centre is uncovered.
  void click(const QString& key) {
    QWidget* target = nullptr;
    ASSERT_TRUE(orvo::test::waitUntil([&] {
      target = find(key);
      if (!target) return false;
      // A target scrolled out of view cannot be hit, so each scroll view around it brings it in
      // first.
      for (auto* list : window->findChildren<OrvoScrollView*>()) {
        if (list->isAncestorOf(target)) list->ensureWidgetVisible(target);
      }
      QCoreApplication::processEvents();
      // childAt() gives the deepest widget at that point. A label inside a button counts as the
      // button, while anything lying on top makes the wait go on.
      QWidget* at = window->childAt(target->mapTo(window.get(), target->rect().center()));
      return at && (at == target || target->isAncestorOf(at));
    })) << key.toStdString();
    // Sent to the window rather than the widget, so Qt picks the receiver by position as it does
    // for a real pointer.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target->mapTo(window.get(), target->rect().center()));
    QTest::qWait(10);
  }
  void type(const QString& key, const QString& text) {
    QWidget* field = find(key);
    ASSERT_TRUE(field) << key.toStdString();
    // The key names the field around the editor, which may be a single-line or a multi-line one.
    // Typing adds to the text already there.
    QWidget* editor = field->findChild<QLineEdit*>();
    if (!editor) editor = field->findChild<QPlainTextEdit*>();
    ASSERT_TRUE(editor);
    editor->setFocus();
    QTest::keyClicks(editor, text);
  }
};

TEST(CalendarSharingFlowTest, AShareARequestAndAnAcceptance) {
  orvo::test::TempHome home;
  orvo::test::SocialSession session;
  session.social.member(session.alice).name = QStringLiteral("Alice");
  session.social.member(session.bob).name = QStringLiteral("Bob");
  session.social.member(session.alice).friends = {{session.bob, QStringLiteral("Bob")}};
  // The clock counts microseconds, hence milliseconds times 1000. Local noon keeps the date at 14
  // March, well away from midnight.
  const qint64 noon = QDateTime(QDate(2026, 3, 14), QTime(12, 0)).toMSecsSinceEpoch() * 1000;
  OrvoFakeClock today{noon};
  // A separate clock for the label and the Dropbox page; the test moves neither clock.
  OrvoFakeClock polls{0};
  OrvoPlatformSettings platform;
  OrvoAppearanceController appearance;
  QDir().mkpath(home.path(QStringLiteral(".local/share/orvo")));
  {
    // The inner block closes the file, so its content is written out before the calendar reads it.
    QFile file(home.path(QStringLiteral(".local/share/orvo/calendar.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The local file writes the day without padding, "2026-3-14", while the online days use
    // "2026-03-14". The contingency text is the private part that bob must not receive.
    file.write(R"({"version":1,"days":{"2026-3-14":{"2":{"title":"Lunch","time":"12:00","contingency":"secret"}}}})");
  }
  std::unique_ptr<OrvoSocialCollaboration> aliceService = session.connect();
  // Bob gets his own sign-in, so both accounts stay active together. His service uses it and is
  // declared later, so it is destroyed first.
  std::unique_ptr<OrvoAuthController> bobAuth = session.signedIn("bob");
  std::unique_ptr<OrvoSocialCollaboration> bobService = session.connect(*bobAuth);

  // Alice shares the month she keeps on this device.
  auto* calendar = new OrvoSimpleCalendar({}, aliceService.get(), {.clock = &today, .environment = home.environment()});
  FlowWindow alice(calendar, &appearance);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return calendar->isReady() && !calendar->isBusy(); }));
  ASSERT_FALSE(calendar->isOnline());
  alice.click(QStringLiteral("calendar-sharing"));
  alice.click(QStringLiteral("calendar-sharing-enabled"));
  alice.click(QStringLiteral("calendar-sharing-friend-") + session.bob);
  // The button's wording follows the choices made above; waiting for this text avoids confirming
  // before they have taken effect.
  ASSERT_TRUE(orvo::test::waitUntil([&] {
    auto* confirm = qobject_cast<OrvoButton*>(alice.find(QStringLiteral("calendar-sharing-confirm")));
    return confirm && confirm->text() == "Share this month";
  }));
  alice.click(QStringLiteral("calendar-sharing-confirm"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return calendar->isOnline() && calendar->isReady() && !calendar->isBusy(); }));
  EXPECT_EQ(calendar->appointments(QDate(2026, 3, 14)).find(2)->title, "Lunch");

  // Bob sees the name and time, never the note, and asks for slot 4.
  auto* friendCalendar = new OrvoFriendCalendar(bobService.get(), session.alice, {.clock = &today});
  FlowWindow bob(friendCalendar, &appearance);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !friendCalendar->isLoading() && friendCalendar->slots(); }));
  EXPECT_TRUE(friendCalendar->isAllowed());
  // An exact comparison: any further field, such as the contingency text, would fail it.
  EXPECT_EQ(*friendCalendar->slots(), (Json{{"2", {{"title", "Lunch"}, {"time", "12:00"}}}}));
  auto* taken = qobject_cast<OrvoListRow*>(bob.find(QStringLiteral("friend-calendar-slot-2")));
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->title(), "Lunch");
  EXPECT_EQ(taken->subtitle(), "12:00");
  // The number in the key is the stored slot number; the same 3 comes back in alice's day after
  // she accepts.
  bob.click(QStringLiteral("friend-calendar-request-3"));
  bob.type(QStringLiteral("friend-calendar-request-title"), QStringLiteral("Tea"));
  bob.type(QStringLiteral("friend-calendar-request-time"), QStringLiteral("16:00"));
  bob.type(QStringLiteral("friend-calendar-request-message"), QStringLiteral("Tea after lunch?"));
  bob.click(QStringLiteral("friend-calendar-request-send"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return session.count("request") == 1 && !friendCalendar->isBusy(); }));

  // Alice accepts from her Dropbox; the Calendar label lights.
  OrvoCalendarUpdateLabel badge(aliceService.get(), &polls);
  // Shares alice's service with the label above, which is how an answer given here can light it.
  auto* dropbox = new OrvoSocialInboxPage(aliceService.get(), {.clock = &polls, .platform = &platform});
  FlowWindow inbox(dropbox, &appearance);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !dropbox->isBusy() && dropbox->items() && dropbox->items()->size() == 1; }));
  const QString id = QString::fromStdString((*dropbox->items())[0]["id"].get<std::string>());
  // Dark before the answer, so the dot seen later comes from accepting.
  EXPECT_FALSE(badge.showsDot());
  // A QPointer turns null when the card is deleted, so the wait below can test it without touching
  // a dead widget.
  const QPointer<QWidget> card = inbox.find(QStringLiteral("qnm-inbox-") + id);
  ASSERT_TRUE(card);
  // The seen mark's refresh makes the cards again: the answer goes on a card of the new set.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !card || !card->isVisibleTo(inbox.window.get()); }));
  // This key carries no request id; it is unambiguous because the inbox holds one item.
  inbox.click(QStringLiteral("qnm-inbox-yes"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return badge.showsDot(); }));
  EXPECT_EQ(session.social.member(session.alice).days.value(QStringLiteral("2026-03-14")).slots["3"]["title"], "Tea");
  // The label can light before the page has finished its own update, so the status is read only
  // after this wait.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !dropbox->isBusy(); }));
  EXPECT_EQ((*dropbox->items())[0]["status"], "accepted");

  // Alice's calendar shows it once she refreshes; the local original stays as it was.
  alice.click(QStringLiteral("calendar-refresh-private"));
  // Two appointments are expected: Lunch in slot 2 from the shared month and Tea in slot 3 from
  // the accepted request.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !calendar->isBusy() && calendar->appointments(QDate(2026, 3, 14)).size() == 2; }));
  const OrvoCalendarAppointment* tea = calendar->appointments(QDate(2026, 3, 14)).find(3);
  ASSERT_TRUE(tea);
  EXPECT_EQ(tea->fromName, "Bob");
  EXPECT_TRUE(tea->isReceived());
  EXPECT_FALSE(badge.showsDot()) << "the month load clears the update mark";
}

}  // namespace
