// Rozezorir's report client against the scripted report backend: receipts that keep a paid step
// from being sent twice, the envelope and body rules, and the run's steps from status to report.
#include <QtCore/QCryptographicHash>

#include "tests/trinity/rozezorir_test_kit.h"

namespace rozezorir_client_test {
namespace {

using namespace rozezorir_kit;
using orvo::test::ChatBackendServer;
using orvo::test::TestResponse;

// Expected for a 401, for a retryable 422 and for a redirect alike; a 404 or 503 gives
// kServiceDown instead.
const QString kLimits = QStringLiteral("This report could not continue within its limits. Your journal is saved.");
const QString kServiceDown = QStringLiteral("Rozezorir report service is unavailable. Your journal is saved.");
// Receipt keys are the report id, "/@request/" and the request's own key of three parts divided by
// slashes. Unused parts stay empty, hence the two slashes at the end here, against "section/A/"
// for a step tied to an issue.
const QString kReportReceipt = QStringLiteral("r1/@request/report//");

using Client = Rig;

// Two openings of the same report share one journal and one backend, so the second shows what the
// journal alone can answer.
TEST_F(Client, AFinishedRunIsAnsweredFromTheJournalWithoutPayingAgain) {
  EXPECT_EQ(run(), "ok:Your personal report.");
  // The order matters as well as the set: the free status check comes first, the plan before the
  // sections it names, and the report last.
  EXPECT_EQ(backend.keys(), QStringList({"status//", "plan//", "section/A/", "section/B/", "report//"}));
  EXPECT_EQ(receiptState(kReportReceipt), "done");
  EXPECT_EQ(progress.first(), "Matching your issues to resources…");
  EXPECT_TRUE(progress.contains("Gathered 2 of 2 resource contributions…"));
  EXPECT_TRUE(progress.contains("Writing the full section for Issue B…"));
  EXPECT_EQ(progress.last(), "Putting your personal report together…");

  // A new opening: the backend still holds the run, so the plan is asked for again, and every paid
  // step comes from its receipt; no adapter runs twice. A section saved with its note goes again,
  // unpaid, carrying what was saved.
  backend.status = {{"state", "running"}};
  // Drops the running client so that the second run can lean only on what was journaled, not on
  // anything held in memory.
  reopen();
  EXPECT_EQ(run(), "ok:Your personal report.");
  // mid(5) skips the first opening's five requests. Neither "plan//" nor "report//" is in what
  // remains, so both were answered from their receipts.
  EXPECT_EQ(backend.keys().mid(5), QStringList({"status//", "section/A/", "section/B/"}));
  // Index 5 is the second opening's status request, so index 6 is its section A. It must carry the
  // section and the note saved by the first opening.
  EXPECT_EQ(backend.requests()[6]["savedSection"], Json({{"section", "Section A"}, {"note", "Note A"}}));
  EXPECT_EQ(calls.value("op1"), 1);
  EXPECT_EQ(calls.value("op2"), 1);
}

// Refusals the backend marks as not done are journaled "rejected" and sent again next time.
TEST_F(Client, RefusedRequestsAreSentAgain) {
  // A null body is sent as no bytes at all, so the 404 row also shows that the status code alone
  // is enough to mark a request as refused.
  const struct {
    int status;
    Json body;
    QString sentence;
  } rows[] = {
      {401, Json::object(), kLimits},
      {404, nullptr, kServiceDown},
      {422, {{"retryable", true}}, kLimits},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.status);
    // Requests are counted per row, so the count of 2 below covers just this row's refused run and
    // its repeat.
    backend.chat().server().clearRequests();
    // The last argument limits the scripted answer to one request; the second run then meets the
    // backend's normal report answer and can finish.
    backend.answer("report//", TestResponse::json(row.status, row.body.is_null() ? QByteArray() : orvoJsonEncodeBytes(row.body)), 1);
    // An id of its own for each row (r401, r404, r422) keeps one row's receipts from answering the
    // next row's requests.
    const QString id = QStringLiteral("r%1").arg(row.status);
    EXPECT_EQ(run(id), row.sentence);
    EXPECT_EQ(receiptState(id + "/@request/report//"), "rejected");
    EXPECT_EQ(run(id), "ok:Your personal report.");
    // One refused request and one sent again. The same receipt key moves from "rejected" to
    // "done", so a later run would not pay a third time.
    EXPECT_EQ(backend.count("report//"), 2);
    EXPECT_EQ(receiptState(id + "/@request/report//"), "done");
  }
}

// Whatever leaves the outcome open keeps the receipt "started": the step is never sent again.
TEST_F(Client, UnknownOutcomesAreNeverSentAgain) {
  Json envelopeOf = {{"reportId", "r1"}, {"reservedMicrodollars", 10}, {"response", "x"}};
  // Builds a 200 reply from the good envelope with one field changed. A null value removes the
  // field instead of sending null, which is how the "no response" row gets an envelope without
  // one.
  const auto bad = [&envelopeOf](const char* key, Json value) {
    Json reply = envelopeOf;
    if (value.is_null()) {
      reply.erase(key);
    } else {
      reply[key] = value;
    }
    return ChatBackendServer::reply(reply);
  };
  // The rows mix server errors, a refusal marked not retryable, replies that can't be accepted and
  // a lost connection. In each the backend may already have done the paid work, so none may count
  // as refused. The oversized body is 4,194,305 bytes, one more than 4 MiB.
  const struct {
    const char* name;
    TestResponse response;
  } rows[] = {
      {"503", ChatBackendServer::reply({{"retryable", true}}, 503)},
      {"500", ChatBackendServer::reply(Json::object(), 500)},
      {"422 not retryable", ChatBackendServer::reply({{"retryable", false}}, 422)},
      {"reserved too high", bad("reservedMicrodollars", 250001)},
      {"reserved negative", bad("reservedMicrodollars", -1)},
      {"reserved not an integer", bad("reservedMicrodollars", 10.0)},
      {"other report", bad("reportId", "r2")},
      {"no response", bad("response", nullptr)},
      {"not JSON", TestResponse::json(200, "{\"reportId\":")},
      {"too large", ChatBackendServer::replyOfSize(4194305)},
      // Qt would send the request again on a new connection; it must fail instead.
      {"dropped without an answer", [] {
         TestResponse dropped;
         dropped.dropWithoutAnswer = true;
         return dropped;
       }()},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const QString id = QStringLiteral("u%1").arg(n++);
    envelopeOf["reportId"] = id.toStdString();
    // The bad answer is given once only. If the second run did send the step again, it would get
    // the normal answer and end differently, so a second kUnknown shows that the receipt stopped
    // it.
    backend.answer("report//", row.response, 1);
    backend.chat().server().clearRequests();
    EXPECT_EQ(run(id), kUnknown);
    // "started" is written before sending and stays when the outcome is unclear; unlike
    // "rejected", it bars the step from later runs.
    EXPECT_EQ(receiptState(id + "/@request/report//"), "started");
    EXPECT_EQ(run(id), kUnknown);
    // Both runs together reached the backend once for this step.
    EXPECT_EQ(backend.count("report//"), 1);
  }
}

// The time limit runs on the test's clock, so 299 + 1 seconds pass without waiting. The limit is
// 300 seconds: still pending at 299, ended at 300.
TEST_F(Client, AHungPaidRequestEndsAfterFiveMinutesAsUnknown) {
  backend.answer("report//", ChatBackendServer::stalled(), 1);
  // Sharing the task lets the test ask whether it is done while the run is still going, and take
  // its result later.
  const OrvoCompletion<QString> running = orvoShareTask(start());
  // The clock may move only once the request has reached the backend; otherwise the seconds would
  // be counted against an earlier step of the run.
  ASSERT_TRUE(waitUntil([&] { return backend.count("report//") == 1; }));
  clock.advanceSeconds(299);
  // Gives the event loop several turns, so that a timeout firing too early would have finished the
  // run before the check below.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(running.isDone());
  clock.advanceSeconds(1);
  EXPECT_EQ(outcomeOf(running.wait()), kUnknown);
  EXPECT_EQ(receiptState(kReportReceipt), "started");
  // Ending the wait must also drop the connection: the backend sees the stalled request abandoned
  // rather than left open.
  ASSERT_TRUE(waitUntil([&] { return backend.chat().abandoned() == 1; }));
}

// The status request costs nothing, so its failures need no "outcome unknown" answer: each run
// ends with the sentence for its own cause, and the next run under the same id asks again.
TEST_F(Client, FreeRequestsFailWithTheirOwnSentences) {
  // A body of exactly 4,194,304 bytes is read in full and refused for its content; one byte more
  // is refused for its size. The 503 row keeps its status sentence even though its body is over
  // the cap for errors. The redirect is reported as a failure and not followed. In the last row
  // the envelope is well formed, but its response is a text where the run's status object belongs.
  const struct {
    const char* name;
    TestResponse response;
    QString sentence;
  } rows[] = {
      {"exactly the cap", ChatBackendServer::replyOfSize(4194304), "Invalid Rozezorir response."},
      {"one byte more", ChatBackendServer::replyOfSize(4194305), "Report response is too large."},
      {"an error body past its cap", ChatBackendServer::reply({{"detail", std::string(300000, 'x')}}, 503), kServiceDown},
      {"a redirect", [] {
         TestResponse moved = TestResponse::text(302, "");
         moved.headers.append(qMakePair(QByteArray("Location"), QByteArray("https://127.0.0.1:1/elsewhere")));
         return moved;
       }(), kLimits},
      {"not an object", ChatBackendServer::reply({{"reportId", "r1"}, {"reservedMicrodollars", 0}, {"response", "x"}}),
       "Invalid run status."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    backend.answer("status//", row.response, 1);
    EXPECT_EQ(run(), row.sentence);
  }
  // The requests were never cleared, so this covers all rows: a run without a valid status goes no
  // further, and nothing is paid for.
  EXPECT_EQ(backend.keys("plan"), QStringList());
}

// The owner must be checked while the body is being read, not only before the request and after
// the reply.
TEST_F(Client, EndingTheSessionWhileABodyArrivesStopsReading) {
  // The 60,000 characters of filler, sent slowly, keep the body arriving long enough for the
  // account to change in the middle of it.
  backend.answer("status//", ChatBackendServer::slow(ChatBackendServer::reply(backend.envelope({{"reportId", "r1"}}, {{"state", std::string(60000, 'x')}})), 1000, 20), 1);
  auto running = start();
  // Without this wait the account could change before the request was sent, and the test would
  // pass for another reason.
  ASSERT_TRUE(waitUntil([&] { return backend.count("status//") == 1; }));
  signedIn = QStringLiteral("uid-bea");
  EXPECT_EQ(outcomeOf(std::move(running)), kSessionEnded);
}

// Closing during a paid section leaves that step's outcome open, so the run ends as unknown and
// not as a closed session.
TEST_F(Client, CloseAbortsTheRequestInFlight) {
  backend.answer("section/A/", ChatBackendServer::stalled(), 1);
  auto running = start();
  ASSERT_TRUE(waitUntil([&] { return backend.count("section/A/") == 1; }));
  client->close();
  EXPECT_EQ(outcomeOf(std::move(running)), kUnknown);
  // The abort reaches the network: the backend notices that its stalled request was given up.
  ASSERT_TRUE(waitUntil([&] { return backend.chat().abandoned() == 1; }));
  // The client stays closed. A run for another report ends at once with the session sentence,
  // since it has no paid request of its own in doubt.
  EXPECT_EQ(run("r2"), kSessionEnded);
}

// The first run fails at section B, which leaves finished receipts for the plan and section A.
// Each belongs to the exact inputs it was made from, so a longer journal under the same id must
// not be answered from them, nor paid for again.
TEST_F(Client, AChangedJournalUnderTheSameIdIsRefused) {
  backend.answer("section/B/", ChatBackendServer::reply(Json::object(), 404), 1);
  EXPECT_EQ(run(), kServiceDown);
  // With the run reported as running, the client goes on to its saved requests instead of taking
  // the path for a lost server copy.
  backend.status = {{"state", "running"}};
  backend.chat().server().clearRequests();
  EXPECT_EQ(run("r1", kJournal + " And my knee hurts."), "Saved request inputs changed. Existing work is retained.");
  // Only the free status request went out; the changed input was noticed before anything paid was
  // sent.
  EXPECT_EQ(backend.keys(), QStringList({"status//"}));
}

// The digest ties a receipt to its request, so it must depend on the content alone and not on how
// the JSON happened to be built.
TEST_F(Client, KeyOrderAndCheckpointFieldsLeaveTheDigestAlone) {
  // The two texts differ in key order at the top level, inside "evidence" and inside an object
  // within an array, so the sorting has to reach every depth. The order of array items is the same
  // in both.
  const Json one = Json::parse(R"({"phase":"rivuzo","reportId":"r","evidence":{"b":[{"y":1,"x":2}],"a":"t"}})");
  const Json two = Json::parse(R"({"evidence":{"a":"t","b":[{"x":2,"y":1}]},"reportId":"r","phase":"rivuzo"})");
  EXPECT_EQ(RozezorirClient::digestOf(one), RozezorirClient::digestOf(two));
  Json section = Json::parse(R"({"phase":"section","reportId":"r","issueId":"A"})");
  const QString plain = RozezorirClient::digestOf(section);
  // A section sent again carries what was saved, as the reopened run does. If these two fields
  // counted, the same section would look like a changed request.
  section["checkpoint"] = true;
  section["savedSection"] = {{"section", "s"}};
  EXPECT_EQ(RozezorirClient::digestOf(section), plain);
  // A real input still has to change the digest, or section A's receipt could answer for section
  // B.
  section["issueId"] = "B";
  EXPECT_NE(RozezorirClient::digestOf(section), plain);
  // UTF-16 order puts U+1F600 (a surrogate pair, D83D) before U+FF61; UTF-8 bytes would not.
  const Json keys = Json::parse("{\"\xEF\xBD\xA1\":1,\"\xF0\x9F\x98\x80\":2,\"a\":3}");
  // Sorted by first UTF-16 unit the keys run 0061, D83D, FF61. By UTF-8 bytes they would run 61,
  // EF, F0 and swap the last two, which gives another digest for the same request.
  EXPECT_EQ(orvoJsonEncode(RozezorirClient::canonical(keys)), "{\"a\":3,\"\xF0\x9F\x98\x80\":2,\"\xEF\xBD\xA1\":1}");
  // Fixes the format: SHA-256 over the UTF-8 bytes of the canonical encoding, written as
  // lower-case hex. Changing any part of it would make receipts already in a journal fail to
  // match.
  const QByteArray expected =
      QCryptographicHash::hash(orvoJsonEncodeBytes(RozezorirClient::canonical(one)), QCryptographicHash::Sha256).toHex();
  EXPECT_EQ(RozezorirClient::digestOf(one), QString::fromLatin1(expected));
}

// A refusal can still bring part of the section. Up to 64,000 characters it is saved for the next
// attempt; at 64,001 it is dropped whole, not cut short.
TEST_F(Client, ARetryableSectionRefusalKeepsItsPartialSectionUpToTheLimit) {
  for (const qsizetype length : {qsizetype(64000), qsizetype(64001)}) {
    SCOPED_TRACE(length);
    const QString id = QStringLiteral("p%1").arg(length);
    backend.answer("section/A/", ChatBackendServer::reply({{"retryable", true}, {"partialSection", {{"section", std::string(length, 's')}}}}, 422), 1);
    EXPECT_EQ(run(id), kLimits);
    // The receipt is the same for both lengths: whether the partial text is kept doesn't change
    // that the step may be sent again.
    EXPECT_EQ(receiptState(id + "/@request/section/A/"), "rejected");
    const Json saved = parsed(entry(id + "/@section/A"));
    // If no section object was saved, the size counts as 0, which is what the longer row expects.
    EXPECT_EQ(saved.is_object() ? saved["section"].get<std::string>().size() : 0u, length == 64000 ? 64000u : 0u);
  }
}

// 12,000 characters pass and 12,001 don't. The second refused journal holds only white space, with
// the ideographic space U+3000 among it, so the check must look past ASCII blanks.
TEST_F(Client, JournalLengthIsCheckedBeforeAnyRequest) {
  EXPECT_EQ(run("a", QString(12000, 'j')), "ok:Your personal report.");
  for (const QString& journal : {QString(12001, 'j'), QStringLiteral(" \n\t\u3000")}) {
    EXPECT_EQ(run("b", journal), "Write between 1 and 12,000 characters for this report.");
  }
  // One status request for three runs: the two refused journals never reached the backend.
  EXPECT_EQ(backend.keys("status").size(), 1);
}

// The status reply of a completed run already holds the report, so the client takes everything
// from it and runs neither a paid step nor a resource.
TEST_F(Client, ACompletedRunSendsNothingMore) {
  backend.status = {{"state", "completed"},
                    {"report", "The stored report."},
                    {"completion", "partial"},
                    {"plan", {{"issues", {{{"id", "A"}, {"title", "Sleep"}}, {{"id", "B"}, {"title", std::string(101, 't')}}}}}},
                    {"recommendations", {{{"issueIds", {"A"}}, {"title", "Walk"}}, "not an object"}}};
  EXPECT_EQ(run(), "ok:The stored report.");
  EXPECT_EQ(backend.keys(), QStringList({"status//"}));
  EXPECT_EQ(client->completion(), "partial");
  // Issue B's title has 101 characters and is left out of the topics, without failing the run.
  EXPECT_EQ(client->topics(), QStringList({"Sleep"}));
  // Two entries were sent; the one that is a plain text is skipped and the object is kept.
  EXPECT_EQ(client->recommendations().size(), 1u);
  EXPECT_EQ(calls.size(), 0);
}

// A server copy that is gone: a plan restored while it is younger than a day.
TEST_F(Client, ASavedRunIsRestoredOnlyWithinADayOfItsCreation) {
  // The limit itself is already too old: 23 hours is restored, exactly 24 hours is refused. A
  // missing time is refused too, because the age can't be shown.
  const struct {
    const char* name;
    std::optional<qint64> ageSeconds;
    QString outcome;
  } rows[] = {
      {"23 hours", 23 * 3600, "ok:Your personal report."},
      {"24 hours", 24 * 3600,
       "The temporary server copy expired. Start a new report; your local journal and evidence are retained."},
      {"no creation time", std::nullopt,
       "The saved run has no verified creation date. Start a new report; existing evidence is retained."},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const QString id = QStringLiteral("old%1").arg(n++);
    makeClient();
    // Writes the journal entries that an earlier opening would have left, so the run finds a saved
    // plan while the backend's default status knows of no run.
    store->operations()->insert(id + "/@plan", QString::fromStdString(orvoJsonEncode(backend.plan)));
    // The clock counts microseconds, so the age in seconds is multiplied by 1,000,000 before it is
    // taken off.
    if (row.ageSeconds) store->operations()->insert(id + "/@createdAt", orvoIso8601Utc(clock.nowMicros() - *row.ageSeconds * 1000000));
    backend.chat().server().clearRequests();
    EXPECT_EQ(run(id), row.outcome);
    const QStringList keys = backend.keys();
    EXPECT_EQ(keys.contains("restore//"), row.outcome.startsWith("ok"));
    // An expired run must not be quietly planned anew under the same id, so no row may ask for a
    // plan.
    EXPECT_FALSE(keys.contains("plan//"));
    if (row.ageSeconds == 23 * 3600) {
      // Index 0 is the status request, so the restore is the second one.
      const Json restore = backend.requests()[1];
      // The backend gets the original creation time in whole seconds, 82,800 before now, and not
      // the time of the restore; otherwise each restore would extend the day.
      EXPECT_EQ(restore["createdAt"].get<qint64>(), clock.nowMicros() / 1000000 - 23 * 3600);
      EXPECT_EQ(restore["plan"], backend.plan);
    }
  }
}

TEST_F(Client, AContributionOverTwentyFourThousandBytesIsCondensed) {
  // The accented letter takes two bytes, so this is 23,999 characters. The longer text is 24,000
  // characters but 24,001 bytes: a limit counted in characters would let it through.
  const QString fits = QString(23998, 'a') + QStringLiteral("é");  // 24,000 bytes
  for (const QString& text : {fits, fits + QStringLiteral("a")}) {
    SCOPED_TRACE(text.toUtf8().size());
    const QString id = QStringLiteral("c%1").arg(text.toUtf8().size());
    results["op2"] = text;
    backend.chat().server().clearRequests();
    EXPECT_EQ(run(id), "ok:Your personal report.");
    const QStringList condensed = backend.keys("condense");
    // Picks op2's entry out of the local results last sent to the backend; other operations have
    // entries in the same list.
    Json local;
    for (const Json& result : lastLocalResults()) {
      if (result["operationId"] == "op2") local = result;
    }
    if (text == fits) {
      EXPECT_TRUE(condensed.isEmpty());
      EXPECT_EQ(QString::fromStdString(local["result"].get<std::string>()), text);
    } else {
      // The text is cut into three numbered parts, each with its own request key and so its own
      // receipt.
      EXPECT_EQ(condensed, QStringList({"condense/op2/0", "condense/op2/1", "condense/op2/2"}));
      // The condensed parts are joined in the order of their numbers, with a blank line between
      // them.
      EXPECT_EQ(local["result"], "Condensed condense/op2/0\n\nCondensed condense/op2/1\n\nCondensed condense/op2/2");
    }
  }
}

TEST_F(Client, SavedSectionsMakeThePagedReportWithoutReadingPages) {
  const QString overview = QStringLiteral("Overview"), action = QStringLiteral("Plan of action");
  // The order the client has to rebuild: overview, each issue's title with its section, the codex
  // sections, then the action plan, with blank lines between. One separator out of place changes
  // the digest, and the pages are read after all.
  const QString whole = QStringList{overview, "Issue A\n\nSection A", "Issue B\n\nSection B", "Codex one", action}.join("\n\n");
  const QString digest = QString::fromLatin1(QCryptographicHash::hash(whole.toUtf8(), QCryptographicHash::Sha256).toHex());
  backend.pages = QStringList{"Page one, ", "page two."};
  // The first digest is that of the rebuilt text; the second does not match it and so forces the
  // pages to be read.
  for (const QString& sha : {digest, QString(64, '0')}) {
    SCOPED_TRACE(sha.toStdString());
    backend.report = {{"paged", true},
                      {"chunks", 2},
                      {"sha256", sha.toStdString()},
                      {"recovery", {{"overview", "Overview"}, {"actionPlan", "Plan of action"}, {"codexSections", {"Codex one"}}}}};
    backend.chat().server().clearRequests();
    const QString id = sha == digest ? "match" : "mismatch";
    // On a match the answer is the rebuilt text. Otherwise it is the pages joined with nothing
    // between them, so the space after the first comma comes from the page itself.
    EXPECT_EQ(run(id), sha == digest ? "ok:" + whole : QStringLiteral("ok:Page one, page two."));
    EXPECT_EQ(backend.keys("read-report").size(), sha == digest ? 0 : 2);
  }
  // Two chunks are announced but only one page exists, and there are no recovery pieces to rebuild
  // from, so the run fails instead of giving half a report.
  backend.pages = QStringList{"Only"};
  backend.report = {{"paged", true}, {"chunks", 2}, {"sha256", "0"}};
  EXPECT_EQ(run("short"), "Invalid report chunk.");
  // A chunk count of 1001 is refused as it stands, before the pages matter.
  backend.report = {{"paged", true}, {"chunks", 1001}};
  EXPECT_EQ(run("many"), "Invalid saved report.");
}

// A plan comes from outside the device, so it is checked as a whole before an adapter runs or a
// section is paid for.
TEST_F(Client, ABadPlanIsRefusedBeforeAnyResourceCall) {
  const auto withOps = [](int count) {
    QList<std::array<QString, 3>> ops;
    for (int i = 0; i < count; ++i) ops.append({QStringLiteral("op%1").arg(i), "tube.search", "sleep"});
    return RozezorirBackend::planOf({"A"}, ops);
  };
  // Each variant starts from a valid plan of one issue and one operation and breaks one rule, so
  // the sentence points at that rule.
  Json spaced = withOps(1);
  spaced["operations"][0]["id"] = "op 1";
  Json twice = withOps(1);
  twice["issues"].push_back({{"id", "A"}, {"title", "Again"}});
  // Issue Z is well formed, but no operation refers to it.
  Json omitted = withOps(1);
  omitted["issues"].push_back({{"id", "Z"}, {"title", "Forgotten"}});
  Json foreign = withOps(1);
  foreign["operations"][0]["capability"] = "jobs.search";
  // The capability is offered and the need is marked essential, which leaves the evidence text as
  // the reason for refusal.
  Json urgent = withOps(1);
  urgent["operations"][0]["capability"] = "boost.3d";
  urgent["issues"][0]["urgency"] = "essential";
  urgent["issues"][0]["evidence"] = "my dog";
  Json badInput = withOps(1);
  badInput["operations"][0]["capability"] = "local.prayer";
  badInput["operations"][0]["input"] = R"({"theme":"peace","keywords":["two words"]})";
  const struct {
    const char* name;
    Json plan;
    QString sentence;
  } rows[] = {
      {"33 operations", withOps(33), "Invalid resource schedule."},
      {"an id with a space", spaced, "Invalid resource call."},
      {"a duplicated issue", twice, "Invalid issue."},
      {"an issue named by nothing", omitted, "An issue was omitted."},
      {"a capability not offered", foreign, "Invalid resource call."},
      {"3D without journal evidence", urgent, "3D requires an essential need supported by the journal."},
      {"a prayer keyword of two words", badInput, "Invalid prayer search."},
  };
  // The 3D resource is offered here so that its row gets past the capability check; "jobs.search"
  // is left out, which is what the foreign row depends on.
  makeClient(resources({"tube.search", "local.prayer", "boost.3d"}));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    backend.plan = row.plan;
    // The row's name, with hyphens for spaces, serves as the report id, so no row meets another's
    // saved plan.
    EXPECT_EQ(run(QString::fromLatin1(row.name).replace(' ', '-')), row.sentence);
  }
  EXPECT_EQ(calls.size(), 0);
  EXPECT_TRUE(backend.keys("section").isEmpty());
}

TEST_F(Client, ContributionsThatFailOrAreEmptyBecomeMarkedLocalResults) {
  // The status reply's plan may name a resource this device does not have.
  backend.status = {{"state", "running"},
                    {"plan", RozezorirBackend::planOf({"A"}, {{"op1", "tube.search", "sleep"},
                                                               {"op2", "veradi.discover", R"({"issue":"x","issueKind":"event","budget":"free"})"},
                                                               {"op3", "tube.search", "rest"},
                                                               {"op4", "local.prayer", kPrayerInput}})}};
  // White space alone counts as no answer and is replaced by a fixed sentence, while op4's text is
  // recognized as a finding of nothing and kept as it is. Both get the status "empty".
  results["op1"] = QStringLiteral(" \n ");
  results["op4"] = QStringLiteral("No matching ORX verses.");
  // No adapter for "veradi.discover" is given, so op2 fails on its own without stopping the run.
  makeClient(resources({"tube.search", "local.prayer"}));
  // Stands for a call that an earlier run began and never finished. It can't be known whether that
  // call took effect, so op3 is reported as unknown and its adapter is not called.
  store->operations()->insert("r1/op3", "started");
  EXPECT_EQ(run(), "ok:Your personal report.");
  const Json expected = Json::parse(R"([
    {"operationId":"op1","result":"No matching information was returned by this resource.","status":"empty"},
    {"operationId":"op2","result":")" + kFailedContribution.toStdString() + R"(","status":"failed"},
    {"operationId":"op3","result":")" + kFailedContribution.toStdString() + R"(","status":"outcome_unknown"},
    {"operationId":"op4","result":"No matching ORX verses.","status":"empty"}])");
  EXPECT_EQ(lastLocalResults(), expected);
  EXPECT_EQ(calls.value("op3"), 0);
  // The report still gets written, but the missing contributions mark it as partial.
  EXPECT_EQ(client->completion(), "partial");
}

