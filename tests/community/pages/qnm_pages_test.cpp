// Rooms, room lists, contacts, prayer, mail, the world directory and the social navigator, over the
// adapter record the test answers; then private room drafts and verified conversations over the
// whole stack on the test servers.
#include "tests/community/pages/qnm_fixtures.h"

#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/community/pages/qnm_profile_pages.h"
#include "app/community/pages/qnm_thread_page.h"
#include "app/community/pages/orvo_native_qnm_world.h"
#include "app/community/pages/qnm_contacts_page.h"
#include "app/community/pages/qnm_mail_center.h"
#include "app/community/pages/qnm_message_bubble.h"
#include "app/community/pages/qnm_prayer_page.h"
#include "app/community/pages/qnm_room_lists.h"
#include "app/community/pages/qnm_room_page.h"
#include "app/personal/social/orvo_social_collaboration_scope.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "tests/support/orvo_text_bounds.h"

namespace {

using namespace qnmtest;

// Expected in two cases: when the backend refuses a post, and when the room is a private draft
// whose post is not sent at all.
const QString kRoomNotConfirmed = QStringLiteral("The room did not confirm this post. Your draft remains here.");
const QString kRoomRefreshFailed = QStringLiteral("Unable to refresh room messages. Your draft is safe.");
const QString kNotVerified = QStringLiteral("This private conversation could not be verified.");

// The trending flag is what puts the room in the trending list. An empty topic is allowed and
// makes the pages fall back on the name.
OrvoPublicRoom trendingRoom(const QString& id, const QString& name, const QString& topic, qint64 members) {
  OrvoPublicRoom room;
  room.id = id;
  room.name = name;
  room.topicName = topic;
  room.description = QStringLiteral("Shared Quenmar conversation");
  room.participantCount = members;
  room.isTrending = true;
  return room;
}

// A room that exists in the session alone. isLocal marks it as a draft, which stays through a
// reload and keeps its posts away from the backend.
OrvoPublicRoom privateDraft(const QString& id) {
  OrvoPublicRoom room;
  room.id = id;
  room.name = QStringLiteral("Circle");
  room.isPrivate = true;
  room.isLocal = true;
  return room;
}

// A local contact stands for one typed in on this device, which is not offered as a recipient for
// prayers.
OrvoContact contact(const QString& id, const QString& name, const QString& handle, const QString& note = {},
                    bool local = false) {
  OrvoContact c;
  c.id = id;
  c.name = name;
  c.handle = handle;
  c.note = note;
  c.isLocal = local;
  return c;
}

// Looks below the given widget, so it also works for a page wrapped in a scope. The page must have
// an app bar title, since the search result is used unchecked.
QString appBarTitle(QWidget* page) { return page->findChild<OrvoText*>("qnm-app-bar-title")->text(); }

QStringList titles(const QList<QnmListCard*>& rows) {
  QStringList out;
  for (const QnmListCard* row : rows) out << row->title();
  return out;
}

class QnmPagesTest : public QuenmarTest {
 protected:
  QnmRoomPage* openRoom(const OrvoPublicRoom& room) {
    auto* page = new QnmRoomPage(context(), room);
    push(page);
    return page;
  }
  QWidget* top() const { return navigator->currentRoute()->widget(); }
  // Waits until the top page is of the wanted type and skips any other, because qobject_cast gives
  // null for those. On a timeout the result is null, so callers check it before use. Deferred
  // deletions are sent on each try to let closed pages go meanwhile.
  template <typename Page>
  Page* waitForTop() {
    Page* page = nullptr;
    orvo::test::waitUntil([&] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      page = qobject_cast<Page*>(top());
      return page != nullptr;
    });
    return page;
  }
  // The popped page may be deleted at once or a little later, so a pointer to it must not be used
  // after this. Tests that need it gone watch a QPointer.
  void popTop() {
    navigator->pop();
    settle();
  }
};

// Names, descriptions and profiles of one long word, at a phone's width.
TEST_F(QnmPagesTest, LongNamesAndDescriptionsStayInsideAPhonesWidth) {
  // A word of 150 letters has no space to break at and is far wider than the window. The link has
  // slashes but no spaces, which tests a second way of breaking.
  const QString word(150, u'w');
  const QString link = QStringLiteral("https://example.org/") + QString(60, u'a') + u'/' + QString(60, u'b');
  OrvoSocialProfile friendProfile;
  const auto room = [&](const QString& name, const QString& description) {
    OrvoPublicRoom r = trendingRoom(QStringLiteral("r1"), name, QStringLiteral("Hope"), 3);
    r.description = description;
    return r;
  };
  // The pages are made inside the loop, one at a time. The text in shows is one that appears when
  // the page has its content, so the measuring does not run on a page that is still loading.
  struct Case {
    const char* page;
    std::function<QWidget*()> make;
    QString shows;  // once loaded
  };
  const Case cases[] = {
      {"a room of a long name", [&] { return new QnmRoomPage(context(), room(word, link)); }, link},
      {"a room of a long description", [&] { return new QnmRoomPage(context(), room(QStringLiteral("Hope"), word)); }, word},
      {"a trending room", [&] { return new QnmTrendingRoomDetailPage(context(), room(link, word)); },
       QStringLiteral("3 members. ") + word},
      {"a conversation of a long title",
       [&] { return new QnmThreadPage(context(), {QStringLiteral("pair"), word, {}, QStringLiteral("bob")}, false); },
       QStringLiteral("A quiet beginning")},
      {"a friend's profile",
       [&] {
         friendProfile.name = word;
         friendProfile.handle = link;
         friendProfile.location = word;
         // This page takes its profile from a loader function instead of the adapter. The loader
         // answers at once from the profile filled in just above.
         return new QnmPeerProfilePage(QStringLiteral("bob"),
                                       [&](QString) -> QCoro::Task<OrvoSocialProfile> { co_return std::as_const(friendProfile); });
       },
       link},
  };
  // Narrower than the 480 of the fixture, to leave less room for the long words.
  presentation->resize(420, 900);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    push(c.make());
    // Compares the whole text of a visible label, so a shortened or hidden copy does not count as
    // loaded.
    const auto holding = [&] {
      for (const OrvoText* text : presentation->findChildren<OrvoText*>()) {
        if (text->isVisible() && text->text() == c.shows) return true;
      }
      return false;
    };
    ASSERT_TRUE(orvo::test::waitUntil(holding));
    QStringList outside;
    // Wrapping can take a few layout passes, so the check is repeated for up to two seconds. The
    // last list is kept, and a failure then names the texts that still reach past the window.
    orvo::test::waitUntil([&] { return (outside = orvo::test::textsPastTheWindow(presentation.get(), {.barTitlesFit = true})).isEmpty(); }, 2000);
    EXPECT_TRUE(outside.isEmpty()) << outside.join(" | ").toStdString();
    popTop();
  }
}

