// The Church library against the loopback document store: paths and paging, the record rules,
// display titles and natural order, the failures that end a listing, and shared reads.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/devotion/orvo_church_library.h"
#include "tests/support/orvo_document_store_server.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

using nlohmann::ordered_json;

namespace {

using orvo::test::DocumentFault;
using orvo::test::DocumentStoreServer;
using Records = QList<OrvoChurchRecord>;

// Runs the library against a document store on this machine, with a token source the tests can
// change or make fail. Tests put documents or faults into the store, call the library, then
// compare the records or the error message with the requests the store counted. The clock comes
// first because the store and the library both use it. The library comes last, so it is destroyed
// before the members its token callback reads.
class ChurchLibraryTest : public ::testing::Test {
 protected:
  OrvoFakeClock clock;
  DocumentStoreServer store{clock};
  QString token = QStringLiteral("church-token");
  int tokenRequests = 0;
  bool signedIn = true;
  std::unique_ptr<OrvoChurchLibrary> library;

  ChurchLibraryTest() {
    store.requireBearer([](const QString& given, const orvo::test::RecordedRequest&) {
      // Matching the prefix lets the refreshed "church-token-2" through as well; anything else is
      // answered as unauthenticated.
      return given.startsWith(QStringLiteral("church-token")) ? orvo::test::TestAccess::Allow
                                                              : orvo::test::TestAccess::Unauthenticated;
    });
    OrvoChurchLibraryOptions options;
    options.network.ssl = store.clientSslConfiguration();
    options.clock = &clock;
    library = std::make_unique<OrvoChurchLibrary>(
        store.documentsRoot(),
        [this]() -> QCoro::Task<QString> {
          // Counted before the sign-in check, so a request that then fails is counted too.
          ++tokenRequests;
          if (!signedIn) throw OrvoStateError(QStringLiteral("Firebase connection is not available yet."));
          const QString current = token;  // co_return would move out of the member
          co_return current;
        },
        options);
  }

  void put(const QString& collection, const QString& id, ordered_json fields) { store.put(collection + u'/' + id, fields); }
  static QString stories() { return OrvoChurchLibrary::categoriesPath(OrvoChurchSection::stories); }

  template <typename Call>
  QString failure(Call call) {
    try {
      orvo::test::waitFor(call());
    } catch (const OrvoError& error) {
      return error.message();
    }
    // Returned as text so that an unexpected success appears as a readable mismatch in the
    // comparison.
    return QStringLiteral("(no failure)");
  }
  static QStringList titles(const Records& records) {
    QStringList list;
    for (const OrvoChurchRecord& record : records) list.append(record.title);
    return list;
  }
};

TEST_F(ChurchLibraryTest, ListsASectionsCollectionsSortedWithTheirRecordRules) {
  // Covers three rules at once: the known misspelling is shown as "Story 10", the scheme may be in
  // upper case, and a field the library does not use is ignored even though it is a number.
  put(stories(), QStringLiteral("advent-1"),
      {{"title", "storu 10"}, {"description", "Advent"}, {"audioUrl", "HTTPS://cdn.example.org/a.mp3"}, {"extra", 5}});
  // An address that is not https is dropped, but the record stays. The same holds below for an
  // address with a user and password, and for one without a host.
  put(stories(), QStringLiteral("b"), {{"title", "Story 2"}, {"audioUrl", "http://cdn.example.org/b.mp3"}});
  put(stories(), QStringLiteral("c"), {{"title", "1 Kings"}, {"audioUrl", "https://user:pw@cdn.example.org/c.mp3"}});
  // A title of blanks alone drops the whole record, as does the missing title in the next one.
  put(stories(), QStringLiteral("d"), {{"title", "   "}, {"audioUrl", "https://cdn.example.org/d.mp3"}});
  put(stories(), QStringLiteral("e"), {{"description", "No title"}});
  put(stories(), QStringLiteral("f"), {{"title", "Acts"}, {"audioUrl", "https:///nohost.mp3"}});
  put(OrvoChurchLibrary::categoriesPath(OrvoChurchSection::sermons), QStringLiteral("x"), {{"title", "Elsewhere"}});

  const Records records = orvo::test::waitFor(library->categories(OrvoChurchSection::stories));
  // Six documents give four records. They are sorted by the shown title with numbers taken by
  // value, so Story 2 precedes Story 10, which plain text order would reverse.
  EXPECT_EQ(titles(records), (QStringList{"1 Kings", "Acts", "Story 2", "Story 10"}));
  const OrvoChurchRecord& advent = records.at(3);
  EXPECT_EQ(advent.id, QStringLiteral("advent-1"));
  EXPECT_EQ(advent.description, QStringLiteral("Advent"));
  ASSERT_TRUE(advent.audioAddress);
  EXPECT_EQ(advent.audioAddress->host(), QStringLiteral("cdn.example.org"));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(records.at(i).audioAddress) << records.at(i).title.toStdString();
  EXPECT_TRUE(records.at(2).description.isEmpty());

  const auto requests = store.requests();
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0].path, store.documentsRoot().path() + QStringLiteral("/churchSections/stories/items"));
  // The exact query shows that the first page is asked for without a page token.
  EXPECT_EQ(requests[0].query, QStringLiteral("pageSize=100"));
  EXPECT_EQ(requests[0].header("authorization"), QByteArray("Bearer church-token"));
}

