// The in-call panel over a connected call: how it opens and closes (edge tap or drag, flings,
// the dismiss button, back), its keypad and notes, and that a note is never lost, neither to a
// failing store nor to the call ending.
#include "app/personal/notebook/orvo_productivity_notebook.h"
#include "tests/phone/pages/lite_desktop_fixture.h"

using namespace orvo::test;

namespace {

// The two sentences a save can end with. The saved one appears in the panel and also as the page's
// notice when the note is saved after the call has ended.
const QString kSaved = QStringLiteral("Note saved on this PinePhone.");
const QString kNotSaved = QStringLiteral("The note could not be saved. It is still here.");

// Adds to the desktop fixture the steps these tests share: opening the panel, writing a note,
// reading the store back from disk, making the store fail and dragging on the panel.
class InCallPanelTest : public LiteDesktopFixture {
 public:
  // Null until a panel has been built; panelShown() covers both that and a hidden one.
  OrvoInCallGlassPanel* panel() const { return window->findChild<OrvoInCallGlassPanel*>(QStringLiteral("in-call-glass-panel")); }
  bool panelShown() const { return panel() && panel()->isVisible(); }
  // A connected outgoing call with the panel opened from the edge handle.
  void openPanel() {
    openReadyPhone();
    callReported(OrvoProviderCallState::active);
    ASSERT_TRUE(click(QStringLiteral("in-call-edge-handle")));
    ASSERT_TRUE(waitUntil([&] { return panelShown(); }));
  }
  // Switches to the notes first if the keypad is showing, then replaces the whole text. The panel
  // must be open.
  void writeNote(const QString& text) {
    if (!panel()->notesShown()) {
      ASSERT_TRUE(click(QStringLiteral("in-call-open-notes")));
    }
    auto* field = find<OrvoTextArea>(QStringLiteral("in-call-note-input"));
    ASSERT_NE(field, nullptr);
    field->textEdit()->setPlainText(text);
  }
  // Reads through a store of its own, so the tests see what has reached the disk and not what the
  // panel remembers. No file yet counts as no notes.
  QList<OrvoProductivityNote> notes() {
    if (!QFile::exists(home.path(QStringLiteral(".local/share/orvo/productivity_notes.json")))) return {};
    return orvo::test::waitFor(OrvoProductivityNotebookStore::onDevice().loadAll());
  }
  // A relative home directory gives the store no place it can save to, so saves fail until
  // mendStore() puts the fixture's own home back.
  void breakStore() { qputenv("HOME", "relative/home"); }
  void mendStore() { qputenv("HOME", home.home().toUtf8()); }
  // A horizontal drag on the panel's left strip: `steps` moves of `dx` points every `ms`.
  void drag(int dx, int ms = 20, int steps = 5) {
    // The speed is dx * 1000 / ms points a second: 6 points every 20 ms make 300. The release
    // moves one step further, so five steps of 6 cover 36 points in all.
    QWindow* w = window->windowHandle();
    QPoint at(4, 500);
    QTest::mousePress(w, Qt::LeftButton, {}, at, ms);
    for (int i = 0; i < steps; ++i) {
      at.rx() += dx;
      QTest::mouseMove(w, at, ms);
    }
    at.rx() += dx;
    QTest::mouseRelease(w, Qt::LeftButton, {}, at, ms);
  }
};

TEST_F(InCallPanelTest, ThePanelSendsTonesAndItsGlassFollowsTheNotes) {
  openPanel();
  EXPECT_EQ(find(QStringLiteral("in-call-edge-handle")), nullptr);
  EXPECT_EQ(find<OrvoText>(QStringLiteral("in-call-peer"))->text(), "+12125550199");
  EXPECT_EQ(find<OrvoText>(QStringLiteral("in-call-peer"))->accessibleName(), "+12125550199");
  const QRect glass = find(QStringLiteral("in-call-glass-surface"))->geometry();
  // The glass covers 93 % of the panel's width and lies against its right edge, which leaves a
  // strip of the page free on the left.
  EXPECT_NEAR(glass.width(), panel()->width() * 0.93, 1);
  EXPECT_EQ(glass.right(), panel()->rect().right());
  ASSERT_TRUE(click(QStringLiteral("in-call-key-9")));
  ASSERT_TRUE(click(QStringLiteral("in-call-key-*")));
  EXPECT_TRUE(client->journal.contains("tone 9"));
  EXPECT_TRUE(client->journal.contains("tone *"));

  // The page behind is blurred once and kept while nothing behind it changes.
  ASSERT_TRUE(waitUntil([&] { return panel()->blurCount() >= 1; }));
  const int blurs = panel()->blurCount();
  // A repaint alone must use the kept picture; blurring again at every paint would be slow.
  panel()->repaint();
  EXPECT_EQ(panel()->blurCount(), blurs);

  EXPECT_EQ(find(QStringLiteral("in-call-transparency")), nullptr);  // only beside the notes
  ASSERT_TRUE(click(QStringLiteral("in-call-open-notes")));
  EXPECT_TRUE(panel()->notesShown());
  auto* lighter = find<OrvoButton>(QStringLiteral("in-call-transparency"));
  ASSERT_NE(lighter, nullptr);
  EXPECT_EQ(lighter->accessibleName(), "Make notes more transparent");
  EXPECT_DOUBLE_EQ(panel()->tintOpacity(), 0.78);
  ASSERT_TRUE(click(QStringLiteral("in-call-transparency")));
  // The tint goes from 0.78 to 0.38. It is polled, since the change need not be finished when the
  // click returns.
  ASSERT_TRUE(waitUntil([&] { return panel()->tintOpacity() == 0.38; }));
  EXPECT_EQ(lighter->accessibleName(), "Make notes glass stronger");
}

TEST_F(InCallPanelTest, NotesAreSavedTrimmedUnderTheCallsTitle) {
  openPanel();
  // Blanks and the line break around the text are to be removed before it is stored; those between
  // the words stay.
  writeNote(QStringLiteral("  press 3 for billing \n"));
  ASSERT_TRUE(click(QStringLiteral("in-call-save-note")));
  ASSERT_TRUE(waitUntil([&] { return panel()->status() == kSaved; }));
  EXPECT_FALSE(panel()->notesShown());  // back on the keypad, the sentence still shown
  EXPECT_EQ(find<OrvoText>(QStringLiteral("in-call-status"))->text(), kSaved);
  EXPECT_FALSE(panel()->hasUnsavedNote());
  const QList<OrvoProductivityNote> saved = notes();
  ASSERT_EQ(saved.size(), 1);
  EXPECT_EQ(saved[0].text, "press 3 for billing");
  EXPECT_EQ(saved[0].title, "Call with +12125550199");
  EXPECT_EQ(saved[0].toolId, "phone-call");

  // The desktop makes the title from the peer, without its blanks.
  const QList<QPair<QString, QString>> titles = {{"Unknown caller", "Call with Unknown caller"},
                                                 {"  Ada  ", "Call with Ada"},
                                                 {" ", "Call note"}};
  for (const auto& [peer, title] : titles) {
    // A copy of the running call with only the peer changed, so the call stays connected and the
    // title alone is under test.
    OrvoCallSnapshot snapshot = desktop->state().lastCall;
    snapshot.peer = peer;
    desktop->handleCallState(snapshot);
    orvo::test::waitFor(desktop->saveCallNote(QStringLiteral("n")));
    // The note just saved has to come first in the list, ahead of the older ones.
    EXPECT_EQ(notes().first().title, title);
  }
}

// The invitation carries no number. The panel is opened here by the keypad button, and leaving it
// saves the note under the name used for such callers.
TEST_F(InCallPanelTest, AnIncomingCallerWithoutANumberIsTheUnknownCaller) {
  openReadyPhone();
  client->sendInvite(QStringLiteral("in-2"), QString());
  ASSERT_TRUE(waitUntil([&] { return stage() == OrvoCallStage::incoming; }));
  ASSERT_TRUE(click(QStringLiteral("lite-call-answer")));
  ASSERT_TRUE(waitUntil([&] { return client->lastCall != nullptr; }));
  client->lastCall->report(OrvoProviderCallState::active);
  ASSERT_TRUE(waitUntil([&] { return stage() == OrvoCallStage::active; }));
  ASSERT_TRUE(click(QStringLiteral("in-call-open-keypad")));
  ASSERT_TRUE(waitUntil([&] { return panelShown(); }));
  writeNote(QStringLiteral("callback tomorrow"));
  ASSERT_TRUE(click(QStringLiteral("in-call-dismiss")));
  ASSERT_TRUE(waitUntil([&] { return !panelShown(); }));
  EXPECT_EQ(notes().first().title, "Call with Unknown caller");
  EXPECT_EQ(desktop->state().callsTab, 0);
}

// Leaves the panel in four ways without pressing save. The notes stay in the store from case to
// case, so notesAfter is a running total: the blanks add nothing, the others one each.
TEST_F(InCallPanelTest, EveryWayOutSavesFirstAndBlanksAreDropped) {
  struct Case {
    const char* name;
    QString note;
    std::function<void(InCallPanelTest&)> leave;
    qsizetype notesAfter;
  };
  const QList<Case> cases = {
      {"dismiss button, blanks", QStringLiteral(" \t\n "), [](InCallPanelTest& t) { ASSERT_TRUE(t.click(QStringLiteral("in-call-dismiss"))); }, 0},
      {"dismiss button, a note", QStringLiteral("one"), [](InCallPanelTest& t) { ASSERT_TRUE(t.click(QStringLiteral("in-call-dismiss"))); }, 1},
      {"back gesture", QStringLiteral("two"), [](InCallPanelTest& t) { EXPECT_FALSE(t.systemBack()); }, 2},
      {"fling right", QStringLiteral("three"), [](InCallPanelTest& t) { t.drag(6); }, 3},
  };
  openPanel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // openPanel() opened it for the first case; the later ones find it closed and use the edge
    // handle.
    if (!panelShown()) {
      ASSERT_TRUE(click(QStringLiteral("in-call-edge-handle")));
      ASSERT_TRUE(waitUntil([&] { return panelShown(); }));
    }
    writeNote(c.note);
    c.leave(*this);
    ASSERT_TRUE(waitUntilSettled([&] { return !panelShown(); }));
    EXPECT_EQ(notes().size(), c.notesAfter);
    EXPECT_TRUE(desktopOpen());
    // Leaving the panel must not hang up.
    EXPECT_TRUE(desktop->state().lastCall.isBusy());
  }
}

