// The community gate, hub, thread and profile pages over an adapter record whose operations the
// test answers and holds, on a navigator whose top page the test controls, with the fake clock for
// the 30-second refresh and the 5-second poll.
#include "tests/community/pages/qnm_fixtures.h"

#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_theme_scope.h"

namespace {

using namespace qnmtest;

// Gate and hub.

TEST_F(QuenmarTest, GateRetriesAfterAFailedLoadAndThenShowsItsPage) {
  backend.failLoads = true;
  // The last argument builds the page and runs after a successful load, which is why page() is
  // still null after the failure.
  auto* gate = new QnmRemoteGate(session, adapter->loadInitialData, [](QnmRemoteGate*) {
    auto* page = new QWidget;
    page->setObjectName("built");
    return page;
  });
  push(gate);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return gate->hasFailed(); }));
  EXPECT_TRUE(gate->retryButton()->isVisible());
  EXPECT_EQ(gate->page(), nullptr);
  EXPECT_FALSE(gate->isConnected());

  backend.failLoads = false;
  gate->retryButton()->click();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return gate->isLoaded(); }));
  EXPECT_EQ(gate->page()->objectName(), "built");
  EXPECT_TRUE(gate->isConnected());
  // The retry has to fill the session as well as show the page.
  EXPECT_EQ(session->profile.name, "Alice");
  EXPECT_EQ(session->conversations.size(), 2);
}

// The connecting page's bar wears the header ink on the bar's colour in each look: white on the
// linen blue, the glass ink on the glass white.
TEST_F(QuenmarTest, TheConnectingTitleWearsTheHeaderInk) {
  // Failing loads keep the gate on its connecting page, where the bar under test can be inspected.
  backend.failLoads = true;
  for (const auto style : {OrvoTamberloVisualStyle::royalLinen, OrvoTamberloVisualStyle::cloudWhite}) {
    OrvoTamberloPresentation::Values values;
    values.visualStyle = style;
    // A separate presentation for each look, on the stack, so the first look's widgets are gone
    // before the second is built.
    OrvoTamberloPresentation scope(values);
    auto* theme = new OrvoThemeScope(OrvoTamberloPresentation::themeFor(style, false));
    scope.setChild(theme);
    auto* pages = new OrvoNavigator;
    theme->setChild(pages);
    pages->push(new OrvoRoute(new QWidget, QStringLiteral("root")));
    auto* gate = new QnmRemoteGate(session, adapter->loadInitialData, [](QnmRemoteGate*) { return new QWidget; });
    pages->push(new OrvoRoute(gate, QStringLiteral("page")));
    scope.resize(480, 800);
    scope.show();
    ASSERT_TRUE(orvo::test::waitUntil([&] { return gate->hasFailed(); }));
    const QColor header = *OrvoTamberloPresentation::themeFor(style, false)->appBar.foregroundColor;
    const OrvoTamberloPalette& palette = OrvoTamberloPalette::of(style, false);
    // Ties the theme's colour to the palette, so the comparison below cannot pass on a header
    // colour that is itself wrong.
    EXPECT_EQ(header, style == OrvoTamberloVisualStyle::royalLinen ? palette.onPrimary : palette.ink);
    int inked = 0;
    for (OrvoText* text : gate->findChildren<OrvoText*>()) {
      if (text->text() != "Quenmar" && text->text() != "CONNECTING") continue;
      EXPECT_EQ(text->palette().color(QPalette::WindowText), header) << text->text().toStdString();
      ++inked;
    }
    // Both texts must have been found; if one were renamed, the loop would otherwise skip it and
    // check nothing.
    EXPECT_EQ(inked, 2);
  }
}

