/*
 * Drives the job search page against a scripted backend and checks the listings, messages, saved
 * searches and company reports that result. A search replaces the shown list, the next page adds
 * what is new to it, and both update one saved entry in the account's history file; a report is
 * stored with the search it came from. Tests put replies in by cursor, or queue single replies for
 * one function, before pressing a control. A change of account has to clear the page and keep late
 * replies out, and several tests cover that.
 */
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QLineEdit>

#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_preferences.h"
#include "app/jobs/orvo_jobs_history.h"
#include "app/jobs/pages/orvo_company_research_page.h"
#include "app/jobs/pages/orvo_jobs_page.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_painted_text.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "tests/jobs/pages/orvo_jobs_page_fixture.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_row_subtitle.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_text_bounds.h"

using orvo::test::FunctionCall;
using orvo::test::FunctionReply;
using orvo::test::waitUntil;
using Json = nlohmann::ordered_json;

namespace {

// The title and the default apply address are derived from the id, so listings with different ids
// differ in both. Passing an address lets two listings share one, or carry one the page must
// refuse.
Json listing(const std::string& id, const std::string& address = {}) {
  return {{"id", id},
          {"title", "Baker " + id},
          {"employer", "Acme"},
          {"location", "Austin, TX"},
          {"employerWebsite", "https://acme.example.com"},
          {"applyUrl", address.empty() ? "https://jobs.example.com/" + id : address}};
}

// An empty cursor tells the page that nothing follows; any other value is sent back to ask for the
// next page.
Json results(std::vector<Json> jobs, const std::string& cursor) {
  Json list = Json::array();
  for (Json& job : jobs) list.push_back(std::move(job));
  return {{"jobs", std::move(list)}, {"cursor", cursor}};
}

// Ten listings is a full page that is still accepted. The failure test adds an eleventh to get an
// unreadable reply.
Json tenListings(const std::string& cursor) {
  Json jobs = Json::array();
  for (int i = 0; i < 10; ++i) jobs.push_back(listing("job-" + std::to_string(i)));
  return {{"jobs", jobs}, {"cursor", cursor}};
}

// The arguments exist to make reports the page must refuse, by too many sections or a source that
// is not https. The empty contacts list makes the report page show its sentence for no contacts.
Json report(int sections = 1, const std::string& sourceUrl = "https://acme.example.com/about") {
  Json list = Json::array();
  for (int i = 0; i < sections; ++i) {
    list.push_back({{"heading", "Overview " + std::to_string(i)},
                    {"body", "Acme bakes bread."},
                    {"sources", Json::array({{{"title", "About Acme"}, {"url", sourceUrl}}})}});
  }
  return {{"companyName", "Acme"},
          {"researchedAt", "2026-03-07T09:05:12Z"},
          {"sections", list},
          {"contacts", Json::array()},
          {"limitations", Json::array({"No filings found."})}};
}

// Adds the jobs functions of the fake backend, a recording opener for apply links, and helpers
// that read the page and its stored history.
class JobsPage : public orvo::test::JobsPageFixture {
 public:
  // The shared set-up runs first; after it the backend is told to serve the jobs functions, with a
  // valid one-section report as the default answer.
  void SetUp() override {
    JobsPageFixture::SetUp();
    jobs = &backend.serveJobs();
    jobs->report = report();
  }
  OrvoJobsPage* open(std::optional<OrvoJobsService> made = std::nullopt) {
    OrvoJobsPageOptions options;
    options.clock = &clock;
    // Stands in for opening the employer's form. It notes the address before it throws, so a test
    // can see both which link was asked for and how the page reports a failure.
    OrvoJobsPage::Opener opener = [this](QString address) -> QCoro::Task<void> {
      opened << address;
      if (openFails) throw OrvoStateError(QStringLiteral("Account changed."));
      co_return;
    };
    // A test may pass its own service, such as a signed-out one or one that counts replies.
    // Otherwise the fixture's is used.
    page = new OrvoJobsPage(made ? *made : service(), std::move(opener), auth.get(), options);
    push(page, QStringLiteral("jobs/search"));
    return page;
  }
  bool idle() { return waitUntil([this] { return page && !page->isBusy(); }, 20000); }
  // Replaces both fields, so leaving out the keywords clears any from an earlier search.
  void searchFor(const QString& zip, const QString& keywords = {}) {
    find<OrvoTextField>(QStringLiteral("jobs-zip"))->setText(zip);
    find<OrvoTextField>(QStringLiteral("jobs-keywords"))->setText(keywords);
    pressAndSettle(QStringLiteral("jobs-search"));
  }
  // Presses the control and waits until the search it starts has ended.
  void pressAndSettle(const QString& name) {
    // The number of calls is taken before the press. Waiting for "not busy" alone could succeed
    // before the search had begun, so the call count must also have gone up.
    const int before = calls("searchOrvoJobs");
    click(find(name));
    ASSERT_TRUE(waitUntil([&] { return calls("searchOrvoJobs") > before && page && !page->isBusy(); }, 20000)) << name.toStdString();
  }
  QString text(const QString& name) const {
    auto* found = find<OrvoText>(name);
    return found ? found->text() : QStringLiteral("<none>");
  }
  int calls(const char* name) const { return int(backend.callsOf(QString::fromLatin1(name)).size()); }
  // Reads the history through a new object rather than the page's, with the newest search first.
  QList<OrvoSavedJobSearch> saved() { return orvo::test::waitFor(OrvoJobsHistory(service()).load()); }
  QStringList shownIds() const {
    QStringList ids;
    for (const OrvoJob& job : page->jobs()) ids << job.id;
    return ids;
  }
  OrvoSnackBar* snack(const QString& text) const {
    for (OrvoSnackBar* bar : window->findChildren<OrvoSnackBar*>()) {
      if (bar->text() == text) return bar;
    }
    return nullptr;
  }
  // A page on top of the navigator whose class is T.
  template <typename T>
  T* top() const {
    // The cast gives null when the top page is of another class, so one test for null covers both
    // that and an empty navigator.
    OrvoRoute* route = navigator->currentRoute();
    return route ? qobject_cast<T*>(route->widget()) : nullptr;
  }

