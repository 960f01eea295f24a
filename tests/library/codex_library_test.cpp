/*
 * Checks the public library client against local test hosts that record what they receive.
 * Searches and reads of codex books go to a callable function on the backend host; catalogs and
 * the other books are fetched as files from the artifacts host. A test sets the answer, makes the
 * call, then compares the result or the failure sentence, often with the number of requests that
 * got through. Some failures are thrown by the call itself before a task exists and others arrive
 * through the task, and the helpers keep the two apart.
 */
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include "app/common/orvo_error.h"
#include "app/common/orvo_network.h"
#include "app/library/orvo_codex_library.h"
#include "tests/support/orvo_codex_hosts.h"
#include "tests/support/orvo_failure.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

namespace {

using Json = nlohmann::ordered_json;
using orvo::test::CodexHosts;
using orvo::test::codexResults;
using orvo::test::FunctionReply;
using orvo::test::TestResponse;

const QString kTooLarge = QStringLiteral("Public library response exceeds size limit.");
// Expected when the reader refuses the bytes themselves: bad UTF-8, a number out of range or too
// deep nesting. A reply that parses but has the wrong shape gets an "Expected a JSON …" sentence
// instead.
const QString kUnreadable = QStringLiteral("The public library sent a reply that could not be read.");

// The helpers make a new library for each call, so nothing carries over in an instance. The
// configuration is set on the class, which is how these short-lived libraries find the test hosts.
class CodexLibraryTest : public ::testing::Test {
 protected:
  OrvoCodexSearchPage search(const QString& query, qint64 offset = 0) {
    OrvoCodexLibrary library;
    return orvo::test::waitFor(library.search(query, offset));
  }
  // The sentence a search fails with ("" when it succeeds).
  QString searchFailure(const QString& query = QStringLiteral("faith"), qint64 offset = 0) {
    // A throw from search() itself lands in the catch and gets the prefix, while a failure inside
    // the task comes back from failureOf() without it. Tests use the prefix to prove that an
    // argument was refused before the task began.
    try {
      OrvoCodexLibrary library;
      return orvo::test::failureOf(library.search(query, offset));
    } catch (const OrvoError& error) {  // thrown before any request
      return QStringLiteral("before request: ") + error.message();
    }
  }
  QString restoredFailure() {
    OrvoCodexLibrary library;
    return orvo::test::failureOf(library.restored());
  }
  // Serving again replaces the answer for the same path, and tests rely on this to try several
  // replies in turn.
  void serveRestored(TestResponse response) {
    hosts.artifacts.route("GET", QStringLiteral("/restored/catalog.json"), std::move(response));
  }

  CodexHosts hosts;
};

TEST_F(CodexLibraryTest, SearchPostsTheCallableShapeWithoutAnyCredential) {
  hosts.answerSearch({{"results", codexResults(2)}, {"totalMatches", 2}, {"hasMore", false}, {"query", "x"}});
  // A query of blanks only is sent as "Jesus", as the recorded arguments below show.
  const OrvoCodexSearchPage page = search(QStringLiteral(" \t "));
  // Must be an ASSERT: first() on an empty list is not allowed.
  ASSERT_EQ(hosts.backend.functionCalls.size(), 1);
  const orvo::test::FunctionCall call = hosts.backend.functionCalls.first();
  EXPECT_EQ(call.name, "codexSearch");
  // Compares the whole object, so an extra argument would fail as well as a missing one.
  EXPECT_EQ(call.data, (Json{{"query", "Jesus"}, {"limit", 20}, {"offset", 0}, {"groupEditions", true}}));
  EXPECT_TRUE(call.authorization.isEmpty());
  const orvo::test::RecordedRequest sent = hosts.functions.requests().last();
  EXPECT_EQ(sent.header("accept"), "application/json");
  EXPECT_TRUE(sent.header("content-type").startsWith("application/json"));
  ASSERT_EQ(page.entries.size(), 2);
  EXPECT_EQ(page.entries[0].id, "w0");
  EXPECT_EQ(page.entries[0].collection, "codex");
  // The next offset is the one asked for plus the entries received, here 0 + 2.
  EXPECT_EQ(page.nextOffset, 2);
}

// Length is counted after trimming: 500 letters between blanks make 504 characters and pass, while
// 501 letters are refused.
TEST_F(CodexLibraryTest, ArgumentsAreCheckedBeforeAnyRequest) {
  hosts.answerSearch({{"results", Json::array()}});
  struct Case {
    QString query;
    qint64 offset;
    QString failure;
  } cases[] = {
      {QString(501, u'a'), 0, QStringLiteral("before request: Search is too long.")},
      {QStringLiteral("  ") + QString(500, u'a') + QStringLiteral("  "), 0, QString()},
      {QStringLiteral("faith"), -1, QStringLiteral("before request: Invalid offset: -1")},
      {QStringLiteral("faith"), 0, QString()},
  };
  // Counts the accepted cases only, so the recorded calls must run 0, 1, 1, 2; a refused case that
  // still sent a request would break the count at once.
  int sent = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(searchFailure(c.query, c.offset), c.failure) << c.query.size() << " " << c.offset;
    if (c.failure.isEmpty()) ++sent;
    EXPECT_EQ(hosts.backend.functionCalls.size(), sent);
  }
  // The first recorded call is the padded query, which must arrive without its blanks.
  EXPECT_EQ(hosts.backend.functionCalls.first().data["query"].get<std::string>(), std::string(500, 'a'));
}

