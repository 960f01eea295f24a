// The vault import driven at the window: the import dialog and its pages and dialogs (the account
// profile setup, the layer choices, the GPS area picker and the key card with its file in Downloads).
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "app/common/orvo_preferences.h"
#include "app/common/orvo_text.h"
#include "app/helix/pages/orvo_helix_pages.h"
#include "app/helix/pages/orvo_helix_vault_dialogs.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text_field.h"
#include "tests/support/orvo_text_bounds.h"
#include "tests/helix/pages/helix_pages_fixture.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_wait.h"

using nlohmann::ordered_json;
using orvo::test::FunctionReply;

namespace {

// Shared tools for the vault tests. A dialog call starts a task that stays pending while the test
// works the window; finish() then waits for the route to close and takes the answer. The tests
// read the dialogs by object name and the traffic from the backend's record of calls.
class HelixVaultDialogsTest : public orvo::test::helix::HelixPagesTest {
 protected:
  OrvoHelixVault vault() { return OrvoHelixVault::auth(auth.get(), &clock); }
  OrvoHelixClient client() { return OrvoHelixClient::auth(auth.get(), &clock); }

  // Types into the field as a user would: a click at the window focuses it, the keys go to the window.
  void keys(const char* name, const QString& text, int index = 0) {
    ASSERT_TRUE(appears(name)) << name;
    auto* field = shown<OrvoTextField>(name, index);
    ASSERT_NE(field, nullptr) << name;
    // Focus has to come from a real click, because the keys below go to the window and Qt hands
    // them to whichever widget has focus.
    click(field->lineEdit());
    ASSERT_TRUE(field->lineEdit()->hasFocus()) << name;
    // The text must be Latin-1: toLatin1() turns other characters into a null character.
    for (const QChar c : text) QTest::keyClick(window->windowHandle(), c.toLatin1());
    QCoreApplication::processEvents();
    // Typing adds to what the field holds, so a field with text in it has to be emptied before
    // this helper is used on it.
    ASSERT_EQ(field->text(), text) << name;
  }
  void enter() {
    QTest::keyClick(window->windowHandle(), Qt::Key_Return);
    QCoreApplication::processEvents();
  }
  QString buttonText(const char* name) const {
    auto* button = shown<OrvoButton>(name);
    return button ? button->text() : QString();
  }
  // False for a missing widget as well as a disabled one, so where the difference matters a test
  // also checks that the widget is shown.
  bool enabled(const char* name) const {
    auto* widget = shown(name);
    return widget && widget->isEnabled();
  }
  bool pickerOpen() const { return isOpen("helix-place"); }
  // Looks through the navigator's whole stack, so a route covered by another one still counts as
  // open.
  bool isOpen(const char* route) const {
    for (const OrvoRoute* open : navigator->routes()) {
      if (open->name() == QLatin1String(route)) return true;
    }
    return false;
  }
  // The task's result once its route has closed. A route that stays open is a failure, and it is
  // closed then, so the test ends instead of waiting forever.
  template <typename T>
  T finish(QCoro::Task<T>&& task, const char* route) {
    if (!orvo::test::waitUntil([this, route] { return !isOpen(route); })) {
      ADD_FAILURE() << route << " stayed open";
      // Pops down to the root page that SetUp pushed, which closes the stuck route and whatever
      // lies above it.
      navigator->popUntil([](OrvoRoute* open) { return open->name() == u"/"; });
    }
    return orvo::test::waitFor(std::move(task));
  }
  double progress() const {
    // Gives -1 when the bar is missing or has no value, which no real fraction between 0 and 1 can
    // be mistaken for.
    auto* bar = shown<OrvoProgressIndicator>("helix-profile-progress");
    return bar && bar->value() ? *bar->value() : -1;
  }
  // Answers the questions from the current step through step `last`, "answer <step>" each.
  void answerThrough(int first, int last) {
    // Both ends are included, and step `first` must already be on screen with an empty field, as
    // keys() compares the whole text. answerThrough(0, 29) answers all thirty questions and ends
    // on the password step.
    for (int step = first; step <= last; ++step) {
      const QByteArray key = "helix-question-" + QByteArray::number(step);
      keys(key.constData(), QStringLiteral("answer %1").arg(step));
      click("helix-profile-next");
    }
  }
};

// Follows one setup from the first question to the request that is sent, with a full walk back and
// forth in between, to show that answers and password arrive exactly as they were typed.
TEST_F(HelixVaultDialogsTest, ProfileSetupWalksTheQuestionsAndSendsTheAnswersAsTyped) {
  // The task must be kept: it stays pending while the page is open, and its answer is collected at
  // the end.
  QCoro::Task<bool> setting = orvoHelixProfileSetup(page, vault());
  ASSERT_TRUE(appears("helix-question-0"));
  EXPECT_EQ(line("helix-profile-counter"), "Question 1 of 30");
  EXPECT_EQ(line("helix-profile-question"), "What is your mother’s first name?");
  // Thirty questions and the password step make 31 steps, and the bar counts the current one: 1/31
  // here, 31/31 = 1.0 on the password step.
  EXPECT_DOUBLE_EQ(progress(), 1.0 / 31);
  EXPECT_EQ(shown("helix-profile-back"), nullptr);
  EXPECT_EQ(buttonText("helix-profile-next"), "Next");
  // The answers are masked on screen like passwords, while text() still gives the real characters.
  EXPECT_EQ(shown<OrvoTextField>("helix-question-0")->lineEdit()->echoMode(), QLineEdit::Password);

  // Nothing, or white space only, does not advance.
  click("helix-profile-next");
  EXPECT_TRUE(says("helix-profile-message", QStringLiteral("Enter your answer.")));
  keys("helix-question-0", QStringLiteral("   "));
  enter();
  EXPECT_EQ(line("helix-profile-counter"), "Question 1 of 30");
  // Empties the field of the three spaces, because keys() expects it to hold nothing but what it
  // types.
  shown<OrvoTextField>("helix-question-0")->setText(QString());
  // Surrounding spaces advance (Return submits like Next) and clear the message.
  keys("helix-question-0", QStringLiteral("  Ann "));
  enter();
  EXPECT_EQ(line("helix-profile-counter"), "Question 2 of 30");
  EXPECT_EQ(line("helix-profile-message"), "");
  EXPECT_EQ(line("helix-profile-question"), "What is your father’s first name?");
  answerThrough(1, 29);
  ASSERT_TRUE(appears("helix-profile-password"));
  EXPECT_DOUBLE_EQ(progress(), 1.0);
  EXPECT_EQ(shown("helix-profile-counter"), nullptr);
  EXPECT_EQ(buttonText("helix-profile-next"), "Activate Helix");

  // Back to the first question and forward again: every answer is still there.
  for (int step = 29; step >= 0; --step) click("helix-profile-back");
  EXPECT_EQ(line("helix-profile-question"), "What is your mother’s first name?");
  EXPECT_EQ(shown<OrvoTextField>("helix-question-0")->text(), "  Ann ");
  for (int step = 0; step < 30; ++step) {
    const QByteArray key = "helix-question-" + QByteArray::number(step);
    ASSERT_TRUE(appears(key.constData()));
    EXPECT_EQ(line("helix-profile-question"), orvoHelixProfileQuestions()[step]);
    // Question 0 is left out, since it holds "  Ann " and not a numbered answer; it was checked
    // just above.
    if (step > 0) {
      EXPECT_EQ(shown<OrvoTextField>(key.constData())->text(), QStringLiteral("answer %1").arg(step));
    }
    click("helix-profile-next");
  }
  ASSERT_TRUE(appears("helix-profile-password"));

  // Short or unconfirmed passwords are refused before anything is sent.
  const QString refused = QStringLiteral("Use at least 12 characters and confirm your password.");
  struct Case {
    QString password, confirm;
  };
  // Eleven matching characters are one too few; twelve are enough in length but differ in the last
  // letter; the third pair has no confirmation at all.
  const Case cases[] = {{QStringLiteral("elevenchars"), QStringLiteral("elevenchars")},
                        {QStringLiteral("twelve chars"), QStringLiteral("twelve charz")},
                        {QStringLiteral("twelve chars"), QString()}};
  for (const Case& c : cases) {
    type("helix-profile-password", c.password);
    type("helix-profile-confirm", c.confirm);
    click("helix-profile-next");
    EXPECT_TRUE(says("helix-profile-message", refused)) << c.password.toStdString() << " / " << c.confirm.toStdString();
  }
  EXPECT_TRUE(helix.calls(QStringLiteral("vaultSetup")).isEmpty());

  ASSERT_TRUE(appears("helix-profile-password"));
  // Both fields still hold the last refused pair, and keys() needs them empty.
  shown<OrvoTextField>("helix-profile-password")->setText(QString());
  shown<OrvoTextField>("helix-profile-confirm")->setText(QString());
  // The leading space is part of the password: the request further down must carry it untrimmed.
  keys("helix-profile-password", QStringLiteral(" twelve chars"));
  keys("helix-profile-confirm", QStringLiteral(" twelve chars"));
  click("helix-profile-next");
  EXPECT_TRUE(finish(std::move(setting), "helix-profile-setup"));
  // Exactly one request, so neither the refused attempts nor the walk through the questions sent
  // one.
  ASSERT_EQ(helix.calls(QStringLiteral("vaultSetup")).size(), 1);
  const ordered_json sent = helix.calls(QStringLiteral("vaultSetup"))[0].data;
  EXPECT_EQ(sent["target"].dump(), R"({"kind":"cloud","id":"profile"})");
  EXPECT_EQ(sent["password"], " twelve chars");
  // The answers travel as a list in question order, from index 0 to 29.
  ASSERT_EQ(sent["answers"].size(), 30u);
  EXPECT_EQ(sent["answers"][0], "  Ann ");
  EXPECT_EQ(sent["answers"][29], "answer 29");
  EXPECT_TRUE(helix.vaultSetUp);
  EXPECT_EQ(shown("helix-profile-setup"), nullptr);
}

// Holds the reply back to look at the page while it is sending, then lets the request fail and
// checks that the user can try again or leave.
TEST_F(HelixVaultDialogsTest, ProfileSetupFailureKeepsTheStepAndTheBackGestureWaitsWhileSending) {
  QCoro::Task<bool> setting = orvoHelixProfileSetup(page, vault());
  answerThrough(0, 29);
  const QString secret = QStringLiteral("a password of mine");
  type("helix-profile-password", secret);
  type("helix-profile-confirm", secret);
  // The gate keeps the scripted error from arriving until release(), which gives the test time to
  // look at the sending state.
  auto gate = std::make_shared<orvo::test::TestGate>();
  helix.scripted[QStringLiteral("vaultSetup")].append(
      FunctionReply::error(QStringLiteral("INTERNAL"), QStringLiteral("profile store down")).heldBy(gate));
  click("helix-profile-next");
  ASSERT_TRUE(orvo::test::waitUntil([this] { return buttonText("helix-profile-next") == u"Saving…"; }));
  EXPECT_FALSE(enabled("helix-profile-next"));
  EXPECT_FALSE(enabled("helix-profile-back"));
  // A pop is refused while the request is under way, so the page cannot vanish before the outcome
  // is known.
  EXPECT_FALSE(navigator->maybePop());
  EXPECT_NE(shown("helix-profile-setup"), nullptr);
  gate->release();
  // The user sees a fixed sentence, not the server's "profile store down".
  EXPECT_TRUE(says("helix-profile-message", QStringLiteral("Setup could not be confirmed. Check your account and connection.")));
  EXPECT_EQ(buttonText("helix-profile-next"), "Activate Helix");
  EXPECT_TRUE(enabled("helix-profile-next"));
  // Both fields keep their text after the failure, so a retry needs no new typing.
  EXPECT_EQ(shown<OrvoTextField>("helix-profile-password")->text(), secret);
  EXPECT_EQ(shown<OrvoTextField>("helix-profile-confirm")->text(), secret);

  // Leaving now sends nothing more and answers false.
  EXPECT_TRUE(navigator->maybePop());
  EXPECT_FALSE(finish(std::move(setting), "helix-profile-setup"));
  EXPECT_EQ(helix.calls(QStringLiteral("vaultSetup")).size(), 1);
  EXPECT_FALSE(helix.vaultSetUp);
}

// The widget reports the list it would like to have and leaves it to its owner to apply it, so
// each click is followed by setSelected() before the next one builds on it.
TEST_F(HelixVaultDialogsTest, LayerChoicesKeepTheOrderOfSelection) {
  QList<QList<int>> heard;
  auto* choices = new OrvoHelixLayerChoices({1}, [&heard](QList<int> next) { heard << next; });
  choices->setObjectName(QStringLiteral("choices"));
  // The fixture's page comes without a layout, so one is added to give the choices their size.
  page->setLayout(new QVBoxLayout);
  page->layout()->addWidget(choices);
  QCoreApplication::processEvents();
  ASSERT_TRUE(appears("helix-layer-3"));
  EXPECT_EQ(shown<OrvoListRow>("helix-layer-1")->title(), "Helix 1 · Single Helix");
  EXPECT_EQ(shown<OrvoListRow>("helix-layer-2")->subtitle(), "GPS area");
  EXPECT_EQ(shown<OrvoListRow>("helix-layer-3")->title(), "Helix 3 · Vozozu Zuruz");
  EXPECT_EQ(shown<OrvoListRow>("helix-layer-3")->subtitle(), "Key card and touch doors");

  click("helix-layer-3");
  ASSERT_EQ(heard.size(), 1);
  // A newly ticked layer goes to the end of the list: {1} becomes {1, 3}, and later {1, 3, 2}, not
  // sorted order.
  EXPECT_EQ(heard.last(), (QList<int>{1, 3}));
  // The owner decides what is shown.
  EXPECT_FALSE(shown<OrvoListRow>("helix-layer-3")->findChild<OrvoCheckbox*>()->isChecked());
  choices->setSelected(heard.last());
  EXPECT_TRUE(shown<OrvoListRow>("helix-layer-3")->findChild<OrvoCheckbox*>()->isChecked());
  click("helix-layer-2");
  EXPECT_EQ(heard.last(), (QList<int>{1, 3, 2}));
  choices->setSelected(heard.last());
  click("helix-layer-1");
  // Unticking takes the layer out and leaves the others in their order.
  EXPECT_EQ(heard.last(), (QList<int>{3, 2}));

  choices->setEnabled(false);
  click("helix-layer-1");
  // Still three reports: a click on the disabled widget is not heard.
  EXPECT_EQ(heard.size(), 3);
}

// Goes through each reason for refusal before the accepted choice. The point, the name and the
// radius must all be right before the picker closes with a place.
TEST_F(HelixVaultDialogsTest, ThePlacePickerTakesTheCurrentFixAndChecksTheRadius) {
  const QString refused = QStringLiteral("Choose an area, name it, and use a radius from 25 to 10,000 metres.");
  QCoro::Task<std::optional<ordered_json>> choosing = orvoHelixChoosePlace(page, client(), environment);
  ASSERT_TRUE(appears("helix-place-use"));
  EXPECT_EQ(shown<OrvoTextField>("helix-place-radius")->text(), "125");
  // No point yet.
  click("helix-place-use");
  EXPECT_TRUE(says("helix-place-message", refused));

  // Declining GPS stops without a word.
  click("helix-place-here");
  click("helix-gps-cancel");
  // The button comes back once the GPS step has ended, so the message and the log can be read
  // without a race.
  ASSERT_TRUE(orvo::test::waitUntil([this] { return enabled("helix-place-here"); }));
  EXPECT_EQ(line("helix-place-message"), refused);
  // Consent is asked for first; after a refusal the location service is not touched at all.
  EXPECT_TRUE(locationLog.isEmpty());

  click("helix-place-here");
  click("helix-gps-use");
  EXPECT_TRUE(says("helix-place-message", QStringLiteral("Current GPS area selected.")));
  // One consent means one permission, one read and one dispose, in that order, so the service does
  // not stay open after the fix.
  EXPECT_EQ(locationLog, (QStringList{"grant helix", "read helix", "dispose"}));
  // With the name field left alone, taking the fix fills in this name.
  EXPECT_EQ(shown<OrvoTextField>("helix-place-name")->text(), "My place");

  // The first two lie just outside the range. "inf" and "nan" are texts that Qt parses as numbers,
  // so parsing alone would not stop them; 1e400 is more than a double can hold, and the last two
  // are no numbers.
  const QString radii[] = {QStringLiteral("24.9"), QStringLiteral("10000.1"), QStringLiteral("inf"), QStringLiteral("nan"),
                           QStringLiteral("1e400"), QStringLiteral("ten"), QString()};
  for (const QString& radius : radii) {
    type("helix-place-radius", radius);
    click("helix-place-use");
    // An accepted value would have closed the picker, so an open one shows the refusal.
    EXPECT_TRUE(pickerOpen()) << radius.toStdString();
  }
  // The radius is now the smallest allowed one, which leaves the blank name as the sole reason to
  // refuse.
  type("helix-place-radius", QStringLiteral("25"));
  type("helix-place-name", QStringLiteral("   "));
  click("helix-place-use");
  EXPECT_TRUE(pickerOpen());
  EXPECT_EQ(line("helix-place-message"), refused);

  type("helix-place-name", QStringLiteral("  Garden "));
  click("helix-place-use");
  const std::optional<ordered_json> place = finish(std::move(choosing), "helix-place");
  ASSERT_TRUE(place);
  // The name arrives trimmed, and the coordinates are those of the scripted fix.
  EXPECT_EQ(place->dump(), R"({"latitude":51.5,"longitude":-0.12,"name":"Garden","radius":25.0})");
}

// Each pass opens a fresh picker and closes it with an accepted radius, so the two ends do not
// influence each other.
TEST_F(HelixVaultDialogsTest, ThePlacePickerAcceptsBothEndsOfTheRadius) {
  for (const QString& radius : {QStringLiteral("10000"), QStringLiteral(" 25.0 ")}) {
    QCoro::Task<std::optional<ordered_json>> choosing = orvoHelixChoosePlace(page, client(), environment);
    click("helix-place-here");
    click("helix-gps-use");
    ASSERT_TRUE(says("helix-place-message", QStringLiteral("Current GPS area selected.")));
    type("helix-place-radius", radius);
    click("helix-place-use");
    const std::optional<ordered_json> place = finish(std::move(choosing), "helix-place");
    ASSERT_TRUE(place) << radius.toStdString();
    // Spaces around the number are allowed: " 25.0 " counts as 25.
    EXPECT_EQ((*place)["radius"].get<double>(), orvoTrim(radius).toDouble());
    // The radius stays a floating-point number in the JSON even when it is whole, so 10000 is
    // written as 10000.0.
    EXPECT_TRUE((*place)["radius"].is_number_float());
  }
}

TEST_F(HelixVaultDialogsTest, ThePlacePickerSearchesNearTheFixAndATapSelectsAPlace) {
  // One complete place, one entry that is no object, and one without name and address. The list
  // must skip the second and still show the third.
  helix.places = {{{"name", "Town Hall"}, {"address", "1 Main St"}, {"latitude", 48.1}, {"longitude", 11.5}},
                  ordered_json("not a place"),
                  {{"latitude", 48.2}, {"longitude", 11.6}}};
  QCoro::Task<std::optional<ordered_json>> choosing = orvoHelixChoosePlace(page, client(), environment);
  keys("helix-place-query", QStringLiteral("  hall "));
  click("helix-place-search");
  // A search asks for GPS consent too, because its request carries the position.
  click("helix-gps-use");
  // Waits for the second row, which means the list has been filled; the check after it shows that
  // the broken entry got no row.
  ASSERT_TRUE(orvo::test::waitUntil([this] { return shown("helix-place-result", 1) != nullptr; }));
  EXPECT_EQ(shown("helix-place-result", 2), nullptr);
  EXPECT_EQ(shown<OrvoListRow>("helix-place-result", 0)->subtitle(), "1 Main St");
  EXPECT_EQ(shown<OrvoListRow>("helix-place-result", 1)->title(), "Place");
  const QList<orvo::test::FunctionCall> searches = functions.callsOf(QStringLiteral("searchOrvoPlaces"));
  ASSERT_EQ(searches.size(), 1);
  // The query is trimmed from "  hall " to "hall", and the coordinates come from the fix, not from
  // an earlier choice.
  EXPECT_EQ(searches[0].data.dump(),
            R"({"latitude":51.5,"longitude":-0.12,"radiusMeters":25000,"searchQuery":"hall","maxResults":10})");
  // The search alone selects nothing.
  click("helix-place-use");
  EXPECT_TRUE(says("helix-place-message", QStringLiteral("Choose an area, name it, and use a radius from 25 to 10,000 metres.")));
  click("helix-place-result", 1);
  EXPECT_EQ(shown<OrvoTextField>("helix-place-name")->text(), "Place");
  // The last tap wins: the name, and the coordinates in the result, are those of row 0, though row
  // 1 was tapped first.
  click("helix-place-result", 0);
  EXPECT_EQ(shown<OrvoTextField>("helix-place-name")->text(), "Town Hall");
  click("helix-place-use");
  const std::optional<ordered_json> place = finish(std::move(choosing), "helix-place");
  ASSERT_TRUE(place);
  // The radius was not edited, so the picker's starting 125 is sent.
  EXPECT_EQ(place->dump(), R"({"latitude":48.1,"longitude":11.5,"name":"Town Hall","radius":125.0})");
}

TEST_F(HelixVaultDialogsTest, ThePlacePickerFailsOnAReplyWithoutPlacesAndClosesWithNothing) {
  // The reply is well formed but has "results" where the picker looks for its places. That has to
  // count as a failure, not as a search with no hits.
  functions.setFunction(QStringLiteral("searchOrvoPlaces"),
                        [](const orvo::test::FunctionCall&) { return FunctionReply::result({{"results", ordered_json::array()}}); });
  QCoro::Task<std::optional<ordered_json>> choosing = orvoHelixChoosePlace(page, client(), environment);
  click("helix-place-search");
  click("helix-gps-use");
  EXPECT_TRUE(says("helix-place-message", QStringLiteral("GPS or place search is unavailable. Try again outdoors.")));
  EXPECT_EQ(shown("helix-place-result"), nullptr);
  // Now the location itself fails, which must end in the same message as the failed search.
  locationAnswer = [] { return OrvoLocationResult::withoutHardware(); };
  // Clears the earlier message; otherwise the check below would match the old text at once.
  shown<OrvoText>("helix-place-message")->setText(QString());
  click("helix-place-here");
  click("helix-gps-use");
  EXPECT_TRUE(says("helix-place-message", QStringLiteral("GPS or place search is unavailable. Try again outdoors.")));
  click("helix-place-cancel");
  // Cancelling gives an empty optional, not a place with empty fields.
  EXPECT_FALSE(finish(std::move(choosing), "helix-place"));
}

// Adds a Downloads folder of its own choosing and the facts of one card. The tests save that card
// and compare what lies on disk with what the dialog says.
class HelixKeyCardTest : public HelixVaultDialogsTest {
 protected:
  QString downloads;
  // The hallway is a string while the other levels are numbers, since the facts may hold either;
  // both must print alike. The room number is printed as given.
  const OrvoHelixKeyCardFacts facts{QStringLiteral("tax 2025.pdf"), QStringLiteral("v1767225600000000_42"),
                                    {{"roomNumber", 1048576}, {"room", {{"sector", 13}, {"wing", 64}, {"hallway", "64"}, {"door", 21}}}}};