// The room page.

TEST_F(QnmPagesTest, RoomPostsShowOnlyWhatARefreshBringsBack) {
  backend.roomStore["public_room"] = {message("m1", "Welcome all")};
  QnmRoomPage* page = openRoom(qnmWorldRoom());
  EXPECT_EQ(appBarTitle(page), "Quenmar World");
  EXPECT_EQ(page->shownIds(), QStringList{"m1"});
  EXPECT_FALSE(page->findChild<QWidget*>("qnm-empty")->isVisible()) << "messages replace the empty box";
  EXPECT_NE(page->findChild<QWidget*>("qnm-room-welcome"), nullptr);

  // A text of blanks is refused before the backend is asked, and the draft keeps it as typed,
  // without trimming.
  page->composer()->setText(QStringLiteral("   "));
  orvo::test::waitFor(page->send());
  EXPECT_EQ(page->status(), "Write something for this room before posting it.");
  EXPECT_EQ(session->roomDrafts.value("public_room"), "   ");
  EXPECT_TRUE(backend.posts.isEmpty());

  // The room gets the trimmed text. The composer and the draft are cleared once the post is
  // confirmed.
  page->composer()->setText(QStringLiteral(" Amen "));
  orvo::test::waitFor(page->send());
  ASSERT_EQ(backend.posts.size(), 1);
  EXPECT_EQ(backend.posts[0].roomId, "public_room");
  EXPECT_EQ(backend.posts[0].text, "Amen");
  EXPECT_EQ(page->status(), "Posted to Quenmar.");
  EXPECT_TRUE(page->composer()->text().isEmpty());
  EXPECT_FALSE(session->roomDrafts.contains("public_room"));
  // The id "p1" is given by the fake store, so it can appear here only if the page read the room
  // again after posting.
  EXPECT_EQ(page->shownIds(), (QStringList{"m1", "p1"}));
  settle();
  EXPECT_NE(page->findChild<QWidget*>("qnm-room-author-m1"), nullptr) << "another member's line is a button";
  EXPECT_EQ(page->findChild<QWidget*>("qnm-room-author-p1"), nullptr) << "the member's own is plain";

  // With the post refused, the text has to remain in two places: the composer, for another try,
  // and the session's draft, for when the page is opened again.
  backend.failPost = true;
  page->composer()->setText(QStringLiteral("keep me"));
  orvo::test::waitFor(page->send());
  EXPECT_EQ(page->status(), kRoomNotConfirmed);
  EXPECT_EQ(page->composer()->text(), "keep me");
  EXPECT_EQ(session->roomDrafts.value("public_room"), "keep me");
  EXPECT_FALSE(page->isPosting());
}

// The card the community frame draws gives no inner space: the composer at its foot keeps its own,
// at the phone width (the frame's whole area) and in the wide card alike.
TEST_F(QnmPagesTest, TheComposerKeepsClearOfTheFramesEdge) {
  struct Row {
    const char* name;
    bool room;
    QSize size;
  };
  const Row rows[] = {{"room, phone", true, {480, 800}},
                      {"room, wide", true, {1280, 720}},
                      {"conversation, wide", false, {1280, 720}}};
  for (const Row& row : rows) {
    presentation->resize(row.size);
    QWidget* page = row.room ? static_cast<QWidget*>(openRoom(qnmWorldRoom())) : openPair();
    settle();
    auto* composer = page->findChild<QnmComposer*>();
    auto* frame = page->findChild<OrvoTamberloModuleFrame*>();
    ASSERT_TRUE(composer && frame) << row.name;
    const QWidget* card = frame->findChild<OrvoTamberloSurface*>();
    // The visible edge is the card when the frame draws one, and the frame itself otherwise. The
    // limit is a width of 760: at 480 the frame counts, at 1280 the card.
    const QWidget* edge = card && card->isVisible() ? card : frame;
    EXPECT_EQ(edge == card, row.size.width() >= 760) << row.name;
    // Sixteen pixels must stay free at the left, right and bottom. In an area of 480 by 800 the
    // controls may cover x from 16 to 463 and y down to 783. The top has no margin because the
    // composer sits at the foot of the page.
    const QRect inner = edge->rect().adjusted(16, 0, -16, -16);
    // Both are cast to one type because a braced list in a loop needs elements of the same type.
    for (const QWidget* widget : {static_cast<const QWidget*>(composer->field()), static_cast<const QWidget*>(composer->sendButton())}) {
      const QRect box(widget->mapTo(edge, QPoint(0, 0)), widget->size());
      EXPECT_TRUE(inner.contains(box)) << row.name << ": " << widget->metaObject()->className() << " at " << box.x()
                                       << "," << box.y() << " " << box.width() << "x" << box.height() << " in "
                                       << edge->width() << "x" << edge->height();
    }
    popTop();
  }
}

TEST_F(QnmPagesTest, RoomPollsEvery5SecondsOnlyOnTopAndIdle) {
  QnmRoomPage* page = openRoom(qnmWorldRoom());
  // Opening the page reads the room once, without waiting for the first poll.
  EXPECT_EQ(backend.roomReads, 1);
  EXPECT_TRUE(page->findChild<QWidget*>("qnm-empty")->isVisible());
  backend.roomStore["public_room"] = {message("m1", "hello")};
  // One poll interval, hence one more read and a total of two.
  clock.advanceSeconds(5);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return page->shownIds() == QStringList{"m1"}; }));
  EXPECT_EQ(backend.roomReads, 2);

  // Fifteen seconds would be three polls if the page were on top, so an unchanged count shows that
  // covering stops them.
  cover();
  clock.advanceSeconds(15);
  settle();
  EXPECT_EQ(backend.roomReads, 2) << "covered by another page";
  popTop();

  // The hold has to be in place before send(). A QCoro task starts when it is called, so the post
  // is under way although its task is dropped; waiting for that task here would not end, because
  // the hold is still open.
  backend.holdPost = OrvoCompletion<void>();
  page->composer()->setText(QStringLiteral("hi"));
  page->send();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return page->isPosting(); }));
  // Time for two polls, which must be skipped while the post is unfinished.
  clock.advanceSeconds(10);
  settle();
  EXPECT_EQ(backend.roomReads, 2) << "no poll while posting";
  page->send();
  settle();
  EXPECT_EQ(backend.posts.size(), 1) << "a second press does nothing";
  backend.holdPost->complete();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->isPosting(); }));
  EXPECT_EQ(backend.roomReads, 3) << "the post's own refresh";

  // A failed poll changes the status but must not empty the list: "m1" and "p1" are still shown.
  backend.failRooms = true;
  clock.advanceSeconds(5);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return page->status() == kRoomRefreshFailed; }));
  EXPECT_EQ(page->shownIds().size(), 2) << "the earlier messages stay";
}

