// The lite desktop's shell: how each opening moves between the welcome surface, its pages and
// leaving, the mode switch and its host, the colour of the hour, the message draft and its send
// guard, the neighbours that come through the page registry, and the texts at the largest size.
#include "tests/phone/pages/lite_desktop_fixture.h"

#include "app/phone/pages/orvo_lite_pages.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_text_bounds.h"
#include "app/toolkit/orvo_painted_text.h"

using namespace orvo::test;

namespace {

// Adds a small text vocabulary to the fixture: where() names the place reached and act() performs
// a named step, so a whole walk through the desktop can be written as a table of strings.
class LiteDesktopTest : public LiteDesktopFixture {
 public:
  // Where the user is: "closed", "welcome", or the destination (calls with its segment).
  QString where() const {
    // This check comes first because desktop is a raw pointer that the fixture does not clear when
    // its route leaves the stack, so its state is read only while the route is still listed.
    if (!desktopOpen()) return QStringLiteral("closed");
    const auto& s = desktop->state();
    if (!s.destination) return QStringLiteral("welcome");
    // Indexed by the numeric value of the destination, so the order here must follow the
    // enumerators of OrvoLiteDestination. A new or moved enumerator needs the same change here.
    static const QStringList names = {"calls", "messages", "notebook", "trinity", "apps", "settings"};
    QString name = names[int(*s.destination)];
    // Only calls carries a segment: the Keypad reads "calls/0", recents "calls/1", contacts
    // "calls/2" and voicemail "calls/3".
    if (*s.destination == OrvoLiteDestination::calls) name += QStringLiteral("/") + QString::number(s.callsTab);
    return name;
  }
  // Turns one step into input. "back" and "button" are the two ways of going back, "open-" calls
  // the desktop directly, and anything else is taken as the object name of a widget to click. An
  // assertion failing in here ends only this function; the calling test goes on to compare
  // where().
  void act(const QString& action) {
    if (action == QStringLiteral("back")) {
      // The answer of the pop is dropped on purpose: a page that refuses it and moves inside
      // itself is a valid outcome, and where() tells the two apart.
      systemBack();
    } else if (action == QStringLiteral("button")) {
      // The back button of the page shown.
      for (auto* shell : window->findChildren<orvo_lite::LitePageShell*>()) {
        // More than one page frame may exist in the window, so only the visible one counts. Its
        // button is clicked by object name, which differs from page to page, so the click still
        // goes through the window as a user's would.
        if (shell->isVisible()) {
          ASSERT_TRUE(click(shell->backButton()->objectName()));
          return;
        }
      }
      FAIL() << "no page frame shown";
    } else if (action.startsWith(QStringLiteral("open-"))) {
      // Drops the five characters of "open-", so "open-apps" leaves "apps". Any other remainder
      // opens settings.
      const QString page = action.mid(5);
      desktop->open(page == QStringLiteral("apps") ? OrvoLiteDestination::apps : OrvoLiteDestination::settings);
    } else {
      ASSERT_TRUE(click(action)) << action.toStdString();
    }
  }
};

// Walks each kind of opening step by step. The flags choose the opening, and after every step the
// place reached must match. The rule behind the rows: a calls segment other than Keypad goes back
// to Keypad first, the page the desktop was opened on leaves it, and other pages go back to the
// welcome surface.
TEST_F(LiteDesktopTest, EachOpeningMovesBackAsItsUserExpects) {
  struct Case {
    const char* name;
    bool calls, messages;
    const char* start;
    QStringList steps;  // "action=where afterwards"
  };
  // In a step, the part before "=" goes to act() and the part after it is what where() must then
  // return. "lite-segment-recents=calls/1" clicks that segment and expects calls on segment 1.
  const QList<Case> cases = {
      {"desktop: back on the welcome surface leaves", false, false, "welcome", {"back=closed"}},
      {"desktop: BACK button leaves", false, false, "welcome", {"lite-desktop-back=closed"}},
      {"desktop: ORVO HOME shows the first page", false, false, "welcome", {"lite-desktop-home=closed"}},
      {"desktop: a calls segment returns to Keypad, then to the welcome surface", false, false, "welcome",
       {"lite-dock-calls=calls/0", "lite-segment-recents=calls/1", "back=calls/0", "back=welcome", "back=closed"}},
      {"desktop: the page buttons do the same", false, false, "welcome",
       {"lite-dock-calls=calls/0", "lite-segment-voicemail=calls/3", "button=calls/0", "button=welcome"}},
      {"desktop: messages, apps and settings return to the welcome surface", false, false, "welcome",
       {"lite-dock-messages=messages", "back=welcome", "lite-dock-messages=messages", "button=welcome", "open-apps=apps",
        "back=welcome", "open-settings=settings", "button=welcome"}},
      {"desktop: an unregistered notebook shows nothing and back returns", false, false, "welcome",
       {"native-desktop-open-notebook=notebook", "back=welcome"}},
      {"phone: back on Keypad leaves at once", true, false, "calls/0", {"back=closed"}},
      {"phone: the BACK button leaves too", true, false, "calls/0", {"button=closed"}},
      {"phone: another segment first returns to Keypad", true, false, "calls/0",
       {"lite-segment-contacts=calls/2", "back=calls/0", "lite-segment-recents=calls/1", "button=calls/0", "back=closed"}},
      {"phone: messages from the dock return to the welcome surface", true, false, "calls/0",
       {"lite-dock-messages=messages", "back=welcome", "lite-dock-calls=calls/0", "back=closed"}},
      {"messages: back leaves", true, true, "messages", {"back=closed"}},
      {"messages: the BACK button leaves", true, true, "messages", {"button=closed"}},
      {"messages: calls keypad leaves as the phone does", true, true, "messages", {"lite-dock-calls=calls/0", "back=closed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new window, which replaces and destroys the one before, so no page or
    // segment carries over. The account controller, the voice service and the registry are shared
    // by all cases.
    open(c.calls, c.messages);
    ASSERT_EQ(where(), QString::fromLatin1(c.start));
    for (const QString& step : c.steps) {
      SCOPED_TRACE(step.toStdString());
      // Neither an action nor a place may contain "=", since only the first two parts are used.
      const QStringList parts = step.split(QLatin1Char('='));
      act(parts[0]);
      EXPECT_TRUE(waitUntilSettled([&] { return where() == parts[1]; })) << where().toStdString();
      // Once closed there is no desktop left to act on. "closed" therefore has to be the last step
      // of a row; anything listed after it would be skipped without a failure.
      if (where() == QStringLiteral("closed")) break;
    }
  }
}

// The label names where back will lead. On calls, a segment other than 0 gives KEYPAD whatever the
// opening; segment 0 gives BACK when the desktop was opened on calls or messages, and DESKTOP
// otherwise. The messages label depends on the opening alone.
TEST_F(LiteDesktopTest, BackLabelsFollowTheOpeningAndTheSegment) {
  struct Case {
    bool calls, messages;
    int tab;
    QString calls_label, calls_tooltip, messages_label;
  };
  // The last row shows both rules at once: opened as messages with segment 1, calls says KEYPAD
  // because its Keypad comes first, while messages says BACK because it is the page that leaves.
  const QList<Case> cases = {
      {false, false, 0, "DESKTOP", "Back to desktop", "DESKTOP"},
      {false, false, 2, "KEYPAD", "Back to keypad", "DESKTOP"},
      {true, false, 0, "BACK", "Back to previous screen", "DESKTOP"},
      {true, true, 0, "BACK", "Back to previous screen", "BACK"},
      {true, true, 1, "KEYPAD", "Back to keypad", "BACK"},
  };
  for (const Case& c : cases) {
    open(c.calls, c.messages);
    desktop->open(OrvoLiteDestination::calls);
    desktop->setCallsTab(c.tab);
    // The object name stays the same while the text changes, so the button can be found in every
    // row. It is looked up again each time because open() has built a new window.
    auto* back = find<OrvoButton>(QStringLiteral("lite-close-dazirer-azizo"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->text(), c.calls_label);
    // The tooltip column is checked through the accessible description, which carries the same
    // sentence.
    EXPECT_EQ(back->accessibleDescription(), c.calls_tooltip);
    desktop->open(OrvoLiteDestination::messages);
    auto* messagesBack = find<OrvoButton>(QStringLiteral("lite-close-quorrel-messages"));
    ASSERT_NE(messagesBack, nullptr);
    EXPECT_EQ(messagesBack->text(), c.messages_label);
  }
}

TEST_F(LiteDesktopTest, TheModeSwitchTellsTheHostOnceAndShowsEverywhere) {
  open();
  // This pointer is kept while settings covers the welcome surface and is read again afterwards,
  // so the test relies on the pill being hidden and shown rather than rebuilt.
  auto* pill = find<orvo_lite::StatusPill>(QStringLiteral("lite-efficiency-pill"));
  ASSERT_NE(pill, nullptr);
  EXPECT_EQ(pill->label(), "CHILL MODE");
  EXPECT_EQ(pill->shownColor(), QColor::fromRgba(orvo_lite::kLiteGreen));
  desktop->open(OrvoLiteDestination::settings);
  auto* subtitle = find<OrvoText>(QStringLiteral("lite-efficiency-subtitle"));
  ASSERT_NE(subtitle, nullptr);
  EXPECT_EQ(subtitle->text(), "Longer battery life • cooler • 30 FPS target");
  // The fixture opens with the efficiency mode on, so one click turns it off.
  ASSERT_TRUE(click(QStringLiteral("lite-efficiency-toggle")));
  // Comparing the whole list checks the value and the number of calls together: a second call to
  // the host would add an entry and fail here.
  EXPECT_EQ(modeChanges, QList<bool>{false});
  EXPECT_EQ(subtitle->text(), "Responsive Lite profile • 60 FPS target");
  EXPECT_FALSE(find<OrvoSwitch>(QStringLiteral("lite-efficiency-toggle"))->isChecked());
  // The mode already set does not call the host again.
  desktop->setEfficiencyMode(false);
  EXPECT_EQ(modeChanges, QList<bool>{false});
  ASSERT_TRUE(click(QStringLiteral("lite-close-settings-&-diagnostics")));
  ASSERT_TRUE(waitUntil([&] { return pill->isVisible(); }));
  EXPECT_EQ(pill->label(), "BALANCED");
  EXPECT_EQ(pill->shownColor(), QColor::fromRgba(orvo_lite::kLiteGold));
  // A rebuilt description with another flag is taken over without telling the host.
  OrvoLiteDesktopInputs rebuilt = desktop->inputs();
  rebuilt.efficiencyMode = false;  // what the host now hands over
  // The desktop already turned the mode off itself, so the host handing back the same value must
  // leave the pill as it is.
  desktop->setInputs(rebuilt);
  EXPECT_EQ(pill->label(), "BALANCED");
  rebuilt.efficiencyMode = true;
  desktop->setInputs(rebuilt);
  EXPECT_EQ(pill->label(), "CHILL MODE");
  // The mode went back on through setInputs, yet the list still holds only the click's entry.
  // Reporting it would send the host its own value back.
  EXPECT_EQ(modeChanges, QList<bool>{false});
}

TEST_F(LiteDesktopTest, TheWallpaperTakesTheColourOfTheHourOnce) {
  // Holds the first and last hour of each band, so a boundary moved by one hour fails: 0 to 5, 6
  // to 11, 12 to 16, 17 to 19 and 20 to 23. The night colour stands on both sides of midnight.
  const QList<QPair<int, QRgb>> hours = {{0, 0xFF080D18},  {5, 0xFF080D18},  {6, 0xFF13233E},  {11, 0xFF13233E},
                                         {12, 0xFF18304B}, {16, 0xFF18304B}, {17, 0xFF171E38}, {19, 0xFF171E38},
                                         {20, 0xFF080D18}, {23, 0xFF080D18}};
  for (const auto& [hour, colour] : hours) EXPECT_EQ(orvoLiteSurfaceForHour(hour), QColor::fromRgba(colour)) << hour;

  // The last minute of the 17 to 19 band, so a short step of the clock crosses into another
  // colour.
  const QDateTime evening(QDate(2026, 3, 4), QTime(19, 59));
  // The fake clock takes microseconds, hence the factor of 1000 on Qt's milliseconds. It is set
  // before open() so that the desktop finds this hour when it is built.
  clock.setWallClock(evening.toMSecsSinceEpoch() * 1000);
  open();
  auto* wallpaper = window->findChild<QWidget*>(QStringLiteral("lite-wallpaper"));
  ASSERT_NE(wallpaper, nullptr);
  const QColor evenings = QColor::fromRgba(0xFF171E38);
  EXPECT_EQ(wallpaper->grab().toImage().pixelColor(5, 5), evenings);
  // Two minutes on it is 20:01, for which orvoLiteSurfaceForHour would give 0xFF080D18. Keeping
  // the evening colour after a page visit shows that returning does not choose again.
  clock.setWallClock(evening.addSecs(120).toMSecsSinceEpoch() * 1000);
  desktop->open(OrvoLiteDestination::messages);
  desktop->returnToWallpaper();
  EXPECT_EQ(desktop->state().desktopSurface, evenings);
  EXPECT_EQ(wallpaper->grab().toImage().pixelColor(5, 5), evenings);
}

// Follows one draft through both refusals, a channel change, a visit to another page and the
// length limit. The steps build on each other: the text and notice left by one are what the next
// starts from.
TEST_F(LiteDesktopTest, TheDraftIsNeverSentAndItsNoticeGoesAtTheNextEdit) {
  open(true, true);
  auto* draft = find<OrvoTextArea>(QStringLiteral("lite-message-draft"));
  ASSERT_NE(draft, nullptr);
  // Looks the notice up at every call, since it may come and go between steps. No notice widget
  // gives an empty string, which is how "no notice" is expected below.
  const auto noticeShown = [&] {
    auto* n = window->findChild<orvo_lite::InlineNotice*>(QStringLiteral("lite-message-notice"));
    return n ? n->sentence() : QString();
  };
  const QString blank = QStringLiteral("Write a message first. Nothing was sent.");
  const QString kept = QStringLiteral("Not sent — the messaging adapter is not connected. Your draft remains on this screen.");

  EXPECT_EQ(draft->label(), "Write a QNM draft…");
  // Spaces and a tab alone count as a blank draft, so the first of the two sentences is expected.
  QTest::keyClicks(draft->textEdit(), QStringLiteral("  \t "));
  ASSERT_TRUE(click(QStringLiteral("lite-message-send")));
  EXPECT_EQ(noticeShown(), blank);
  // A tap on the channel already chosen still clears the notice.
  ASSERT_TRUE(click(QStringLiteral("lite-segment-qnm")));
  EXPECT_EQ(noticeShown(), QString());

  // Removes the whitespace typed above; otherwise it would stand in front of the sentence and the
  // exact comparisons of the draft would fail.
  draft->textEdit()->clear();
  QTest::keyClicks(draft->textEdit(), QStringLiteral("Peace be with you"));
  ASSERT_TRUE(click(QStringLiteral("lite-message-send")));
  EXPECT_EQ(noticeShown(), kept);
  // One character clears it; the draft stays as typed.
  QTest::keyClicks(draft->textEdit(), QStringLiteral("!"));
  EXPECT_EQ(noticeShown(), QString());
  EXPECT_EQ(desktop->state().messageDraft, "Peace be with you!");

  // SMS keeps the draft and gives the same answer; only the channel's parts change.
  ASSERT_TRUE(click(QStringLiteral("lite-message-send")));
  // The send just before brought the notice back, so this channel change has one to clear.
  ASSERT_TRUE(click(QStringLiteral("lite-segment-sms")));
  EXPECT_EQ(noticeShown(), QString());
  EXPECT_EQ(draft->text(), "Peace be with you!");
  EXPECT_EQ(draft->label(), "Write a SMS draft…");
  EXPECT_EQ(find<OrvoText>(QStringLiteral("lite-message-offline"))->text(), "SMS ADAPTER OFFLINE");
  ASSERT_TRUE(click(QStringLiteral("lite-message-send")));
  EXPECT_EQ(noticeShown(), kept);

  // Leaving and coming back keeps draft, channel and notice.
  desktop->open(OrvoLiteDestination::calls);
  desktop->open(OrvoLiteDestination::messages);
  EXPECT_EQ(draft->text(), "Peace be with you!");
  // Channel 1 is SMS, chosen above.
  EXPECT_EQ(desktop->state().messagesChannel, 1);
  EXPECT_EQ(noticeShown(), kept);

  // The 361st character is refused.
  draft->textEdit()->clear();
  // Fills the draft exactly to the limit in one insertion, so the single key that follows is the
  // first character too many.
  draft->textEdit()->insertPlainText(QString(OrvoLiteDesktop::kMaxDraftCharacters, QLatin1Char('a')));
  QTest::keyClicks(draft->textEdit(), QStringLiteral("b"));
  EXPECT_EQ(draft->text().size(), OrvoLiteDesktop::kMaxDraftCharacters);
  // The field and the desktop's state are checked separately, because the state could take the
  // extra character even when the field drops it.
  EXPECT_EQ(desktop->state().messageDraft.size(), OrvoLiteDesktop::kMaxDraftCharacters);
  EXPECT_FALSE(desktop->state().messageDraft.contains(QLatin1Char('b')));
}

TEST_F(LiteDesktopTest, TheNotebookAndZizerodCoreComeFromTheRegistry) {
  // Keeps a copy of every description handed to the builder, so its size also counts how often the
  // page was built.
  QList<OrvoNativeTrinityCoreInputs> built;
  pages.set<OrvoNativeDesktopNotebookInputs>([](const OrvoNativeDesktopNotebookInputs& in) -> QWidget* {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("test-notebook"));
    auto* back = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Back"), page);
    back->setObjectName(QStringLiteral("test-notebook-back"));
    // The page is the context object, so the connection ends when the page is destroyed.
    QObject::connect(back, &OrvoButton::clicked, page, in.onBack);
    return page;
  });
  pages.set<OrvoNativeTrinityCoreInputs>([&built](const OrvoNativeTrinityCoreInputs& in) -> QWidget* {
    built << in;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("test-trinity"));
    auto* settings = new OrvoButton(OrvoButtonKind::text, QStringLiteral("OPEN SYSTEM DIAGNOSTICS"), page);
    settings->setObjectName(QStringLiteral("test-trinity-settings"));
    QObject::connect(settings, &OrvoButton::clicked, page, in.onOpenSettings);
    auto* back = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Back"), page);
    back->setObjectName(QStringLiteral("test-trinity-back"));
    // Both buttons would otherwise lie at the page's origin, and a click on the middle of one
    // could land on the other.
    back->move(0, 60);
    QObject::connect(back, &OrvoButton::clicked, page, in.onBack);
    return page;
  });
  open();
  ASSERT_TRUE(click(QStringLiteral("native-desktop-open-notebook")));
  ASSERT_TRUE(click(QStringLiteral("test-notebook-back")));
  // No destination means the welcome surface.
  EXPECT_FALSE(desktop->state().destination.has_value());

  desktop->open(OrvoLiteDestination::apps);
  ASSERT_TRUE(click(QStringLiteral("lite-app-trinity")));
  // Has to stop the test on failure, because the next lines index into the list.
  ASSERT_EQ(built.size(), 1);
  EXPECT_EQ(built[0].platformLabel, "windows");
  EXPECT_EQ(built[0].boundaryLabel, "Portable verification boundary");
  EXPECT_TRUE(built[0].efficiencyMode);
  EXPECT_FALSE(built[0].route) << "the desktop opens Zizerod Core on its route list";
  ASSERT_TRUE(click(QStringLiteral("test-trinity-settings")));
  EXPECT_EQ(desktop->state().destination, OrvoLiteDestination::settings);
  // A new mode rebuilds Zizerod Core with it; its back returns to the welcome surface.
  ASSERT_TRUE(click(QStringLiteral("lite-efficiency-toggle")));
  desktop->open(OrvoLiteDestination::apps);
  ASSERT_TRUE(click(QStringLiteral("lite-app-trinity")));
  // A second entry shows that the page was built anew with the changed mode instead of the first
  // one being shown again.
  ASSERT_EQ(built.size(), 2);
  EXPECT_FALSE(built[1].efficiencyMode);
  ASSERT_TRUE(click(QStringLiteral("test-trinity-back")));
  EXPECT_FALSE(desktop->state().destination.has_value());

  // The launcher's other cards and the dock open the same pages.
  const QList<QPair<QString, OrvoLiteDestination>> cards = {{"lite-app-calls", OrvoLiteDestination::calls},
                                                            {"lite-app-messages", OrvoLiteDestination::messages},
                                                            {"lite-app-settings", OrvoLiteDestination::settings}};
  for (const auto& [card, destination] : cards) {
    // Clicking a card leaves the launcher, so it is opened again for each one.
    desktop->open(OrvoLiteDestination::apps);
    ASSERT_TRUE(click(card));
    EXPECT_EQ(desktop->state().destination, destination) << card.toStdString();
  }
}

// At the largest text size on a phone the welcome's line beside the mode pill goes on to a second
// line, and the send button's sentence goes on to a second line where the panel is narrower than it.
TEST_F(LiteDesktopTest, AtTheLargestTextSizeTheWelcomeAndTheMessagesShowTheirTextsWhole) {
  const struct {
    bool messages;
    QString text;
  } cases[] = {{false, QStringLiteral("ORVO NATIVE")}, {true, QStringLiteral("SEND WHEN ADAPTER IS READY")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    // This rig hides the fixture's phone service of the same name within the loop. The desktop
    // below is shown on the rig and not through open(), so the fixture's window and desktop stay
    // null and its find() and click() cannot be used here.
    PhoneRig phone(1.5);
    OrvoLiteDesktopInputs inputs;
    inputs.platformLabel = QStringLiteral("windows");
    inputs.efficiencyMode = true;
    inputs.openMessages = c.messages;
    inputs.auth = auth.get();
    inputs.voice = voice.get();
    auto* shown = new OrvoLiteDesktop(inputs, &pages, &clock);
    ASSERT_TRUE(phone.show(shown));
    QStringList cut;
    // The result is ignored because cut keeps what the last poll found; the comparison after it
    // then prints the texts still cut off.
    waitUntil([&] { return (cut = textsOutside(shown, c.text, phone.window.width())).isEmpty(); }, 2000);
    EXPECT_EQ(cut, QStringList());
    if (auto* send = shown->findChild<OrvoButton*>(QStringLiteral("lite-message-send")); c.messages) {
      ASSERT_TRUE(send);
      // Joining the painted lines with spaces gives the sentence back only if it was wrapped
      // between words and nothing was shortened.
      EXPECT_TRUE(waitUntil([&] { return send->shownLines().join(' ') == c.text; }, 2000)) << send->shownLines().join(" / ").toStdString();
      // Wrapped text needs more height the narrower the button is, so the height is compared with
      // what the present width asks for.
      EXPECT_GE(send->height(), send->heightForWidth(send->width()));
    }
  }
}

// At the largest text size on a phone a filled draft and the refusal under it take the room
// they need: the page scrolls rather than squeezing the draft and cutting the sentence.
TEST_F(LiteDesktopTest, AtTheLargestTextSizeARefusedDraftAndItsNoticeShowWhole) {
  PhoneRig phone(1.5, QSize(420, 840));  // the height the home's top bar leaves
  OrvoLiteDesktopInputs inputs;
  inputs.platformLabel = QStringLiteral("windows");
  inputs.openMessages = true;
  inputs.auth = auth.get();
  inputs.voice = voice.get();
  auto* shown = new OrvoLiteDesktop(inputs, &pages, &clock);
  ASSERT_TRUE(phone.show(shown));
  auto* draft = shown->findChild<OrvoTextArea*>(QStringLiteral("lite-message-draft"));
  ASSERT_TRUE(draft);
  // 300 characters stay below the draft limit, and the wide letter makes them fill many lines.
  draft->setText(QString(300, u'W'));
  // Runs the send guard directly. The draft is not blank, so the refusal is the longer "Not sent"
  // sentence looked for next.
  shown->guardMessage();
  EXPECT_EQ(textsOutside(shown, QStringLiteral("Not sent"), phone.window.width()), QStringList());
  // A draft lower than its minimum size hint has been squeezed by the layout instead of the page
  // scrolling.
  EXPECT_TRUE(waitUntil([&] { return draft->height() >= draft->minimumSizeHint().height(); }, 2000))
      << "the draft is " << draft->height() << " high of the " << draft->minimumSizeHint().height() << " it needs";
}

// The dock grows with the text size; the welcome's last card and the pages' area end above it,
// and the dock's labels show whole, at every text size.
TEST_F(LiteDesktopTest, TheWelcomeAndThePagesEndAboveTheDockAndItsLabelsShowWhole) {
  // Each place names the widget whose lower edge counts: the last card on the welcome surface, the
  // page area on the others.
  const struct {
    const char* where;
    std::optional<OrvoLiteDestination> destination;
    const char* foot;  // what must end above the dock
  } places[] = {{"welcome", std::nullopt, "lite-temple-card"},
                {"messages", OrvoLiteDestination::messages, "lite-page-area"},
                {"calls", OrvoLiteDestination::calls, "lite-page-area"}};
  for (const double textScale : {1.0, 1.5}) {
    for (const auto& place : places) {
      SCOPED_TRACE(QStringLiteral("%1 at text %2").arg(QString::fromLatin1(place.where)).arg(textScale).toStdString());
      PhoneRig phone(textScale);
      OrvoLiteDesktopInputs inputs;
      inputs.platformLabel = QStringLiteral("windows");
      inputs.auth = auth.get();
      inputs.voice = voice.get();
      auto* shown = new OrvoLiteDesktop(inputs, &pages, &clock);
      ASSERT_TRUE(phone.show(shown));
      // With no destination the desktop stays on the welcome surface it opened with.
      if (place.destination) shown->open(*place.destination);
      QWidget* dock = shown->findChild<QWidget*>(QStringLiteral("lite-dock"));
      QWidget* foot = shown->findChild<QWidget*>(QString::fromLatin1(place.foot));
      ASSERT_TRUE(dock && foot);
      // Maps the point just below the foot into the desktop's coordinates, so a value equal to the
      // dock's top means touching without overlap. The dock's y is relative to its own parent, so
      // the two compare only while that parent starts at the desktop's top.
      const auto bottomOf = [&] { return foot->mapTo(shown, QPoint(0, foot->height())).y(); };
      // Visibility is part of the condition because a hidden foot could satisfy the comparison
      // with a position that means nothing.
      EXPECT_TRUE(waitUntil([&] { return foot->isVisible() && bottomOf() <= dock->y(); }, 2000))
          << place.foot << " ends at " << bottomOf() << ", the dock begins at " << dock->y();
      for (const char* item : {"lite-dock-calls", "lite-dock-messages"}) {
        auto* label = shown->findChild<QWidget*>(QString::fromLatin1(item));
        ASSERT_TRUE(label);
        const QList<OrvoPaintedText> runs = orvoPaintedTexts(label);
        // Exactly one painted text is expected per dock item; a label split into two would need
        // the check below for each run.
        ASSERT_EQ(runs.size(), 1) << item;
        // Half a pixel is allowed for rounding: a text box 18 high passes with 17.5 visible and
        // fails with 17.
        EXPECT_GE(runs[0].visible.height(), runs[0].box.height() - 0.5)
            << item << ": " << runs[0].visible.height() << " of " << runs[0].box.height() << " px show";
      }
    }
  }
}

}  // namespace