// The total may be a number or a text, even padded hex: " 0x25 " is 2 × 16 + 5 = 37. When it is
// missing or unreadable, the page's own entry count takes its place, whatever the offset. More
// pages are reported only for a JSON true on a page that has entries; the text "true" does not
// count.
TEST_F(CodexLibraryTest, PageFieldsFollowTheReply) {
  struct Case {
    const char* name;
    Json result;
    qint64 offset;
    int entries;
    qint64 total;
    bool hasMore;
  } cases[] = {
      {"integer total", {{"results", codexResults(3)}, {"totalMatches", 37}, {"hasMore", true}}, 40, 3, 37, true},
      {"text total", {{"results", codexResults(3)}, {"totalMatches", "37"}}, 0, 3, 37, false},
      {"hex total", {{"results", codexResults(3)}, {"totalMatches", " 0x25 "}}, 0, 3, 37, false},
      {"decimal total", {{"results", codexResults(3)}, {"totalMatches", 3.0}}, 0, 3, 3, false},
      {"unreadable total", {{"results", codexResults(4)}, {"totalMatches", "many"}}, 0, 4, 4, false},
      {"no total", {{"results", codexResults(2)}}, 20, 2, 2, false},
      {"more on an empty page", {{"results", Json::array()}, {"hasMore", true}, {"totalMatches", 9}}, 0, 0, 9, false},
      {"more as text", {{"results", codexResults(1)}, {"hasMore", "true"}}, 0, 1, 1, false},
      {"null results", {{"results", nullptr}}, 0, 0, 0, false},
      {"twenty entries", {{"results", codexResults(20)}}, 0, 20, 20, false},
  };
  for (const Case& c : cases) {
    hosts.answerSearch(c.result);
    const OrvoCodexSearchPage page = search(QStringLiteral("faith"), c.offset);
    EXPECT_EQ(page.entries.size(), c.entries) << c.name;
    EXPECT_EQ(page.totalMatches, c.total) << c.name;
    EXPECT_EQ(page.hasMore, c.hasMore) << c.name;
    // For the first case this is 40 + 3 = 43. The offset moves by what arrived, not by the limit
    // of 20.
    EXPECT_EQ(page.nextOffset, c.offset + c.entries) << c.name;
  }
}