TEST_F(QnmPagesTest, RoomPageReopensWithItsDraftAndAPostConfirmedAfterClosingLeavesNone) {
  QnmRoomPage* page = openRoom(qnmWorldRoom());
  // The text is not sent. Closing the page has to leave it in the session under the room's id,
  // where the next page for that room finds it.
  page->composer()->setText(QStringLiteral("unsent"));
  popTop();
  EXPECT_EQ(session->roomDrafts.value("public_room"), "unsent");
  page = openRoom(qnmWorldRoom());
  EXPECT_EQ(page->composer()->text(), "unsent");

  backend.holdPost = OrvoCompletion<void>();
  page->send();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return page->isPosting(); }));
  // The QPointer turns null when the page is deleted. The test waits for that before it completes
  // the post, so the rest of the send runs without a page.
  QPointer<QnmRoomPage> gone(page);
  popTop();
  ASSERT_TRUE(orvo::test::waitUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return gone.isNull();
  }));
  backend.holdPost->complete();
  // The draft can be cleared here only through the session, since the page is gone. If it were
  // left, a confirmed post would come back as unsent text.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !session->roomDrafts.contains("public_room"); }));
}

TEST_F(QnmPagesTest, PrivateRoomNeverCallsTheBackend) {
  QnmRoomPage* page = openRoom(privateDraft("private-room-local-1"));
  EXPECT_EQ(appBarTitle(page), "Circle");
  // The status shows the failed refresh right after opening, although no read reached the backend,
  // as the count at the end confirms.
  EXPECT_EQ(page->status(), kRoomRefreshFailed);
  page->composer()->setText(QStringLiteral("only here"));
  orvo::test::waitFor(page->send());
  EXPECT_EQ(page->status(), kRoomNotConfirmed);
  EXPECT_EQ(session->roomDrafts.value("private-room-local-1"), "only here");
  // Long enough for two polls, so the zero below covers the timer as well as the opening and the
  // send.
  clock.advanceSeconds(10);
  settle();
  EXPECT_EQ(backend.roomReads, 0);
  EXPECT_TRUE(backend.posts.isEmpty());
}

TEST_F(QnmPagesTest, AuthorLineOpensAKnownConversationFirstAndRefusesAnotherPeer) {
  // Bob's conversation is placed second on purpose, so that its move to the front can be seen.
  session->conversations = {{"x", "Carol", {}, QStringLiteral("carol")}, {"chat-bob", "Bob", {}, QStringLiteral("bob")}};
  OrvoSocialMessage fromDan = message("m2", "hi");
  // The blanks around the id check trimming: the backend is later asked for "dan".
  fromDan.senderId = QStringLiteral(" dan ");
  fromDan.senderName = QStringLiteral("Dan");
  backend.roomStore["public_room"] = {message("m1", "peace"), fromDan};
  QnmRoomPage* page = openRoom(qnmWorldRoom());
  settle();
  qobject_cast<QAbstractButton*>(page->findChild<QWidget*>("qnm-room-author-m1"))->click();
  auto* thread = waitForTop<QnmThreadPage>();
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(thread->conversation().id, "chat-bob");
  EXPECT_FALSE(thread->isPrayerMode());
  EXPECT_TRUE(backend.begun.isEmpty()) << "a listed conversation needs no adapter call";
  EXPECT_EQ(session->conversations.first().id, "chat-bob");
  EXPECT_EQ(session->conversations.size(), 2);
  // The author stays marked as opening while the thread is on top, and that mark blocks a second
  // one. Dan's request therefore returns at once, and the mark goes when the thread is popped.
  EXPECT_EQ(page->openingAuthor(), "bob");
  EXPECT_TRUE(page->bubble("m1")->inputs().opening);
  orvo::test::waitFor(page->openAuthor(fromDan));
  EXPECT_TRUE(backend.begun.isEmpty()) << "one author at a time";
  popTop();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->openingAuthor(); }));

  // Dan is not in the list, so this time the backend is asked. It answers with the peer "mallory"
  // instead of "dan"; the page must open nothing, leave the list alone and clear its mark so that
  // another author can be tried.
  backend.answerPeer = QStringLiteral("mallory");
  orvo::test::waitFor(page->openAuthor(fromDan));
  EXPECT_EQ(backend.begun, QStringList{"dan"});
  EXPECT_EQ(top(), page) << "no thread for another peer";
  EXPECT_EQ(session->conversations.first().id, "chat-bob");
  EXPECT_FALSE(page->openingAuthor());
}

// Room lists.

TEST_F(QnmPagesTest, RoomsSectionCountsAndPrivateDraftsStayAfterAReload) {
  OrvoSocialNavigator social(session, adapter);
  auto* hub = new OrvoLiteSocialHub(OrvoSocialSection::rooms, &social);
  push(hub);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return hub->sectionBody() != nullptr; }));
  // The count is the last text in the card, so the label is read by position. It is searched anew
  // on each call because the hub may have rebuilt its cards.
  const auto label = [&](const char* name) {
    QStringList texts;
    for (OrvoText* text : hub->findChild<QnmListCard*>(name)->findChildren<OrvoText*>()) texts << text->text();
    return texts.last();
  };
  EXPECT_EQ(label("qnm-rooms-trending"), "0 ACTIVE");
  EXPECT_EQ(label("qnm-rooms-private"), "0 ROOMS");

  hub->findChild<QnmListCard*>("qnm-rooms-private")->tap();
  auto* rooms = waitForTop<QnmPrivateRoomsPage>();
  ASSERT_NE(rooms, nullptr);
  EXPECT_EQ(rooms->findChild<OrvoText*>("qnm-empty-title")->text(), "No private rooms loaded");
  rooms->nameField()->setText(QStringLiteral("   "));
  orvo::test::waitFor(rooms->createLocalRoom());
  EXPECT_EQ(rooms->status(), "Name the private room first.");
  EXPECT_TRUE(session->rooms.isEmpty());
  // Takes number 1 from the counter that contacts and rooms share, so the room made next must be
  // number 2.
  session->nextId(QStringLiteral("contact"));  // the counter is shared
  rooms->nameField()->setText(QStringLiteral(" Prayer circle "));
  orvo::test::waitFor(rooms->createLocalRoom());
  EXPECT_EQ(rooms->status(), "Private room draft created locally. It was not synchronized.");
  EXPECT_TRUE(rooms->nameField()->text().isEmpty());
  ASSERT_EQ(session->rooms.size(), 1);
  EXPECT_EQ(session->rooms[0].id, "private-room-local-2");
  EXPECT_EQ(session->rooms[0].name, "Prayer circle");
  ASSERT_EQ(rooms->rows().size(), 1);
  EXPECT_EQ(rooms->rows()[0]->title(), "Prayer circle");
  popTop();
  EXPECT_EQ(label("qnm-rooms-private"), "1 ROOMS") << "redrawn when the page closed";

  // The 30-second refresh makes the second load. The wait also needs the gate to be done, since
  // loads goes up when the call begins. The fake's data holds no rooms, so a reload that simply
  // replaced the list would lose the draft.
  clock.advanceSeconds(30);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return backend.loads == 2 && !hub->gate()->isLoading(); }));
  settle();
  ASSERT_EQ(session->rooms.size(), 1) << "a draft survives the reload";
  EXPECT_EQ(label("qnm-rooms-private"), "1 ROOMS");
}

