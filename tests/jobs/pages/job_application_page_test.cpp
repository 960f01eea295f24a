/*
 * Drives the job application page by typing, clicking and answering dialogs, then compares the
 * page's state, its visible text and what the application store holds. The fixture's open() pushes
 * a new page and waits for its first load, so a test that needs earlier data saves a profile
 * before calling it. Edits live in the page until a save or a finished resume writes them, which
 * is why many tests check isDirty() next to a store load. The resume function of the backend is
 * scripted, and its recorded calls show what left the phone.
 */
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtWidgets/QPlainTextEdit>

#include <nlohmann/json.hpp>

#include "app/jobs/orvo_application_store.h"
#include "app/jobs/pages/orvo_application_file_picker.h"
#include "app/jobs/pages/orvo_job_application_page.h"
#include "app/jobs/pages/orvo_jobs_page.h"
#include "app/jobs/pages/orvo_jobs_registration.h"
#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "tests/jobs/pages/orvo_jobs_page_fixture.h"

using orvo::test::FunctionCall;
using orvo::test::FunctionReply;

using orvo::test::waitUntil;
using Json = nlohmann::ordered_json;

namespace {

// Builds the map that OrvoApplicationProfile::fromMap reads. The entries of extra are set beside
// "version" and "fields", not inside "fields": extra {"work": [...]} gives {"version": 1,
// "fields": {...}, "work": [...]}. An extra key equal to one of the two would replace it.
Json profileMap(Json fields, Json extra = Json::object()) {
  Json map = {{"version", 1}, {"fields", std::move(fields)}};
  for (auto it = extra.begin(); it != extra.end(); ++it) map[it.key()] = it.value();
  return map;
}

// Adds to the shared jobs fixture one tracked page and helpers that find its widgets by object
// name. The helpers containing ASSERT macros return void, and a failed ASSERT there leaves the
// helper but not the test that called it.
class ApplicationPage : public orvo::test::JobsPageFixture {
 public:
  // Loading is asynchronous, so this waits until it has ended before a test looks for widgets.
  // Each call points `page` at the new page, so the helpers follow the latest visit.
  OrvoJobApplicationPage* open() {
    page = new OrvoJobApplicationPage(service(), auth.get());
    push(page, QStringLiteral("jobs/application"));
    EXPECT_TRUE(waitUntil([this] { return page && !page->isLoading(); }));
    return page;
  }
  // Makes a new store at each call, so a load in a test does not go through the object the page
  // holds.
  OrvoApplicationStore store() { return OrvoApplicationStore(service()); }
  // Waits for the save to end. It has to come before open(), because the page reads the stored
  // bundle while it loads. Without a pdf argument the bundle carries no resume.
  void saveProfile(const Json& map, std::optional<QByteArray> pdf = std::nullopt) {
    orvo::test::waitFor(store().save(OrvoApplicationBundle(OrvoApplicationProfile::fromMap(map), std::move(pdf))));
  }
  // The object name is the profile field's key behind a fixed prefix: "city" looks for
  // "application-city".
  OrvoTextArea* box(const char* key) const { return find<OrvoTextArea>(QStringLiteral("application-") + QLatin1String(key)); }
  // Sends key events to the inner editor, so the text arrives character by character as from a
  // user and is added to what the box holds. Tests that need thousands of characters call setText
  // instead.
  void type(const char* key, const QString& text) {
    OrvoTextArea* area = box(key);
    ASSERT_NE(area, nullptr) << key;
    QTest::keyClicks(area->textEdit(), text);
  }
  QString text(const QString& name) const {
    auto* found = find<OrvoText>(name);
    return found ? found->text() : QStringLiteral("<none>");
  }
  // Compares the start of the title because some sections end in a count, such as "Work experience
  // (19)". Events are processed after expanding so that the boxes inside can be used right away. A
  // missing section is recorded as a failure, and the test goes on.
  void expand(const QString& title) {
    for (OrvoExpandableRow* row : window->findChildren<OrvoExpandableRow*>()) {
      if (row->isVisible() && row->header()->title().startsWith(title)) {
        row->setExpanded(true);
        QCoreApplication::processEvents();
        return;
      }
    }
    ADD_FAILURE() << "no section " << title.toStdString();
  }
  // Tests the pointer first, since an action may close and destroy the page. In that case the
  // condition stays false until the time limit, and the caller's ASSERT fails.
  bool idle() { return waitUntil([this] { return page && !page->isBusy(); }, 20000); }
  // Fills the open record dialog's boxes and keeps it.
  void keepRecord(const QList<QPair<const char*, QString>>& values) {
    // The dialog counts as open once its button can be found; the boxes are looked up after that.
    // An empty list of values leaves the boxes as the dialog made them.
    ASSERT_TRUE(waitUntil([this] { return button(QStringLiteral("Keep record")) != nullptr; }));
    for (const auto& [key, value] : values) {
      auto* area = find<OrvoTextArea>(QStringLiteral("application-record-") + QLatin1String(key));
      ASSERT_NE(area, nullptr) << key;
      area->setText(value);
    }
    click(QStringLiteral("Keep record"));
    QCoreApplication::processEvents();
  }