// A page may hold 20 entries at most, so 21 fail. Only status 200 is accepted: the 203 reply has a
// body of the right shape and is still refused. In the bad UTF-8 case, C3 opens a two-byte letter
// that 28 cannot complete. The deep lists sit under a member the page does not use, so nothing but
// their depth can cause the failure.
TEST_F(CodexLibraryTest, MalformedRepliesFailWithTheirSentences) {
  struct Case {
    const char* name;
    FunctionReply reply;
    QString failure;
  } cases[] = {
      {"21 entries", FunctionReply::result({{"results", codexResults(21)}}), QStringLiteral("Search page exceeds limit.")},
      {"results not a list", FunctionReply::result({{"results", {{"a", 1}}}}), QStringLiteral("Expected a JSON array.")},
      {"entry not an object", FunctionReply::result({{"results", {1}}}), QStringLiteral("Expected a JSON object.")},
      {"no result", FunctionReply::raw(200, "{\"data\":{}}"), QStringLiteral("Expected a JSON object.")},
      {"result a list", FunctionReply::raw(200, "{\"result\":[]}"), QStringLiteral("Expected a JSON object.")},
      {"an array", FunctionReply::raw(200, "[{\"result\":{}}]"), QStringLiteral("Expected a JSON object.")},
      {"bad UTF-8", FunctionReply::raw(200, "{\"result\":{\"query\":\"\xC3\x28\"}}"), kUnreadable},
      {"huge number", FunctionReply::raw(200, "{\"result\":{\"totalMatches\":1e400}}"), kUnreadable},
      {"deep nesting",
       FunctionReply::raw(200, "{\"result\":{\"x\":" + QByteArray(600, '[') + QByteArray(600, ']') + "}}"), kUnreadable},
      {"redirect", FunctionReply::raw(302, "{}"), QStringLiteral("Public library unavailable (HTTP 302).")},
      {"accepted but not 200", FunctionReply::raw(203, "{\"result\":{}}"),
       QStringLiteral("Public library unavailable (HTTP 203).")},
      {"server error", FunctionReply::raw(500, "{}"), QStringLiteral("Public library unavailable (HTTP 500).")},
  };
  for (const Case& c : cases) {
    hosts.backend.setFunction(QStringLiteral("codexSearch"), c.reply);
    EXPECT_EQ(searchFailure(), c.failure) << c.name;
  }
}

// The redirect points to a path that would answer with a valid catalog. Following it would
// therefore succeed and be noticed, both by FAIL and by the request count.
TEST_F(CodexLibraryTest, RedirectsAreNeverFollowedAndCarryTheirAddress) {
  TestResponse moved = TestResponse::json(302, "{}");
  moved.headers.append({"Location", hosts.artifacts.url(QStringLiteral("/elsewhere.json")).toString().toUtf8()});
  serveRestored(moved);
  hosts.artifacts.route("GET", QStringLiteral("/elsewhere.json"), TestResponse::json(200, "{\"books\":[]}"));
  OrvoCodexLibrary library;
  try {
    orvo::test::waitFor(library.restored());
    FAIL() << "the redirect was followed";
  } catch (const OrvoCodexHttpError& error) {
    EXPECT_EQ(error.status(), 302);
    // The error holds the address that was asked for, not the one in the Location header.
    EXPECT_EQ(error.url().path(), "/restored/catalog.json");
    EXPECT_EQ(error.message(), "Public library unavailable (HTTP 302).");
  }
  EXPECT_EQ(hosts.artifacts.requestCount(), 1);
}

TEST_F(CodexLibraryTest, ByteCapsHoldForDeclaredAndStreamedBodies) {
  // Being constexpr, this can be used in the lambda below without a capture.
  constexpr qint64 kCap = 2048;
  hosts.configure([](OrvoCodexConfig& config) { config.pageCap = kCap; });
  // A catalog padded with blanks to exactly `size` bytes.
  const auto padded = [](qint64 size) {
    // The JSON is 12 bytes, so a size of 2048 adds 2036 blanks. Blanks after a document are legal
    // JSON, which leaves size as the only thing that differs between the cases.
    QByteArray body = "{\"books\":[]}";
    return body + QByteArray(size - body.size(), ' ');
  };

  // Declared one byte over the cap, then silence: only the head can have been read.
  TestResponse declared = TestResponse::json(200, padded(kCap + 1));
  declared.stallAfterBodyBytes = 0;
  serveRestored(declared);
  EXPECT_EQ(restoredFailure(), kTooLarge);

  // A body of exactly the cap is accepted; the limit is what may not be passed.
  serveRestored(TestResponse::json(200, padded(kCap)));
  EXPECT_EQ(restoredFailure(), QString());

  TestResponse streamed = TestResponse::json(200, padded(kCap + 1));
  // A chunked reply declares no length, so the client has to count as it reads. Four pieces of 512
  // reach 2048, and the single byte that follows goes over.
  streamed.chunked = true;
  streamed.pieceBytes = 512;
  serveRestored(streamed);
  EXPECT_EQ(restoredFailure(), kTooLarge);

  // Only the body changes; the reply stays chunked, so the exact cap is tried on this path too.
  streamed.body = padded(kCap);
  serveRestored(streamed);
  EXPECT_EQ(restoredFailure(), QString());
}