TEST_F(QnmPagesTest, TrendingRoomsAreTitledByTopicAndJoinOnlyWhenConfirmed) {
  // The three rooms cover the title rule: "r1" shows its topic as "#faith", "r2" has no topic and
  // shows its name as "#Hope room", and the private draft is left out.
  session->rooms = {trendingRoom("r1", "Faith", "faith", 12), trendingRoom("r2", "Hope room", "", 3), privateDraft("p")};
  auto* list = new QnmTrendingRoomsPage(context());
  push(list);
  EXPECT_EQ(titles(list->rows()), (QStringList{"#faith", "#Hope room"}));
  EXPECT_EQ(appBarTitle(list), "Trending Rooms");

  list->rows()[1]->tap();
  auto* detail = waitForTop<QnmTrendingRoomDetailPage>();
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(appBarTitle(detail), "#Hope room");
  EXPECT_EQ(detail->joinButton()->text(), "JOIN ROOM");
  detail->joinButton()->click();
  // A click returns before the answer is there, so the test waits for a status. The direct calls
  // to toggleJoin() further down can be awaited instead.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return detail->status().has_value(); }));
  EXPECT_EQ(detail->status(), "Joined room.");
  EXPECT_EQ(detail->joinButton()->text(), "LEAVE ROOM");
  EXPECT_TRUE(session->joinedRoomIds.contains("r2"));

  // The room is joined at this point, so the refused call is an attempt to leave. The button and
  // the session must still say joined, because they follow the confirmed state and not the
  // request.
  backend.failMembership = true;
  orvo::test::waitFor(detail->toggleJoin());
  EXPECT_EQ(detail->status(), "Room membership was not confirmed.");
  EXPECT_EQ(detail->joinButton()->text(), "LEAVE ROOM");
  EXPECT_TRUE(session->joinedRoomIds.contains("r2"));
  backend.failMembership = false;
  orvo::test::waitFor(detail->toggleJoin());
  EXPECT_EQ(detail->status(), "Left room.");
  EXPECT_FALSE(session->joinedRoomIds.contains("r2"));
  EXPECT_EQ(backend.memberships.last(), std::make_pair(QStringLiteral("r2"), false));

  // Closed while the call runs: the answer changes nothing.
  backend.holdMembership = OrvoCompletion<void>();
  // The room has been left, so this asks to join. The call is parked while the page is closed and
  // deleted.
  detail->toggleJoin();
  QPointer<QnmTrendingRoomDetailPage> gone(detail);
  popTop();
  ASSERT_TRUE(orvo::test::waitUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return gone.isNull();
  }));
  backend.holdMembership->complete();
  // Lets the released call run to its end; without this the check could pass simply because the
  // answer had not arrived yet.
  settle();
  EXPECT_FALSE(session->joinedRoomIds.contains("r2"));

  list->rows()[0]->tap();
  detail = waitForTop<QnmTrendingRoomDetailPage>();
  detail->openConversation();
  auto* room = waitForTop<QnmRoomPage>();
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(room->room().id, "r1");
  // The first text in the room's content is the line that names its kind, so the search takes the
  // first one it finds.
  EXPECT_EQ(room->findChild<QWidget*>("qnm-room-page-r1")->findChild<OrvoText*>()->text(), "PUBLIC ROOM");

  // The list is emptied before the new page is built, so that it starts out with nothing to show.
  session->rooms.clear();
  auto* none = new QnmTrendingRoomsPage(context());
  push(none);
  EXPECT_EQ(none->findChild<OrvoText*>("qnm-empty-title")->text(), "No Trending Rooms Yet");
}

// Contacts.

TEST_F(QnmPagesTest, ContactSearchMatchesTrimmedAndCaseless) {
  struct Case {
    QString query;
    QStringList names;
  };
  // The three contacts differ in where a query can match: "Bo" in a name, "CHOIR" in a note in
  // other letter case, and "EXAMPLE" in a handle.
  session->contacts = {contact("bob", "Bob", "bob"), contact("carol", "Carol", "", "Choir friend"),
                       contact("contact-local-1", "Dan", "dan@example.org", "Met at CHURCH", true)};
  auto* page = new QnmContactsPage(context());
  push(page);
  EXPECT_EQ(appBarTitle(page), "Contacts");
  const QList<Case> cases{{"", {"Bob", "Carol", "Dan"}},
                          {"  CHOIR ", {"Carol"}},
                          {"EXAMPLE", {"Dan"}},
                          {"Bo", {"Bob"}},
                          {"zzz", {}}};
  for (const Case& c : cases) {
    page->searchField()->setText(c.query);
    EXPECT_EQ(titles(page->rows()), c.names) << c.query.toStdString();
  }
  settle();
  EXPECT_EQ(page->findChild<OrvoText*>("qnm-empty-title")->text(), "No match found");
  // With a handle, the separator is written even if the note is empty, which gives "bob · ".
  // Without a handle, the note stands alone.
  EXPECT_EQ(QnmContactsPage::subtitleOf(session->contacts[0]), "bob · ");
  EXPECT_EQ(QnmContactsPage::subtitleOf(session->contacts[1]), "Choir friend");

  // An empty list and a search without a match have different texts. Clearing the query makes the
  // page draw itself again from the emptied contacts.
  session->contacts.clear();
  page->searchField()->setText(QString());
  settle();
  EXPECT_EQ(page->findChild<OrvoText*>("qnm-empty-title")->text(), "No contacts loaded");
}

