#include <QtCore/QFuture>
#include <QtWidgets/QPlainTextEdit>

#include <nlohmann/json.hpp>
#include <qcoro/qcorosignal.h>

#include "app/common/orvo_error.h"
#include "app/jobs/orvo_application_store.h"
#include "app/jobs/pages/orvo_application_assist_sheet.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "tests/jobs/pages/orvo_jobs_page_fixture.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_test_server.h"

using orvo::test::waitUntil;
using Json = nlohmann::ordered_json;

namespace {

// A revision of the accepted form: 64 lower-case characters. The same length in upper case, or
// this value followed by a line feed, is refused further down.
const std::string kScanRevision(64, 'a');

// Builds a complete, valid field and then lays extra over it key by key. A test names only what
// differs, and can also put in a value of the wrong type, such as {"filled", "no"}.
Json scanField(const std::string& id, const char* label, const char* type = "text", Json extra = Json::object()) {
  Json made = {{"id", id}, {"label", label}, {"name", ""}, {"type", type}, {"filled", false}, {"required", false},
               {"options", Json::array()}};
  for (auto it = extra.begin(); it != extra.end(); ++it) made[it.key()] = it.value();
  return made;
}

Json scanReply(Json fields, const std::string& url = "https://apply.example.com/form", const std::string& revision = kScanRevision) {
  return {{"protocol", "orvo.application.v1"}, {"url", url}, {"revision", revision}, {"fields", std::move(fields)}};
}

// Makes id lists of the wanted lengths: fillReply(2, 1, true) lists f0 and f1 as filled and s0 as
// skipped. The ids need not match the scanned fields, since the tests only look at the counts in
// the sheet's message.
Json fillReply(int filled, int skipped, bool changed) {
  Json filledIds = Json::array();
  for (int i = 0; i < filled; ++i) filledIds.push_back("f" + std::to_string(i));
  Json skippedIds = Json::array();
  for (int i = 0; i < skipped; ++i) skippedIds.push_back("s" + std::to_string(i));
  return {{"protocol", "orvo.application.v1"}, {"filled", filledIds}, {"skipped", skippedIds}, {"changed", changed}};
}

Json sheetProfile(Json fields, Json answers = Json::array()) {
  return {{"version", 1}, {"fields", std::move(fields)}, {"answers", std::move(answers)}};
}

const QByteArray kResumePdf = QByteArrayLiteral("%PDF-1.4 resume");

// Adds the scripted browser and waiting helpers to the jobs page fixture. The helpers wait for the
// sheet to stop being busy, because its work runs through coroutines that finish on later turns of
// the event loop.
class AssistSheet : public orvo::test::JobsPageFixture {
 public:
  OrvoApplicationStore store() { return OrvoApplicationStore(service()); }
  // Returns only once the bundle is stored, so a sheet opened next finds it. Without a pdf
  // argument the bundle is saved with no resume.
  void saveProfile(const Json& map, std::optional<QByteArray> pdf = std::nullopt) {
    orvo::test::waitFor(store().save(OrvoApplicationBundle(OrvoApplicationProfile::fromMap(map), std::move(pdf))));
  }
  // The browser session's page protocol: records each request and answers the next scripted
  // reply (a null reply fails like a browser that is not ready), after the gate when it is closed.
  OrvoApplicationAssistSheet::Action action() {
    return [this](Json request) -> QCoro::Task<Json> {
      // Recorded before the gate is awaited, so a test can see that a request is out while its
      // reply is still held back.
      requests.push_back(request);
      // Waits only while the gate is closed; after release() later requests pass straight through,
      // and with no gate set nothing is held.
      if (gate && !gate->isOpen()) co_await qCoro(gate.get(), &orvo::test::TestGate::released);
      if (replies.empty()) throw OrvoStateError(QStringLiteral("Application browser is not ready."));
      Json reply = replies.front();
      // Removed before it is returned or turned into an error, so an empty list tells a test that
      // the last reply has been taken.
      replies.erase(replies.begin());
      if (reply.is_null()) throw OrvoStateError(QStringLiteral("Application browser is not ready."));
      co_return reply;
    };
  }
  // The first scan reply, and the gate if one is wanted, must be in place before this call, since
  // opening the sheet sends a scan by itself. It returns once the sheet stands still, which can be
  // before that scan has ended.
  void open() {
    sheet = new OrvoApplicationAssistSheet(service(), action(), auth.get());
    closed = orvoShowModalBottomSheet(navigator->currentRoute()->widget(), sheet, {QStringLiteral("assist")});
    settle();
  }
  // Waits until the sheet has slid in, so presses land where it stands.
  void settle() { ASSERT_TRUE(orvo::test::waitStill(sheet)); }
  // Waits for the sheet to settle and its new cards to show.
  bool idle() {
    const bool settled = waitUntil([this] { return sheet && !sheet->isBusy(); }, 20000);
    QCoreApplication::processEvents();
    return settled;
  }
  // Scans the given reply through the inspect button.
  void inspect(const Json& reply) {
    replies.push_back(reply);
    const std::size_t before = requests.size();
    click(find(QStringLiteral("assist-inspect")));
    // Being idle is not enough, as the sheet is also idle just before the click takes effect. The
    // grown request count shows that this scan really started.
    ASSERT_TRUE(waitUntil([&] { return requests.size() > before && sheet && !sheet->isBusy(); }));
    QCoreApplication::processEvents();
  }
  // Clicks a button and waits until it has had an effect. Some actions, such as saving an answer,
  // send nothing to the page, so a changed message counts as well. A press that sends no request
  // and leaves the same message as before would time out, so two such presses in a row must end in
  // different messages.
  void press(const QString& name) {
    const std::size_t before = requests.size();
    const std::optional<QString> message = sheet->message();
    click(find(name));
    ASSERT_TRUE(waitUntil([&] { return (requests.size() > before || sheet->message() != message) && !sheet->isBusy(); }))
        << name.toStdString();
    QCoreApplication::processEvents();
  }
  QString text(const QString& name) const {
    auto* found = find<OrvoText>(name);
    return found ? found->text() : QStringLiteral("<none>");
  }

