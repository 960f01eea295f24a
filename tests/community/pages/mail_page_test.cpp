// The mail page over the functions host: loading and the newest load winning, the claim card,
// the detail page, and the composer sending what the writing correction settled.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/community/pages/orvo_mail_page.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/writing/orvo_vavu_ruvez_host.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_row_subtitle.h"
#include "tests/support/orvo_social_session.h"
#include "tests/support/orvo_test_server.h"
#include "tests/writing/writing_test_support.h"

namespace {

using orvo::test::FunctionCall;
using orvo::test::FunctionReply;
using orvo::test::ScriptedCorrectionService;
using Json = nlohmann::ordered_json;

// Both the failed first load and the failed draft save are scripted with an INTERNAL error saying
// "down", and both tests expect this sentence instead, so the server's own wording must not reach
// the page.
const QString kUnavailable = QStringLiteral("ORVO Mail is temporarily unavailable. Please try again.");

// Builds one mailbox entry and lets `more` overwrite its defaults key by key. The id fills both
// `messageId` and `draftId`, so item("d1", ...) read back as a draft is sent with draftId "d1".
// Overwriting a key keeps its place, because ordered_json appends only keys it has not seen.
Json item(const char* id, const char* subject, Json more = Json::object()) {
  Json e = {{"messageId", id}, {"draftId", id}, {"from", "bob@orvo"}, {"to", "carol@orvo"},
            {"subject", subject}, {"body", "Hello there"}, {"qnmShareRefs", Json::array()}};
  for (auto& [key, value] : more.items()) e[key] = value;
  return e;
}

// Runs the real mail page in a navigator against scripted backend functions. A test scripts the
// mailbox first, because opening the page starts a load, then calls `open()` and waits with
// `settled()` or on `loads` before looking at the widgets.
class MailPageTest : public orvo::test::WritingTest {
 protected:
  void SetUp() override {
    orvoLoadFonts();
    bindLoaded();
    presence.bindOwner(std::nullopt);
    // The correction service answers every text by turning "teh" into "the", so a test can tell
    // typed text from settled text.
    service.setScript([](const ScriptedCorrectionService::Call& call) {
      return ScriptedCorrectionService::Answer::of(ScriptedCorrectionService::reply(
          call.text.size(), ScriptedCorrectionService::editsReplacing(call.text, {{"teh", "the"}})));
    });
    // The window is the host's Qt parent and deletes it. The host holds on to objects from the
    // base fixture and to `settings`, which all outlive the window.
    host = new OrvoVavuRuvezHost(false, engine, presence, clock, settings, &window);
    navigator = new OrvoNavigator;
    host->setChild(navigator);
    new QVBoxLayout(&window);
    window.layout()->setContentsMargins(0, 0, 0, 0);
    window.layout()->addWidget(host);
    window.resize(480, 800);
    // The root route counts in `routes()`: 1 is the bare root, 2 the mail page on top, 3 a detail
    // page or composer over that. The tests read these depths to see a page open or close.
    navigator->push(new OrvoRoute(new QWidget, QStringLiteral("root")));
    window.show();
    mailbox(false, {});
  }
  // This also runs after a failed ASSERT, which leaves the test body early. Releasing the gate
  // lets a held reply go, and draining delivers what is queued while the fixture's members still
  // exist.
  void TearDown() override {
    if (gate) gate->release();
    window.hide();
    orvo::test::drainEvents();
  }