TEST_F(QnmPagesTest, ContactOpensAVerifiedConversationInPrayerMode) {
  session->contacts = {contact("bob", "Bob", "bob"), contact("carol", "Carol", "carol")};
  // The one listed conversation is with someone else, so opening Bob has to begin a new one.
  session->conversations = {{"x", "X", {}, QStringLiteral("xena")}};
  auto* page = new QnmContactsPage(context());
  push(page);
  // Finds the button anew on each call, so a rebuilt row does not leave the test with an old
  // pointer.
  const auto prayerButton = [&](int row) {
    return page->rows()[row]->findChild<OrvoButton*>("qnm-contact-prayer");
  };
  EXPECT_EQ(prayerButton(0)->accessibleName(), "Prayer Share with Bob");
  prayerButton(0)->click();
  auto* thread = waitForTop<QnmThreadPage>();
  ASSERT_NE(thread, nullptr);
  EXPECT_TRUE(thread->isPrayerMode());
  EXPECT_EQ(thread->conversation().id, "chat-bob");
  EXPECT_EQ(session->conversations.first().id, "chat-bob");
  settle();
  EXPECT_FALSE(prayerButton(0)->isEnabled());
  EXPECT_FALSE(prayerButton(1)->isEnabled()) << "every row waits for the open thread";
  orvo::test::waitFor(page->openContact(session->contacts[1]));
  EXPECT_EQ(backend.begun, QStringList{"bob"}) << "one open at a time";
  popTop();
  // The page lets go of the opened contact once its coroutine has seen the thread close, which may
  // be a moment after the pop.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->openingId(); }));
  settle();
  EXPECT_TRUE(prayerButton(1)->isEnabled());

  // A listed conversation keeps its place; an answer naming another peer opens nothing.
  session->conversations.append({"chat-carol", "Carol", {}, QStringLiteral("carol")});
  page->rows()[1]->tap();
  thread = waitForTop<QnmThreadPage>();
  ASSERT_NE(thread, nullptr);
  EXPECT_FALSE(thread->isPrayerMode());
  EXPECT_EQ(session->conversations.last().id, "chat-carol");
  EXPECT_EQ(session->conversations.size(), 3);
  popTop();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->openingId(); }));
  // Bob is already listed as "chat-bob", yet an answer naming another peer stops the opening. The
  // list is thus not taken as proof: the contacts page asks the backend for listed conversations
  // as well.
  backend.answerPeer = QStringLiteral("mallory");
  orvo::test::waitFor(page->openContact(session->contacts[0], true));
  EXPECT_EQ(top(), page);
  EXPECT_FALSE(page->openingId());
}

// The community's own dialogs stand on the look's dialog panel, not on the dimmed page: around
// their fields and buttons lies the dialog's surface.
TEST_F(QnmPagesTest, TheNewConversationAndContactDialogsStandOnAPanel) {
  struct Case {
    const char* name;
    std::function<QCoro::Task<void>()> open;
    std::function<QWidget*()> dialog;
  };
  auto* conversations = new QnmConversations(context());
  auto* contacts = new QnmContactsPage(context());
  const Case cases[] = {
      {"new conversation", [&] { return conversations->newConversation(); },
       [&]() -> QWidget* { return presentation->findChild<QnmNewConversationDialog*>(); }},
      {"new contact", [&] { return contacts->addContact(); },
       [&]() -> QWidget* { return presentation->findChild<QnmNewContactDialog*>(); }},
  };
  // The conversations page is pushed first and stays below the contacts page, so each dialog opens
  // above its own page.
  for (QWidget* page : {static_cast<QWidget*>(conversations), static_cast<QWidget*>(contacts)}) {
    push(page);
    const Case& c = cases[page == conversations ? 0 : 1];
    // The task is kept because it runs until the dialog closes, and it is awaited below after the
    // pop.
    QCoro::Task<void> opening = c.open();
    QWidget* dialog = nullptr;
    ASSERT_TRUE(orvo::test::waitUntil([&] { return (dialog = c.dialog()) && dialog->isVisible(); })) << c.name;
    settle();
    const OrvoTheme theme = OrvoThemeScope::of(dialog);
    // The theme may leave the dialog colour unset; the panel then has the surface colour of the
    // scheme.
    const QColor surface = theme->dialog.backgroundColor.value_or(theme->colorScheme.surface);
    // Converted to a format without transparency, so that a pixel can be compared by its plain
    // colour name.
    const QImage shot = presentation->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Inside the dialog's margin, halfway down its left side and just above its bottom edge.
    for (const QPoint at : {QPoint(10, dialog->height() / 2), QPoint(dialog->width() / 2, dialog->height() - 6)}) {
      // The points are given within the dialog, while the picture is of the whole window, so they
      // have to be moved by the dialog's position.
      const QPoint p = dialog->mapTo(presentation.get(), at);
      EXPECT_EQ(QColor(shot.pixel(p)).name(), QColor(surface.rgb()).name()) << c.name << " at " << at.x() << "," << at.y();
    }
    // The dialog is the top route here. Popping it ends the open task without an answer, and the
    // page under it stays.
    popTop();
    orvo::test::waitFor(std::move(opening));
    settle();
  }
}

TEST_F(QnmPagesTest, AddZezedAsksByHandleOrNameAndListsOnlyTheMemberItReturns) {
  auto* page = new QnmContactsPage(context());
  push(page);
  // Fills the dialog the next add shows, then saves or cancels it.
  const auto add = [&](const QString& name, const QString& handle, bool save) {
    // addContact() waits for the dialog's answer, so it is started first, then the dialog is found
    // and filled, and the task is awaited at the end.
    QCoro::Task<void> adding = page->addContact();
    QnmNewContactDialog* dialog = nullptr;
    EXPECT_TRUE(orvo::test::waitUntil([&] { return (dialog = presentation->findChild<QnmNewContactDialog*>()); }));
    if (!dialog) return;
    dialog->nameField()->setText(name);
    dialog->handleField()->setText(handle);
    if (save) {
      orvo::test::waitFor(dialog->saveContact());
      // A validation text means the dialog refused to close. It has to be cancelled, or the wait
      // for the task below would not end.
      if (auto validation = dialog->validation()) {
        EXPECT_EQ(*validation, "Add a name before keeping this local contact.");
        dialog->cancel();
      }
    } else {
      dialog->cancel();
    }
    orvo::test::waitFor(std::move(adding));
    settle();
  };
  add(QStringLiteral(" Eve "), QString(), true);
  EXPECT_EQ(backend.zezedAdds, QStringList{"Eve"}) << "no handle: the name is the username";
  ASSERT_EQ(session->contacts.size(), 1);
  EXPECT_EQ(session->contacts[0].id, "uid-Eve");
  EXPECT_FALSE(session->contacts[0].isLocal) << "the member record, not the typed contact";
  // A handle takes precedence over the name as the username. The row shows "frank7" and not
  // "Frank" because the fake returns the username as the member's name.
  add(QStringLiteral("Frank"), QStringLiteral(" frank7 "), true);
  EXPECT_EQ(backend.zezedAdds.last(), "frank7");
  EXPECT_EQ(titles(page->rows()), (QStringList{"frank7", "Eve"})) << "new Cuddies first";
  // The backend is asked a third time and returns "uid-frank7" again. A member already listed must
  // not be added twice.
  add(QStringLiteral("Frank"), QStringLiteral("frank7"), true);
  EXPECT_EQ(session->contacts.size(), 2) << "already listed";
  add(QStringLiteral("   "), QStringLiteral("x"), true);
  add(QStringLiteral("Gina"), QString(), false);
  EXPECT_EQ(backend.zezedAdds.size(), 3) << "no name, or cancelled: nothing asked";
  // Five dialogs were shown up to here: Eve, Frank twice, the blank name and the cancelled Gina.
  // An id is thus taken when a dialog opens, whether or not a contact comes of it.
  EXPECT_EQ(session->localCounter, 5) << "one local id per dialog shown";
  // A username the backend refuses adds nothing, not even a local contact with the typed name.
  backend.failAdd = true;
  add(QStringLiteral("Hal"), QString(), true);
  EXPECT_EQ(session->contacts.size(), 2);
}