  // A QPointer becomes null when the navigator destroys the page, so the waiting lambdas can test
  // it without touching a deleted object.
  QPointer<OrvoJobApplicationPage> page;
};

}  // namespace

// Follows one edit from the keystroke to the store and back into a second page.
TEST_F(ApplicationPage, EditSaveAndReload) {
  open();
  EXPECT_NE(find(QStringLiteral("application-editor")), nullptr);
  // With nothing stored and nothing edited, the PDF line and the unsaved mark are absent, not
  // merely empty.
  EXPECT_EQ(find(QStringLiteral("application-pdf-line")), nullptr);
  EXPECT_EQ(find(QStringLiteral("application-unsaved")), nullptr);
  expand(QStringLiteral("Contact and address"));
  // The two leading spaces are deliberate: the preview's "Ann Lee" and the stored "Ann" below both
  // show the value trimmed.
  type("firstName", QStringLiteral("  Ann"));
  EXPECT_EQ(text(QStringLiteral("application-unsaved")), QStringLiteral("Unsaved changes"));
  type("lastName", QStringLiteral("Lee"));
  type("email", QStringLiteral("ann@example.com"));
  EXPECT_TRUE(text(QStringLiteral("application-preview")).startsWith(QStringLiteral("Ann Lee\nann@example.com")));
  click(find(QStringLiteral("application-save")));
  ASSERT_TRUE(idle());
  EXPECT_EQ(text(QStringLiteral("application-notice")), QStringLiteral("Saved privately on this phone."));
  // A finished save removes the mark altogether, which find() reports as null.
  EXPECT_EQ(find(QStringLiteral("application-unsaved")), nullptr);
  const OrvoApplicationBundle saved = orvo::test::waitFor(store().load());
  EXPECT_EQ(saved.profile().field(QStringLiteral("firstName")), QStringLiteral("Ann"));

  // A second visit shows what was saved.
  navigator->pop();
  // The first page is popped before this, so the values checked next can come only from the store.
  // Filling the boxes during loading must not count as an edit, hence the isDirty() check at the
  // end.
  open();
  expand(QStringLiteral("Contact and address"));
  EXPECT_EQ(box("firstName")->text(), QStringLiteral("Ann"));
  EXPECT_FALSE(page->isDirty());
}