  // Borrowed from the backend, which owns it. `pages` answers a search by the cursor it sends, and
  // `scripted` queues replies for the next calls of a function.
  orvo::test::FakeFirebaseBackend::JobsFunctions* jobs = nullptr;
  QPointer<OrvoJobsPage> page;
  QStringList opened;
  bool openFails = true;
};

}  // namespace

// Loads three pages in turn and checks what is merged, what is sent and that one saved search
// grows along.
TEST_F(JobsPage, SearchAndNextPageMergeWhatIsNew) {
  jobs->pages.insert(QString(), tenListings("c1"));
  // Only job-10 gets through, taking the list from 10 to 11. The first job-x is dropped for
  // job-4's address, yet its id is remembered, so the second job-x is dropped too, although its
  // own address is new.
  jobs->pages.insert(QStringLiteral("c1"), results({listing("job-3", "https://jobs.example.com/new-3"),  // id seen
                                                 listing("job-x", "https://jobs.example.com/job-4"),  // address seen
                                                 listing("job-10"),
                                                 listing("job-x", "https://jobs.example.com/x")},  // its id now counts
                                                "c2"));
  // Answers cursor c2 with c2 again. Following it would ask for the same page without end, so the
  // page has to stop there.
  jobs->pages.insert(QStringLiteral("c2"), results({listing("job-11")}, "c2"));
  open();
  EXPECT_EQ(find(QStringLiteral("jobs-next")), nullptr);
  searchFor(QStringLiteral("78701"), QStringLiteral("baker "));
  EXPECT_EQ(page->jobs().size(), 10);
  EXPECT_EQ(text(QStringLiteral("jobs-count")), QStringLiteral("10 opportunities"));
  const QString savedLine = QStringLiteral("Saved on this phone \u2022 ") + orvoJobsDate(page->savedSearch()->createdAtMicros);
  EXPECT_EQ(text(QStringLiteral("jobs-history-message")), savedLine);
  const QString id = page->savedSearch()->id;

  // The next page sends the first page's filters, whatever the form says now.
  find<OrvoTextField>(QStringLiteral("jobs-zip"))->setText(QStringLiteral("99999"));
  pressAndSettle(QStringLiteral("jobs-next"));
  // The ZIP code is still 78701, not the 99999 now in the form, and the keywords go out without
  // their trailing space. The comparison includes the order of the keys.
  EXPECT_EQ(backend.callsOf(QStringLiteral("searchOrvoJobs")).last().data.dump(),
            R"({"zip":"78701","keywords":"baker","radiusMiles":25,"employmentType":"","remoteOnly":false,"cursor":"c1"})");
  // mid(9) starts at the tenth listing, so it shows the end of the first page and the one
  // addition.
  EXPECT_EQ(shownIds().mid(9), (QStringList{QStringLiteral("job-9"), QStringLiteral("job-10")}));
  EXPECT_EQ(text(QStringLiteral("jobs-count")), QStringLiteral("11 opportunities"));

  // A reply that repeats the cursor sent ends the paging.
  pressAndSettle(QStringLiteral("jobs-next"));
  EXPECT_EQ(page->jobs().size(), 12);
  EXPECT_TRUE(page->cursor().isEmpty());
  EXPECT_EQ(find(QStringLiteral("jobs-next")), nullptr);

  // One saved search, under its first id, holding every shown listing and the filters as typed.
  const QList<OrvoSavedJobSearch> history = saved();
  // Three calls leave a single entry with 10 + 1 + 1 = 12 listings. Its keywords keep the trailing
  // space that was left out of the request.
  ASSERT_EQ(history.size(), 1);
  EXPECT_EQ(history[0].id, id);
  EXPECT_EQ(history[0].jobs.size(), 12);
  EXPECT_EQ(history[0].filters["zip"], "78701");
  EXPECT_EQ(history[0].filters["keywords"], "baker ");
}