TEST_F(ChurchLibraryTest, ReadsEveryPageOfACollectionsRecordings) {
  const QString path = OrvoChurchLibrary::itemsPath(OrvoChurchSection::stories, QStringLiteral("advent-1"));
  EXPECT_EQ(path, QStringLiteral("churchSections/stories/items/advent-1/subitems"));
  // With 100 documents to a page, 150 need two requests: 100, then 50. The numbers in the ids are
  // padded to three digits, while the titles are not, so the order of the titles has to come from
  // the library.
  for (int i = 1; i <= 150; ++i) put(path, QStringLiteral("r%1").arg(i, 3, 10, QChar(u'0')), {{"title", QStringLiteral("Prayer %1").arg(i).toStdString()}});
  const Records records = orvo::test::waitFor(library->items(OrvoChurchSection::stories, QStringLiteral("advent-1")));
  ASSERT_EQ(records.size(), 150);
  EXPECT_EQ(records.first().title, QStringLiteral("Prayer 1"));
  // In plain text order "Prayer 99" would be last.
  EXPECT_EQ(records.last().title, QStringLiteral("Prayer 150"));
  EXPECT_EQ(store.count(path), 2);
  EXPECT_TRUE(store.requests().at(1).hasQueryItem(QStringLiteral("pageToken")));

  // An empty token ends the read after its page; no documents at all is an empty list.
  DocumentFault empty;
  empty.emptyPageToken = true;
  store.setFault(path, empty);
  EXPECT_EQ(orvo::test::waitFor(library->items(OrvoChurchSection::stories, QStringLiteral("advent-1"))).size(), 100);
  EXPECT_TRUE(orvo::test::waitFor(library->items(OrvoChurchSection::stories, QStringLiteral("none"))).isEmpty());
}

TEST_F(ChurchLibraryTest, ARefusedIdSendsNothingAndAsksForNoToken) {
  // An id becomes part of the request path, so separators, dots, blanks, the empty id and letters
  // outside ASCII are refused. The last case matters because a pattern ending in $ can still match
  // before a final newline.
  for (const char* id : {"advent 1", "a.b", "../x", "", "a/b", "é", "advent-1\n"}) {
    EXPECT_EQ(failure([&] { return library->items(OrvoChurchSection::sermons, QString::fromUtf8(id)); }),
              QStringLiteral("Invalid Church category."))
        << id;
  }
  EXPECT_EQ(store.requests().size(), 0);
  // The id is checked before a token is requested, so a bad id costs neither a token nor a
  // request.
  EXPECT_EQ(tokenRequests, 0);
  // Now the call itself is valid and the token source fails. Its message must reach the caller
  // unchanged.
  signedIn = false;
  EXPECT_EQ(failure([&] { return library->categories(OrvoChurchSection::sermons); }),
            QStringLiteral("Firebase connection is not available yet."));
  EXPECT_EQ(store.requests().size(), 0);
}