  // The mailbox function answers every folder with these entries, counting calls per folder.
  void mailbox(bool claimed, Json items) {
    // `claimed` and `items` are copied into the answer, so changing the mailbox takes another
    // `mailbox()` call. `holdFolder` and `gate` are read through `this` on each call and may be
    // set afterwards.
    cloud.backend.setFunction(QStringLiteral("getOrvoMailbox"), [this, claimed, items](const FunctionCall& call) {
      const QString folder = QString::fromStdString(call.data.value("folder", ""));
      // Counted before the reply is held, so a test can see that a request has arrived while its
      // answer is still pending.
      loads << folder;
      Json reply = {{"claimed", claimed}, {"items", items}};
      if (claimed) reply["address"] = "alice@orvo";
      FunctionReply answer = FunctionReply::result(reply);
      // Holding needs both a matching folder and a gate; the other folders answer at once, which
      // lets a later load overtake an earlier one.
      if (holdFolder == folder && gate) answer.heldBy(gate);
      return answer;
    });
  }
  // Scripts a function that keeps its request data for later checks. The lambda stores the `name`
  // pointer, not a copy of the text, so pass a string literal or something that lives as long as
  // the backend.
  void record(const char* name, Json reply) {
    cloud.backend.setFunction(QString::fromLatin1(name), [this, reply, name](const FunctionCall& call) {
      calls << std::make_pair(QString::fromLatin1(name), call.data);
      return FunctionReply::result(reply);
    });
  }
  // Returns once queued events have run, not once the mailbox has loaded; callers still have to
  // wait. The service keeps a raw pointer to the controller in `cloud`, which is declared before
  // the window and so is destroyed after it.
  OrvoMailPage* open() {
    OrvoAuthController* auth = cloud.auth.get();
    auto mail = std::make_shared<OrvoMailService>(
        [auth](QString name, Json data) { return auth->callAuthenticated(std::move(name), std::move(data)); });
    page = new OrvoMailPage(mail);
    navigator->push(new OrvoRoute(page, QStringLiteral("mail")));
    orvo::test::drainEvents();
    return page;
  }
  bool settled() {
    return orvo::test::waitUntil([this] { return !page->isLoading() && !page->isClaiming(); });
  }
  // Looks only inside the route on top. With the composer open, names on the mail page beneath it
  // are not found and the result is null.
  template <typename T>
  T* find(const char* name) const {
    return navigator->currentRoute()->widget()->findChild<T*>(QString::fromLatin1(name));
  }
  // Null when the top route is not a composer, so comparing it with an earlier pointer shows
  // whether that same composer is still open.
  OrvoMailComposer* composer() const {
    return qobject_cast<OrvoMailComposer*>(navigator->currentRoute()->widget());
  }
  // Draining lets work queued by the click start before the test goes on. A reply may still be
  // outstanding, so the tests wait separately for the outcome.
  void press(QWidget* button) {
    QTest::mouseClick(button, Qt::LeftButton);
    orvo::test::drainEvents();
  }
  // Asks whether anything between the widget and the window is hidden. A missing widget counts as
  // not visible, so an EXPECT_FALSE on it also passes when the name is not found.
  bool visible(QWidget* widget) const { return widget && widget->isVisibleTo(window.window()); }