TEST_F(InCallPanelTest, OnlyAFlingFasterThan250PointsASecondCloses) {
  openPanel();
  // 5 points every 20 ms is 250 points a second: not more than 250.
  drag(5);
  EXPECT_TRUE(panelShown());
  // Fast enough at 300 points a second, but in the wrong direction.
  drag(-6);  // to the left
  EXPECT_TRUE(panelShown());
  drag(13, 50, 2);  // 260 points a second
  ASSERT_TRUE(waitUntil([&] { return !panelShown(); }));

  // A drag of more than 3 points to the left on the edge handle opens it again; 3 do not.
  auto* edge = find(QStringLiteral("in-call-edge-handle"));
  ASSERT_NE(edge, nullptr);
  QWindow* w = window->windowHandle();
  const QPoint start = edge->mapTo(window.get(), edge->rect().center());
  QTest::mousePress(w, Qt::LeftButton, {}, start, 20);
  QTest::mouseMove(w, start - QPoint(3, 0), 20);
  // At exactly 3 points the drag does not count yet. The fourth opens the panel while the button
  // is still down, without waiting for the release.
  EXPECT_FALSE(desktop->state().callPanelOpen);
  QTest::mouseMove(w, start - QPoint(4, 0), 20);
  EXPECT_TRUE(desktop->state().callPanelOpen);
  QTest::mouseRelease(w, Qt::LeftButton, {}, start - QPoint(4, 0), 20);
  EXPECT_TRUE(waitUntil([&] { return panelShown(); }));
}