  std::vector<Json> requests;
  std::vector<Json> replies;
  std::shared_ptr<orvo::test::TestGate> gate;
  // A QPointer, because the sheet may be deleted when it closes; it then reads as null and the
  // waits above can test for that.
  QPointer<OrvoApplicationAssistSheet> sheet;
  QFuture<QVariant> closed;
};

}  // namespace

TEST_F(AssistSheet, OpeningInspectsAndShowsEachKindOfField) {
  saveProfile(sheetProfile({{"firstName", "Ann"}, {"email", "ann@example.com"}}, Json::array({{{"question", "Desired salary"}, {"answer", "$20"}}})),
              kResumePdf);
  gate = std::make_shared<orvo::test::TestGate>();
  // Each field takes a different path: f1 matches the profile, f2 a saved answer, f3 is left to
  // the user, f4 already has a value, f5 is a file field for a resume and f6 one for something
  // else. The email in the profile would suit f4, but the existing value wins.
  replies.push_back(scanReply(Json::array({scanField("f1", "First name", "text", {{"required", true}}),
                                      scanField("f2", "Desired salary"),
                                      scanField("f3", "Social Security Number"),
                                      scanField("f4", "Email", "email", {{"filled", true}}),
                                      scanField("f5", "Upload your CV", "file"),
                                      scanField("f6", "Cover letter", "file")})));
  open();
  // Busy until the first inspection ends.
  ASSERT_TRUE(waitUntil([this] { return requests.size() == 1; }));
  EXPECT_EQ(requests[0], (Json{{"action", "scan"}}));
  EXPECT_TRUE(sheet->isBusy());
  EXPECT_NE(find(QStringLiteral("assist-progress")), nullptr);
  EXPECT_FALSE(find(QStringLiteral("assist-inspect"))->isEnabled());
  // Only inspecting is blocked while a scan runs; the way back to the browser stays open.
  EXPECT_TRUE(find(QStringLiteral("assist-return"))->isEnabled());
  gate->release();
  ASSERT_TRUE(idle());
  EXPECT_EQ(find(QStringLiteral("assist-progress")), nullptr);
  EXPECT_EQ(text(QStringLiteral("assist-url")), QStringLiteral("https://apply.example.com/form"));
  EXPECT_EQ(text(QStringLiteral("assist-heading-f1")), QStringLiteral("First name \u2022 Required"));
  // The profile's value is ticked; the saved answer is shown but waits for the user.
  EXPECT_EQ(sheet->selection(), QStringList{QStringLiteral("f1")});
  EXPECT_TRUE(find<OrvoCheckbox>(QStringLiteral("assist-select-f1"))->isChecked());
  EXPECT_FALSE(find<OrvoCheckbox>(QStringLiteral("assist-select-f2"))->isChecked());
  EXPECT_EQ(find<OrvoTextArea>(QStringLiteral("assist-answer-f2"))->text(), QStringLiteral("$20"));
  EXPECT_EQ(text(QStringLiteral("assist-note-f3")), QStringLiteral("Complete this question yourself in the browser."));
  EXPECT_EQ(find(QStringLiteral("assist-select-f3")), nullptr);
  EXPECT_EQ(text(QStringLiteral("assist-note-f4")), QStringLiteral("Already has an answer. Kept as entered."));
  EXPECT_EQ(find(QStringLiteral("assist-answer-f4")), nullptr);
  EXPECT_EQ(text(QStringLiteral("assist-note-f5")), QStringLiteral("A saved resume PDF is available."));
  EXPECT_NE(find(QStringLiteral("assist-attach-f5")), nullptr);
  EXPECT_EQ(text(QStringLiteral("assist-note-f6")), QStringLiteral("A saved resume PDF is available."));
  // The note about the saved resume appears on both file fields, but only the one whose label asks
  // for a CV gets the attach button.
  EXPECT_EQ(find(QStringLiteral("assist-attach-f6")), nullptr);

  // The saved resume goes to the CV field.
  replies.push_back(fillReply(1, 0, false));
  press(QStringLiteral("assist-attach-f5"));
  // The address and revision come from the scan, tying the attachment to the page that was
  // inspected. The PDF travels as base64 text because JSON cannot carry raw bytes.
  EXPECT_EQ(requests.back(), (Json{{"action", "attach"}, {"url", "https://apply.example.com/form"}, {"revision", kScanRevision},
                                   {"field", "f5"}, {"pdf", kResumePdf.toBase64().toStdString()}}));
  // A successful attachment also discards the page, so the fill button goes and the user has to
  // inspect again before doing more.
  EXPECT_FALSE(sheet->hasPage());
  EXPECT_EQ(find(QStringLiteral("assist-fill")), nullptr);
  EXPECT_EQ(text(QStringLiteral("assist-message")),
            QStringLiteral("Filled 1 fields; 0 need attention. Review the application in the browser, then inspect the next step. "
                           "Nothing was marked submitted by the app."));

  click(find(QStringLiteral("assist-return")));
  ASSERT_TRUE(waitUntil([this] { return closed.isFinished(); }));
}