// The refresh timer is followed through its limits: one second short of the period, under another
// page, and during a load that outlasts it. Each load is counted when it starts, so a held one
// already shows in backend.loads.
TEST_F(QuenmarTest, GateRefreshesEvery30SecondsOnlyAsTheTopPageAndNeverTwiceAtOnce) {
  auto* gate = new QnmRemoteGate(session, adapter->loadInitialData, [](QnmRemoteGate*) { return new QWidget; });
  push(gate);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return gate->isLoaded(); }));
  EXPECT_EQ(backend.loads, 1);
  clock.advanceSeconds(29);
  settle();
  EXPECT_EQ(backend.loads, 1);
  clock.advanceSeconds(1);
  // Waits for the load to end as well as to start, so the next phase begins with an idle gate.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return backend.loads == 2 && !gate->isLoading(); }));

  cover();
  clock.advanceSeconds(60);
  settle();
  EXPECT_EQ(backend.loads, 2) << "another page lies above the gate";
  navigator->pop();
  settle();

  // A load slower than the period: the tick starts no second one.
  backend.holdLoad = OrvoCompletion<void>();
  clock.advanceSeconds(30);
  settle();
  EXPECT_EQ(backend.loads, 3);
  clock.advanceSeconds(30);
  settle();
  EXPECT_EQ(backend.loads, 3);
  // A failed refresh leaves the page and drops the connected state.
  backend.failLoads = true;
  backend.holdLoad->complete();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !gate->isLoading(); }));
  EXPECT_NE(gate->page(), nullptr);
  EXPECT_FALSE(gate->isConnected());
  // A failed refresh must not empty the session either: the page goes on showing what the last
  // good load brought.
  EXPECT_EQ(session->conversations.size(), 2);
}

// Follows one hub through its sections. It opens on mail, so the first back() leads home and not
// out of the hub, while the subtitles and the connection dot are read from the session and the
// last load.
TEST_F(QuenmarTest, HubSectionsCountTheSessionAndBackReturnsHome) {
  OrvoSocialNavigator social(session, adapter);
  auto* hub = new OrvoLiteSocialHub(OrvoSocialSection::mail, &social);
  push(hub);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return hub->sectionBody() != nullptr; }));
  EXPECT_EQ(hub->findChild<OrvoText*>("qnm-hub-title")->text(), "Mail Center");
  hub->back();
  settle();
  EXPECT_EQ(hub->section(), OrvoSocialSection::home);
  auto* recent = hub->findChild<QnmListCard*>("qnm-home-recent");
  ASSERT_NE(recent, nullptr);
  // The number comes from the two conversations that the load put into the session.
  EXPECT_EQ(recent->subtitle(), "2 recent conversations");
  EXPECT_EQ(hub->findChild<QnmListCard*>("qnm-home-zezed")->subtitle(), "Your QNM connections will appear here");
  EXPECT_TRUE(hub->connected());
  EXPECT_EQ(hub->findChild<QWidget*>("qnm-hub-connection")->accessibleName(), "Quenmar account connected");
  backend.failLoads = true;
  // One refresh period is enough to notice the failing backend, without any action on the hub.
  clock.advanceSeconds(30);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !hub->connected(); }));
  settle();
  EXPECT_EQ(hub->findChild<QWidget*>("qnm-hub-connection")->accessibleName(), "Quenmar account not connected")
      << "the dot follows the last load";
  backend.failLoads = false;
  recent->tap();
  settle();
  EXPECT_EQ(hub->section(), OrvoSocialSection::conversations);
  auto* list = qobject_cast<QnmConversations*>(hub->sectionBody());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->rows().size(), 2);
  // The query is trimmed and compared without regard to case, and it matches the last message as
  // well as names: "  HI " finds Bob's row by its message.
  list->searchField()->setText(QStringLiteral("  HI "));
  settle();
  ASSERT_EQ(list->rows().size(), 1) << "the last message matches, case aside";
  EXPECT_EQ(list->rows()[0]->title(), "Bob");
  list->searchField()->setText(QStringLiteral("zzz"));
  settle();
  EXPECT_TRUE(list->rows().isEmpty());
  auto* empty = list->findChild<OrvoText*>("qnm-empty-title");
  // An empty result shows a notice instead of a bare list, and its wording belongs to the search.
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->text(), "No conversation matches");
  // Two steps: the first goes from conversations to home, the second pops the hub's route and
  // leaves the root as the single page.
  hub->back();
  hub->back();
  settle();
  EXPECT_EQ(navigator->routes().size(), 1) << "back at home leaves the hub";
}