// As long as saving fails, neither the save button, nor dismiss, nor back may close the panel, for
// the note exists nowhere else. Once the store works again, the next dismiss saves it and closes.
TEST_F(InCallPanelTest, AFailingStoreKeepsThePanelAndTheNote) {
  openPanel();
  breakStore();
  writeNote(QStringLiteral("account 4417"));
  ASSERT_TRUE(click(QStringLiteral("in-call-save-note")));
  ASSERT_TRUE(waitUntil([&] { return panel()->status() == kNotSaved; }));
  EXPECT_TRUE(panel()->notesShown());
  EXPECT_EQ(panel()->noteText(), "account 4417");
  ASSERT_TRUE(click(QStringLiteral("in-call-dismiss")));
  // Each try has to finish before the next begins, or the second would meet a save still running.
  ASSERT_TRUE(waitUntil([&] { return !panel()->isSaving(); }));
  EXPECT_TRUE(panelShown());
  EXPECT_FALSE(systemBack());
  ASSERT_TRUE(waitUntil([&] { return !panel()->isSaving(); }));
  EXPECT_TRUE(panelShown());
  mendStore();
  ASSERT_TRUE(click(QStringLiteral("in-call-dismiss")));
  ASSERT_TRUE(waitUntil([&] { return !panelShown(); }));
  // Exactly one note: the failed tries left no copies behind.
  ASSERT_EQ(notes().size(), 1);
  EXPECT_EQ(notes().first().text, "account 4417");
}