  // Order matters here: members are destroyed from the bottom up, so the window and its pages go
  // before `settings` and `cloud`, which they use.
  orvo::test::SocialSession cloud;
  OrvoPlatformSettings settings;
  QWidget window;
  OrvoVavuRuvezHost* host = nullptr;
  OrvoNavigator* navigator = nullptr;
  OrvoMailPage* page = nullptr;
  // One folder name per mailbox request, in order of arrival, repeats included.
  QStringList loads;
  QString holdFolder;
  std::shared_ptr<orvo::test::TestGate> gate;
  QList<std::pair<QString, Json>> calls;
};

TEST_F(MailPageTest, AMemberClaimsANameAndThenMayCompose) {
  gate = std::make_shared<orvo::test::TestGate>();
  holdFolder = QStringLiteral("inbox");
  mailbox(false, Json::array());
  open();
  // Once the request is recorded its reply is stuck at the gate, so the loading state below cannot
  // slip past unseen.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return loads.size() == 1; }));
  EXPECT_TRUE(page->isLoading());
  EXPECT_TRUE(visible(find<QWidget>("orvo-mail-loading")));
  EXPECT_FALSE(visible(find<QWidget>("orvo-mail-claim-card")));
  EXPECT_FALSE(visible(find<QWidget>("orvo-mail-empty")));
  gate->release();
  ASSERT_TRUE(settled());
  EXPECT_TRUE(visible(find<QWidget>("orvo-mail-claim-card")));
  EXPECT_FALSE(find<OrvoButton>("orvo-mail-compose")->isEnabled());
  EXPECT_EQ(find<OrvoText>("orvo-mail-empty")->text(), QStringLiteral("Your inbox is clear."));

  // Two characters are below the minimum of three. The rejected name stays in the field so that
  // the member can correct it.
  page->mailNameField()->setText(QStringLiteral("ab"));
  press(find<OrvoButton>("orvo-mail-claim"));
  ASSERT_TRUE(settled());
  EXPECT_EQ(page->error(), QStringLiteral("Use 3–32 letters, numbers, dots, dashes, or underscores."));
  EXPECT_EQ(find<OrvoText>("orvo-mail-error")->text(), *page->error());
  EXPECT_EQ(page->mailNameField()->text(), QStringLiteral("ab"));
  EXPECT_TRUE(calls.isEmpty());

  record("claimOrvoMailName", {{"mailName", "alice"}, {"address", "alice@orvo"}});
  cloud.backend.setFunction(QStringLiteral("claimOrvoMailName"), [this](const FunctionCall& call) {
    calls << std::make_pair(QStringLiteral("claim"), call.data);
    // Switching the mailbox inside the claim makes every later load report the name as claimed.
    // Without it the reload would bring the claim card back.
    mailbox(true, Json::array());  // the backend now has the name
    return FunctionReply::result({{"mailName", "alice"}, {"address", "alice@orvo"}});
  });
  page->mailNameField()->setText(QStringLiteral("Alice"));
  press(find<OrvoButton>("orvo-mail-claim"));
  // Waiting for a second request ties the checks below to the mailbox fetched after the claim, not
  // to the first, unclaimed one.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return loads.size() == 2 && !page->isLoading(); }));
  EXPECT_EQ(page->mailNameField()->text(), QString());
  EXPECT_FALSE(page->error());
  EXPECT_FALSE(visible(find<QWidget>("orvo-mail-claim-card")));
  EXPECT_EQ(find<OrvoText>("orvo-mail-address")->text(), QStringLiteral("alice@orvo"));
  EXPECT_TRUE(find<OrvoButton>("orvo-mail-compose")->isEnabled());
}

TEST_F(MailPageTest, AFailedFirstLoadShowsItsSentenceAndRetries) {
  cloud.backend.setFunction(QStringLiteral("getOrvoMailbox"),
                            FunctionReply::error(QStringLiteral("INTERNAL"), QStringLiteral("down")));
  open();
  ASSERT_TRUE(settled());
  EXPECT_EQ(page->error(), kUnavailable);
  // A failed load says nothing about whether a name is claimed, so the page neither offers the
  // claim card nor enables composing.
  EXPECT_FALSE(visible(find<QWidget>("orvo-mail-claim-card")));
  EXPECT_FALSE(find<OrvoButton>("orvo-mail-compose")->isEnabled());
  EXPECT_EQ(find<OrvoText>("orvo-mail-empty")->text(), QStringLiteral("Your inbox is clear."));
  EXPECT_TRUE(visible(find<QWidget>("orvo-mail-empty")));

  // The reply succeeds but carries no items and no address, which makes it a format error and not
  // a failed call.
  cloud.backend.setFunction(QStringLiteral("getOrvoMailbox"), FunctionReply::result({{"claimed", true}}));
  press(find<OrvoButton>("orvo-mail-refresh"));
  ASSERT_TRUE(settled());
  EXPECT_EQ(page->error(), QStringLiteral("ORVO Mail returned an invalid mailbox.")) << "a format error shows itself";

  mailbox(true, Json::array({item("m1", "Hi")}));
  press(find<OrvoButton>("orvo-mail-folder-inbox"));  // the current folder's button loads it again
  ASSERT_TRUE(settled());
  EXPECT_FALSE(page->error());
  EXPECT_EQ(page->rows().size(), 1);
}

TEST_F(MailPageTest, OnlyTheNewestLoadApplies) {
  gate = std::make_shared<orvo::test::TestGate>();
  holdFolder = QStringLiteral("inbox");
  // Both folders answer with the same two entries, so the row count cannot tell them apart; the
  // folder checks and the subtitle do.
  mailbox(true, Json::array({item("m1", "First"), item("m2", "Second")}));
  open();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return loads.size() == 1; }));
  press(find<OrvoButton>("orvo-mail-folder-sent"));
  ASSERT_TRUE(settled());
  EXPECT_EQ(page->folder(), OrvoMailFolder::sent);
  ASSERT_EQ(page->rows().size(), 2);
  gate->release();  // the slow inbox reply arrives last
  // The condition never holds, so this runs out its whole limit of 300 and gives the late reply
  // time to do damage. Something that must not happen has no event to wait for.
  orvo::test::waitUntil([] { return false; }, 300);
  EXPECT_EQ(page->folder(), OrvoMailFolder::sent);
  // The selected folder and the loaded mailbox are checked separately, since a stale reply could
  // replace the contents while the selection stayed on sent.
  EXPECT_EQ(page->mailbox()->folder, OrvoMailFolder::sent);
  auto* row = qobject_cast<OrvoListRow*>(page->rows()[0]);
  EXPECT_EQ(row->subtitle(), QStringLiteral("carol@orvo · Hello there")) << "sent rows name the recipient";
}