// Takes a profile that can still be saved over the size limit by a single edit, and checks that
// the refusal loses neither the edit nor the stored profile.
TEST_F(ApplicationPage, AProfileTooLongToSaveKeepsTheEdits) {
  Json work = Json::array();
  // 19 descriptions of 7,500 characters make 142,500, which is expected to save. The summary of
  // 8,000 set below raises that to 150,500, which is refused.
  for (int i = 0; i < 19; ++i) work.push_back({{"employer", "Acme"}, {"description", std::string(7500, 'd')}});
  saveProfile(profileMap({{"firstName", "Ann"}}, {{"work", work}}));
  open();
  expand(QStringLiteral("Resume and skills"));
  box("summary")->setText(QString(8000, QLatin1Char('s')));
  // The preview already reports the problem while editing, before a save is tried.
  EXPECT_EQ(text(QStringLiteral("application-preview")),
            QStringLiteral("Unreadable application profile. Shorten the profile before saving. Your edits are still available."));
  click(find(QStringLiteral("application-save")));
  ASSERT_TRUE(idle());
  EXPECT_EQ(text(QStringLiteral("application-error")), QStringLiteral("Unreadable application profile."));
  EXPECT_TRUE(page->isDirty());
  EXPECT_EQ(box("summary")->text().size(), 8000);
  // The store still returns the profile saved at the start, which had no summary.
  EXPECT_EQ(orvo::test::waitFor(store().load()).profile().field(QStringLiteral("summary")), QString());
}

// Damages the stored file and checks that neither loading nor retrying writes over it; the user's
// own delete is what removes it.
TEST_F(ApplicationPage, UnreadableSavedDataIsPreserved) {
  saveProfile(profileMap({{"firstName", "Ann"}}));
  // Rebuilds the path of the account's stored file, whose folder is named by the account hash. A
  // change to the store's layout has to be repeated here.
  const QString data = home.dataHome() + QStringLiteral("/orvo/jobs-applications-v1/") + store().accountHash() + QStringLiteral("/data");
  QFile file(data);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  QByteArray bytes = file.readAll();
  // Flips the lowest bit of one byte and keeps the length, so the load has to notice changed
  // content rather than a short file. The index needs a file of more than 30 bytes.
  bytes[30] = char(bytes[30] ^ 1);
  // readAll() left the position at the end. Without going back to the start, the write would
  // append a second copy instead of replacing the bytes.
  file.seek(0);
  file.write(bytes);
  file.close();
  open();
  EXPECT_EQ(text(QStringLiteral("application-load-error")),
            QStringLiteral("Unable to read the saved profile. Your existing data was preserved. Retry before editing."));
  // The retry meets the same damaged bytes, so the page stays in its failed state, and the file is
  // then compared byte for byte with what the test wrote.
  click(find(QStringLiteral("application-load-retry")));
  ASSERT_TRUE(idle());
  EXPECT_TRUE(page->hasLoadFailed());
  QFile again(data);
  ASSERT_TRUE(again.open(QIODevice::ReadOnly));
  EXPECT_EQ(again.readAll(), bytes);

  click(find(QStringLiteral("application-load-delete")));
  // Deleting is asked for twice, on the page and in the dialog. It ends asynchronously, so the
  // test waits for the notice before it looks for the file.
  click(QStringLiteral("Delete profile"));
  ASSERT_TRUE(waitUntil([this] { return text(QStringLiteral("application-notice")) == QStringLiteral("Saved application profile deleted."); }));
  EXPECT_FALSE(page->hasLoadFailed());
  EXPECT_FALSE(QFileInfo::exists(data));
}