TEST_F(QnmPagesTest, CalendarButtonOpensTheRegisteredFriendCalendar) {
  session->contacts = {contact("bob", "Bob", "bob")};
  QStringList owners;
  // The calendar opener is put into a copy of the context, so other pages of this fixture are not
  // affected. It records whose calendar was asked for and returns an empty page with a name the
  // test can look for.
  QnmContext ctx = context();
  ctx.friendCalendar = [&](OrvoSocialCollaboration*, QString owner) -> QWidget* {
    owners << owner;
    auto* page = new QWidget;
    page->setObjectName("friend-calendar");
    return page;
  };
  auto* page = new QnmContactsPage(ctx);
  push(page);
  page->rows()[0]->findChild<OrvoButton*>("qnm-contact-calendar")->click();
  settle();
  EXPECT_EQ(owners, QStringList{"bob"});
  EXPECT_EQ(top()->objectName(), "friend-calendar");
}

// Prayer.

TEST_F(QnmPagesTest, PrayerKeepsPrivatelyAndSharesOnlyWithAZezed) {
  session->contacts = {contact("bob", "Bob", "bob"), contact("contact-local-1", "Dan", "", "", true)};
  // Set before the page is built, because the editor starts with the session's text. Blanks do not
  // count as a prayer.
  session->prayerText = QStringLiteral("  ");
  auto* page = new QnmPrayerPage(context());
  push(page);
  EXPECT_EQ(page->recipientLabels(), (QStringList{"Private", "Bob"})) << "local contacts are not Cuddies";
  EXPECT_FALSE(page->shareButton()->isEnabled());
  orvo::test::waitFor(page->save());
  EXPECT_EQ(page->status(), "Write a prayer before keeping it private.");
  EXPECT_TRUE(session->prayerDrafts.isEmpty());

  page->editor()->setText(QStringLiteral(" Peace "));
  orvo::test::waitFor(page->save());
  // Saving does not clear the editor and does not look for an equal draft, so the same prayer
  // saved twice gives two entries.
  orvo::test::waitFor(page->save());
  EXPECT_EQ(page->status(), "Prayer kept on this phone for this session.");
  ASSERT_EQ(session->prayerDrafts.size(), 2);
  EXPECT_EQ(session->prayerDrafts[0].text, "Peace");
  EXPECT_EQ(session->prayerDrafts[0].recipient, "Private");
  EXPECT_TRUE(backend.prayers.isEmpty());

  // Index 0 is "Private" and index 1 the first contact that can receive. Choosing Bob also enables
  // sharing, and the recipient becomes his id, not the name on the label.
  page->chooseRecipient(1);
  EXPECT_EQ(page->recipient(), "bob");
  EXPECT_TRUE(page->shareButton()->isEnabled());
  backend.failShare = true;
  orvo::test::waitFor(page->share());
  EXPECT_EQ(page->status(), "The private message was not confirmed. Your prayer remains private.");
  // After a refusal the text stays as typed, with its blanks. Trimming applies to what is sent and
  // not to what the member sees.
  EXPECT_EQ(page->editor()->text(), " Peace ");
  EXPECT_EQ(session->prayerText, " Peace ");

  backend.failShare = false;
  orvo::test::waitFor(page->share());
  // Two, because the fake records the refused attempt before it throws. The second entry is the
  // one that went through.
  ASSERT_EQ(backend.prayers.size(), 2);
  EXPECT_EQ(backend.prayers[1].text, "Peace");
  EXPECT_EQ(backend.prayers[1].recipient, "bob");
  EXPECT_EQ(page->status(), "Prayer sent.");
  EXPECT_TRUE(page->editor()->text().isEmpty());
  popTop();
  auto* again = new QnmPrayerPage(context());
  push(again);
  EXPECT_TRUE(again->editor()->text().isEmpty());
  EXPECT_EQ(again->recipient(), "Private") << "the recipient is not remembered";
}

TEST_F(QnmPagesTest, PrayerConfirmedAfterThePageClosedLeavesNoText) {
  session->contacts = {contact("bob", "Bob", "bob")};
  auto* page = new QnmPrayerPage(context());
  push(page);
  page->editor()->setText(QStringLiteral("For Bob"));
  page->chooseRecipient(1);
  // Holds the answer so that the page can be seen waiting and then be closed before the prayer is
  // confirmed.
  backend.holdShare = OrvoCompletion<void>();
  page->share();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return page->isBusy(); }));
  EXPECT_EQ(page->shareButton()->text(), "WAITING");
  EXPECT_FALSE(page->keepButton()->isEnabled());
  QPointer<QnmPrayerPage> gone(page);
  popTop();
  ASSERT_TRUE(orvo::test::waitUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return gone.isNull();
  }));
  // The text outlives the closed page because nothing is confirmed yet; should the share fail, it
  // would still be there. The confirmation that follows clears it through the session alone.
  EXPECT_EQ(session->prayerText, "For Bob");
  backend.holdShare->complete();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return session->prayerText.isEmpty(); }));
}

// Mail.