// Runs one failure after another on the same page. The ten listings and the cursor have to survive
// each, which is also what lets the next case press the same button again.
TEST_F(JobsPage, FailuresShowTheirSentencesAndKeepWhatIsShown) {
  jobs->pages.insert(QString(), tenListings("c1"));
  open();
  // Collects what is announced for screen readers. The page is the connection's context, so the
  // connection ends when the page is destroyed.
  QStringList announced;
  QObject::connect(&OrvoPlatformSettings::instance(), &OrvoPlatformSettings::announced, page.data(),
          [&announced](const QString& said) { announced << said; });
  searchFor(QStringLiteral("78701"));
  Json eleven = tenListings("c9");
  eleven["jobs"].push_back(listing("job-10"));
  // A null `expected` stands for the general sentence, used where the reply's own message is not
  // for the user to read.
  struct Case {
    const char* name;
    FunctionReply reply;
    const char* expected;
  };
  const QString generic = QStringLiteral("Unable to search jobs right now. Check your sign-in and connection, then try again.");
  // The first three codes pass the server's message through. INTERNAL and the 503 get the general
  // sentence, so a stack trace is not shown. Replies that arrive but cannot be accepted have fixed
  // sentences of their own.
  const std::vector<Case> cases{
      {"quota", FunctionReply::error(QStringLiteral("RESOURCE_EXHAUSTED"), QStringLiteral("Daily job searches are used up.")),
       "Daily job searches are used up."},
      {"precondition", FunctionReply::error(QStringLiteral("FAILED_PRECONDITION"), QStringLiteral("Jobs are not set up.")),
       "Jobs are not set up."},
      {"unauthenticated", FunctionReply::error(QStringLiteral("UNAUTHENTICATED"), QStringLiteral("Sign in again.")), "Sign in again."},
      {"internal", FunctionReply::error(QStringLiteral("INTERNAL"), QStringLiteral("Stack trace")), nullptr},
      {"eleven listings", FunctionReply::result(eleven), "Job search returned an unreadable response."},
      {"a listing over http", FunctionReply::result(results({listing("h", "http://jobs.example.com/h")}, "")), "Invalid job listing."},
      {"a body that is not JSON", FunctionReply::raw(200, "<html>"), "Firebase callable returned an invalid response."},
      {"a network failure", FunctionReply::raw(503, "busy"), nullptr},
  };
  for (const Case& c : cases) {
    // The queued reply is used up by the next call, in place of the page stored under the cursor.
    jobs->scripted[QStringLiteral("searchOrvoJobs")] << c.reply;
    pressAndSettle(QStringLiteral("jobs-next"));
    const QString expected = c.expected ? QString::fromLatin1(c.expected) : generic;
    EXPECT_EQ(text(QStringLiteral("jobs-error")), expected) << c.name;
    // value() returns an empty string for an index out of range, so a missing announcement fails
    // the comparison instead of stopping the program.
    EXPECT_EQ(announced.value(announced.size() - 1), expected) << c.name;
    EXPECT_EQ(page->jobs().size(), 10) << c.name;
    EXPECT_EQ(page->cursor(), QStringLiteral("c1")) << c.name;
  }

  // A ZIP code of four digits is refused by the form, without a call.
  const int before = calls("searchOrvoJobs");
  find<OrvoTextField>(QStringLiteral("jobs-zip"))->setText(QStringLiteral("7870"));
  click(find(QStringLiteral("jobs-search")));
  // The refusal appears on the field itself, not in the page's error line. The call count and the
  // listings are then checked to be unchanged.
  ASSERT_TRUE(waitUntil([this] {
    return find<OrvoTextField>(QStringLiteral("jobs-zip"))->errorText() == QStringLiteral("Enter a five-digit US ZIP code.");
  }));
  EXPECT_EQ(calls("searchOrvoJobs"), before);
  EXPECT_EQ(page->jobs().size(), 10);
}

// No page is stored for a first search here, so the reply holds no listings. A search without
// results is still a result: it gets its own sentence and is kept in the history.
TEST_F(JobsPage, AnEmptyFirstPageIsShownAndSaved) {
  open();
  searchFor(QStringLiteral("78701"), QStringLiteral("astronaut"));
  EXPECT_EQ(text(QStringLiteral("jobs-empty")), QStringLiteral("No jobs found. Try a different title, distance, or ZIP code."));
  EXPECT_EQ(find(QStringLiteral("jobs-count")), nullptr);
  ASSERT_EQ(saved().size(), 1);
  EXPECT_TRUE(saved()[0].jobs.isEmpty());
}