// The thread.

TEST_F(QuenmarTest, SendShowsNothingUntilARefreshBringsTheMessageBack) {
  QnmThreadPage* page = openPair();
  // The first read must be over before sending, or a late result could be mistaken for the one
  // that follows the send.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return backend.bubbleReads == 1 && !page->isRefreshing(); }));
  EXPECT_TRUE(page->shownIds().isEmpty());
  page->composer()->setText(QStringLiteral("  Peace to you "));
  orvo::test::waitFor(page->send());
  ASSERT_EQ(backend.sends.size(), 1);
  EXPECT_EQ(backend.sends[0].text, "Peace to you");
  EXPECT_EQ(page->status(), "Message sent.");
  EXPECT_TRUE(page->composer()->text().isEmpty());
  // The send has succeeded, but the backend has not stored the message yet. The thread shows what
  // was read back, so the list stays empty.
  EXPECT_TRUE(page->shownIds().isEmpty()) << "no local echo";

  // Now the backend has the message, and the next 5-second poll is what brings it into view.
  backend.stored << message(QStringLiteral("m1"), QStringLiteral("Peace to you"), true);
  clock.advanceSeconds(5);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return page->shownIds() == QStringList{"m1"}; }));
  // The refresh also stores the messages in the session under the conversation's id.
  EXPECT_EQ(session->messages.value("pair").size(), 1);
}

// Polling needs the thread on top and no send in progress. Each 20-second step spans four polling
// periods, so an unchanged read count shows that the ticks were skipped and not merely late.
TEST_F(QuenmarTest, PollPausesWhileCoveredOrBusy) {
  QnmThreadPage* page = openPair();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->isRefreshing(); }));
  const int reads = backend.bubbleReads;
  cover();
  clock.advanceSeconds(20);
  settle();
  EXPECT_EQ(backend.bubbleReads, reads);
  navigator->pop();
  settle();
  backend.holdSend = OrvoCompletion<void>();
  page->composer()->setText(QStringLiteral("hello"));
  // Deliberately not waited for: the send runs up to the held completion and leaves the page busy.
  page->send();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return page->isBusy(); }));
  clock.advanceSeconds(20);
  settle();
  EXPECT_EQ(backend.bubbleReads, reads);
  page->send();  // a second press does nothing
  settle();
  // The busy state guards send() itself, so a double press cannot deliver the message twice.
  EXPECT_EQ(backend.sends.size(), 1);
  backend.holdSend->complete();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->isBusy(); }));
  clock.advanceSeconds(5);
  // Asks for at least two more reads than before, so a single refresh after the send would not be
  // enough; polling has to resume as well.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return backend.bubbleReads > reads + 1; }));
}

// Both ways of not sending leave the typed text alone. The draft is kept exactly as entered,
// spaces included, because trimming applies to the message sent and not to the stored draft.
TEST_F(QuenmarTest, FailedSendKeepsTheDraftAndBlankTextSendsNothing) {
  QnmThreadPage* page = openPair();
  page->composer()->setText(QStringLiteral("   "));
  orvo::test::waitFor(page->send());
  EXPECT_EQ(page->status(), "Write a message before sending this conversation.");
  EXPECT_EQ(session->conversationDrafts.value("pair"), "   ");
  EXPECT_TRUE(backend.sends.isEmpty());

  // Here the backend is asked and refuses, unlike the blank text above, which never reached it.
  backend.failSend = true;
  page->composer()->setText(QStringLiteral("keep me"));
  orvo::test::waitFor(page->send());
  EXPECT_EQ(page->status(),
            "The community service did not confirm this send. Your draft remains on this phone.");
  EXPECT_EQ(page->composer()->text(), "keep me");
  EXPECT_EQ(session->conversationDrafts.value("pair"), "keep me");
  // The failure has to end the busy state too, otherwise neither a retry nor the poll could run.
  EXPECT_FALSE(page->isBusy());
}