TEST_F(AssistSheet, AnUnreadableScanKeepsThePreviousList) {
  // This good scan with one field is the list that has to survive all the bad replies below.
  replies.push_back(scanReply(Json::array({scanField("f1", "First name")})));
  open();
  ASSERT_TRUE(idle());
  // Ids f0 to f99 make the largest accepted scan; the copy with f100 added is one field too many.
  Json hundred = Json::array();
  for (int i = 0; i < 100; ++i) hundred.push_back(scanField("f" + std::to_string(i), "Question"));
  Json hundredOne = hundred;
  hundredOne.push_back(scanField("f100", "Question"));
  Json badOptions = Json::array({scanField("f1", "State", "select", {{"options", Json::array({"Texas"})}})});
  Json otherProtocol = scanReply(Json::array());
  otherProtocol["protocol"] = "orvo.application.v2";
  struct Case {
    const char* name;
    Json reply;
  };
  // Most cases break one rule of the scan reply: the field limit, unique ids, the form of ids and
  // revision, an https address, the protocol name, value types or label length. The last is a null
  // reply, which makes the scripted browser throw. All end in the same message, so a bad scan and
  // a failed request look alike to the user.
  const std::vector<Case> cases{
      {"101 fields", scanReply(hundredOne)},
      {"f7 twice", scanReply(Json::array({scanField("f7", "A"), scanField("f7", "B")}))},
      {"an id f1000", scanReply(Json::array({scanField("f1000", "A")}))},
      {"an id with Arabic-Indic digits", scanReply(Json::array({scanField("f\xd9\xa1", "A")}))},
      {"an upper-case revision", scanReply(Json::array({scanField("f1", "A")}), "https://apply.example.com/form", std::string(64, 'A'))},
      {"a revision with a line after it", scanReply(Json::array({scanField("f1", "A")}), "https://apply.example.com/form", kScanRevision + "\n")},
      {"an http page", scanReply(Json::array({scanField("f1", "A")}), "http://apply.example.com/form")},
      {"another protocol", otherProtocol},
      {"filled as text", scanReply(Json::array({scanField("f1", "A", "text", {{"filled", "no"}})}))},
      {"a label of 1001", scanReply(Json::array({scanField("f1", std::string(1001, 'l').c_str())}))},
      {"a browser that is not ready", Json()},
  };
  for (const Case& c : cases) {
    // Repeats the same message from case to case, which works because inspect() waits for a new
    // request and not for a changed message.
    inspect(c.reply);
    EXPECT_EQ(sheet->message().value_or(QString()),
              QStringLiteral("Unable to inspect this application. Check the browser page and retry. You can complete it manually."))
        << c.name;
    EXPECT_EQ(sheet->fieldCount(), 1) << c.name;
    EXPECT_NE(find(QStringLiteral("assist-field-f1")), nullptr) << c.name;
  }
  // After all the failures a valid scan still replaces the list and clears the message, at exactly
  // the limit of 100 fields.
  inspect(scanReply(hundred));
  EXPECT_FALSE(sheet->message().has_value());
  EXPECT_EQ(sheet->fieldCount(), 100);
  EXPECT_NE(find(QStringLiteral("assist-field-f99")), nullptr);
}