// Two operations run side by side; of five, three start and two wait for a free worker.
TEST_F(Client, AtMostThreeResourcesRunAtOnce) {
  for (const int count : {2, 5}) {
    SCOPED_TRACE(count);
    QList<std::array<QString, 3>> ops;
    for (int i = 0; i < count; ++i) ops.append({QStringLiteral("op%1").arg(i), "tube.search", "sleep"});
    backend.plan = RozezorirBackend::planOf({"A"}, ops);
    maxInFlight = 0;
    // The gate holds every adapter at its start, so the number in flight settles where it can be
    // checked.
    adapterGate.emplace();
    auto running = start(QStringLiteral("w%1").arg(count));
    ASSERT_TRUE(waitUntil([&] { return inFlight == std::min(count, 3); }));
    // Every worker marks its first operation before any adapter runs: one mark per worker.
    int marked = 0;
    for (int i = 0; i < count; ++i) marked += entry(QStringLiteral("w%1/op%2").arg(count).arg(i)) == "started";
    // With five operations, two must have no mark yet. A mark made too early would, after a crash,
    // turn a call that never began into one with an unknown outcome.
    EXPECT_EQ(marked, std::min(count, 3));
    adapterGate->complete();
    EXPECT_EQ(outcomeOf(std::move(running)), "ok:Your personal report.");
    // The highest number is checked again at the end, since the waiting operations start only
    // after the gate opens.
    EXPECT_EQ(maxInFlight, std::min(count, 3));
    adapterGate.reset();
  }
}