TEST_F(ApplicationPage, Records) {
  Json work = Json::array();
  // 19 records are one short of the 20 a section takes, so a single addition reaches the limit.
  for (int i = 0; i < 19; ++i) work.push_back({{"employer", "Acme"}, {"title", "Baker"}, {"supervisor", "Sam"}});
  saveProfile(profileMap({{"firstName", "Ann"}}, {{"work", work}}));
  open();
  expand(QStringLiteral("Work experience (19)"));
  auto* row = find<OrvoListRow>(QStringLiteral("application-record-work-0"));
  ASSERT_NE(row, nullptr);
  // The row joins employer and title. The supervisor is stored with the record but must stay out
  // of the preview.
  EXPECT_EQ(row->title(), QStringLiteral("Acme \u2022 Baker"));
  EXPECT_FALSE(text(QStringLiteral("application-preview")).contains(QStringLiteral("Sam")));

  // The twentieth is kept; then the add button is off.
  click(find(QStringLiteral("application-add-work")));
  // No employer is given, so the row's title is made from the next parts that are filled, "Head
  // baker" and "2020-01". The spaces around the title are trimmed when the record is kept.
  keepRecord({{"title", QStringLiteral("  Head baker ")}, {"start", QStringLiteral("2020-01")}});
  EXPECT_EQ(page->records(OrvoApplicationSection::work).size(), 20);
  EXPECT_EQ(page->records(OrvoApplicationSection::work).last().value(QStringLiteral("title")), QStringLiteral("Head baker"));
  EXPECT_EQ(find<OrvoListRow>(QStringLiteral("application-record-work-19"))->title(), QStringLiteral("Head baker \u2022 2020-01"));
  EXPECT_FALSE(find(QStringLiteral("application-add-work"))->isEnabled());
  EXPECT_TRUE(page->isDirty());

  // Removing a record is at once.
  click(find(QStringLiteral("application-record-remove-work-0")));
  // 20 less one is 19, below the limit again, so the add button comes back.
  EXPECT_EQ(page->records(OrvoApplicationSection::work).size(), 19);
  EXPECT_TRUE(find(QStringLiteral("application-add-work"))->isEnabled());

  // An empty work record adds nothing and says nothing.
  click(find(QStringLiteral("application-add-work")));
  keepRecord({});
  EXPECT_EQ(page->records(OrvoApplicationSection::work).size(), 19);
  EXPECT_EQ(find(QStringLiteral("application-error")), nullptr);

  // Answers: both parts needed, and no sensitive question is kept.
  expand(QStringLiteral("Reusable screening answers"));
  // `kept` is the number of answers in the section after the case, not the number the case adds:
  // the three cases run on one page and expect 0, 0 and 1. An empty `error` leaves the message
  // unchecked.
  struct Case {
    QString question, answer, error;
    int kept;
  };
  const QList<Case> cases{
      {QStringLiteral("Shift preference?"), QString(), QStringLiteral("Enter both the question and answer."), 0},
      {QStringLiteral("Date of birth"), QStringLiteral("1990"),
       QStringLiteral("Complete sensitive, legal and consent questions in the employer form. These answers are not stored for reuse."), 0},
      {QStringLiteral("Shift preference?"), QStringLiteral("Nights"), QString(), 1},
  };
  for (const Case& c : cases) {
    click(find(QStringLiteral("application-add-answers")));
    keepRecord({{"question", c.question}, {"answer", c.answer}});
    EXPECT_EQ(page->records(OrvoApplicationSection::answers).size(), c.kept) << c.question.toStdString();
    if (!c.error.isEmpty()) {
      EXPECT_EQ(text(QStringLiteral("application-error")), c.error);
    }
  }
}

// Checks both ways out of an edited page: a back request that is called off, and the home button
// followed by discarding.
TEST_F(ApplicationPage, LeavingWithUnsavedChanges) {
  // Puts a page between the first one and the profile page. That gives three routes, so going home
  // (one left) can be told from going back by one page (two left).
  navigator->push(new OrvoRoute(new QWidget, QStringLiteral("jobs/search")));
  open();
  expand(QStringLiteral("Contact and address"));
  type("city", QStringLiteral("Austin"));
  navigator->maybePop();
  click(QStringLiteral("Keep editing"));
  // The answer is handled asynchronously; the routes are counted once the dialog is gone, when a
  // page that was going to close would have done so.
  ASSERT_TRUE(waitUntil([this] { return button(QStringLiteral("Keep editing")) == nullptr; }));
  EXPECT_TRUE(page);
  EXPECT_EQ(navigator->routes().size(), 3);
  // The home button asks the same and then goes back to the first page.
  click(find(QStringLiteral("orvo-phone-home")));
  click(QStringLiteral("Discard edits"));
  ASSERT_TRUE(waitUntil([this] { return navigator->routes().size() == 1; }));
  // The typed city stayed in the page, so after discarding the store has nothing for it.
  EXPECT_TRUE(orvo::test::waitFor(store().load()).profile().field(QStringLiteral("city")).isEmpty());
}