TEST_F(CodexLibraryTest, OneDeadlineBoundsTheWholeExchange) {
  hosts.configure([](OrvoCodexConfig& config) { config.deadlineMs = 400; });
  // Takes the expected sentence from the shared error function, so the test keeps up with its
  // wording.
  const QString timedOut = orvoUnansweredError(OrvoReplyOutcome::TimedOut).message();
  TestResponse silent = TestResponse::json(200, "{\"books\":[]}");
  silent.stallBeforeHead = true;
  serveRestored(silent);
  EXPECT_EQ(restoredFailure(), timedOut);

  // Each piece comes well within the transfer time-out, but the whole body does not.
  TestResponse slow = TestResponse::json(200, "{\"books\":[]}" + QByteArray(40, ' '));
  // The body is 12 + 40 = 52 bytes, which makes 13 pieces. Twelve gaps of 60 ms come to 720 ms,
  // well past the 400 ms deadline, although no single gap comes near it.
  slow.pieceBytes = 4;
  slow.pieceGapMs = 60;
  serveRestored(slow);
  EXPECT_EQ(restoredFailure(), timedOut);
}

TEST_F(CodexLibraryTest, UnconfiguredHostsRefuseEveryCall) {
  // An empty configuration replaces the one the fixture's hosts set up.
  OrvoCodexLibrary::setConfiguration(OrvoCodexConfig{});
  const QString origin = QStringLiteral("Unsupported public library origin.");
  // The sentence has no "before request: " prefix, so it comes through the task and not from a
  // throw in search(). The counts at the end show that nothing was sent all the same.
  EXPECT_EQ(searchFailure(), origin);
  EXPECT_EQ(restoredFailure(), origin);
  OrvoCodexEntry codex = OrvoCodexEntry::fromJson({{"id", "w1"}});
  OrvoCodexLibrary library;
  EXPECT_EQ(orvo::test::failureOf(library.read(codex)), origin);
  EXPECT_THROW(OrvoCodexLibrary::assetUri(QStringLiteral("restored/books/a.json"), QStringLiteral(".json"),
                                          QStringLiteral("restored/books/")),
               OrvoFormatError);
  EXPECT_EQ(hosts.backend.functionCalls.size(), 0);
  EXPECT_EQ(hosts.artifacts.requestCount(), 0);
}

// A codex book is asked for by id through the function, a restored one is fetched from its
// storagePath, and an artifact from its json member. Every place returns the same book, so the
// title cannot tell where it came from; the request counts at the end do.
TEST_F(CodexLibraryTest, ReadFetchesEachCollectionFromItsPlace) {
  const Json book = {{"id", "b1"}, {"title", "The Book"}, {"chapters", {{{"id", "c1"}, {"title", "One"}}}}};
  hosts.backend.setFunction(QStringLiteral("codexRead"), FunctionReply::result(book));
  hosts.artifacts.route("GET", QStringLiteral("/restored/books/a.json"), TestResponse::json(200, orvoJsonEncodeBytes(book)));
  hosts.artifacts.route("GET", QStringLiteral("/artifacts/works/w.json"), TestResponse::json(200, orvoJsonEncodeBytes(book)));
  // The full https form of the restored path, which must reach the same file as the relative one.
  const QString absolute = QStringLiteral("https://") + hosts.artifactHost() + QStringLiteral("/restored/books/a.json");
  struct Case {
    Json entry;
    QString collection;
  } cases[] = {
      {{{"id", "w1"}}, QStringLiteral("codex")},
      {{{"id", "r1"}, {"storagePath", "restored/books/a.json"}}, QStringLiteral("restored")},
      {{{"id", "r1"}, {"storagePath", absolute.toStdString()}}, QStringLiteral("restored")},
      {{{"id", "a1"}, {"json", "artifacts/works/w.json"}}, QStringLiteral("artifacts")},
  };
  OrvoCodexLibrary library;
  for (const Case& c : cases) {
    const OrvoCodexBook read = orvo::test::waitFor(library.read(OrvoCodexEntry::fromJson(c.entry, c.collection)));
    EXPECT_EQ(read.title, "The Book") << c.entry.dump();
    ASSERT_EQ(read.chapters.size(), 1);
    EXPECT_EQ(read.chapters[0].title, "One");
  }
  ASSERT_EQ(hosts.backend.callsOf(QStringLiteral("codexRead")).size(), 1);
  EXPECT_EQ(hosts.backend.callsOf(QStringLiteral("codexRead")).first().data, (Json{{"id", "w1"}}));
  // Three file requests: the restored book in its two spellings and the artifact.
  EXPECT_EQ(hosts.artifacts.requestCount(), 3);
}