TEST_F(ChurchLibraryTest, FailuresEndTheWholeListing) {
  // These two records would make a good listing, so each failure below comes from the fault and
  // not from an empty store.
  put(stories(), QStringLiteral("a"), {{"title", "Story 1"}});
  put(stories(), QStringLiteral("b"), {{"title", "Story 2"}});
  struct Case {
    const char* name;
    DocumentFault fault;
    QString message;
  };
  DocumentFault repeated;
  // A token that comes back again would lead the reader round the same pages, so the repeat itself
  // is an error.
  repeated.repeatPageToken = true;
  DocumentFault unauthorised;
  unauthorised.status = 401;
  DocumentFault notUtf8;
  // The byte 0xff never occurs in valid UTF-8.
  notUtf8.rawBody = QByteArray("{\"documents\":[{\"name\":\"a\",\"fields\":{\"title\":{\"stringValue\":\"\xff\"}}}]}");
  DocumentFault notObject;
  notObject.rawBody = QByteArray("[]");
  DocumentFault badField;
  // The title is a bare string here, where the store's format wraps the value in an object such as
  // {"stringValue": ...}.
  badField.rawBody = QByteArray("{\"documents\":[{\"name\":\"a\",\"fields\":{\"title\":\"Story\"}}]}");
  DocumentFault noName;
  noName.rawBody = QByteArray("{\"documents\":[{\"fields\":{\"title\":{\"stringValue\":\"Story\"}}}]}");
  DocumentFault badToken;
  badToken.rawBody = QByteArray("{\"documents\":[],\"nextPageToken\":7}");
  DocumentFault hugeNumber;
  // Twenty nines exceed the largest 64-bit number, 18446744073709551615. The title begins with a
  // known word, so its number has to be read, and one such title fails the whole page.
  hugeNumber.rawBody =
      QByteArray("{\"documents\":[{\"name\":\"a\",\"fields\":{\"title\":{\"stringValue\":\"Story 99999999999999999999\"}}}]}");
  DocumentFault oversized;
  // One byte past the cap. This is reported as too large, not as unreadable like the broken pages
  // above.
  oversized.oversizedBytes = OrvoChurchLibrary::kPageCapBytes + 1;
  const Case cases[] = {
      {"repeated token", repeated, QStringLiteral("Church returned a repeated page.")},
      {"401", unauthorised, QStringLiteral("Church unavailable (HTTP 401).")},
      {"bad UTF-8", notUtf8, QStringLiteral("Church returned an unreadable page.")},
      {"not an object", notObject, QStringLiteral("Church returned an unreadable page.")},
      {"field not typed", badField, QStringLiteral("Church returned an unreadable page.")},
      {"no name", noName, QStringLiteral("Church returned an unreadable page.")},
      {"token not text", badToken, QStringLiteral("Church returned an unreadable page.")},
      {"number past 64 bits", hugeNumber, QStringLiteral("Church returned an unreadable page.")},
      {"over 8 MiB", oversized, QStringLiteral("The service's answer was too large.")},
  };
  for (const Case& c : cases) {
    // Faults stay in the store until cleared, so each case starts from a clean one.
    store.clearFaults();
    store.setFault(stories(), c.fault);
    EXPECT_EQ(failure([&] { return library->categories(OrvoChurchSection::stories); }), c.message) << c.name;
    // A failed read must also leave the table of shared reads, or later callers could join a read
    // that has already ended.
    EXPECT_EQ(library->readsInFlightForTests(), 0) << c.name;
  }
}

TEST_F(ChurchLibraryTest, AStoreThatNeverStopsPagingFailsAfterAThousandPages) {
  int served = 0;
  // Each reply carries a new token, t1, t2 and so on, so the check for repeated pages never fires
  // and the page limit has to end the read. A reply without a documents member counts as an empty
  // page.
  store.server().route("GET", store.documentsRoot().path() + u'/' + stories(), [&](const orvo::test::RecordedRequest&) {
    ++served;
    return orvo::test::TestResponse::json(200, QByteArray("{\"nextPageToken\":\"t") + QByteArray::number(served) + "\"}");
  });
  EXPECT_EQ(failure([&] { return library->categories(OrvoChurchSection::stories); }),
            QStringLiteral("Church returned too many pages."));
  // The read stops at the limit itself, without asking for one page more.
  EXPECT_EQ(served, OrvoChurchLibrary::kMaxPagesPerRead);
}

TEST_F(ChurchLibraryTest, AReplyThatNeverStartsTimesOutAfterThirtySeconds) {
  DocumentFault stall;
  stall.stall = true;
  store.setFault(stories(), stall);
  // The task is held without being awaited, because the clock has to be moved while the read is
  // still pending.
  auto listing = library->categories(OrvoChurchSection::stories);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return store.count(stories()) == 1; }));
  // Wait until the timeout is really set, exactly 30 s ahead (30000000 microseconds). Advancing
  // the clock earlier would set the deadline from the later time, and the test would hang.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return clock.nextDueMicros() == clock.nowMicros() + 30000000; }));
  clock.advanceSeconds(30);
  try {
    orvo::test::waitFor(std::move(listing));
    ADD_FAILURE() << "the listing did not fail";
  } catch (const OrvoNetworkError& error) {
    EXPECT_EQ(error.kind(), OrvoNetworkError::Kind::Timeout);
  }
  EXPECT_EQ(library->readsInFlightForTests(), 0);
}