TEST_F(JobsPage, AFailedSaveOffersRetrySaving) {
  jobs->pages.insert(QString(), tenListings(""));
  // The store belongs to the file path, so replacing its writer here also affects the saves the
  // page makes through its own history object.
  const std::shared_ptr<OrvoPreferences> store = OrvoJobsHistory::storeFor(OrvoJobsHistory::defaultFilePath());
  bool diskFull = true;
  // The writer holds `diskFull` by reference, so one assignment further down repairs the disk.
  // When it does write, it makes the folder first and treats a short write as a failure.
  store->setWriterForTests([&diskFull](QString path, QByteArray bytes) -> QCoro::Task<void> {
    if (diskFull) throw OrvoStateError(QStringLiteral("No space left on device."));
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) throw OrvoStateError(QStringLiteral("write"));
    co_return;
  });
  open();
  searchFor(QStringLiteral("78701"));
  // A first failed save and a failed retry have different sentences. That difference lets the test
  // see that the retry has ended.
  EXPECT_EQ(text(QStringLiteral("jobs-history-message")),
            QStringLiteral("Results are visible, but could not be saved. Tap Retry saving before leaving."));
  EXPECT_EQ(page->jobs().size(), 10);
  click(find(QStringLiteral("jobs-retry-save")));
  ASSERT_TRUE(waitUntil([this] {
    return text(QStringLiteral("jobs-history-message")) == QStringLiteral("Unable to save. Check device storage and try again.");
  }));
  diskFull = false;
  click(find(QStringLiteral("jobs-retry-save")));
  // The results were kept in the page all along, so a later retry can still store them, and the
  // button goes away once it has.
  ASSERT_TRUE(waitUntil([this] { return text(QStringLiteral("jobs-history-message")).startsWith(QStringLiteral("Saved on this phone \u2022 ")); }));
  EXPECT_EQ(find(QStringLiteral("jobs-retry-save")), nullptr);
  EXPECT_EQ(saved().size(), 1);
}

// The ZIP code and the keywords are cut at their lengths as typed, and neither field counts.
TEST_F(JobsPage, TheSearchFieldsCutTheirTextWithoutACounter) {
  open();
  struct Case {
    const char* field;
    int most;
    char typed;
  };
  // 20 characters too many are typed into each field, 25 for the ZIP code and 120 for the
  // keywords, and 5 and 100 must remain.
  const Case cases[] = {{"jobs-zip", 5, '7'}, {"jobs-keywords", 100, 'k'}};
  for (const Case& c : cases) {
    auto* field = find<OrvoTextField>(QString::fromLatin1(c.field));
    ASSERT_NE(field, nullptr) << c.field;
    field->lineEdit()->setFocus();
    QTest::keyClicks(field->lineEdit(), QString(c.most + 20, QLatin1Char(c.typed)));
    EXPECT_EQ(field->text().size(), c.most) << c.field;
    // Painting happens at once, so the texts read next belong to the full field. A counter such as
    // "5/5" would be drawn with a slash, which is what the loop looks for.
    field->repaint();
    for (const OrvoPaintedText& painted : orvoPaintedTexts(field)) {
      EXPECT_FALSE(painted.text.contains(u'/')) << c.field << ": " << painted.text.toStdString();
    }
  }
}

// A page made without an account stays closed for its whole life, even when somebody signs in
// while it is open.
TEST_F(JobsPage, SignedOutThePageStaysClosed) {
  // The service the home makes while nobody is signed in.
  OrvoJobsService signedOut = service();
  signedOut.uid.clear();
  signedOut.isCurrent = [] { return false; };
  open(signedOut);
  EXPECT_EQ(text(QStringLiteral("jobs-signed-out")), QStringLiteral("Sign in to search jobs."));
  EXPECT_EQ(find(QStringLiteral("jobs-application-profile")), nullptr);
  EXPECT_EQ(find(QStringLiteral("jobs-history")), nullptr);
  EXPECT_FALSE(find(QStringLiteral("jobs-search"))->isEnabled());
  EXPECT_FALSE(find(QStringLiteral("jobs-zip"))->isEnabled());
  // Signing in does not open the page; it asks to be opened again, because its service was made
  // without an account.
  signIn("bob");
  EXPECT_EQ(text(QStringLiteral("jobs-error")), QStringLiteral("Account changed. Open Jobs again after signing in."));
  EXPECT_FALSE(find(QStringLiteral("jobs-search"))->isEnabled());
  EXPECT_EQ(calls("searchOrvoJobs"), 0);
}

// On a phone at the largest text size a saved search says its words, ZIP code and count in full.
TEST_F(JobsPage, OnAPhoneASavedSearchShowsItsWholeLine) {
  OrvoJobsHistory history(service());
  orvo::test::waitFor(history.save(OrvoSavedJobSearch::started(
      1772960000000000, Json{{"zip", "10001"}, {"keywords", "night shift warehouse forklift operator"}})));
  // This page is shown in the phone rig and not on the fixture's navigator, so its widgets are
  // looked up through the page and the rig's window instead of find().
  OrvoJobsPageOptions options;
  options.clock = &clock;
  orvo::test::PhoneRig phone(1.5);
  page = new OrvoJobsPage(service(), [](QString) -> QCoro::Task<void> { co_return; }, auth.get(), options);
  ASSERT_TRUE(phone.show(page));
  QWidget* open = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (open = page->findChild<QWidget*>(QStringLiteral("jobs-history"))) != nullptr; }));
  // At this text size the button may lie below the visible part, so it is scrolled into reach
  // before the click at its centre.
  ASSERT_TRUE(orvo::test::scrollUntilClickable(open, 1, 0, 40));
  QTest::mouseClick(open, Qt::LeftButton, {}, open->rect().center());
  OrvoListRow* row = nullptr;
  // The row is measured after the route's movement has ended; during it the width could still be
  // changing.
  ASSERT_TRUE(orvo::test::waitUntilSettled([&] {
    row = phone.window.findChild<OrvoListRow*>(QStringLiteral("jobs-history-row-0"));
    return row && row->isVisible() && orvo::test::routesSettled(&phone.window);
  }));
  // An empty string means that no part of the subtitle is cut off.
  EXPECT_EQ(orvo::test::subtitleShortfall(row), "");
}