TEST_F(QnmPagesTest, MailDraftsStayOnThisPhoneAndSendingSaysSo) {
  // The cases run in order on one compose page. The first is blank and stores nothing; the
  // following ones update the draft with that page's id, so the count goes to 1 and stays there.
  struct Case {
    QString recipient, subject, body, status;
    qsizetype drafts;
  };
  auto* center = new QnmMailCenter(context());
  push(center);
  EXPECT_EQ(center->inboxSegment()->label(), "Inbox 0");
  EXPECT_EQ(center->findChild<OrvoText*>("qnm-empty-title")->text(), "Inbox is clear");
  center->findChild<OrvoButton*>("qnm-mail-compose")->click();
  auto* compose = waitForTop<QnmComposeMailPage>();
  ASSERT_NE(compose, nullptr);
  EXPECT_EQ(compose->draftId(), "mail-local-1");
  const QList<Case> cases{
      {"", "", "", "Add a recipient and a message before sending this mail.", 0},
      {"", "", " Pray with me ", "Add a recipient before sending. Your message remains a draft.", 1},
      {"ann", "", "", "Write a message before sending. Your recipient remains saved.", 1},
      {" ann ", "Prayer", "Pray with me", "Not sent. Connect the mail authority; the draft remains here.", 1},
      {"ann", "Prayer", "Pray with me", "Not sent. Connect the mail authority; the draft remains here.", 1},
  };
  for (const Case& c : cases) {
    compose->recipientField()->setText(c.recipient);
    compose->subjectField()->setText(c.subject);
    compose->bodyField()->setText(c.body);
    orvo::test::waitFor(compose->send());
    EXPECT_EQ(compose->status(), c.status) << c.status.toStdString();
    EXPECT_EQ(session->mailDrafts.size(), c.drafts) << c.status.toStdString();
  }
  ASSERT_EQ(session->mailDrafts.size(), 1);
  EXPECT_EQ(session->mailDrafts[0].recipient, "ann") << "kept trimmed";
  // The recipient and body are emptied, but the subject "Prayer" remains, and that is still enough
  // to keep the draft. The list below therefore shows it with no recipient entered.
  compose->recipientField()->setText(QString());
  compose->bodyField()->setText(QString());
  orvo::test::waitFor(compose->saveDraft());
  EXPECT_EQ(compose->status(), "Mail draft kept for this session.");
  popTop();

  session->mailDrafts.append({QStringLiteral("mail-local-9"), QStringLiteral("Dan"), QStringLiteral("Lunch"), QString()});
  center->showDrafts(true);
  EXPECT_EQ(titles(center->rows()), (QStringList{"Prayer", "Lunch"}));
  EXPECT_EQ(center->rows()[0]->subtitle(), "Recipient not entered");
  EXPECT_EQ(center->rows()[1]->subtitle(), "To Dan");
  // The query is trimmed and compared without letter case, so " PRAY " finds the subject "Prayer"
  // and leaves out "Lunch".
  center->searchField()->setText(QStringLiteral(" PRAY "));
  EXPECT_EQ(titles(center->rows()), QStringList{"Prayer"});
  EXPECT_EQ(center->draftsSegment()->label(), "Drafts 1") << "counts only what matches";
  center->searchField()->setText(QStringLiteral("nothing"));
  settle();
  EXPECT_EQ(center->findChild<OrvoText*>("qnm-empty-title")->text(), "No saved drafts");

  // A draft opened again keeps its id and takes the front in place of its old copy.
  center->searchField()->setText(QString());
  // With the query cleared, the second row is "Lunch" again, the draft with the id "mail-local-9".
  center->rows()[1]->tap();
  compose = waitForTop<QnmComposeMailPage>();
  ASSERT_NE(compose, nullptr);
  EXPECT_EQ(compose->draftId(), "mail-local-9");
  compose->bodyField()->setText(QStringLiteral("Noon?"));
  orvo::test::waitFor(compose->saveDraft());
  // Saving replaces the old copy by its id: there are still two drafts, and the one just saved is
  // now first.
  ASSERT_EQ(session->mailDrafts.size(), 2);
  EXPECT_EQ(session->mailDrafts[0].id, "mail-local-9");
  EXPECT_EQ(session->mailDrafts[0].body, "Noon?");
}

// The world directory.

TEST_F(QnmPagesTest, WorldDirectoryOnlySaysWhatIsNotConnected) {
  auto* world = new OrvoNativeQnmWorld({});
  push(world);
  // An ordinary page that is pushed above the directory further down, so that home() has more than
  // one page to close.
  auto* home = new QWidget;
  EXPECT_EQ(world->view(), OrvoNativeQnmWorld::View::directory);
  EXPECT_NE(world->findChild<QWidget*>("qnm-world-empty"), nullptr);
  world->findChild<OrvoButton*>("qnm-world-refresh")->click();
  EXPECT_EQ(world->status(), "The authenticated QNM world-directory adapter is not connected.");
  world->findChild<OrvoButton*>("qnm-world-open-settings")->click();
  EXPECT_EQ(world->view(), OrvoNativeQnmWorld::View::settings);
  // Changing the view drops the status, so the message about refreshing does not carry over to the
  // settings.
  EXPECT_FALSE(world->status());
  EXPECT_EQ(world->field("qnm-world-country")->text(), "United States");
  world->field("qnm-world-city")->setText(QStringLiteral("Oslo"));
  world->visibilitySwitch()->setChecked(true);
  EXPECT_TRUE(world->isVisibleInWorld());
  world->findChild<OrvoButton*>("qnm-world-save-location")->click();
  // Saving is refused, but the entered city and the switch keep their values, so nothing has to be
  // entered again.
  EXPECT_EQ(world->status(), "Location saving requires verified identity, Firebase, and geocoding adapters.");
  EXPECT_EQ(world->field("qnm-world-city")->text(), "Oslo");
  EXPECT_TRUE(world->isVisibleInWorld());
  world->back();
  EXPECT_EQ(world->view(), OrvoNativeQnmWorld::View::directory);
  EXPECT_FALSE(world->status());
  push(home);
  world->home();
  settle();
  // Root, directory and the extra page made three routes; only the root is left.
  EXPECT_EQ(navigator->routes().size(), 1) << "home closes every page above the first";
}

// The navigator.

TEST_F(QnmPagesTest, NavigatorDestinationsOpenTheirPages) {
  struct Case {
    OrvoSocialDestination destination;
    const char* page;
    const char* title;
  };
  OrvoSocialNavigator social(session, adapter);
  // The first column is what is asked for. The others are the object name and the title by which
  // the opened page is recognised.
  const QList<Case> cases{{OrvoSocialDestination::world, "qnm-room-page-public_room", "Quenmar World"},
                          {OrvoSocialDestination::trending, "qnm-trending-rooms-page", "Trending Rooms"},
                          {OrvoSocialDestination::recent, "qnm-conversations", "Recent Chats"},
                          {OrvoSocialDestination::zezed, "qnm-contacts-page", "Contacts"},
                          {OrvoSocialDestination::profile, "qnm-profile-page", "Your Profile"}};
  for (const Case& c : cases) {
    QWidget* page = social.page(navigator, c.destination);
    EXPECT_NE(qobject_cast<OrvoSocialCollaborationScope*>(page), nullptr);
    push(page);
    // The returned widget is the scope around the page, so the page is searched below it. Some
    // content appears after a load, hence the wait.
    ASSERT_TRUE(orvo::test::waitUntil([&] { return page->findChild<QWidget*>(c.page) != nullptr; })) << c.page;
    EXPECT_EQ(appBarTitle(page), c.title);
    // A standalone page keeps its controls off the window's edges.
    for (OrvoTextField* field : page->findChildren<OrvoTextField*>()) {
      if (!field->isVisible()) continue;
      const QRect box(field->mapTo(navigator, QPoint()), field->size());
      EXPECT_GE(box.left(), kQnmPageMargin) << c.page << " " << field->objectName().toStdString();
      // right() is the last pixel inside the box, so the limit starts from the width less one: at
      // 480 wide it is 479 minus the margin.
      EXPECT_LE(box.right(), navigator->width() - 1 - kQnmPageMargin) << c.page << " " << field->objectName().toStdString();
    }
    popTop();
  }
}