// Op1 has a passage and a gap, so it is fused and marked partial. Op2 has no passages, so there is
// nothing to fuse: it gets a fixed sentence and costs no request.
TEST_F(Client, AZovudContributionIsFusedOnceAndGapsMarkItPartial) {
  backend.plan = RozezorirBackend::planOf({"A"}, {{"op1", "codex.rivuzo", R"({"question":"Why rest?","keywords":["rest"]})"},
                                                  {"op2", "codex.rivuzo", R"({"question":"Why rest?","keywords":["rest"]})"}});
  results["op1"] = R"({"passages":[{"text":"Rest."}],"coverage":[{"gaps":["sleep"]}]})";
  results["op2"] = R"({"passages":[]})";
  EXPECT_EQ(run(), "ok:Your personal report.");
  EXPECT_EQ(backend.keys("rivuzo"), QStringList({"rivuzo/op1/"}));
  const Json locals = lastLocalResults();
  EXPECT_EQ(locals[0], Json({{"operationId", "op1"}, {"result", "Fused op1"}, {"status", "partial"}}));
  EXPECT_EQ(locals[1]["status"], "empty");
  EXPECT_EQ(locals[1]["result"], "No relevant Zovud passages were retrieved. No Zovud summary was invented.");
  // The fused text is journaled under the operation's own key, with its state in front.
  EXPECT_EQ(entry("r1/op1/rivuzo"), "done:Fused op1");
}