// Restores a stored search with its filters, listings and report without any call, then continues
// it with the next page.
TEST_F(JobsPage, ASavedSearchComesBackWithoutACall) {
  OrvoJobsHistory history(service());
  Json filters = {{"zip", "78701"}, {"keywords", ""}, {"radiusMiles", 50}, {"employmentType", "PARTTIME"}, {"remoteOnly", true}};
  const OrvoJob first = OrvoJob::fromMap(listing("job-1"));
  // The stored search has one listing, the cursor for a further page and a two-section report for
  // that listing, so each of the three can be seen to come back.
  OrvoSavedJobSearch older = OrvoSavedJobSearch::started(1772874312123456, filters)
                                 .withResults({first}, QStringLiteral("c1"))
                                 .withReport(QStringLiteral("job-1"), report(2));
  orvo::test::waitFor(history.save(older));
  orvo::test::waitFor(history.save(OrvoSavedJobSearch::started(1772960000000000, Json{{"zip", "10001"}, {"keywords", "cook"}})));
  jobs->pages.insert(QStringLiteral("c1"), results({listing("job-2")}, ""));
  open();
  click(find(QStringLiteral("jobs-history")));
  ASSERT_TRUE(waitUntil([this] { return find<OrvoListRow>(QStringLiteral("jobs-history-row-1")) != nullptr; }));
  // The newer search is on row 0. Its subtitle starts with the keywords, while the older one has
  // none and shows "All jobs" in that place.
  EXPECT_EQ(find<OrvoListRow>(QStringLiteral("jobs-history-row-0"))->subtitle(), QStringLiteral("cook \u2022 ZIP 10001 \u2022 0 saved results"));
  auto* row = find<OrvoListRow>(QStringLiteral("jobs-history-row-1"));
  EXPECT_EQ(row->title(), orvoJobsDate(1772874312123456));
  EXPECT_EQ(row->subtitle(), QStringLiteral("All jobs \u2022 ZIP 78701 \u2022 1 saved results"));
  EXPECT_TRUE(page->isHistoryOpen());
  click(row);
  ASSERT_TRUE(waitUntil([this] { return page->hasSearched(); }));
  EXPECT_FALSE(page->isHistoryOpen());
  EXPECT_EQ(find<OrvoTextField>(QStringLiteral("jobs-zip"))->text(), QStringLiteral("78701"));
  // The restored values differ from an untouched form's, 50 miles against the usual 25 for
  // example, so finding them shows that they came from the stored filters.
  EXPECT_EQ(page->radiusMiles(), 50);
  EXPECT_EQ(page->employmentType(), QStringLiteral("PARTTIME"));
  EXPECT_TRUE(page->remoteOnly());
  EXPECT_TRUE(find<OrvoSwitch>(QStringLiteral("jobs-remote"))->isChecked());
  EXPECT_EQ(text(QStringLiteral("jobs-history-message")), QStringLiteral("Saved on this phone \u2022 ") + orvoJobsDate(1772874312123456) +
                                                              QStringLiteral(". Listings may have changed since this search."));
  EXPECT_EQ(calls("searchOrvoJobs"), 0);

  // Its stored report opens without research.
  click(find(QStringLiteral("company-research-job-1")));
  ASSERT_TRUE(waitUntil([this] { return top<OrvoCompanyResearchPage>() != nullptr; }));
  // The report's 2026-03-07T09:05:12Z is 1,772,874,312 seconds after 1970, given here in
  // microseconds. The search's own stamp has the same second with 123,456 microseconds more.
  EXPECT_EQ(text(QStringLiteral("research-time")), QStringLiteral("Researched ") + orvoResearchTime(1772874312000000) +
                                                       QStringLiteral(" \u2022 OpenAI with web sources"));
  EXPECT_NE(find(QStringLiteral("research-section-1")), nullptr);
  EXPECT_EQ(calls("researchOrvoCompany"), 0);
  navigator->pop();
  // The page counts as researching until the report page is closed, and paging is off meanwhile.
  // The wait is needed before the next press.
  ASSERT_TRUE(waitUntil([this] { return !page->researchingJobId(); }));

  // The next page continues it: same key, same date, the longer list.
  pressAndSettle(QStringLiteral("jobs-next"));
  const QList<OrvoSavedJobSearch> after = saved();
  ASSERT_EQ(after.size(), 2);
  // The entry stays at index 1 although it was saved last: continuing a search keeps its id and
  // creation time, and the list goes by that time. It now has two listings, and the report is
  // still with it.
  EXPECT_EQ(after[1].id, older.id);
  EXPECT_EQ(after[1].createdAtMicros, 1772874312123456);
  EXPECT_EQ(after[1].jobs.size(), 2);
  EXPECT_EQ(after[1].reports.size(), 1u);
}