TEST_F(ChurchLibraryTest, CallersAtTheSameTimeShareOneReadAndLaterOnesReadAgain) {
  put(stories(), QStringLiteral("a"), {{"title", "Story 1"}});
  // Both calls are made before either is awaited, so the second finds the first still running and
  // joins it.
  auto first = library->categories(OrvoChurchSection::stories);
  auto second = library->categories(OrvoChurchSection::stories);
  Records one = orvo::test::waitFor(std::move(first));
  const Records two = orvo::test::waitFor(std::move(second));
  EXPECT_EQ(store.count(stories()), 1);
  one.clear();  // each caller's list is its own
  EXPECT_EQ(two.size(), 1);
  EXPECT_EQ(library->readsInFlightForTests(), 0);

  // Nothing is kept once a read has finished, so this call makes the second request.
  EXPECT_EQ(orvo::test::waitFor(library->categories(OrvoChurchSection::stories)).size(), 1);
  EXPECT_EQ(store.count(stories()), 2);

  // A refreshed token starts a read of its own.
  auto before = library->categories(OrvoChurchSection::stories);
  token = QStringLiteral("church-token-2");
  // The token is part of what makes two reads the same. The earlier read is still running under
  // the old token, so this one cannot join it, and the count goes from 2 to 4.
  auto after = library->categories(OrvoChurchSection::stories);
  orvo::test::waitFor(std::move(before));
  orvo::test::waitFor(std::move(after));
  EXPECT_EQ(store.count(stories()), 4);
}

TEST(ChurchTitles, DisplayTitles) {
  // The known words, including the misspellings "sermin" and "storu", are matched in any case, may
  // touch their number and lose leading zeros: "PRAYER 007" gives "Prayer 7". A title that does
  // not fit completely comes back untouched, so " Hymn 4 " keeps its blanks and "Stroy 3" its
  // spelling.
  const std::pair<const char*, const char*> cases[] = {
      {"  blessed   sacrament ", "Blessed Sacraments"},
      {"BLESSED SACRAMENTS", "Blessed Sacraments"},
      {"PRAYER 007", "Prayer 7"},
      {"sermin12", "Sermon 12"},
      {"Storu 3", "Story 3"},
      {"story 0", "Story 0"},
      {"Stroy 3", "Stroy 3"},
      {"Prayers 2", "Prayers 2"},
      {"Story 3a", "Story 3a"},
      {"3 Story", "3 Story"},
      {" Hymn 4 ", " Hymn 4 "},
      {"Blessed Sacramental", "Blessed Sacramental"},
      {"Story 3\n", "Story 3"},
  };
  for (const auto& [stored, shown] : cases) {
    EXPECT_EQ(OrvoChurchLibrary::displayTitle(QString::fromUtf8(stored)), QString::fromUtf8(shown)) << stored;
  }
  // A long number only matters once a word fits.
  EXPECT_EQ(OrvoChurchLibrary::displayTitle(QStringLiteral("Hymn 99999999999999999999")),
            QStringLiteral("Hymn 99999999999999999999"));
  // "Sermon" is a known word, so its number is converted, and twenty nines do not fit into 64
  // bits.
  EXPECT_THROW(OrvoChurchLibrary::displayTitle(QStringLiteral("Sermon 99999999999999999999")), OrvoFormatError);
}

TEST(ChurchTitles, NaturalOrder) {
  // The pairs show that case is ignored, that a title comes before its own longer form, and that a
  // number decides before the text after it: 2 against 10 settles "Part 2 b" and "Part 10 a". The
  // twenty-digit track has to be compared without overflowing.
  const std::pair<const char*, const char*> before[] = {
      {"Prayer 2", "Prayer 10"}, {"Story", "Story 1"}, {"1 Kings", "Acts"}, {"acts", "Bible"},
      {"Track 9", "Track 99999999999999999999"}, {"Part 2 b", "Part 10 a"},
  };
  for (const auto& [a, b] : before) {
    EXPECT_TRUE(OrvoChurchLibrary::titleBefore(QString::fromUtf8(a), QString::fromUtf8(b))) << a << " < " << b;
    // Asked in both directions, because sorting needs a strict order in which two titles never
    // each come before the other.
    EXPECT_FALSE(OrvoChurchLibrary::titleBefore(QString::fromUtf8(b), QString::fromUtf8(a))) << b << " !< " << a;
  }
  // Equal by value: neither comes first.
  EXPECT_FALSE(OrvoChurchLibrary::titleBefore(QStringLiteral("Hymn 02"), QStringLiteral("Hymn 2")));
  EXPECT_FALSE(OrvoChurchLibrary::titleBefore(QStringLiteral("Hymn 2"), QStringLiteral("Hymn 02")));
}

}  // namespace