// The send outlives its page. Its completion has to work on the session and not on the page, since
// the page is already deleted when the backend answers.
TEST_F(QuenmarTest, ASendConfirmedAfterThePageClosedLeavesNoDraft) {
  QnmThreadPage* page = openPair();
  backend.holdSend = OrvoCompletion<void>();
  page->composer()->setText(QStringLiteral("sent while leaving"));
  page->send();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return page->isBusy(); }));
  QPointer<QnmThreadPage> gone(page);
  navigator->pop();
  ASSERT_TRUE(orvo::test::waitUntil([&] {
    // Deferred deletes are not handled by an ordinary pass over posted events, so they are asked
    // for by name until the page is really gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return gone.isNull();
  }));
  // Until the backend confirms, the draft stays, so a send that failed after leaving would lose
  // nothing.
  EXPECT_EQ(session->conversationDrafts.value("pair"), "sent while leaving");
  backend.holdSend->complete();
  // The confirmation arrives with no page open and still clears the draft, so the text cannot be
  // offered for sending again.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !session->conversationDrafts.contains("pair"); }));

  // Reopened, the composer is empty.
  QnmThreadPage* again = openPair();
  EXPECT_TRUE(again->composer()->text().isEmpty());
}

// Drives a real drag through the window: a press on one bubble, a move, and a release over the
// other. The drop target is found by position, so the row centres are mapped into the
// presentation.
TEST_F(QuenmarTest, DraggingOneBubbleOntoAnotherMergesThem) {
  backend.stored = {message("m1", "first"), message("m2", "second", true), message("m3", "third")};
  // Must be set before the page opens, because the rows take their behaviour from the messages
  // they are built from.
  backend.stored[2].isMergeable = false;  // a prayer: neither dragged nor a target
  QnmThreadPage* page = openPair();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return page->shownIds().size() == 3; }));
  QWindow* window = presentation->windowHandle();
  // Looks the row up on each call, since a refresh or a merge can change the rows and move them.
  const auto centre = [&](const QString& id) {
    QWidget* row = page->row(id);
    return row->mapTo(presentation.get(), row->rect().center());
  };
  EXPECT_FALSE(page->row("m3")->isInteractive());
  QTest::mousePress(window, Qt::LeftButton, {}, centre("m2"));
  EXPECT_TRUE(page->isDragging());
  QTest::mouseMove(window, centre("m1"));
  QTest::mouseRelease(window, Qt::LeftButton, {}, centre("m1"));
  EXPECT_FALSE(page->isDragging());
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->isBusy() && page->shownIds().size() == 2; }));
  ASSERT_EQ(backend.merges.size(), 1);
  // The order is conversation, dragged bubble, target; swapping the last two would merge in the
  // wrong direction.
  EXPECT_EQ(backend.merges[0], (QStringList{"pair", "m2", "m1"}));

  // Dropped on itself: nothing.
  QTest::mousePress(window, Qt::LeftButton, {}, centre("m1"));
  QTest::mouseRelease(window, Qt::LeftButton, {}, centre("m1"));
  settle();
  EXPECT_EQ(backend.merges.size(), 1);
}

// Profiles.