TEST_F(JobsPage, AnUnreadableHistoryShowsItsSentence) {
  const std::shared_ptr<OrvoPreferences> store = OrvoJobsHistory::storeFor(OrvoJobsHistory::defaultFilePath());
  OrvoJobsHistory history(service());
  // Writes a value under the account's own history key that is valid JSON but not a saved search
  // the page can read, going around the checks of a normal save.
  ASSERT_TRUE(orvo::test::waitFor(store->setString(history.keyOf(QStringLiteral("1")), QStringLiteral("{\"version\":2}"))));
  open();
  click(find(QStringLiteral("jobs-history")));
  ASSERT_TRUE(waitUntil([this] { return page->historyMessage().has_value(); }));
  EXPECT_EQ(text(QStringLiteral("jobs-history-message")), QStringLiteral("Unable to open saved searches. Please try again."));
  EXPECT_FALSE(page->isHistoryOpen());
}

// Signs in another account while the list of saved searches is open. The dialog must close
// unasked, and nothing of the first account's search may remain on the page.
TEST_F(JobsPage, AnotherAccountClosesTheDialogAndResetsThePage) {
  jobs->pages.insert(QString(), tenListings("c1"));
  open();
  searchFor(QStringLiteral("78701"), QStringLiteral("baker"));
  click(find(QStringLiteral("jobs-history")));
  ASSERT_TRUE(waitUntil([this] { return button(QStringLiteral("Close")) != nullptr; }));
  signIn("bob");
  ASSERT_TRUE(waitUntil([this] { return button(QStringLiteral("Close")) == nullptr; }));
  EXPECT_FALSE(page->isHistoryOpen());
  EXPECT_TRUE(page->jobs().isEmpty());
  EXPECT_FALSE(page->savedSearch().has_value());
  EXPECT_TRUE(find<OrvoTextField>(QStringLiteral("jobs-zip"))->text().isEmpty());
  EXPECT_EQ(text(QStringLiteral("jobs-error")), QStringLiteral("Account changed. Open Jobs again after signing in."));
  EXPECT_EQ(find(QStringLiteral("jobs-history-message")), nullptr);
  EXPECT_FALSE(find(QStringLiteral("jobs-search"))->isEnabled());
}

// Holds a search reply back until the account has changed, then lets it arrive and checks that the
// page ignores it.
TEST_F(JobsPage, ALateReplyAfterTheAccountChangedChangesNothing) {
  auto gate = std::make_shared<orvo::test::TestGate>();
  jobs->scripted[QStringLiteral("searchOrvoJobs")] << FunctionReply::result(tenListings("")).heldBy(gate);
  // The home's service, counting the replies that came back.
  OrvoJobsService counted = service();
  auto replies = std::make_shared<int>(0);
  // The old call is copied into the lambda before the member is replaced, so the wrapper calls the
  // real service and not itself. The count goes up when the reply is back, just before it is
  // handed to the page.
  counted.call = [call = counted.call, replies](QString name, Json data) -> QCoro::Task<Json> {
    auto calling = call(name, std::move(data));
    Json reply = co_await std::move(calling);
    ++*replies;
    co_return reply;
  };
  open(counted);
  find<OrvoTextField>(QStringLiteral("jobs-zip"))->setText(QStringLiteral("78701"));
  click(find(QStringLiteral("jobs-search")));
  ASSERT_TRUE(waitUntil([this] { return calls("searchOrvoJobs") == 1; }));
  EXPECT_TRUE(page->isBusy());
  EXPECT_EQ(find<OrvoButton>(QStringLiteral("jobs-search"))->text(), QStringLiteral("Searching\u2026"));
  EXPECT_NE(find(QStringLiteral("jobs-progress")), nullptr);
  signIn("bob");
  // The page stops being busy at the change of account and does not wait for the reply that is
  // still held.
  EXPECT_FALSE(page->isBusy());
  gate->release();
  ASSERT_TRUE(waitUntil([replies] { return *replies == 1; }));
  // The count rises before the page gets the reply. Processing events lets the page's own code
  // run, so the checks below see what it did with the reply rather than the state before.
  QCoreApplication::processEvents();
  EXPECT_TRUE(page->jobs().isEmpty());
  EXPECT_FALSE(page->savedSearch().has_value());
  EXPECT_EQ(text(QStringLiteral("jobs-error")), QStringLiteral("Account changed. Open Jobs again after signing in."));
  EXPECT_EQ(find(QStringLiteral("jobs-history-message")), nullptr);
}