// With no edits the request needs no answer: the test clicks nothing, and one route is left.
TEST_F(ApplicationPage, ABackRequestWithoutChangesCloses) {
  open();
  navigator->maybePop();
  ASSERT_TRUE(waitUntil([this] { return navigator->routes().size() == 1; }));
}

// Signs in another account while a record dialog is open. The dialog must close by itself, and the
// page must drop the first account's PDF and texts.
TEST_F(ApplicationPage, ASwitchOverADialogEmptiesThePage) {
  saveProfile(profileMap({{"firstName", "Ann"}}), QByteArray("%PDF-1.4 saved"));
  open();
  EXPECT_NE(find(QStringLiteral("application-pdf-line")), nullptr);
  expand(QStringLiteral("References"));
  click(find(QStringLiteral("application-add-references")));
  ASSERT_TRUE(waitUntil([this] { return button(QStringLiteral("Keep record")) != nullptr; }));
  EXPECT_NE(button(QStringLiteral("Cancel")), nullptr);
  signIn("bob");
  ASSERT_TRUE(waitUntil([this] { return button(QStringLiteral("Keep record")) == nullptr; }));
  EXPECT_TRUE(page->hasAccountChanged());
  EXPECT_EQ(text(QStringLiteral("application-account-changed")), QStringLiteral("Account changed. Open Jobs again."));
  EXPECT_FALSE(page->resumePdf());
  for (OrvoTextArea* area : page->findChildren<OrvoTextArea*>()) EXPECT_TRUE(area->text().isEmpty()) << area->objectName().toStdString();
  // Back to the same account, the page stays closed to it.
  signIn("ann");
  EXPECT_TRUE(page->hasAccountChanged());
  navigator->maybePop();
  ASSERT_TRUE(waitUntil([this] { return navigator->routes().size() == 1; }));
}

TEST_F(ApplicationPage, CreatingAResumeSavesTheProfile) {
  open();
  expand(QStringLiteral("Contact and address"));
  // The first attempt has no name and no contact, so it ends in an error. The second gives both
  // names and a phone, which is enough without an email.
  click(find(QStringLiteral("application-create-pdf")));
  ASSERT_TRUE(idle());
  EXPECT_EQ(text(QStringLiteral("application-error")),
            QStringLiteral("Add your first name, last name and an email or phone before creating a resume."));
  type("firstName", QStringLiteral("Ann"));
  type("lastName", QStringLiteral("Lee"));
  type("phone", QStringLiteral("555-0100"));
  click(find(QStringLiteral("application-create-pdf")));
  ASSERT_TRUE(idle());
  const QString notice = text(QStringLiteral("application-notice"));
  const QString prefix = QStringLiteral("Resume PDF saved to ");
  const QString suffix = QStringLiteral(". It is ready to select in an application.");
  ASSERT_TRUE(notice.startsWith(prefix + home.path(QStringLiteral("Documents/Jobs resumes/")))) << notice.toStdString();
  ASSERT_TRUE(notice.endsWith(QStringLiteral(".pdf") + suffix));
  // Cuts the path out of the notice. The prefix is 20 characters long, so the path starts at index
  // 20 and runs for the notice's length less prefix and suffix. The two ASSERTs before it make
  // sure both parts are there.
  const QString file = notice.mid(prefix.size(), notice.size() - prefix.size() - suffix.size());
  EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
  // Creating the resume also saves the profile, so no edit is left over and the stored bundle
  // holds the phone number.
  EXPECT_FALSE(page->isDirty());
  const OrvoApplicationBundle saved = orvo::test::waitFor(store().load());
  EXPECT_EQ(saved.profile().field(QStringLiteral("phone")), QStringLiteral("555-0100"));
  ASSERT_TRUE(saved.resumePdf());
  QFile exported(file);
  ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
  // The file in the documents folder and the PDF stored for applications must be the same bytes.
  EXPECT_EQ(exported.readAll(), *saved.resumePdf());
  // Repeats the page's rounding to the nearest whole KB: 1,536 bytes are 1.5 and show as 2.
  const qint64 kb = qRound64(double(saved.resumePdf()->size()) / 1024.0);
  EXPECT_EQ(text(QStringLiteral("application-pdf-line")),
            QStringLiteral("A resume PDF is saved for applications (%1 KB). Regenerate after editing to update it.").arg(kb));
  // Removing the attachment is an edit; discarding it keeps the stored PDF.
  click(find(QStringLiteral("application-remove-pdf")));
  EXPECT_TRUE(page->isDirty());
  EXPECT_EQ(find(QStringLiteral("application-pdf-line")), nullptr);
  // The removal was not saved, so the store still returns the PDF.
  EXPECT_TRUE(orvo::test::waitFor(store().load()).resumePdf());
}