// The id is checked before the path, as the restored case with a long id and a good path shows. A
// missing path, one that is not a text and one from another collection's folder all get the same
// sentence.
TEST_F(CodexLibraryTest, ReadRefusesBadIdentitiesAndPathsBeforeAnyRequest) {
  struct Case {
    Json entry;
    QString collection;
    QString failure;
  } cases[] = {
      {{{"id", std::string(501, 'i')}}, QStringLiteral("codex"), QStringLiteral("Book identity is missing or invalid.")},
      {{{"id", std::string(501, 'i')}, {"storagePath", "restored/books/a.json"}}, QStringLiteral("restored"),
       QStringLiteral("Book identity is missing or invalid.")},
      {{{"title", "no id"}}, QStringLiteral("codex"), QStringLiteral("Book identity is missing or invalid.")},
      {{{"id", "r"}}, QStringLiteral("restored"), QStringLiteral("Unsafe catalog asset path.")},
      {{{"id", "r"}, {"storagePath", 7}}, QStringLiteral("restored"), QStringLiteral("Unsafe catalog asset path.")},
      {{{"id", "a"}, {"json", "restored/books/a.json"}}, QStringLiteral("artifacts"),
       QStringLiteral("Unsafe catalog asset path.")},
  };
  OrvoCodexLibrary library;
  for (const Case& c : cases) {
    try {
      // The task is deliberately not waited for: read() has to throw before it returns one.
      auto reading = library.read(OrvoCodexEntry::fromJson(c.entry, c.collection));
      // Not fatal, so the remaining cases still run.
      ADD_FAILURE() << "no failure before the request: " << c.entry.dump();
    } catch (const OrvoError& error) {
      EXPECT_EQ(error.message(), c.failure) << c.entry.dump();
    }
  }
  EXPECT_EQ(hosts.backend.functionCalls.size(), 0);
  EXPECT_EQ(hosts.artifacts.requestCount(), 0);
}