TEST_F(QuenmarTest, ProfileSavesTrimmedAndAFailedSaveKeepsTheText) {
  session->profile.name = QStringLiteral("Alice");
  // Spaces are put in on purpose: the test never edits this field, yet the save has to trim it as
  // well.
  session->profile.location = QStringLiteral(" Oslo ");
  session->profile.points = 7;
  auto* page = new QnmProfilePage(context());
  push(page);
  EXPECT_EQ(page->figures(), QStringList{"Points 7"});
  // A name of blanks is refused before the backend is called, so nothing is saved.
  page->nameField()->setText(QStringLiteral("   "));
  orvo::test::waitFor(page->save());
  EXPECT_EQ(page->status(), "Add a display name before saving your profile.");
  EXPECT_TRUE(backend.saved.isEmpty());

  page->nameField()->setText(QStringLiteral(" Alicia "));
  page->handleField()->setText(QStringLiteral(" al "));
  orvo::test::waitFor(page->save());
  ASSERT_EQ(backend.saved.size(), 1);
  EXPECT_EQ(backend.saved[0].name, "Alicia");
  EXPECT_EQ(backend.saved[0].handle, "al");
  EXPECT_EQ(backend.saved[0].location, "Oslo");
  // Points have no field on the page, so they must be carried over from the session instead of
  // falling back to zero.
  EXPECT_EQ(backend.saved[0].points, 7);
  EXPECT_EQ(page->status(), "Shared profile saved.");

  backend.failSave = true;
  page->nameField()->setText(QStringLiteral("Ally"));
  orvo::test::waitFor(page->save());
  EXPECT_EQ(page->status(), "The profile authority did not confirm this update. Your local changes remain.");
  EXPECT_EQ(page->nameField()->text(), "Ally");
  // The session takes the new name even though the save failed, so the edit is kept locally and
  // can be saved again.
  EXPECT_EQ(session->profile.name, "Ally");
}

// An empty subtitle must not reserve a line. The title then shares the icon's middle, and setting
// a subtitle later makes the same card lay itself out again.
TEST_F(QuenmarTest, ACardWithoutASubtitleSetsItsTitleLevelWithTheIcon) {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  auto* card = new QnmListCard({QStringLiteral("person"), QStringLiteral("A simple public identity, held with care."),
                                QString(), QStringLiteral(" "), {}, {}});
  column->addWidget(card);
  column->addStretch(1);
  push(page);
  // Vertical middle of a part in the card's own coordinates, so title and icon can be compared
  // although they may have different parents.
  const auto middle = [card](const QWidget* part) { return part->mapTo(card, part->rect().center()).y(); };
  const auto* title = card->findChild<QWidget*>("qnm-card-title");
  const auto* icon = card->findChild<OrvoIcon*>();
  ASSERT_TRUE(title && icon);
  // Two pixels of tolerance leave room for rounding of odd heights.
  EXPECT_LE(std::abs(middle(title) - middle(icon)), 2);

  card->setSubtitle(QStringLiteral("Second line"));
  settle();
  EXPECT_TRUE(card->findChild<QWidget*>("qnm-card-subtitle")->isVisible());
  EXPECT_LT(middle(title), middle(icon)) << "with a subtitle the title sits above the middle";
}

// When space is short the texts are cut while the icon and the stored strings stay whole. The card
// puts the shortened text into its labels, so the checks read the labels for what is visible and
// subtitle() for the original.
TEST_F(QuenmarTest, ANarrowCardCutsItsTitleToALineAndItsSubtitleToTwo) {
  const QString title = QStringLiteral("A simple public identity, held with care.");
  const QString subtitle = QStringLiteral(
      "Start with a local draft. Nothing is sent until your authenticated community adapter accepts it.");
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  auto* card = new QnmListCard({QStringLiteral("person"), title, subtitle, QStringLiteral("NEW"), {}, {}});
  // Narrow enough that neither text fits its allowance, so both must end in an ellipsis.
  card->setMaximumWidth(240);
  column->addWidget(card, 0, Qt::AlignLeft);
  column->addStretch(1);
  push(page);
  const auto* titleText = card->findChild<QLabel*>("qnm-card-title");
  const auto* subtitleText = card->findChild<QLabel*>("qnm-card-subtitle");
  const auto* icon = card->findChild<OrvoIcon*>();
  ASSERT_TRUE(titleText && subtitleText && icon);
  EXPECT_EQ(icon->width(), 22) << "the texts give way, not the icon";
  EXPECT_TRUE(titleText->text().endsWith(QChar(0x2026))) << titleText->text().toStdString();
  EXPECT_FALSE(titleText->text().contains('\n'));
  // The card breaks the lines itself and joins them with a newline, which is why counting them in
  // the label's text works.
  const QStringList lines = subtitleText->text().split('\n');
  EXPECT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));
  // The label must be as tall as its wrapped text needs, or the second line would be clipped while
  // the text itself still looked right.
  EXPECT_GE(subtitleText->height(), subtitleText->heightForWidth(subtitleText->width())) << "both lines show whole";
  EXPECT_EQ(card->subtitle(), subtitle);

  // Lifts the width limit again, and the wider window gives the card space to grow into.
  card->setMaximumWidth(QWIDGETSIZE_MAX);
  presentation->resize(1400, 800);
  settle();
  EXPECT_EQ(titleText->text(), title) << "room again gives the whole text back";
  EXPECT_EQ(subtitleText->text(), subtitle);
  presentation->resize(480, 800);
}