TEST_F(AssistSheet, FillSendsTheSelectedAnswers) {
  // The profile covers f1 and f2, so the scan ticks those two; nothing in it fits the third
  // question.
  saveProfile(sheetProfile({{"firstName", "Ann"}, {"city", "Austin"}}));
  replies.push_back(scanReply(Json::array({scanField("f1", "First name"), scanField("f2", "City"), scanField("f3", "Favourite colour")})));
  open();
  ASSERT_TRUE(idle());
  // Every selected box blank: nothing is sent.
  find<OrvoTextArea>(QStringLiteral("assist-answer-f1"))->setText(QStringLiteral("  "));
  find<OrvoTextArea>(QStringLiteral("assist-answer-f2"))->setText(QString());
  const std::size_t before = requests.size();
  press(QStringLiteral("assist-fill"));
  EXPECT_EQ(sheet->message().value_or(QString()), QStringLiteral("Select an answer to fill."));
  // An unchanged count proves that the refusal happened in the sheet, without a request to the
  // page.
  EXPECT_EQ(requests.size(), before);

  // Blanks among other answers are left out; a profile value picked by hand selects its field.
  find<OrvoTextArea>(QStringLiteral("assist-answer-f2"))->setText(QStringLiteral(" Austin "));
  auto* pick = find<OrvoDropdown>(QStringLiteral("assist-profile-f3"));
  ASSERT_NE(pick, nullptr);
  // The list offers just the values this profile has, by label, so index 0 below is the first
  // name.
  EXPECT_EQ(pick->items(), (QStringList{QStringLiteral("First name"), QStringLiteral("City")}));
  pick->setCurrentIndex(0);
  EXPECT_EQ(find<OrvoTextArea>(QStringLiteral("assist-answer-f3"))->text(), QStringLiteral("Ann"));
  EXPECT_TRUE(find<OrvoCheckbox>(QStringLiteral("assist-select-f3"))->isChecked());
  replies.push_back(fillReply(2, 1, true));
  press(QStringLiteral("assist-fill"));
  // The blank f1 is missing from the values, and " Austin " is sent trimmed.
  EXPECT_EQ(requests.back(), (Json{{"action", "fill"}, {"url", "https://apply.example.com/form"}, {"revision", kScanRevision},
                                   {"values", {{"f2", "Austin"}, {"f3", "Ann"}}}}));
  // The sentence about the changed page comes from the reply's changed flag; the two numbers are
  // the lengths of its filled and skipped lists.
  EXPECT_EQ(text(QStringLiteral("assist-message")),
            QStringLiteral("Filled 2 fields; 1 need attention. The page changed. Review the application in the browser, then "
                           "inspect the next step. Nothing was marked submitted by the app."));
  EXPECT_EQ(find(QStringLiteral("assist-field-f1")), nullptr);
  EXPECT_EQ(find(QStringLiteral("assist-fill")), nullptr);

  // A failed fill forgets the page as well.
  inspect(scanReply(Json::array({scanField("f1", "First name")})));
  // Here filled is a number instead of a list and the other keys are absent. The page may have
  // been altered by then, so the message warns that some answers may already be in place.
  replies.push_back(Json{{"protocol", "orvo.application.v1"}, {"filled", 2}});
  press(QStringLiteral("assist-fill"));
  EXPECT_EQ(text(QStringLiteral("assist-message")),
            QStringLiteral("The application changed or filling could not finish. Some fields may already contain your answers. "
                           "Inspect again before retrying; check the browser for remaining steps."));
  EXPECT_FALSE(sheet->hasPage());
}