// Checks what a polish request leaves out, that a draft is refused unless it asks for the user's
// check, and how a kept draft is laid over the profile.
TEST_F(ApplicationPage, PolishSendsTheRedactedProfileAndKeepsTheDraft) {
  saveProfile(profileMap({{"firstName", "Ann"}, {"lastName", "Lee"}, {"summary", "Bakes"}, {"workAuthorization", "Yes"},
                          {"desiredPay", "20"}},
                         {{"work", Json::array({{{"employer", "Acme"}, {"supervisor", "Sam"}}})},
                          {"references", Json::array({{{"name", "Rita"}}})}}));
  Json reply = {{"reviewRequired", false}, {"profile", profileMap({{"firstName", "Ann"}, {"summary", "Bakes well"}})}};
  // The handler holds `reply` by reference, so setting reviewRequired further down changes the
  // answer to the second request without installing a new handler.
  backend.setFunction(QStringLiteral("prepareOrvoResume"), [&reply](const FunctionCall&) { return FunctionReply::result(reply); });
  open();
  click(find(QStringLiteral("application-polish")));
  ASSERT_TRUE(idle());
  EXPECT_EQ(text(QStringLiteral("application-error")), QStringLiteral("Unreadable resume draft. Your profile has not changed."));
  // Withheld fields are sent as empty strings and withheld references as an empty list, so the
  // profile keeps its shape. The summary goes out unchanged.
  const Json sent = backend.callsOf(QStringLiteral("prepareOrvoResume")).last().data;
  EXPECT_EQ(sent["mode"], "polish");
  EXPECT_EQ(sent["profile"]["fields"]["summary"], "Bakes");
  EXPECT_EQ(sent["profile"]["fields"]["workAuthorization"], "");
  EXPECT_EQ(sent["profile"]["fields"]["desiredPay"], "");
  EXPECT_EQ(sent["profile"]["work"][0]["supervisor"], "");
  EXPECT_TRUE(sent["profile"]["references"].empty());

  reply["reviewRequired"] = true;
  click(find(QStringLiteral("application-polish")));
  ASSERT_TRUE(waitUntil([this] { return find(QStringLiteral("application-draft-preview")) != nullptr; }));
  // The page stays busy while the draft is on show, so idle() can succeed only after the dialog
  // has been answered.
  EXPECT_TRUE(page->isBusy());
  EXPECT_TRUE(text(QStringLiteral("application-draft-preview")).contains(QStringLiteral("Bakes well")));
  click(QStringLiteral("Keep draft for editing"));
  ASSERT_TRUE(idle());
  EXPECT_EQ(text(QStringLiteral("application-notice")),
            QStringLiteral("Draft kept. Check your profile, then Save. Create a new PDF to include edits."));
  EXPECT_TRUE(page->isDirty());
  expand(QStringLiteral("Contact and address"));
  expand(QStringLiteral("Resume and skills"));
  expand(QStringLiteral("Availability and preferences"));
  ASSERT_NE(box("lastName"), nullptr);
  EXPECT_EQ(box("summary")->text(), QStringLiteral("Bakes well"));
  // lastName was sent and is missing from the draft, so it becomes empty. workAuthorization was
  // blanked on the way out, so the draft has no say over it and "Yes" stays.
  EXPECT_EQ(box("lastName")->text(), QString());
  EXPECT_EQ(box("workAuthorization")->text(), QStringLiteral("Yes"));
  // The draft's empty work list stands; the references were never sent and stay.
  EXPECT_TRUE(page->records(OrvoApplicationSection::work).isEmpty());
  EXPECT_EQ(page->records(OrvoApplicationSection::references).size(), 1);
}