// The list sits under "books" in one catalog and under "artifacts" in the other. Relative asset
// paths become https addresses on the artifacts host, a missing title reads as "Untitled", and a
// missing model stays unset.
TEST_F(CodexLibraryTest, CatalogsReadTheirMemberAsEntriesOfTheirCollection) {
  hosts.serveCatalog(QStringLiteral("restored"), "books", {{{"id", "r1"}, {"title", "A"}}, {{"id", "r2"}}});
  const Json artifact = {{"id", "a1"},
                         {"model", "artifacts/models/a1.glb"},
                         {"visionaryModel", "artifacts/models/a1v.glb"},
                         {"image", "artifacts/images/a1.png"}};
  hosts.serveCatalog(QStringLiteral("artifacts"), "artifacts", {artifact, {{"id", "a2"}}});
  OrvoCodexLibrary library;
  const QList<OrvoCodexEntry> restored = orvo::test::waitFor(library.restored());
  ASSERT_EQ(restored.size(), 2);
  EXPECT_EQ(restored[0].collection, "restored");
  EXPECT_EQ(restored[1].title, "Untitled");
  const QList<OrvoCodexEntry> artifacts = orvo::test::waitFor(library.artifacts());
  ASSERT_EQ(artifacts.size(), 2);
  EXPECT_EQ(artifacts[0].collection, "artifacts");
  EXPECT_EQ(artifacts[0].model, QUrl(QStringLiteral("https://") + hosts.artifactHost() + "/artifacts/models/a1.glb"));
  EXPECT_EQ(artifacts[0].visionaryModel,
            QUrl(QStringLiteral("https://") + hosts.artifactHost() + "/artifacts/models/a1v.glb"));
  EXPECT_FALSE(artifacts[1].model.has_value());

  // A catalog without its member is an empty list, not a failure.
  hosts.artifacts.route("GET", QStringLiteral("/restored/catalog.json"), TestResponse::json(200, "{\"other\":[]}"));
  EXPECT_TRUE(orvo::test::waitFor(library.restored()).isEmpty());
  // One bad element fails the whole catalog; the good entry before it is not returned.
  hosts.serveCatalog(QStringLiteral("restored"), "books", {{{"id", "r1"}}, 5});
  EXPECT_EQ(restoredFailure(), "Expected a JSON object.");
  // File endings are matched by case: "a.PNG" is refused where "a1.png" passed above.
  hosts.serveCatalog(QStringLiteral("artifacts"), "artifacts", {{{"id", "a3"}, {"image", "artifacts/images/a.PNG"}}});
  EXPECT_EQ(orvo::test::failureOf(library.artifacts()), "Unsafe catalog asset path.");
}

// The sentence shows which check refused the value. A query, a fragment, a wrong scheme or host, a
// port or a user name fails as a URL; a bad folder, ending, character or dot segment fails as a
// path. "%2e%2e" is a written-out "..", and encoding it does not get it through.
TEST_F(CodexLibraryTest, AssetReferencesAreCheckedStepByStep) {
  const QString host = hosts.artifactHost();
  const QString url = QStringLiteral("Unsafe catalog asset URL.");
  const QString path = QStringLiteral("Unsafe catalog asset path.");
  struct Case {
    QString value;
    QString failure;  // empty: accepted
  } cases[] = {
      {QStringLiteral("restored/books/a.json"), QString()},
      {QStringLiteral("https://") + host + QStringLiteral("/restored/books/a.json"), QString()},
      {QStringLiteral("https://127.0.0.1/restored/books/a.json"), QString()},
      {QStringLiteral("restored/books/../a.json"), path},
      {QStringLiteral("restored/books/./a.json"), path},
      {QStringLiteral("restored/books//a.json"), path},
      {QStringLiteral("restored/books/a b.json"), path},
      {QStringLiteral("restored/books/a.txt"), path},
      {QStringLiteral("artifacts/works/a.json"), path},
      {QString(), path},
      {QStringLiteral("restored/books/a.json?x=1"), url},
      {QStringLiteral("restored/books/a.json#top"), url},
      {QStringLiteral("http://") + host + QStringLiteral("/restored/books/a.json"), url},
      {QStringLiteral("https://other.example/restored/books/a.json"), url},
      {QStringLiteral("https://127.0.0.1:8443/restored/books/a.json"), url},
      {QStringLiteral("https://user@") + host + QStringLiteral("/restored/books/a.json"), url},
      {QStringLiteral("//") + host + QStringLiteral("/restored/books/a.json"), url},
      {QStringLiteral("https://") + host + QStringLiteral("/restored/books/%2e%2e/a.json"), path},
  };
  for (const Case& c : cases) {
    try {
      const QUrl made = OrvoCodexLibrary::assetUri(c.value, QStringLiteral(".json"), QStringLiteral("restored/books/"));
      // Reached only when the value was accepted, so a case that names a failure is reported here.
      EXPECT_TRUE(c.failure.isEmpty()) << c.value.toStdString();
      // The accepted spellings, relative or absolute, must all come out as this one address.
      EXPECT_EQ(made, QUrl(QStringLiteral("https://") + host + QStringLiteral("/restored/books/a.json"))) << c.value.toStdString();
    } catch (const OrvoFormatError& error) {
      // An accepted case that throws is caught here too, because its expected sentence is empty.
      EXPECT_EQ(error.message(), c.failure) << c.value.toStdString();
    }
  }
}

}  // namespace