TEST_F(AssistSheet, SavingAnAnswerKeepsTheOptionsLabel) {
  // With 99 answers stored there is room for exactly one more, which lets the test reach the limit
  // of 100 with a single save.
  Json ninetyNine = Json::array();
  for (int i = 0; i < 99; ++i) ninetyNine.push_back({{"question", "Question " + std::to_string(i)}, {"answer", "yes"}});
  saveProfile(sheetProfile({{"firstName", "Ann"}}, ninetyNine), kResumePdf);
  // Values and labels differ on purpose: the page needs "y", while a saved answer should hold the
  // readable text. The last option has a value but only blanks as its label.
  const Json lift = scanField("f1", "Can you lift 50 lb?", "select",
                          {{"options", Json::array({{{"value", ""}, {"label", "Choose"}},
                                                    {{"value", "y"}, {"label", " Yes, I can "}},
                                                    {{"value", "n"}, {"label", "No"}},
                                                    {{"value", "z"}, {"label", "  "}}})}});
  replies.push_back(scanReply(Json::array({lift, scanField("f2", "Unlabeled field", "text", {{"name", "q17"}}), scanField("f3", "Shirt size")})));
  open();
  ASSERT_TRUE(idle());
  // This pointer is used again at the end of the test. A scan in between would show new cards, so
  // the dropdown would have to be looked up again.
  auto* choose = find<OrvoDropdown>(QStringLiteral("assist-choice-f1"));
  ASSERT_NE(choose, nullptr);
  // The indexes follow the scanned options, the empty one included: 0 is "Choose", 1 is "y" and 3
  // is the option with the blank label.
  choose->setCurrentIndex(1);
  EXPECT_EQ(sheet->answer(QStringLiteral("f1")), QStringLiteral("y"));
  press(QStringLiteral("assist-save-f1"));
  EXPECT_EQ(sheet->message().value_or(QString()), QStringLiteral("Answer saved for future review."));

  // An unlabeled field shares its question with every other one: refused.
  find<OrvoTextArea>(QStringLiteral("assist-answer-f2"))->setText(QStringLiteral("blue"));
  press(QStringLiteral("assist-save-f2"));
  EXPECT_EQ(sheet->message().value_or(QString()), QStringLiteral("Choose an answer before saving it."));

  // Again for the same label: the earlier answer is replaced, the resume kept.
  press(QStringLiteral("assist-save-f1"));
  EXPECT_EQ(sheet->message().value_or(QString()), QStringLiteral("Answer saved for future review."));
  const OrvoApplicationBundle saved = orvo::test::waitFor(store().load());
  // 99 stored answers plus this one make 100. Had the second save added an entry instead of
  // replacing the first, there would be no room for it.
  ASSERT_EQ(saved.profile().answers().size(), 100);
  EXPECT_EQ(saved.profile().answers().last().value(QStringLiteral("question")), QStringLiteral("Can you lift 50 lb?"));
  // The label is stored, trimmed, and not the value "y", which would mean little on another form.
  EXPECT_EQ(saved.profile().answers().last().value(QStringLiteral("answer")), QStringLiteral("Yes, I can"));
  EXPECT_EQ(saved.resumePdf(), std::optional<QByteArray>(kResumePdf));

  // The 101st answer is more than a profile holds.
  find<OrvoTextArea>(QStringLiteral("assist-answer-f3"))->setText(QStringLiteral("M"));
  press(QStringLiteral("assist-save-f3"));
  EXPECT_EQ(sheet->message().value_or(QString()), QStringLiteral("Unable to save that answer. It remains available here."));
  // The refused text must stay in its box, and the stored profile must still hold its 100 answers.
  EXPECT_EQ(find<OrvoTextArea>(QStringLiteral("assist-answer-f3"))->text(), QStringLiteral("M"));
  EXPECT_EQ(orvo::test::waitFor(store().load()).profile().answers().size(), 100);

  // An option without a label gives no answer to keep.
  choose->setCurrentIndex(3);
  press(QStringLiteral("assist-save-f1"));
  EXPECT_EQ(sheet->message().value_or(QString()), QStringLiteral("Choose an answer before saving it."));
}