TEST_F(QnmPagesTest, NavigatorRefusesConversationsItCannotVerify) {
  OrvoSocialNavigator social(session, adapter);
  backend.lookups.insert("group", {QStringLiteral("group"), QStringLiteral("Bob, Dan"), QString(), std::nullopt});
  // This entry is in order, with a peer that matches. It is refused because this fixture's session
  // has no collaboration service to verify it with.
  backend.lookups.insert("pair", {QStringLiteral("pair"), QStringLiteral("Bob"), QString(), QStringLiteral("bob")});
  // Gives the message of the refusal, or "opened" if there was none, so that one comparison covers
  // both outcomes. Errors of another type are not caught and fail the test.
  const auto failure = [&](const QString& id) {
    try {
      orvo::test::waitFor(social.openConversation(navigator, id));
    } catch (const OrvoError& error) {
      return error.message();
    }
    return QStringLiteral("opened");
  };
  EXPECT_EQ(failure("gone"), "This private conversation is unavailable.") << "the lookup's own error";
  EXPECT_EQ(failure("group"), kNotVerified) << "no peer";
  EXPECT_EQ(failure("pair"), kNotVerified) << "no collaboration service bound to the account";
  // A refusal must leave no trace: no conversation is listed and no page lies above the root.
  EXPECT_TRUE(session->conversations.isEmpty());
  EXPECT_EQ(navigator->routes().size(), 1);
}

}  // namespace

// Over the test servers.
namespace {

using namespace qnmtest;

TEST_F(QuenmarStackTest, APrivateRoomDraftSurvivesReloadsAndNeverReachesTheStore) {
  // The store holds one active room. After the hub's load the session has that room, and the draft
  // made below becomes the second.
  store.put("rooms/public_room", {{"name", "Quenmar World"}, {"isActive", true}, {"participants", nlohmann::ordered_json::array()}});
  OrvoSocialNavigator social(session, online->socialAdapter());
  auto* hub = new OrvoLiteSocialHub(OrvoSocialSection::rooms, &social);
  navigator->push(new OrvoRoute(hub, "hub"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return hub->sectionBody() != nullptr; }, 10000));
  hub->findChild<QnmListCard*>("qnm-rooms-private")->tap();
  QnmPrivateRoomsPage* rooms = nullptr;
  ASSERT_TRUE(orvo::test::waitUntil([&] { return (rooms = qobject_cast<QnmPrivateRoomsPage*>(navigator->currentRoute()->widget())); }));
  rooms->nameField()->setText(QStringLiteral("Night watch"));
  orvo::test::waitFor(rooms->createLocalRoom());
  ASSERT_EQ(session->rooms.size(), 2);
  const OrvoPublicRoom draft = session->rooms.last();
  EXPECT_TRUE(draft.isLocal);

  // The hub's reload replaces the loaded rooms and keeps the draft after them.
  navigator->pop();
  // The count is taken before the clock moves, so the wait cannot be met by requests of the first
  // load. The gate must also be idle, or the rooms could be checked halfway through the reload.
  const qsizetype before = store.requests().size();
  cloud.clock.advanceSeconds(30);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return store.requests().size() > before && !hub->gate()->isLoading(); }, 10000));
  ASSERT_EQ(session->rooms.size(), 2);
  EXPECT_EQ(session->rooms.last(), draft);

  auto* page = new QnmRoomPage(QnmContext{session, social.adapter(), qnmOpenOn(navigator)}, draft);
  navigator->push(new OrvoRoute(page, "room"));
  page->composer()->setText(QStringLiteral("secret words"));
  orvo::test::waitFor(page->send());
  EXPECT_EQ(page->status(), kRoomNotConfirmed);
  cloud.clock.advanceSeconds(10);
  QCoreApplication::processEvents();
  // Looks through all requests since the start, not just those after the send, for the draft's id
  // in the path and its text in the body.
  for (const orvo::test::RecordedRequest& request : store.requests()) {
    EXPECT_FALSE(request.path.contains(draft.id)) << request.path.toStdString();
    EXPECT_FALSE(request.body.contains("secret words"));
  }

  // The world room itself posts and reads back through the store.
  navigator->pop();
  auto* world = new QnmRoomPage(QnmContext{session, social.adapter(), qnmOpenOn(navigator)}, qnmWorldRoom());
  navigator->push(new OrvoRoute(world, "world"));
  // The first read has to finish before the send, so that the message counted below is the one
  // brought back by the post's own refresh.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !world->isRefreshing(); }, 10000));
  world->composer()->setText(QStringLiteral("Hello world"));
  orvo::test::waitFor(world->send());
  EXPECT_EQ(world->status(), "Posted to Quenmar.");
  ASSERT_EQ(world->shownIds().size(), 1);
}

TEST_F(QuenmarStackTest, TheNavigatorOpensOnlyVerifiedPrivateConversations) {
  // Three participants and the type "group" make this a chat that must not open as a private
  // conversation.
  store.put("chats/group", {{"participants", {cloud.alice.toStdString(), cloud.bob.toStdString(), "dan"}}, {"type", "group"}});
  OrvoSocialNavigator social(session, online->socialAdapter());
  // The listed entry for "pair" has an outdated peer and stands second. Opening it must take the
  // peer from the store and move the entry to the front.
  session->conversations = {{"other", "Other", {}, std::nullopt}, {"pair", "Bob", {}, QStringLiteral("old")}};
  // The task is not awaited, because the test has to look at the thread while it is open and then
  // pop it.
  social.openConversation(navigator, QStringLiteral("pair"));
  QnmThreadPage* thread = nullptr;
  ASSERT_TRUE(orvo::test::waitUntil([&] {
    return (thread = qobject_cast<QnmThreadPage*>(navigator->currentRoute()->widget()));
  }, 10000));
  EXPECT_EQ(thread->conversation().peerUid, cloud.bob);
  ASSERT_EQ(session->conversations.size(), 2) << "moved to the front, not duplicated";
  EXPECT_EQ(session->conversations[0].id, "pair");
  navigator->pop();

  const auto refusal = [&](const QString& id) {
    try {
      orvo::test::waitFor(social.openConversation(navigator, id));
    } catch (const OrvoError& error) {
      return error.message();
    }
    return QStringLiteral("opened");
  };
  EXPECT_NE(refusal("group"), "opened");
  // "pair" opened a moment ago, so this refusal comes from the closed collaboration and not from
  // the chat. An earlier success must not be reused.
  collaboration->close();
  EXPECT_EQ(refusal("pair"), kNotVerified);
  QCoreApplication::processEvents();
  EXPECT_EQ(navigator->routes().size(), 1);
}

}  // namespace