// Checks the picker's files at their limits, that refused files cause no call, and that an
// imported draft is merged rather than put in place of the profile.
TEST_F(ApplicationPage, ImportChecksTheFileAndMergesTheDraft) {
  saveProfile(profileMap({{"firstName", "Ann"}, {"lastName", "Lee"}, {"phone", "555-0100"}},
                         {{"work", Json::array({{{"employer", "Acme"}}})}, {"answers", Json::array({{{"question", "Shift?"}, {"answer", "Nights"}}})}}));
  const QString folder = home.path(QStringLiteral("resumes"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const auto write = [&folder](const QString& name, const QByteArray& bytes) {
    QFile file(folder + QLatin1Char('/') + name);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  };
  QByteArray pdf("%PDF-1.7 imported");
  write(QStringLiteral("Resume.PDF"), pdf);
  // The five characters of the header and 4,194,300 more make 4,194,305 bytes, one over 4 MiB
  // (4,194,304).
  write(QStringLiteral("big.pdf"), QByteArray("%PDF-") + QByteArray(4194300, 'x'));
  write(QStringLiteral("fits.txt"), QByteArray(50000, 'a'));
  write(QStringLiteral("long.txt"), QByteArray(50001, 'a'));
  // The byte E9 opens a three-byte sequence in UTF-8, and nothing follows it here, so the text
  // cannot be decoded.
  write(QStringLiteral("latin1.txt"), QByteArray("caf\xe9"));
  write(QStringLiteral("fake.pdf"), QByteArray("hello"));
  // The reply has no phone and two empty lists, so the merge can be seen to keep what the draft
  // does not fill.
  Json reply = {{"reviewRequired", true},
                {"profile", profileMap({{"firstName", "Annie"}, {"email", "ann@example.com"}},
                                       {{"work", Json::array()}, {"answers", Json::array()}})}};
  backend.setFunction(QStringLiteral("prepareOrvoResume"), [&reply](const FunctionCall&) { return FunctionReply::result(reply); });
  open();
  const auto importFile = [this, &folder](const QString& name) {
    click(find(QStringLiteral("application-import")));
    ASSERT_TRUE(waitUntil([this] { return find<OrvoApplicationFilePicker>(QStringLiteral("orvo-application-file-picker")) != nullptr; }));
    auto* picker = find<OrvoApplicationFilePicker>(QStringLiteral("orvo-application-file-picker"));
    EXPECT_FALSE(page->isBusy());
    picker->open(folder);
    OrvoListRow* row = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      // The picker may rebuild its rows while it reads the folder. Clearing the pointer at each
      // try avoids keeping a row from an earlier listing.
      row = nullptr;
      for (OrvoListRow* found : picker->findChildren<OrvoListRow*>()) {
        if (found->isVisible() && found->title() == name) row = found;
      }
      return row != nullptr;
    }));
    click(row);
  };
  struct Case {
    const char* file;
    const char* error;
  };
  const std::vector<Case> refused{
      {"big.pdf", "Choose a PDF or text resume up to 4 MiB."},
      {"long.txt", "Text resumes must be at most 50,000 characters."},
      {"latin1.txt", "This text file is not valid UTF-8."},
      {"fake.pdf", "This file is not a readable PDF."},
  };
  for (const Case& c : refused) {
    importFile(QString::fromLatin1(c.file));
    ASSERT_TRUE(idle());
    EXPECT_EQ(text(QStringLiteral("application-error")), QString::fromLatin1(c.error)) << c.file;
  }
  // The four files were refused on the phone, before the function was called.
  EXPECT_TRUE(backend.callsOf(QStringLiteral("prepareOrvoResume")).isEmpty());

  importFile(QStringLiteral("fits.txt"));
  click(QStringLiteral("Discard draft"));
  ASSERT_TRUE(idle());
  Json sent = backend.callsOf(QStringLiteral("prepareOrvoResume")).last().data;
  EXPECT_EQ(sent["kind"], "txt");
  // A text file of exactly 50,000 characters passes and is sent as plain text, whereas the PDF
  // below goes as base64.
  EXPECT_EQ(sent["content"].get<std::string>().size(), 50000u);
  EXPECT_FALSE(page->isDirty());

  importFile(QStringLiteral("Resume.PDF"));
  click(QStringLiteral("Keep draft for editing"));
  ASSERT_TRUE(idle());
  sent = backend.callsOf(QStringLiteral("prepareOrvoResume")).last().data;
  // Comparing the dumps checks the order of the keys as well, which ordered_json keeps, and that
  // no other key was sent.
  EXPECT_EQ(sent.dump(), Json({{"mode", "import"}, {"kind", "pdf"}, {"content", pdf.toBase64().toStdString()}}).dump());
  expand(QStringLiteral("Contact and address"));
  EXPECT_EQ(box("firstName")->text(), QStringLiteral("Annie"));
  // The phone and both lists survive because the draft brought nothing for them, unlike a polish
  // draft, whose empty work list replaces the old one.
  EXPECT_EQ(box("phone")->text(), QStringLiteral("555-0100"));
  EXPECT_EQ(box("email")->text(), QStringLiteral("ann@example.com"));
  EXPECT_EQ(page->records(OrvoApplicationSection::work).size(), 1);
  EXPECT_EQ(page->records(OrvoApplicationSection::answers).size(), 1);
  ASSERT_TRUE(page->resumePdf());
  EXPECT_EQ(*page->resumePdf(), pdf);
  // The imported PDF becomes the attachment. Its 17 bytes divided by 1,024 round to 0 KB.
  EXPECT_EQ(text(QStringLiteral("application-pdf-line")),
            QStringLiteral("A resume PDF is saved for applications (0 KB). Regenerate after editing to update it."));

  // Closing the picker without a choice does nothing.
  const int calls = backend.callsOf(QStringLiteral("prepareOrvoResume")).size();
  click(find(QStringLiteral("application-import")));
  ASSERT_TRUE(waitUntil([this] { return find(QStringLiteral("orvo-application-file-picker")) != nullptr; }));
  navigator->maybePop();
  ASSERT_TRUE(waitUntil([this] { return find(QStringLiteral("orvo-application-file-picker")) == nullptr; }));
  // Gives the page a turn to act on the closed picker, so that an unwanted import would show in
  // the checks after it.
  QCoreApplication::processEvents();
  EXPECT_FALSE(page->isBusy());
  EXPECT_EQ(backend.callsOf(QStringLiteral("prepareOrvoResume")).size(), calls);
}

// Builds the search page through the registry, as a shell would, and follows its profile button to
// the editor.
TEST_F(ApplicationPage, JobsOpensTheSearchPageWhichReachesTheProfilePage) {
  OrvoShellRegistry registry;
  orvoRegisterJobs(registry);
  OrvoJobsPageInputs inputs;
  const OrvoJobsService made = service();
  // The inputs take over the fixture's account, call and currency check, so the built page works
  // on the same signed-in account as the other tests.
  inputs.uid = made.uid;
  inputs.cloudCall = made.call;
  inputs.isCurrent = made.isCurrent;
  inputs.auth = auth.get();
  QWidget* built = registry.pages.make(inputs);
  ASSERT_NE(qobject_cast<OrvoJobsPage*>(built), nullptr);
  push(built, QStringLiteral("jobs/search"));
  click(find(QStringLiteral("jobs-application-profile")));
  ASSERT_TRUE(waitUntil([this] { return find(QStringLiteral("application-editor")) != nullptr; }));
}
