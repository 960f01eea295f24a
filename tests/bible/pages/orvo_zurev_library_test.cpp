// The Zurev library against the loopback document store: chapters until the first empty one,
// pages joined, the failures that end a load, and the field rules of one document.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/bible/pages/orvo_zurev_library.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "tests/support/orvo_document_store_server.h"
#include "tests/support/orvo_wait.h"

using nlohmann::ordered_json;

namespace {

using orvo::test::DocumentFault;
using orvo::test::DocumentStoreServer;

// Runs whole loads over HTTP against a local document store, then checks the static field
// conversions directly on JSON. The fixture shares one fake clock between store and library,
// demands the bearer token on requests to the store, and counts how often the library asks for it.
// A test fills the store or sets a fault on one chapter, then calls load() for the entries or
// failure() for the message, and compares the requests the store recorded. Nearly all rules of a
// load, such as where it stops and what ends it, are thus seen from both sides.
const QString kToken = QStringLiteral("zurev-token");

class ZurevLibraryTest : public ::testing::Test {
 protected:
  // Declared before `store`, which is constructed from it; swapping the two would hand the store a
  // clock that does not exist yet.
  OrvoFakeClock clock;
  DocumentStoreServer store{clock};
  int tokenRequests = 0;
  bool signedIn = true;

  ZurevLibraryTest() { store.requireBearerToken(kToken); }

  // Builds a new library on each call, so nothing one load keeps in its library can carry over to
  // the next. The two callbacks capture the fixture, which lets a test change `signedIn` up to the
  // moment of the load.
  OrvoZurevLibrary library() {
    OrvoZurevLibraryOptions options;
    options.network.ssl = store.clientSslConfiguration();
    options.clock = &clock;
    // Captured by value below, because this local is gone once the function returns while the
    // callback is still to be called.
    const QUrl root = store.documentsRoot();
    return OrvoZurevLibrary(
        [this, root] {
          if (!signedIn) throw OrvoFormatError(QStringLiteral("Sign in to read your library."));
          return root;
        },
        [this]() -> QCoro::Task<QString> {
          ++tokenRequests;
          co_return kToken;
        },
        options);
  }

  // The temporary library lives until the end of the full expression, so it outlasts the wait.
  QList<OrvoZurevEntry> load() { return orvo::test::waitFor(library().load()); }

  // Turns the error into its message so that cases can compare strings. A load that wrongly
  // succeeds yields "(no failure)", which matches no expected message; exceptions outside
  // OrvoError pass through and fail the test.
  QString failure() {
    try {
      load();
    } catch (const OrvoError& error) {
      return error.message();
    }
    return QStringLiteral("(no failure)");
  }