TEST_F(QuenmarTest, FriendProfileShowsItsFiguresWithoutPointsOrUnavailable) {
  OrvoSocialProfile friendProfile;
  friendProfile.name = QStringLiteral("Bob");
  friendProfile.points = 9;
  friendProfile.ringCount = 2;
  bool fail = false;
  // The loader captures the profile and the flag by reference, so both must outlive the page's
  // loads. Changing the flag later therefore affects the next call.
  auto* page = new QnmPeerProfilePage(QStringLiteral("bob"), [&](QString) -> QCoro::Task<OrvoSocialProfile> {
    if (fail) throw OrvoStateError(QStringLiteral("gone"));
    co_return std::as_const(friendProfile);
  });
  push(page);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->isLoading() && page->lines().contains("Bob"); }));
  // An empty introduction gets a line of its own instead of being left out.
  EXPECT_TRUE(page->lines().contains("No introduction shared."));
  EXPECT_TRUE(page->lines().contains("Rings 2"));
  // The profile has 9 points, so their absence here is the page's choice and not a missing value.
  EXPECT_FALSE(page->lines().join('|').contains("Points"));
  fail = true;
  orvo::test::waitFor(page->reload());
  settle();
  // A failed reload replaces all lines: the name and rings from the earlier success must not stay
  // beside the notice.
  EXPECT_EQ(page->lines(), QStringList{"Profile unavailable."});
}

}  // namespace

namespace {

using namespace qnmtest;

// Runs the same pages over the online adapter and a simulated cloud instead of the hand-answered
// record, so the whole way from tapping a row to the stored message is covered.
TEST_F(QuenmarStackTest, AMemberSeesConversationsAndTalksOneToOne) {
  OrvoSocialNavigator social(session, online->socialAdapter());
  auto* hub = new OrvoLiteSocialHub(OrvoSocialSection::conversations, &social);
  navigator->push(new OrvoRoute(hub, "hub"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return hub->sectionBody() != nullptr; }, 10000));
  auto* list = qobject_cast<QnmConversations*>(hub->sectionBody());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->rows().size(), 1);
  EXPECT_EQ(list->rows()[0]->title(), "Bob");
  list->rows()[0]->tap();
  QnmThreadPage* page = nullptr;
  ASSERT_TRUE(orvo::test::waitUntil([&] {
    // Looked up again on each try, because the thread may not be the top page right after the tap;
    // the cast gives null while another page is there.
    page = qobject_cast<QnmThreadPage*>(navigator->currentRoute()->widget());
    return page && !page->isRefreshing();
  }, 10000));
  page->composer()->setText(QStringLiteral("Hello Bob"));
  orvo::test::waitFor(page->send());
  ASSERT_EQ(cloud.social.sentMessages.size(), 1);
  // These fields are what the cloud received, so they check the adapter's translation and not just
  // the page's own state.
  EXPECT_EQ(cloud.social.sentMessages[0]["chatId"], "pair");
  EXPECT_EQ(cloud.social.sentMessages[0]["text"], "Hello Bob");
  EXPECT_EQ(cloud.social.sentMessages[0]["isPrayer"], false);
  EXPECT_EQ(page->status(), "Message sent.");
  // Unlike the held record in the earlier tests, this backend stores the message at once, so the
  // refresh after sending already finds it.
  ASSERT_EQ(page->shownIds().size(), 1) << "shown once the refresh read it back";
}

}  // namespace