TEST_F(MailPageTest, AnEntryOpensItsDetail) {
  // An empty subject and a sender of one space both count as missing. The row then shows the body
  // alone, without the " · " that otherwise follows the name.
  mailbox(true, Json::array({item("m1", "", {{"from", " "}, {"qnmShareRefs", {"share-1"}}})}));
  open();
  ASSERT_TRUE(settled());
  ASSERT_EQ(page->rows().size(), 1);
  auto* row = qobject_cast<OrvoListRow*>(page->rows()[0]);
  EXPECT_EQ(row->title(), QStringLiteral("(No subject)"));
  EXPECT_EQ(row->subtitle(), QStringLiteral("Hello there"));
  press(row);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return navigator->routes().size() == 3; }));
  QStringList texts;
  for (OrvoText* text : navigator->currentRoute()->widget()->findChildren<OrvoText*>()) texts << text->text();
  EXPECT_TRUE(texts.contains(QStringLiteral("(Not provided)"))) << texts.join(u'|').toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("(No subject)")));
  EXPECT_TRUE(texts.contains(QStringLiteral("share-1")));
}

// On a phone at the largest text size a row says who and what on up to two lines, and only a
// longer one ends in an ellipsis.
TEST_F(MailPageTest, OnAPhoneARowShowsTwoLinesOfItsSenderAndBody) {
  // Six repeats of 52 characters make 312, far more than two lines on the phone can hold.
  const QString longBody = QString("Let us meet at the old library on Thursday morning. ").repeated(6);
  mailbox(true, Json::array({item("short", "Plans", {{"body", "See you at the station at nine tomorrow"}}),
                             item("long", "Notes", {{"body", longBody.toStdString()}})}));
  OrvoAuthController* auth = cloud.auth.get();
  auto mail = std::make_shared<OrvoMailService>(
      [auth](QString name, Json data) { return auth->callAuthenticated(std::move(name), std::move(data)); });
  // The rig shows the page in place of the fixture's window and navigator, so the page is built by
  // hand here and `find()` does not apply; `settled()` still works because it reads only `page`.
  orvo::test::PhoneRig phone(1.5);
  page = new OrvoMailPage(mail);
  ASSERT_TRUE(phone.show(page));
  ASSERT_TRUE(settled());
  ASSERT_EQ(page->rows().size(), 2);
  auto* whole = qobject_cast<OrvoListRow*>(page->rows()[0]);
  // The rows take their lines once the list has its width on the phone.
  orvo::test::waitUntil([&] { return whole->subtitleLines().size() == 2; }, 2000);
  EXPECT_EQ(orvo::test::subtitleShortfall(whole), "");
  EXPECT_EQ(whole->subtitleLines().size(), 2) << whole->subtitleLines().join(u'|').toStdString();
  auto* cut = qobject_cast<OrvoListRow*>(page->rows()[1]);
  EXPECT_NE(orvo::test::subtitleShortfall(cut), "");
  ASSERT_EQ(cut->subtitleLines().size(), 2);
  EXPECT_TRUE(cut->subtitleLines().last().endsWith(QChar(0x2026))) << cut->subtitleLines().last().toStdString();
}