  void putVerse(const QString& collection, const QString& id, qint64 globalId, const QString& text) {
    store.put(collection + u'/' + id, {{"text", text.toStdString()}, {"global_id", globalId}});
  }
  // The path comes from the library itself, so these tests follow a change of the path scheme
  // rather than catch it.
  static QString zurev(int chapter) { return OrvoZurevLibrary::collectionPath(OrvoZurevVolume::zurev, chapter); }
  static QString revelation(int chapter) {
    return OrvoZurevLibrary::collectionPath(OrvoZurevVolume::revelation, chapter);
  }
};

TEST_F(ZurevLibraryTest, ReadsChaptersUntilTheFirstEmptyOneInBothVolumes) {
  putVerse(zurev(1), QStringLiteral("a"), 1, QStringLiteral("First words"));
  putVerse(zurev(1), QStringLiteral("b"), 2, QStringLiteral("  Kept spaces "));
  putVerse(zurev(2), QStringLiteral("a"), 3, QStringLiteral("Second chapter"));
  putVerse(zurev(3), QStringLiteral("a"), 4, QStringLiteral("Third chapter"));
  // Chapter 4 is left empty, so this verse lies behind the gap and must not be reached: six verses
  // are stored, five are loaded.
  putVerse(zurev(5), QStringLiteral("a"), 5, QStringLiteral("Never read"));
  putVerse(revelation(1), QStringLiteral("a"), 9, QStringLiteral("A revelation"));

  const QList<OrvoZurevEntry> entries = load();
  ASSERT_EQ(entries.size(), 5);
  EXPECT_EQ(entries[0], (OrvoZurevEntry{OrvoZurevVolume::zurev, 1, 1, QStringLiteral("First words")}));
  EXPECT_EQ(entries[1].text, QStringLiteral("  Kept spaces "));
  EXPECT_EQ(entries[3].heading(), QStringLiteral("ZUREV CHAPTER 3 · VERSE 4"));
  // The Revelation entry comes last: the volumes are joined in the order Zurev, Revelation.
  EXPECT_EQ(entries[4].volume, OrvoZurevVolume::revelation);
  EXPECT_EQ(entries[4].heading(), QStringLiteral("REVELATION 1 · VERSE 9"));

  // Chapters 1 to 3 and the empty 4 of Zurev, then Revelation's 1 and its empty 2.
  EXPECT_EQ(store.requests().size(), 6);
  for (int chapter = 1; chapter <= 4; ++chapter) EXPECT_EQ(store.count(zurev(chapter)), 1) << chapter;
  EXPECT_EQ(store.count(zurev(5)), 0);
  EXPECT_EQ(store.count(revelation(2)), 1);
  // One token serves all six requests of the load; it is not fetched again for each chapter.
  EXPECT_EQ(tokenRequests, 1);
  for (const auto& request : store.requests()) {
    EXPECT_EQ(request.header("authorization"), "Bearer " + kToken.toUtf8());
    EXPECT_EQ(request.query, QStringLiteral("pageSize=100"));
  }
}

TEST_F(ZurevLibraryTest, JoinsPagesAndEndsAtAnEmptyToken) {
  // The number in the id is padded to three digits, v001 to v150, so that order by name equals
  // order by number.
  for (int i = 1; i <= 150; ++i) putVerse(zurev(1), QStringLiteral("v%1").arg(i, 3, 10, QChar(u'0')), i, QStringLiteral("Verse"));
  EXPECT_EQ(load().size(), 150);
  // At 100 documents a page, 150 verses take two requests: a full page, then the remaining 50
  // fetched with the page token.
  EXPECT_EQ(store.count(zurev(1)), 2);
  const auto requests = store.requests();
  EXPECT_FALSE(requests[0].hasQueryItem(QStringLiteral("pageToken")));
  EXPECT_TRUE(requests[1].hasQueryItem(QStringLiteral("pageToken")));
  EXPECT_EQ(requests[1].queryItem(QStringLiteral("pageSize")), QStringLiteral("100"));

  // Drops the first load's requests, which would otherwise be counted again below.
  store.server().clearRequests();
  DocumentFault empty;
  empty.emptyPageToken = true;
  store.setFault(zurev(1), empty);
  // An empty page token counts as no token, so the chapter ends after its first page with 100 of
  // the 150 verses, and no second request is sent.
  EXPECT_EQ(load().size(), 100);
  EXPECT_EQ(store.count(zurev(1)), 1);
}

// The fault sits on chapter 2 while chapter 1 is readable. The load still throws, so a caller
// never receives the chapters read before the failure as if they were the whole library.
TEST_F(ZurevLibraryTest, FailuresEndTheWholeLoad) {
  putVerse(zurev(1), QStringLiteral("a"), 1, QStringLiteral("Words"));
  putVerse(zurev(2), QStringLiteral("a"), 2, QStringLiteral("Words"));
  struct Case {
    const char* name;
    DocumentFault fault;
    QString message;
  };
  DocumentFault repeated;
  // Without a check for this, following the same token again and again would never end.
  repeated.repeatPageToken = true;
  DocumentFault refused;
  refused.status = 403;
  DocumentFault notUtf8;
  // The JSON is well formed apart from the byte 0xFF, which cannot occur in UTF-8, so only the
  // encoding can be the reason for the refusal.
  notUtf8.rawBody = QByteArray("{\"documents\":[{\"fields\":{\"text\":{\"stringValue\":\"\xff\"}}}]}");
  DocumentFault notObject;
  notObject.rawBody = QByteArray("[]");
  DocumentFault badDocument;
  badDocument.rawBody = QByteArray("{\"documents\":[7]}");
  DocumentFault oversized;
  // One byte above the cap, the smallest size that has to be refused.
  oversized.oversizedBytes = OrvoZurevLibrary::kReplyCapBytes + 1;
  const Case cases[] = {
      {"repeated token", repeated, QStringLiteral("Library returned a repeated page.")},
      {"403", refused, QStringLiteral("Library unavailable (HTTP 403)")},
      {"bad UTF-8", notUtf8, QStringLiteral("Library returned an unreadable page.")},
      {"not an object", notObject, QStringLiteral("Library returned an unreadable page.")},
      {"document not an object", badDocument, QStringLiteral("Library returned an unreadable page.")},
      {"over 8 MiB", oversized, QStringLiteral("The service's answer was too large.")},
  };
  for (const Case& c : cases) {
    // Removes the previous case's fault, so each message stems from one fault alone.
    store.clearFaults();
    store.setFault(zurev(2), c.fault);
    EXPECT_EQ(failure(), c.message) << c.name;
  }
}

TEST_F(ZurevLibraryTest, ARedirectFailsAndItsTargetNeverSeesTheToken) {
  orvo::test::TestServer elsewhere;
  // Answers every GET with success, so a redirect that was followed would show up in the request
  // count instead of failing unnoticed.
  elsewhere.routePrefix("GET", QStringLiteral("/"), [](const orvo::test::RecordedRequest&) {
    return orvo::test::TestResponse::json(200, "{}");
  });
  const QString path = store.documentsRoot().path() + u'/' + zurev(1);
  orvo::test::TestResponse moved = orvo::test::TestResponse::text(302, "");
  moved.headers.append({"Location", elsewhere.url(QStringLiteral("/stolen")).toEncoded()});
  store.server().route("GET", path, moved);
  EXPECT_EQ(failure(), QStringLiteral("Library unavailable (HTTP 302)"));
  EXPECT_EQ(elsewhere.requestCount(), 0);
}

TEST_F(ZurevLibraryTest, ASignedOutAccountFailsBeforeAnyRequest) {
  signedIn = false;
  EXPECT_EQ(failure(), QStringLiteral("Sign in to read your library."));
  // The callback for the root throws before the one for the token is called, so a signed-out load
  // costs neither a token nor a request.
  EXPECT_EQ(tokenRequests, 0);
  EXPECT_EQ(store.requests().size(), 0);
}

TEST_F(ZurevLibraryTest, AReplyThatNeverStartsTimesOutAfterThirtySeconds) {
  putVerse(zurev(1), QStringLiteral("a"), 1, QStringLiteral("Words"));
  DocumentFault stall;
  stall.stall = true;
  store.setFault(zurev(1), stall);
  // The task is kept instead of calling load(), which would block here before the test could move
  // the clock.
  auto loading = library().load();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return store.count(zurev(1)) == 1; }));
  // The request went out, so the head's limit runs.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return clock.nextDueMicros() == clock.nowMicros() + 30000000; }));
  // The wait above pins the deadline at 30000000 microseconds, or 30 seconds, from now. Advancing
  // by 29 and then by 1 lands exactly on it, with no real time spent.
  clock.advanceSeconds(29);
  QCoreApplication::processEvents();
  clock.advanceSeconds(1);
  try {
    orvo::test::waitFor(std::move(loading));
    // Reached only if the wait returns normally; without it a load that succeeded would pass the
    // test.
    ADD_FAILURE() << "the load did not fail";
  } catch (const OrvoNetworkError& error) {
    EXPECT_EQ(error.kind(), OrvoNetworkError::Kind::Timeout);
  }
}