// Ends three calls in turn: without a note, with a note that can be saved, and with one that
// cannot. In the last case the panel has to outlive the call it belongs to.
TEST_F(InCallPanelTest, ANoteOutlivesTheCallThatEnds) {
  // Without a note the panel goes with the call.
  openPanel();
  ASSERT_TRUE(click(QStringLiteral("in-call-end-call")));
  ASSERT_TRUE(waitUntil([&] { return !desktop->state().lastCall.isBusy(); }));
  EXPECT_FALSE(panelShown());
  EXPECT_FALSE(desktop->state().callPanelOpen);

  // With one, the desktop saves it first and says so.
  client->lastCall.reset();
  // A second call in the same desktop. The first one was reset above, so lastCall can only mean
  // the new one from here on.
  callReported(OrvoProviderCallState::active);
  ASSERT_TRUE(click(QStringLiteral("in-call-edge-handle")));
  ASSERT_TRUE(waitUntil([&] { return panelShown(); }));
  writeNote(QStringLiteral("ticket 55"));
  ASSERT_TRUE(click(QStringLiteral("in-call-end-call")));
  ASSERT_TRUE(waitUntil([&] { return !panelShown(); }));
  // The panel is gone with its status line, so the page's notice says that the note was saved.
  EXPECT_EQ(notice(), kSaved);
  ASSERT_EQ(notes().size(), 1);
  EXPECT_EQ(notes().first().text, "ticket 55");

  // A store that fails keeps the panel after the call, until a dismiss saves the note.
  client->lastCall.reset();
  callReported(OrvoProviderCallState::active);
  ASSERT_TRUE(click(QStringLiteral("in-call-edge-handle")));
  ASSERT_TRUE(waitUntil([&] { return panelShown(); }));
  writeNote(QStringLiteral("ticket 56"));
  breakStore();
  // This time the other side hangs up, so the call ends without any press in the panel.
  client->sendBye(client->lastCall->id, 16);
  ASSERT_TRUE(waitUntil([&] { return !desktop->state().lastCall.isBusy(); }));
  ASSERT_TRUE(waitUntil([&] { return panel() && panel()->status() == kNotSaved; }));
  EXPECT_TRUE(panelShown());
  EXPECT_EQ(panel()->noteText(), "ticket 56");
  mendStore();
  ASSERT_TRUE(click(QStringLiteral("in-call-dismiss")));
  ASSERT_TRUE(waitUntil([&] { return !panelShown(); }));
  EXPECT_EQ(notice(), kSaved);
  // "ticket 55" and "ticket 56", each stored once.
  EXPECT_EQ(notes().size(), 2);
  EXPECT_FALSE(desktop->state().callPanelOpen);
}

}  // namespace