// A "started" mark that never reached the file would stand for a request that was never sent.
TEST_F(Client, AFailedStartedWriteSendsNothingAndLeavesNoMark) {
  makeClient();
  // A copy of the store for the override to use, so that its other writes still go through the
  // real checkpoint.
  const RozezorirStore held = *store;
  for (const QString& failing : {QStringLiteral("r1/@request/plan//"), QStringLiteral("r1/op1")}) {
    SCOPED_TRACE(failing.toStdString());
    checkpointOverride = [held, failing](QString key, QString value) -> QCoro::Task<void> {
      if (key == failing && value.contains("started")) {
        // The value goes into memory before the error is thrown, like a write that fails at the
        // file. The client has to take the entry out again itself.
        held.operations()->insert(key, value);
        throw OrvoStateError(QStringLiteral("Private journal storage is unavailable."));
      }
      co_await held.checkpoint(key, value);
    };
    backend.chat().server().clearRequests();
    const QString outcome = run();
    // Lifted before the checks, so the next row begins with normal writes.
    checkpointOverride = nullptr;
    // A failed mark for a paid request ends the run. For a resource it costs only that
    // contribution: the adapter is not called, the result is marked "failed" and the report is
    // still written.
    if (failing.contains("plan")) {
      EXPECT_EQ(outcome, "Private journal storage is unavailable.");
      EXPECT_FALSE(backend.keys().contains("plan//"));
      // Memory and file are both checked. The second row runs under the same id, and a plan mark
      // left behind would end it as an unknown outcome.
      EXPECT_FALSE(store->operations()->contains(failing));
      EXPECT_FALSE(fileOperations().contains(failing.toStdString()));
    } else {
      EXPECT_EQ(outcome, "ok:Your personal report.");
      EXPECT_EQ(calls.value("op1"), 0);
      EXPECT_EQ(lastLocalResults()[0]["status"], "failed");
    }
  }
}

}  // namespace
}  // namespace rozezorir_client_test