TEST_F(AssistSheet, AnotherAccountMidScanEndsTheSheet) {
  gate = std::make_shared<orvo::test::TestGate>();
  replies.push_back(scanReply(Json::array({scanField("f1", "First name")})));
  open();
  ASSERT_TRUE(waitUntil([this] { return requests.size() == 1; }));
  signIn("bob");
  // The sheet reacts to the account change at once, while the scan reply is still behind the gate.
  EXPECT_EQ(text(QStringLiteral("assist-account-changed")), QStringLiteral("Account changed. Open Jobs again."));
  gate->release();
  // The list empties when the scripted browser takes the reply, and the event turn after it lets
  // the sheet handle the result. Only then do the checks show that the late scan was dropped.
  ASSERT_TRUE(waitUntil([this] { return replies.empty(); }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(sheet->hasPage());
  EXPECT_EQ(sheet->fieldCount(), 0);
  // Final, even when the first account comes back.
  signIn("ann");
  // The change is remembered as a state of its own and not worked out again from the current uid,
  // so ann's return does not revive the sheet.
  EXPECT_TRUE(sheet->hasAccountChanged());
  EXPECT_EQ(text(QStringLiteral("assist-account-changed")), QStringLiteral("Account changed. Open Jobs again."));
  EXPECT_EQ(find(QStringLiteral("assist-inspect")), nullptr);
}

TEST_F(AssistSheet, TheBrowserOpensItThroughTheApplicationService) {
  const OrvoBrowserApplicationService application = orvoJobsBrowserApplicationService(service());
  EXPECT_TRUE(application.isCurrent());
  replies.push_back(scanReply(Json::array({scanField("f1", "First name")})));
  // The service hands back a general widget; the cast gives null if it is not this kind of sheet,
  // which the next check catches.
  sheet = qobject_cast<OrvoApplicationAssistSheet*>(application.makeSheet(action(), auth.get()));
  ASSERT_NE(sheet, nullptr);
  // Shows the sheet the way open() does, but with the one the application service made, so the
  // opening scan is checked on that route as well.
  closed = orvoShowModalBottomSheet(navigator->currentRoute()->widget(), sheet, {QStringLiteral("assist")});
  settle();
  ASSERT_TRUE(idle());
  EXPECT_EQ(sheet->fieldCount(), 1);
  signIn("bob");
  EXPECT_FALSE(application.isCurrent());
}