TEST(ZurevFields, IntegersFromTypedValues) {
  struct Case {
    ordered_json value;
    qint64 expected;
  };
  // An integerValue may be a string or a number, but the whole string must be a decimal integer
  // within 64 bits: 9223372036854775807 is the largest that fits, and one more gives 0. For a
  // doubleValue the JSON type decides, not the amount: 7 is written as an integer and accepted,
  // 7.0 is a float and gives 0.
  const Case cases[] = {
      {{{"integerValue", "12"}}, 12},
      {{{"integerValue", 12}}, 12},
      {{{"integerValue", "-3"}}, -3},
      {{{"integerValue", "9223372036854775807"}}, 9223372036854775807LL},
      {{{"integerValue", "9223372036854775808"}}, 0},
      {{{"integerValue", "12.0"}}, 0},
      {{{"integerValue", "twelve"}}, 0},
      {{{"integerValue", ""}}, 0},
      {{{"doubleValue", 7}}, 7},
      {{{"doubleValue", 7.0}}, 0},
      {{{"doubleValue", 12.5}}, 0},
      {{{"doubleValue", 1e300}}, 0},
      {{{"stringValue", "5"}}, 0},
      {{{"integerValue", true}}, 0},
      {ordered_json::object(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(OrvoZurevLibrary::integer(&c.value), c.expected) << c.value.dump();
  // Null stands for an absent field and gives 0 like any unusable value, so callers cannot tell
  // absent from zero.
  EXPECT_EQ(OrvoZurevLibrary::integer(nullptr), 0);
}

TEST(ZurevFields, DocumentsBecomeEntriesByTheFieldRules) {
  struct Case {
    const char* name;
    ordered_json fields;
    std::optional<std::pair<qint64, qint64>> idAndChapter;  // none: skipped
  };
  const ordered_json text = {{"stringValue", "Words"}};
  // Each document is read as Revelation with 4 as the collection's chapter, so a 4 in the result
  // means the fallback was used. A chapter field that is present but zero or negative falls back
  // to 4 and does not give way to the revelation field, which counts only when chapter is absent.
  const Case cases[] = {
      {"plain", {{"text", text}, {"global_id", {{"integerValue", "7"}}}}, std::pair<qint64, qint64>{7, 4}},
      {"id as whole double", {{"text", text}, {"global_id", {{"doubleValue", 7}}}}, std::pair<qint64, qint64>{7, 4}},
      {"id as fraction", {{"text", text}, {"global_id", {{"doubleValue", 7.5}}}}, std::nullopt},
      {"id zero", {{"text", text}, {"global_id", {{"integerValue", "0"}}}}, std::nullopt},
      {"id missing", {{"text", text}}, std::nullopt},
      {"blank text", {{"text", {{"stringValue", "  \t "}}}, {"global_id", {{"integerValue", "1"}}}}, std::nullopt},
      {"text missing", {{"global_id", {{"integerValue", "1"}}}}, std::nullopt},
      {"text a number", {{"text", {{"integerValue", "5"}}}, {"global_id", {{"integerValue", "1"}}}}, std::nullopt},
      {"chapter given",
       {{"text", text}, {"global_id", {{"integerValue", "1"}}}, {"chapter", {{"integerValue", "9"}}}},
       std::pair<qint64, qint64>{1, 9}},
      {"revelation in place of chapter",
       {{"text", text}, {"global_id", {{"integerValue", "1"}}}, {"revelation", {{"integerValue", "3"}}}},
       std::pair<qint64, qint64>{1, 3}},
      {"chapter zero wins over revelation",
       {{"text", text},
        {"global_id", {{"integerValue", "1"}}},
        {"chapter", {{"integerValue", "0"}}},
        {"revelation", {{"integerValue", "3"}}}},
       std::pair<qint64, qint64>{1, 4}},
      {"negative chapter", {{"text", text}, {"global_id", {{"integerValue", "1"}}}, {"chapter", {{"integerValue", "-2"}}}},
       std::pair<qint64, qint64>{1, 4}},
  };
  for (const Case& c : cases) {
    const ordered_json document = {{"name", "ignored"}, {"fields", c.fields}};
    const std::optional<OrvoZurevEntry> entry = OrvoZurevLibrary::entryOf(OrvoZurevVolume::revelation, 4, document);
    // Has to be an ASSERT: the lines below dereference both optionals, which is sound only once
    // they are known to agree and the skipped case has moved on.
    ASSERT_EQ(entry.has_value(), c.idAndChapter.has_value()) << c.name;
    if (!entry) continue;
    EXPECT_EQ(entry->globalId, c.idAndChapter->first) << c.name;
    EXPECT_EQ(entry->chapter, c.idAndChapter->second) << c.name;
    EXPECT_EQ(entry->volume, OrvoZurevVolume::revelation);
  }
  // A document without any "fields" object is skipped, not treated as an error.
  EXPECT_FALSE(OrvoZurevLibrary::entryOf(OrvoZurevVolume::zurev, 1, ordered_json{{"name", "x"}}));
}

}  // namespace