  // The base set-up runs first. The file has to be in place before a card is saved, since it
  // decides where Downloads is.
  void SetUp() override {
    HelixVaultDialogsTest::SetUp();
    // Downloads comes from the user-directories file and does not exist yet.
    downloads = home.path(QStringLiteral("Fetched/Helix"));
    QDir().mkpath(home.configHome());
    QFile dirs(home.configHome() + QStringLiteral("/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOWNLOAD_DIR=\"$HOME/Fetched/Helix\"\n");
  }
  // The file name joins the cloud id and the fake clock's time in microseconds, so this matches a
  // saved card only if the clock has not moved since the save.
  QString cardPath() const {
    return downloads + QStringLiteral("/Helix-key-v1767225600000000_42-") + QString::number(clock.nowMicros()) + QStringLiteral(".txt");
  }
};

TEST_F(HelixKeyCardTest, SavesTheCardPrivatelyIntoDownloadsAndContinues) {
  EXPECT_EQ(orvoHelixKeyCardText(facts),
            "Helix key card\nFile: tax 2025.pdf\nCloud file: v1767225600000000_42\nSector: 13\nWing: 64\nHallway: 64\nDoor: 21\n"
            "Room: 1048576\n");
  QCoro::Task<bool> carding = orvoHelixKeyCard(page, facts, home.home(), client(), environment);
  ASSERT_TRUE(appears("helix-card-save"));
  EXPECT_EQ(line("helix-card-name"), "tax 2025.pdf");
  EXPECT_EQ(line("helix-card-path"), "Sector 13 → Wing 64\nHallway 64 → Door 21\nRoom 1048576");
  // Going on is blocked until the card counts as recorded, which a successful save or the user's
  // own tick brings about.
  EXPECT_FALSE(enabled("helix-card-continue"));
  click("helix-card-save");
  const QString path = cardPath();
  EXPECT_TRUE(says("helix-card-message", QStringLiteral("Saved to ") + path));
  // The save ticks the box itself, and that is what unlocks the continue button below.
  EXPECT_TRUE(shown<OrvoCheckbox>("helix-card-recorded")->isChecked());
  QFile card(path);
  ASSERT_TRUE(card.open(QIODevice::ReadOnly));
  EXPECT_EQ(card.readAll(), orvoHelixKeyCardText(facts).toUtf8());
  struct stat status {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
  // The mask drops the file type bits. What remains must be read and write for the owner and
  // nothing for anyone else.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_TRUE(enabled("helix-card-continue"));
  click("helix-card-continue");
  EXPECT_TRUE(finish(std::move(carding), "helix-key-card"));
}

// A file's name, or the folder the card is saved in, of one long word stays inside a phone-wide
// window: the card's name and its message break it where the line ends.
TEST_F(HelixKeyCardTest, ALongNameOrFolderStaysInsideAPhoneWideWindow) {
  const QString word = orvo::test::longWord();
  struct Case {
    const char* name;
    bool folder;  // the word names the downloads folder, else the file
  };
  const Case cases[] = {{"a file's name", false}, {"a folder's name", true}};
  constexpr int kWidth = 420;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each pass, so the long name of one case does not carry over into the other.
    OrvoHelixKeyCardFacts named = facts;
    if (!c.folder) named.name = word + QStringLiteral(".pdf");
    QFile dirs(home.configHome() + QStringLiteral("/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Just one of the two texts is long in each pass, so a failure points to the label that does
    // not wrap.
    dirs.write(c.folder ? ("XDG_DOWNLOAD_DIR=\"$HOME/" + word + "\"\n").toUtf8() : QByteArray("XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n"));
    // Closing flushes the file, which must be complete before the dialog looks up the folder.
    dirs.close();
    window->resize(kWidth, 900);
    // The messenger is placed by hand and not by a layout, so it does not follow the window's new
    // size on its own.
    messenger->setGeometry(window->rect());
    QCoro::Task<bool> carding = orvoHelixKeyCard(page, named, home.home(), client(), environment);
    ASSERT_TRUE(appears("helix-card-save"));
    // The folder shows up in the message after a save, so that case has to save first; the file's
    // name is on the card from the start.
    if (c.folder) {
      click("helix-card-save");
      ASSERT_TRUE(orvo::test::waitUntil([&] { return line("helix-card-message").startsWith(QStringLiteral("Saved to ")); }));
    }
    EXPECT_EQ(orvo::test::textsOutside(window.get(), word.right(30), kWidth), QStringList());
    click("helix-card-cancel");
    EXPECT_FALSE(finish(std::move(carding), "helix-key-card"));
  }
}

// Two saves that must fail: one where the target name is taken, and one where the cloud id holds
// path parts.
TEST_F(HelixKeyCardTest, ATakenNameOrAnUnusableIdFailsTheSaveWithoutWriting) {
  // The test writes into Downloads before any save could have created it.
  QDir().mkpath(downloads);
  {
    // Takes the very name the card would get. The inner block closes the file, so its text is on
    // disk before the dialog tries to save.
    QFile taken(cardPath());
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.write("mine");
  }
  const QString failed = QStringLiteral("Could not save the key card. Record the path before continuing.");
  QCoro::Task<bool> carding = orvoHelixKeyCard(page, facts, home.home(), client(), environment);
  click("helix-card-save");
  EXPECT_TRUE(says("helix-card-message", failed));
  QFile taken(cardPath());
  ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
  // The earlier file keeps its content: a save must not overwrite.
  EXPECT_EQ(taken.readAll(), "mine");
  EXPECT_FALSE(shown<OrvoCheckbox>("helix-card-recorded")->isChecked());
  EXPECT_FALSE(enabled("helix-card-continue"));
  // Writing the path down and ticking the box still lets the user go on.
  click("helix-card-recorded");
  EXPECT_TRUE(enabled("helix-card-continue"));
  click("helix-card-cancel");
  EXPECT_FALSE(finish(std::move(carding), "helix-key-card"));

  // An id that would climb out of Downloads is not used as a name.
  QDir().mkpath(downloads + QStringLiteral("/Helix-key-x"));
  OrvoHelixKeyCardFacts escaping = facts;
  escaping.cloudId = QStringLiteral("x/../../escape");
  QCoro::Task<bool> again = orvoHelixKeyCard(page, escaping, home.home(), client(), environment);
  click("helix-card-save");
  EXPECT_TRUE(says("helix-card-message", failed));
  // The one file is the "mine" from above; the folder just made is not counted.
  EXPECT_EQ(QDir(downloads).entryList(QDir::Files).size(), 1);
  EXPECT_FALSE(QFileInfo::exists(home.path(QStringLiteral("Fetched/escape-") + QString::number(clock.nowMicros()) + QStringLiteral(".txt"))));
  click("helix-card-cancel");
  EXPECT_FALSE(finish(std::move(again), "helix-key-card"));
}

// The client was made while alice was signed in. After the change to bob a save is refused, and
// the dialog stays open with its usual failure message until it is cancelled.
TEST_F(HelixKeyCardTest, AnAccountChangeBeforeSavingWritesNothing) {
  QCoro::Task<bool> carding = orvoHelixKeyCard(page, facts, home.home(), client(), environment);
  ASSERT_TRUE(appears("helix-card-save"));
  signIn("bob");
  click("helix-card-save");
  EXPECT_TRUE(says("helix-card-message", QStringLiteral("Could not save the key card. Record the path before continuing.")));
  EXPECT_FALSE(QFileInfo::exists(cardPath()));
  click("helix-card-cancel");
  EXPECT_FALSE(finish(std::move(carding), "helix-key-card"));
}

// ---- the import dialog

class HelixImportDialogTest : public HelixVaultDialogsTest {
 protected:
  // Built from the temporary home of the base class, which exists by the time this member is
  // initialised. The environment gets a plain pointer to it, and TearDown destroys the window
  // before this object goes.
  OrvoPreferences preferences{home.path(QStringLiteral("preferences.json"))};
  QString phoneFile;
  QByteArray content;

  void SetUp() override {
    HelixVaultDialogsTest::SetUp();
    preferences.load();
    environment.vault.preferences = &preferences;
    // Most runs start with a finished profile; a test about the setup page sets this back to false
    // before it opens the dialog.
    helix.vaultSetUp = true;
    // 3 MiB and a little: four chunks.
    content = QByteArray(3 * 1048576 + 5, 'x');
    // Puts letters at a step that does not divide the chunk size, so they fall at different
    // offsets in each chunk. Chunks sent twice or in the wrong order would then show when the
    // stored content is compared.
    for (qsizetype i = 0; i < content.size(); i += 4093) content[i] = char('a' + i % 26);
    phoneFile = files.filePath(QStringLiteral("scan.pdf"));
    QFile file(phoneFile);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
  }
  // Without a pending entry the dialog starts a new import; with one it takes up an interrupted
  // import.
  QCoro::Task<bool> open(std::optional<ordered_json> pending = std::nullopt, OrvoStorageValidation validate = {}) {
    return showOrvoHelixCloudImport(page, auth.get(), phoneFile, home.home(), std::move(pending), std::move(validate), environment);
  }
  QString status() const { return line("helix-import-status"); }
  // The key of the first import the backend knows, or empty before there is one.
  QString cloudId() const { return helix.vaultImports.isEmpty() ? QString() : helix.vaultImports.keys().constFirst(); }
  // Counts the requests that reached the backend, including one whose reply was lost on the way
  // back.
  qsizetype chunks() const { return helix.calls(QStringLiteral("vaultChunk")).size(); }
  void useCurrentPlace(const QString& name = {}) {
    click("helix-place-here");
    click("helix-gps-use");
    ASSERT_TRUE(says("helix-place-message", QStringLiteral("Current GPS area selected.")));
    // An empty name leaves the one the picker fills in.
    if (!name.isEmpty()) type("helix-place-name", name);
    click("helix-place-use");
  }
  void saveCardAndContinue() {
    click("helix-card-save");
    // The save takes a while, and the continue button stays disabled until the card is recorded.
    ASSERT_TRUE(orvo::test::waitUntil([this] { return enabled("helix-card-continue"); }));
    click("helix-card-continue");
  }
};

// The shortest way through: layer 1 is ticked from the start and the profile exists, so a single
// press leads to the finished upload with no further page in between.
TEST_F(HelixImportDialogTest, LayerOneWithAProfileUploadsAndKeepsThePhoneCopy) {
  QCoro::Task<bool> importing = open();
  ASSERT_TRUE(appears("helix-import-lock"));
  EXPECT_EQ(buttonText("helix-import-lock"), "Lock");
  EXPECT_TRUE(shown<OrvoListRow>("helix-layer-1")->findChild<OrvoCheckbox*>()->isChecked());
  EXPECT_EQ(shown("helix-import-progress"), nullptr);
  click("helix-import-lock");
  ASSERT_TRUE(appears("helix-import-keep"));
  EXPECT_FALSE(isOpen("helix-profile-setup"));
  EXPECT_EQ(status(), "Protected cloud copy confirmed.");
  EXPECT_DOUBLE_EQ(*shown<OrvoProgressIndicator>("helix-import-progress")->value(), 1.0);
  // Three chunks of 1,048,576 bytes and a last one of 5 bytes.
  EXPECT_EQ(chunks(), 4);
  EXPECT_EQ(helix.calls(QStringLiteral("vaultBegin"))[0].data["policy"].dump(), R"({"layers":[1]})");
  // Without layer 3 there is no key card, so none is reported as recorded.
  EXPECT_EQ(helix.calls(QStringLiteral("vaultFinish"))[0].data["cardRecorded"], false);
  click("helix-import-keep");
  EXPECT_TRUE(finish(std::move(importing), "helix-import"));
  // The backend's copy is compared byte for byte, and the phone file must still be there after
  // "keep".
  EXPECT_EQ(helix.vaultContent(cloudId()), content);
  EXPECT_TRUE(QFileInfo::exists(phoneFile));
}

// First the setup page is left, which must end the run without a trace on the server; then the
// same dialog is used again and the setup is completed.
TEST_F(HelixImportDialogTest, WithoutAProfileTheSetupPageComesFirstAndLeavingItStopsTheRun) {
  helix.vaultSetUp = false;
  QCoro::Task<bool> importing = open();
  click("helix-import-lock");
  ASSERT_TRUE(appears("helix-question-0"));
  EXPECT_TRUE(navigator->maybePop());
  // The lock button is enabled again once the run has ended, so the checks below see its final
  // state.
  ASSERT_TRUE(orvo::test::waitUntil([this] { return enabled("helix-import-lock"); }));
  EXPECT_EQ(buttonText("helix-import-lock"), "Lock");
  EXPECT_EQ(status(), "Preparing your protected cloud copy…");
  EXPECT_TRUE(helix.calls(QStringLiteral("vaultResume")).isEmpty());
  EXPECT_TRUE(helix.calls(QStringLiteral("vaultSetup")).isEmpty());

  // A second press starts over at the first question, as the abandoned setup stored nothing.
  click("helix-import-lock");
  answerThrough(0, 29);
  type("helix-profile-password", QStringLiteral("twelve chars"));
  type("helix-profile-confirm", QStringLiteral("twelve chars"));
  click("helix-profile-next");
  ASSERT_TRUE(appears("helix-import-keep"));
  EXPECT_EQ(helix.calls(QStringLiteral("vaultSetup")).size(), 1);
  click("helix-import-keep");
  EXPECT_TRUE(finish(std::move(importing), "helix-import"));
}

TEST_F(HelixImportDialogTest, NoLayerOrACancelledGpsAreaStopsBeforeAnythingIsSent) {
  QCoro::Task<bool> importing = open();
  // Layer 1 starts out ticked, so this click leaves no layer at all.
  click("helix-layer-1");
  click("helix-import-lock");
  EXPECT_TRUE(says("helix-import-status", QStringLiteral("Choose at least one Helix.")));
  click("helix-layer-2");
  click("helix-import-lock");
  ASSERT_TRUE(appears("helix-place-cancel"));
  click("helix-place-cancel");
  ASSERT_TRUE(orvo::test::waitUntil([this] { return enabled("helix-import-lock"); }));
  // The area is asked for before the first import request, so cancelling it leaves nothing behind
  // on the server.
  EXPECT_TRUE(helix.calls(QStringLiteral("vaultResume")).isEmpty());
  // Asked again on the next press.
  click("helix-import-lock");
  useCurrentPlace(QStringLiteral("Garden"));
  ASSERT_TRUE(appears("helix-import-keep"));
  EXPECT_EQ(line("helix-import-place"), "GPS area: Garden");
  // The place travels inside the policy next to the layers, with the picker's unedited radius of
  // 125.
  EXPECT_EQ(helix.calls(QStringLiteral("vaultBegin"))[0].data["policy"].dump(),
            R"({"layers":[2],"place":{"latitude":51.5,"longitude":-0.12,"name":"Garden","radius":125.0}})");
  // Layer 1 is not chosen here, so the run does not ask about the profile.
  EXPECT_TRUE(helix.calls(QStringLiteral("vaultProfile")).isEmpty());
  click("helix-import-keep");
  EXPECT_TRUE(finish(std::move(importing), "helix-import"));
}

// The import is announced to the server before the card is shown, since the card needs facts from
// there; the file's bytes have to wait until the card is recorded.
TEST_F(HelixImportDialogTest, ALayerThreeImportUploadsNothingUntilItsKeyCardIsRecorded) {
  QCoro::Task<bool> importing = open();
  click("helix-layer-3");
  // Unticks the preselected layer 1, so the import uses layer 3 alone.
  click("helix-layer-1");
  click("helix-import-lock");
  ASSERT_TRUE(appears("helix-card-cancel"));
  // These room values come from the backend and are partly words, which the card shows as they
  // are.
  EXPECT_EQ(line("helix-card-path"), "Sector North → Wing Cedar\nHallway 3 → Door 7\nRoom R-1");
  click("helix-card-cancel");
  ASSERT_TRUE(orvo::test::waitUntil([this] { return enabled("helix-import-lock"); }));
  EXPECT_EQ(chunks(), 0);
  EXPECT_EQ(buttonText("helix-import-lock"), "Continue upload");
  // The policy was sent with the begin request, so the choices are locked from then on.
  EXPECT_FALSE(shown("helix-layer-1")->isEnabled());
  click("helix-import-lock");
  saveCardAndContinue();
  ASSERT_TRUE(appears("helix-import-keep"));
  // The second press carries on with the import already begun instead of starting another.
  EXPECT_EQ(helix.calls(QStringLiteral("vaultBegin")).size(), 1);
  EXPECT_EQ(helix.calls(QStringLiteral("vaultFinish"))[0].data["cardRecorded"], true);
  // This class writes no user-directories file, so the card lands in the plain Downloads folder of
  // the temporary home.
  const QStringList cards = QDir(home.path(QStringLiteral("Downloads"))).entryList(QDir::Files);
  ASSERT_EQ(cards.size(), 1);
  EXPECT_TRUE(cards[0].startsWith(QStringLiteral("Helix-key-") + cloudId() + u'-'));
  click("helix-import-keep");
  EXPECT_TRUE(finish(std::move(importing), "helix-import"));
}

// Combines the steps of layers 2 and 3 and ends with the phone copy deleted. The validation
// callback counts its calls to show when the dialog consults it.
TEST_F(HelixImportDialogTest, AllThreeLayersThenDeletingThePhoneCopy) {
  int checks = 0;
  OrvoStorageValidation validate = [&checks]() -> QCoro::Task<void> {
    ++checks;
    co_return;
  };
  QCoro::Task<bool> importing = open(std::nullopt, validate);
  click("helix-layer-2");
  click("helix-layer-3");
  click("helix-import-lock");
  useCurrentPlace();
  saveCardAndContinue();
  ASSERT_TRUE(appears("helix-import-delete"));
  EXPECT_EQ(helix.calls(QStringLiteral("vaultBegin"))[0].data["policy"]["layers"].dump(), "[1,2,3]");
  // Once during the upload run; the delete button triggers the second call, so storage is checked
  // again right before the file goes.
  EXPECT_EQ(checks, 1);
  click("helix-import-delete");
  EXPECT_TRUE(finish(std::move(importing), "helix-import"));
  EXPECT_EQ(checks, 2);
  EXPECT_FALSE(QFileInfo::exists(phoneFile));
  // The cloud copy has to be whole, since the phone copy is gone by now.
  EXPECT_EQ(helix.vaultContent(cloudId()), content);
}

TEST_F(HelixImportDialogTest, AFailedDeleteKeepsTheDialogAndContinueUploadAsksAgain) {
  // Set before the dialog opens, because the environment is handed over then. Returning no
  // identity makes the delete refuse, as it cannot tell that the file is still the one uploaded.
  environment.vault.identity = [](const QString&) { return std::optional<QString>(); };
  QCoro::Task<bool> importing = open();
  click("helix-import-lock");
  click("helix-import-delete");
  EXPECT_TRUE(says("helix-import-status", QStringLiteral("The source identity could not be established. Keep the phone copy.")));
  EXPECT_TRUE(isOpen("helix-import"));
  EXPECT_EQ(buttonText("helix-import-lock"), "Continue upload");
  EXPECT_TRUE(QFileInfo::exists(phoneFile));
  click("helix-import-lock");
  ASSERT_TRUE(appears("helix-import-keep"));
  // Still the four chunks of the first run: going on after the failed delete confirms the copy
  // again without sending its bytes once more.
  EXPECT_EQ(chunks(), 4);
  click("helix-import-keep");
  EXPECT_TRUE(finish(std::move(importing), "helix-import"));
}

// The first dialog breaks off in the middle of the upload; the second is opened with the vault
// entry the first one left and must finish the job without asking the user again.
TEST_F(HelixImportDialogTest, AnInterruptedUploadResumesFromItsVaultEntry) {
  QCoro::Task<bool> first = open();
  click("helix-layer-2");
  click("helix-layer-1");
  // Makes the backend lose the reply to a chunk, so the dialog sees a failed transfer although the
  // chunk arrived.
  helix.vaultLoseChunkReply = 1;
  click("helix-import-lock");
  useCurrentPlace(QStringLiteral("Garden"));
  EXPECT_TRUE(says("helix-import-status", QStringLiteral("Transfer could not finish. The phone file is kept. Reopen Helix to resume.")));
  EXPECT_EQ(chunks(), 2);
  click("helix-import-cancel");
  EXPECT_FALSE(finish(std::move(first), "helix-import"));

  ASSERT_EQ(helix.vaultFiles.size(), 1);
  // A copy, so the entry stays as it was at the interruption while the backend goes on changing
  // its own list.
  const ordered_json entry = helix.vaultFiles[0];
  QCoro::Task<bool> resumed = open(entry);
  ASSERT_TRUE(appears("helix-import-lock"));
  EXPECT_EQ(line("helix-import-place"), "GPS area: Garden");
  // Layers and place are read from the entry: layer 2 is ticked, and the layer 1 that a new import
  // would start with is not.
  EXPECT_TRUE(shown<OrvoListRow>("helix-layer-2")->findChild<OrvoCheckbox*>()->isChecked());
  EXPECT_FALSE(shown<OrvoListRow>("helix-layer-1")->findChild<OrvoCheckbox*>()->isChecked());
  EXPECT_FALSE(shown("helix-layer-2")->isEnabled());
  click("helix-import-lock");
  ASSERT_TRUE(appears("helix-import-keep"));
  // The place is already known from the entry, so the picker does not come up a second time.
  EXPECT_FALSE(isOpen("helix-place"));
  EXPECT_EQ(chunks(), 4);  // only the two missing ones
  click("helix-import-keep");
  EXPECT_TRUE(finish(std::move(resumed), "helix-import"));
  EXPECT_EQ(helix.vaultContent(QString::fromStdString(entry["id"].get<std::string>())), content);
}

// The key card lies on top of the import dialog when the account changes. Both must close without
// a click, and the import answers false with no chunk sent.
TEST_F(HelixImportDialogTest, AnAccountChangeClosesEverythingAboveAndTheDialog) {
  QCoro::Task<bool> importing = open();
  click("helix-layer-3");
  click("helix-import-lock");
  ASSERT_TRUE(appears("helix-card-save"));
  signIn("bob");
  EXPECT_FALSE(finish(std::move(importing), "helix-import"));
  EXPECT_FALSE(isOpen("helix-key-card"));
  EXPECT_EQ(chunks(), 0);
}

TEST_F(HelixImportDialogTest, SignedOutItSaysSoAndAnswersFalse) {
  std::unique_ptr<OrvoAuthController> signedOut = OrvoAuthController::signedOut();
  QCoro::Task<bool> importing = showOrvoHelixCloudImport(page, signedOut.get(), phoneFile, home.home(), std::nullopt, {}, environment);
  // No route is opened in this case, so the task is awaited directly instead of through finish().
  EXPECT_FALSE(orvo::test::waitFor(std::move(importing)));
  // The reason appears as a snack bar on the messenger, since there is no dialog that could show
  // it.
  ASSERT_NE(messenger->currentSnackBar(), nullptr);
  EXPECT_EQ(messenger->currentSnackBar()->text(), "Sign in and connect to the Helix cloud service.");
  EXPECT_FALSE(isOpen("helix-import"));
}

}  // namespace