TEST_F(MailPageTest, ADraftIsSentWithItsIdAndTheSettledText) {
  mailbox(true, Json::array({item("d1", "teh plan", {{"qnmShareRefs", {"s1", "s2"}}})}));
  record("sendOrvoMail", {{"messageId", "m5"}});
  open();
  press(find<OrvoButton>("orvo-mail-folder-drafts"));
  ASSERT_TRUE(settled());
  ASSERT_EQ(page->rows().size(), 1);
  // Taken after the drafts have loaded, so any growth from here on comes from sending.
  const int loadsBefore = loads.size();
  // In the drafts folder a row opens the composer filled from the entry, not the detail page.
  press(page->rows()[0]);
  OrvoMailComposer* c = composer();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->toField()->text(), QStringLiteral("carol@orvo"));
  EXPECT_EQ(c->subjectField()->text(), QStringLiteral("teh plan"));
  EXPECT_EQ(c->sharesField()->text(), QStringLiteral("s1, s2"));
  // The body is retyped while the subject stays as stored, yet both must leave corrected: "teh
  // plan" as "the plan" and "see teh file" as "see the file".
  c->bodyField()->setText(QStringLiteral("see teh file"));
  orvo::test::drainEvents();
  press(find<OrvoButton>("orvo-mail-send"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return navigator->routes().size() == 2 && loads.size() > loadsBefore; }));
  ASSERT_EQ(calls.size(), 1);
  // Comparing the dumped text pins the order of the keys as well as their values. "carol@orvo"
  // goes out as "carol", and "s1, s2" is split back into two references.
  EXPECT_EQ(calls[0].second.dump(),
            R"({"to":"carol","subject":"the plan","body":"see the file","qnmShareRefs":["s1","s2"],"draftId":"d1"})");
  ASSERT_TRUE(settled());
  EXPECT_EQ(loads.last(), QStringLiteral("drafts")) << "the folder that was current loads again";
}

TEST_F(MailPageTest, AFailedSaveKeepsTheComposerAndClosingReloadsNothing) {
  mailbox(true, Json::array());
  cloud.backend.setFunction(QStringLiteral("saveOrvoMailDraft"),
                            FunctionReply::error(QStringLiteral("INTERNAL"), QStringLiteral("down")));
  open();
  ASSERT_TRUE(settled());
  press(find<OrvoButton>("orvo-mail-compose"));
  OrvoMailComposer* c = composer();
  ASSERT_TRUE(c);
  c->subjectField()->setText(QStringLiteral("Plan"));
  // Commas and line breaks both separate references, spaces around them are dropped, and the two
  // trailing commas add no empty entries.
  c->sharesField()->setText(QStringLiteral("a:1, b-2\nc.3,,"));
  EXPECT_EQ(orvoMailShareReferences(c->sharesField()->text()),
            (QStringList{QStringLiteral("a:1"), QStringLiteral("b-2"), QStringLiteral("c.3")}));
  press(find<OrvoButton>("orvo-mail-save-draft"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return c->error().has_value(); }));
  EXPECT_EQ(c->error(), kUnavailable);
  EXPECT_FALSE(c->isBusy());
  EXPECT_EQ(composer(), c);
  EXPECT_EQ(c->subjectField()->text(), QStringLiteral("Plan"));

  // One character is too short for a mail name, so this sentence replaces the one left by the
  // failed save.
  c->toField()->setText(QStringLiteral("x"));
  press(find<OrvoButton>("orvo-mail-send"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !c->isBusy(); }));
  EXPECT_EQ(c->error(), QStringLiteral("Use 3–32 letters, numbers, dots, dashes, or underscores."));

  // Closing without a send or a save must leave the count alone, unlike the send test, where the
  // count grows. Draining first gives an unwanted reload the chance to show itself.
  const int loadsBefore = loads.size();
  press(find<OrvoButton>("orvo-mail-composer-close"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return navigator->routes().size() == 2; }));
  orvo::test::drainEvents();
  EXPECT_EQ(loads.size(), loadsBefore);
}

}  // namespace