// Follows a report from the button through the held call, the report page and the store, then from
// the page's memory on a second press, and last across a change of account.
TEST_F(JobsPage, CompanyResearchOpensItsReportAndSavesItWithTheSearch) {
  jobs->pages.insert(QString(), tenListings(""));
  auto gate = std::make_shared<orvo::test::TestGate>();
  jobs->scripted[QStringLiteral("researchOrvoCompany")] << FunctionReply::result(report()).heldBy(gate);
  open();
  searchFor(QStringLiteral("78701"));
  click(find(QStringLiteral("company-research-job-2")));
  ASSERT_TRUE(waitUntil([this] { return calls("researchOrvoCompany") == 1; }));
  // The request is built from the listing: employer becomes "company" and employerWebsite becomes
  // "website".
  EXPECT_EQ(backend.callsOf(QStringLiteral("researchOrvoCompany"))[0].data.dump(),
            R"({"company":"Acme","location":"Austin, TX","website":"https://acme.example.com"})");
  // While it runs, searching, paging and the history wait; applying does not.
  EXPECT_EQ(find<OrvoButton>(QStringLiteral("company-research-job-2"))->text(), QStringLiteral("Researching company\u2026"));
  EXPECT_FALSE(find(QStringLiteral("jobs-search"))->isEnabled());
  EXPECT_FALSE(find(QStringLiteral("jobs-history"))->isEnabled());
  EXPECT_FALSE(find(QStringLiteral("company-research-job-3"))->isEnabled());
  EXPECT_TRUE(find(QStringLiteral("jobs-apply-job-3"))->isEnabled());
  click(find(QStringLiteral("jobs-apply-job-3")));
  ASSERT_TRUE(waitUntil([this] { return snack(QStringLiteral("Unable to open this application. Please try again.")) != nullptr; }));
  // The opener noted the address before it threw, so the right link was asked for even though
  // opening failed.
  EXPECT_EQ(opened, QStringList{QStringLiteral("https://jobs.example.com/job-3")});
  gate->release();

  ASSERT_TRUE(waitUntil([this] { return top<OrvoCompanyResearchPage>() != nullptr; }));
  EXPECT_EQ(text(QStringLiteral("research-company")), QStringLiteral("Acme"));
  EXPECT_EQ(text(QStringLiteral("research-no-contacts")),
            QStringLiteral("No public business phone numbers or emails were verified in this report."));
  // The report is stored asynchronously and may come after its page has opened. value(0) gives an
  // empty search while the list is empty, so the polling cannot index past the end.
  ASSERT_TRUE(waitUntil([this] { return saved().value(0).reports.size() == 1u; }));
  click(find(QStringLiteral("research-save")));
  ASSERT_TRUE(waitUntil([this] { return snack(QStringLiteral("Company report saved on this phone.")) != nullptr; }));
  navigator->pop();
  ASSERT_TRUE(waitUntil([this] { return !page->researchingJobId(); }));
  EXPECT_TRUE(find(QStringLiteral("jobs-search"))->isEnabled());

  // A second press opens the cached report: no call, no save.
  const std::shared_ptr<OrvoPreferences> store = OrvoJobsHistory::storeFor(OrvoJobsHistory::defaultFilePath());
  // Counting starts here, after the earlier saves, so a single write from now on is one too many.
  int writes = 0;
  QObject::connect(store.get(), &OrvoPreferences::changed, page.data(), [&writes] { ++writes; });
  click(find(QStringLiteral("company-research-job-2")));
  ASSERT_TRUE(waitUntil([this] { return top<OrvoCompanyResearchPage>() != nullptr; }));
  EXPECT_EQ(calls("researchOrvoCompany"), 1);
  EXPECT_EQ(writes, 0);

  // Another account signed in: the report page shows only its sentence; back on the first
  // account the search it belonged to is gone, so saving is refused.
  signIn("bob");
  EXPECT_EQ(text(QStringLiteral("research-account-changed")), QStringLiteral("Account changed. Open Jobs again after signing in."));
  signIn("ann");
  click(find(QStringLiteral("research-save")));
  ASSERT_TRUE(waitUntil([this] { return snack(QStringLiteral("Unable to save the company report. Please try again.")) != nullptr; }));
  // The refused save reached the store no more than the second opening did.
  EXPECT_EQ(writes, 0);
}

TEST_F(JobsPage, AFailedResearchShowsItsSentence) {
  jobs->pages.insert(QString(), tenListings(""));
  open();
  searchFor(QStringLiteral("78701"));
  const QString generic = QStringLiteral("Unable to complete company research. Please try again later.");
  struct Case {
    const char* name;
    FunctionReply reply;
    QString expected;
  };
  // Three replies arrive but break the report's rules and get the general sentence. An error from
  // the function shows its own message whatever its code, unlike the search, which replaces the
  // message of INTERNAL.
  const std::vector<Case> cases{
      {"13 sections", FunctionReply::result(report(13)), generic},
      {"an http source", FunctionReply::result(report(1, "http://acme.example.com")), generic},
      {"a reply that is a list", FunctionReply::result(Json::array()), generic},
      {"a cloud error of any code", FunctionReply::error(QStringLiteral("NOT_FOUND"), QStringLiteral("No such company.")),
       QStringLiteral("No such company.")},
  };
  for (const Case& c : cases) {
    jobs->scripted[QStringLiteral("researchOrvoCompany")] << c.reply;
    click(find(QStringLiteral("company-research-job-0")));
    // Waits for the message and for the end of the research, because the button is off until then
    // and the next case presses it again.
    ASSERT_TRUE(waitUntil([this] { return page->errorMessage().has_value() && !page->researchingJobId(); })) << c.name;
    EXPECT_EQ(text(QStringLiteral("jobs-error")), c.expected) << c.name;
    // A failed report is not kept for the job. If it were, the next case would open it instead of
    // calling the function.
    EXPECT_FALSE(page->hasReport(QStringLiteral("job-0"))) << c.name;
    EXPECT_EQ(top<OrvoCompanyResearchPage>(), nullptr) << c.name;
  }
  EXPECT_TRUE(saved().value(0).reports.empty());
}

// A listing's text or a research report's, as the board or the researcher sends it, of one long
// word or a link stays inside a phone-wide window: the text breaks where the line ends.
TEST_F(JobsPage, ALongWordInAListingOrAReportStaysInsideAPhoneWideWindow) {
  struct Case {
    const char* name;
    bool inReport;     // where it is looked for: on the report's page, else on the listing's card
    const char* path;  // of the value: in the report's sections, contacts or limitations, else in the listing
    QString value;
  };
  // Each case puts one overlong value into an otherwise valid listing or report, so a text that
  // runs out of the window can be traced to its field.
  const Case cases[] = {
      {"a title", false, "/title", orvo::test::longWord()},
      {"an employer", false, "/employer", orvo::test::longWord()},
      {"a location", false, "/location", orvo::test::longWord()},
      {"a salary", false, "/salary", orvo::test::longWord()},
      {"a publisher", false, "/publisher", orvo::test::longLink()},
      {"a description", false, "/description", orvo::test::longLink()},
      {"a company", true, "/employer", orvo::test::longWord()},  // the report is of the listing's employer
      {"a section heading", true, "/sections/0/heading", orvo::test::longWord()},
      {"a section body", true, "/sections/0/body", orvo::test::longLink()},
      {"a source title", true, "/sections/0/sources/0/title", orvo::test::longWord()},
      {"a contact's name", true, "/contacts/0/name", orvo::test::longWord()},
      {"a contact's email", true, "/contacts/0/email", orvo::test::longWord() + QStringLiteral("@example.com")},
      {"a limitation", true, "/limitations/0", orvo::test::longLink()},
  };
  constexpr int kWidth = 420;
  int count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A job of its own each time: a report already researched for a job is kept with the search.
    const std::string id = "job-" + std::to_string(++count);
    Json job = listing(id);
    Json made = report();
    made["contacts"] = Json::array({{{"name", "Ada"}, {"role", "Owner"}, {"phone", ""}, {"email", "ada@acme.example.com"}, {"sourceUrl", "https://acme.example.com/contact"}}});
    const QByteArray path(c.path);
    // The path decides which map is changed, not inReport: "a company" is looked for on the report
    // page, but its value sits in the listing at "/employer". The pointer then replaces that one
    // value and leaves the rest as built.
    const bool ofReport = path.startsWith("/sections") || path.startsWith("/contacts") || path.startsWith("/limitations");
    (ofReport ? made : job)[Json::json_pointer(c.path)] = c.value.toStdString();
    // Stored under the same first cursor each time, so it takes the place of the previous case's
    // page. The empty next cursor leaves a single listing on show.
    jobs->pages.insert(QString(), results({job}, ""));
    jobs->report = made;
    window->resize(kWidth, 900);
    open();
    searchFor(QStringLiteral("78701"));
    if (c.inReport) {
      click(find(QStringLiteral("company-research-") + QString::fromStdString(id)));
      ASSERT_TRUE(waitUntil([this] { return top<OrvoCompanyResearchPage>() != nullptr; }));
    } else if (auto* details = find<OrvoExpandableRow>(QString())) {
      // Opens the folded part of the card, so that the text inside it is laid out and takes part
      // in the check.
      details->setExpanded(true);
    }
    EXPECT_EQ(orvo::test::textsOutside(window.get(), c.value.right(30), kWidth), QStringList());
    // Closes the search page, and the report page if there is one, so that each case starts from
    // the same navigator. The wait keeps the next page from being pushed while the old ones are
    // still leaving.
    navigator->popUntil([](OrvoRoute* route) { return route->name() == QStringLiteral("jobs"); });
    ASSERT_TRUE(waitUntil([this] { return navigator->currentRoute()->name() == QStringLiteral("jobs"); }));
  }
}
