// The university's backend client against the loopback document store and functions host:
// checked documents, shared reads, status sentences, progress, callables, book assets, id
// segments and remote materials with their cache and converters.
#include <gtest/gtest.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_text.h"
#include "app/library/university/firebase_zul_university_service.h"
#include "app/library/university/zul_university_materials.h"
#include "tests/library/university/zul_university_test_backend.h"
#include "tests/support/orvo_document_store_server.h"
#include "tests/support/orvo_failure.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_test_files.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_wait.h"

namespace {

using orvo::test::DocumentFault;
using orvo::test::DocumentStoreServer;
using orvo::test::FakeFirebaseBackend;
using orvo::test::FunctionReply;
using orvo::test::TestResponse;
using orvo::test::TestServer;
using orvo::test::failureOf;
using orvo::test::TestFault;

// The task's value (qualified: ADL would also find QCoro::waitFor).
template <typename T>
T settle(QCoro::Task<T>&& task) {
  // The task comes in as an rvalue and is moved on, so a task kept in a named variable has to be
  // passed with std::move and is spent afterwards.
  return orvo::test::waitFor(std::move(task));
}

// Gives 64 lower-case hex digits over the UTF-8 bytes of the text. The lower case matters: the
// tests call toUpper() on this value to get a digest that must not match.
QString sha256Of(const std::string& text) {
  return QString::fromLatin1(QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex());
}

// One required reading as it stands inside a course of a degree document. Only id and kind vary,
// so tests that compare readings differ in nothing else.
OrvoJson readingJson(const char* id, const char* kind = "text") {
  return {{"required", true},      {"id", id},           {"sequence", 1},         {"kind", kind},
          {"sourceBookId", "b-1"}, {"chapterIds", {"c"}}, {"sourceLocator", "loc"}};
}

// A course record with 70 as its passing percent. With std::nullopt the assessmentRequired key is
// left out altogether, which lets a test tell a missing flag from false and from true.
OrvoJson courseJson(const char* id, OrvoJson readings, std::optional<bool> assessment) {
  OrvoJson course = {{"id", id},    {"code", "ZU1"},           {"title", "Course"},
                     {"passingPercent", 70}, {"readings", std::move(readings)}, {"examSourceLocators", OrvoJson::array()}};
  if (assessment) course["assessmentRequired"] = *assessment;
  return course;
}

// Builds the record directly instead of parsing JSON; fields not set here keep their defaults. A
// reading without sourceUrl is looked up in the document store, one with it is downloaded as a
// material.
ZulReadingAssignment readingOf(const QString& id, const QString& kind = QStringLiteral("text"),
                               std::optional<QString> sourceUrl = std::nullopt) {
  ZulReadingAssignment reading;
  reading.id = id;
  reading.kind = kind;
  reading.sourceUrl = std::move(sourceUrl);
  return reading;
}

// Wires one client to a loopback document store for reads and to a second server for callables and
// materials. The client asks for token and uid through lambdas that read these members at call
// time, so a test can change either member and the next call uses the new value.
class ZulUniversityClientTest : public ::testing::Test {
 protected:
  // Stands before store and backend because both are constructed with a reference to it, and
  // members are constructed in the order of declaration.
  OrvoFakeClock clock;
  DocumentStoreServer store{clock};
  FakeFirebaseBackend backend{clock};
  TestServer host;  // the functions and the materials
  QTemporaryDir books;
  QTemporaryDir materials;
  QString token;  // an ID token of uid: the functions host checks it
  QString uid = QStringLiteral("learner-1");
  // Declared last, so it is destroyed first, while the servers, the folders and the token and uid
  // its lambdas read still exist.
  std::unique_ptr<FirebaseZulUniversityService> client;

  // The book index is written before any client exists. "{}" is a valid index without titles, so a
  // test that does not care about books gets no index failure.
  void SetUp() override {
    backend.serveOn(host);
    token = backend.issueIdToken(uid);
    writeBook(QStringLiteral("index.json"), "{}");
    client = makeClient();
  }

  // Takes the endpoints from the two servers and points both folders into temporary directories.
  // The materials folder is a path below its directory that is not created here, which lets a test
  // see whether the client has made it.
  FirebaseZulUniversityOptions options() {
    FirebaseZulUniversityOptions options = zulUniversityTestOptions(store, host);
    options.booksFolder = books.path();
    options.materialsFolder = materials.filePath(QStringLiteral("university-materials"));
    return options;
  }

  // Without an argument the client gets options(). Further clients made in a test share the
  // servers and folders but keep their own memory of the book index, which the index tests use to
  // force a fresh read.
  std::unique_ptr<FirebaseZulUniversityService> makeClient(std::optional<FirebaseZulUniversityOptions> given = {}) {
    return std::make_unique<FirebaseZulUniversityService>(
        // Copies: the coroutine library moves from a member named in co_return.
        [this]() -> QCoro::Task<QString> { co_return QString(token); },
        [this]() -> QCoro::Task<QString> { co_return QString(uid); },
        given ? *given : options());
  }

  // Truncating matters when a test replaces a longer index by a shorter one, as the old tail would
  // make the JSON invalid. A failed ASSERT leaves just this helper; the calling test is marked
  // failed but goes on.
  void writeBook(const QString& name, const QByteArray& bytes) {
    QFile file(books.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }

  // A document holding a JSON text and its digest under the given field names.
  void putChecked(const QString& path, const char* textField, const char* digestField, const OrvoJson& value,
                  std::optional<QString> digest = std::nullopt) {
    // The value is encoded once, and the same string is both stored and hashed. Encoding it twice
    // would tie the digest to the encoder giving identical bytes each time.
    const std::string text = orvoJsonEncode(value);
    store.put(path, {{textField, text}, {digestField, (digest ? *digest : sha256Of(text)).toStdString()}});
  }

  // Takes the document path from the degree's own id, so path and content agree. A test that needs
  // them to differ calls putChecked with a path of its own.
  void putDegree(const OrvoJson& degree) {
    putChecked(QStringLiteral("zul_university_degrees/") + QString::fromStdString(degree["id"].get<std::string>()),
               "degreeJson", "sha256", degree);
  }

  // Tests take this number before and after a call to show that the client refused it without
  // sending anything to the store.
  int documentRequests() const { return store.requests().size(); }
};

// Reads a good catalog first and then changes one thing at a time. The cases with bad content
// carry a matching digest, so that the checksum cannot be what fails there.
TEST_F(ZulUniversityClientTest, CatalogIsUsedOnlyWhenItsDigestMatchesExactly) {
  const OrvoJson catalog = {{"version", 4}, {"degrees", {{{"id", "deg-1"}, {"title", "Letters"}, {"courses", OrvoJson::array()}}}}};
  putChecked(QStringLiteral("zul_university/catalog"), "catalogJson", "sha256", catalog);
  const ZulCatalog read = settle(client->loadCatalog());
  EXPECT_EQ(read.version, 4);
  ASSERT_EQ(read.degrees.size(), 1);
  EXPECT_EQ(read.degrees[0].title, "Letters");
  // The address is the project's (default) database followed by the collection and document name,
  // and the token from the client's source travels as a Bearer header.
  const auto request = store.requests().last();
  EXPECT_EQ(request.header("authorization"), "Bearer " + token.toUtf8());
  EXPECT_EQ(request.path, "/v1/projects/orvo-test/databases/(default)/documents/zul_university/catalog");

  // The very text the first read accepted. In the two mismatch cases the text is therefore good
  // and only the digest beside it is wrong.
  const std::string text = orvoJsonEncode(catalog);
  struct Case {
    const char* name;
    OrvoJson fields;
    const char* sentence;
  };
  // Each row gives the complete fields of the document. The upper-case row has the right digits in
  // the wrong case and still fails, so the comparison is case-sensitive. In the last row 4.0 is
  // valid JSON but a floating-point number, and the record reader's own sentence reaches the
  // caller without a ZUL prefix.
  const Case cases[] = {
      {"upper-case digest", {{"catalogJson", text}, {"sha256", sha256Of(text).toUpper().toStdString()}}, "ZUL catalog checksum mismatch."},
      {"digest of other text", {{"catalogJson", text}, {"sha256", sha256Of(text + " ").toStdString()}}, "ZUL catalog checksum mismatch."},
      {"a list", {{"catalogJson", "[]"}, {"sha256", sha256Of("[]").toStdString()}}, "ZUL catalog must be an object."},
      {"not JSON", {{"catalogJson", "{"}, {"sha256", sha256Of("{").toStdString()}}, "ZUL catalog must be an object."},
      {"digest missing", {{"catalogJson", text}}, "ZUL Firestore field sha256 is invalid."},
      {"text not a string", {{"catalogJson", 5}, {"sha256", "x"}}, "ZUL Firestore field catalogJson is invalid."},
      {"record fault", {{"catalogJson", "{\"version\":4.0}"}, {"sha256", sha256Of("{\"version\":4.0}").toStdString()}},
       "version must be an integer"},
  };
  // Each put has to replace the whole document: the row without a digest follows rows that stored
  // sha256 and would otherwise find the old value.
  for (const Case& c : cases) {
    store.put(QStringLiteral("zul_university/catalog"), c.fields);
    EXPECT_EQ(failureOf(client->loadCatalog()), c.sentence) << c.name;
  }
  // The reply is a JSON object, so it passes the general checks of an answer, but it has no fields
  // map. That has a sentence of its own, apart from the one for a single missing field.
  store.setFault(QStringLiteral("zul_university/catalog"), DocumentFault{{.rawBody = QByteArray(R"({"name":"x"})")}});
  EXPECT_EQ(failureOf(client->loadCatalog()), "ZUL Firestore document has no fields.");
}

// Fixes which check wins when several would fail. A 500 with an HTML body is reported as invalid
// JSON and not as a failed request, while a 403 whose body is JSON gets past the parser and is
// reported by its status.
TEST_F(ZulUniversityClientTest, AnswersAreJsonFirstThenStatusThenObject) {
  QStringList logged;
  // A Qt message handler is a plain function pointer, so the lambda below may not capture. A
  // static pointer can be used without capture and leads it to the local list.
  static QStringList* sink = nullptr;
  sink = &logged;
  // Between here and the restoring call there are only EXPECTs. An ASSERT would return early and
  // leave the handler installed with sink pointing at a list that no longer exists.
  const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& line) {
    if (sink) sink->append(line);
  });
  const QString path = QStringLiteral("zul_university/catalog");
  store.put(path, {{"catalogJson", "{}"}, {"sha256", sha256Of("{}").toStdString()}});
  struct Case {
    const char* name;
    TestFault fault;
    const char* sentence;
  };
  // The 200 rows show that a good status is not enough: a list is valid JSON but no object, and an
  // empty body does not parse at all.
  const Case cases[] = {
      {"500 with HTML", {.status = 500, .rawBody = QByteArray("<html><body>Server Error</body></html>")},
       "ZUL service returned invalid JSON (500)."},
      {"403 with the store's JSON error", {.status = 403}, "ZUL service request failed (403)."},
      {"200 with a list", {.rawBody = QByteArray("[1]")}, "ZUL service response must be an object."},
      {"200 empty", {.rawBody = QByteArray()}, "ZUL service returned invalid JSON (200)."},
  };
  // The stored document stays good throughout, so each failure comes from the fault laid over its
  // path.
  for (const Case& c : cases) {
    store.setFault(path, DocumentFault{c.fault});
    EXPECT_EQ(failureOf(client->loadCatalog()), c.sentence) << c.name;
  }
  store.clearFaults();
  // A dead connection is a network failure, not a status.
  store.setFault(path, DocumentFault{{.drop = true}});
  // With the connection dropped there is neither a status nor a body, hence a sentence without a
  // number in brackets.
  EXPECT_EQ(failureOf(client->loadCatalog()), "The service could not be reached.");
  // The old handler goes back before the checks below, so messages they cause are not added to the
  // list while it is being walked.
  qInstallMessageHandler(previous);
  sink = nullptr;
  // Without this line the loop below would also pass when nothing had been logged, and the search
  // for the token would prove nothing.
  EXPECT_FALSE(logged.isEmpty());
  for (const QString& line : logged) EXPECT_FALSE(line.contains(token)) << line.toStdString();
}

// Counts requests at the store while pairs of equal calls are under way. The counts add up through
// the test (1, 2, 4, 5), so a step put in between shifts all the later numbers.
TEST_F(ZulUniversityClientTest, IdenticalConcurrentReadsShareOneRequest) {
  putDegree({{"id", "deg-1"}, {"title", "Letters"}, {"courses", OrvoJson::array()}});
  // The delay keeps the first answer outstanding while the second call is made. If the first read
  // could finish at once, there would be nothing left to share.
  store.latencyMs = 100;
  const QString path = QStringLiteral("zul_university_degrees/deg-1");
  auto first = client->loadDegree(QStringLiteral("deg-1"));
  auto second = client->loadDegree(QStringLiteral("deg-1"));
  EXPECT_EQ(settle(std::move(first)).title, "Letters");
  EXPECT_EQ(settle(std::move(second)).title, "Letters");
  // Two callers, one request: the second call joined the read already in flight.
  EXPECT_EQ(store.count(path), 1);
  EXPECT_EQ(settle(client->loadDegree(QStringLiteral("deg-1"))).id, "deg-1");
  EXPECT_EQ(store.count(path), 2) << "nothing is kept once a read settles";

  // Another token is another read.
  const QString mineToken = token;
  // A QCoro task runs up to its first wait as soon as it is called, so this read has taken its
  // token before the next line changes it. Two requests on top of the earlier 2 make 4; had the
  // reads been shared, the count would be 3.
  auto mine = client->loadDegree(QStringLiteral("deg-1"));
  token = QStringLiteral("token-2");
  auto theirs = client->loadDegree(QStringLiteral("deg-1"));
  settle(std::move(mine));
  settle(std::move(theirs));
  // Put back because the functions host checks the token, and the callables at the end of this
  // test go there.
  token = mineToken;
  EXPECT_EQ(store.count(path), 4);

  // A shared failure reaches every caller, and the next read tries again.
  store.setFault(path, DocumentFault{{.status = 403, .times = 1}});
  auto failing = client->loadDegree(QStringLiteral("deg-1"));
  auto alsoFailing = client->loadDegree(QStringLiteral("deg-1"));
  EXPECT_EQ(failureOf(std::move(failing)), "ZUL service request failed (403).");
  EXPECT_EQ(failureOf(std::move(alsoFailing)), "ZUL service request failed (403).");
  EXPECT_EQ(store.count(path), 5);
  // The fault is used up, so success here shows that the failure was not remembered for later
  // callers.
  EXPECT_EQ(settle(client->loadDegree(QStringLiteral("deg-1"))).id, "deg-1");

  // Progress reads and callables are never shared.
  const QString progress = QStringLiteral("users/learner-1/zulUniversity/progress");
  // No progress document is stored, so both reads are answered with 404 and settle as empty
  // progress. The store counts those requests too.
  auto p1 = client->loadProgress();
  auto p2 = client->loadProgress();
  settle(std::move(p1));
  settle(std::move(p2));
  EXPECT_EQ(store.count(progress), 2);
  // An empty object is accepted as progress, so the two calls settle normally and only their
  // number is under test.
  backend.setFunction(QStringLiteral("confirmZulUniversityReading"), FunctionReply::result(OrvoJson::object()));
  // Both calls carry the same data, and still each must reach the host, since a callable asks the
  // backend to do something and is not a plain read.
  auto c1 = client->confirmReading(1, QStringLiteral("r"));
  auto c2 = client->confirmReading(1, QStringLiteral("r"));
  settle(std::move(c1));
  settle(std::move(c2));
  EXPECT_EQ(backend.callsOf(QStringLiteral("confirmZulUniversityReading")).size(), 2);
}

// Separates a learner without a record, which is a normal start, from a read that was refused.
// Treating a refusal as empty would show a learner with results as one with none.
TEST_F(ZulUniversityClientTest, ProgressDocumentMissingIsEmptyAndRefusedFails) {
  EXPECT_EQ(settle(client->loadProgress()), ZulLearnerProgress::empty()) << "404";
  // passedCourseIds is left out on purpose of the stored fields, and the record still reads: the
  // document need not hold every field.
  store.put(QStringLiteral("users/learner-1/zulUniversity/progress"),
            {{"courseScores", {{"c-1", 85}}}, {"completedReadingIds", {"r-1", "r-2"}}, {"activeDegreeId", "deg-1"}});
  const ZulLearnerProgress progress = settle(client->loadProgress());
  EXPECT_EQ(progress.courseScores.value(QStringLiteral("c-1")), 85);
  EXPECT_EQ(progress.completedReadingIds, (QSet<QString>{"r-1", "r-2"}));
  EXPECT_EQ(progress.activeDegreeId, QString("deg-1"));
  EXPECT_EQ(store.requests().last().header("authorization"), "Bearer " + token.toUtf8());

  // From here the store expects another token and answers 401. The document still exists, so an
  // empty result at this point would be wrong.
  store.requireBearerToken(QStringLiteral("another"));
  EXPECT_EQ(failureOf(client->loadProgress()), "ZUL service request failed (401).");

  // The uid source's failure passes on unchanged, before any request.
  const int before = documentRequests();
  FirebaseZulUniversityService signedOut([]() -> QCoro::Task<QString> { co_return QStringLiteral("t"); },
                                         []() -> QCoro::Task<QString> {
                                           // Thrown inside the coroutine, so the error is held by
                                           // the task and comes out when the client awaits it.
                                           throw OrvoStateError(QStringLiteral("Sign in to use ZUL University."));
                                           // Not reached, but the co_return is what makes the
                                           // lambda a coroutine. Without it the lambda would be an
                                           // ordinary function that throws at the call and returns
                                           // no task.
                                           co_return QString();
                                         },
                                         options());
  EXPECT_EQ(failureOf(signedOut.loadProgress()), "Sign in to use ZUL University.");
  EXPECT_EQ(documentRequests(), before);
}

// Titles come from the index only for a course whose assessmentRequired is false. The other
// courses hold the same readings and keep the titles of their records.
TEST_F(ZulUniversityClientTest, DegreesTitleBookCoursesFromTheIndex) {
  // The value 7 is no title, and the index must still load: one odd entry does not spoil the
  // others.
  writeBook(QStringLiteral("index.json"), R"({"course-1:aaaaaaaaaaaaaaaa":"First Book","course-1:bbbbbbbbbbbbbbbb":"Second Book","x":7})");
  // The third reading has no entry in the index, which covers the case of a book without a known
  // title at the end of a course.
  OrvoJson readings = {readingJson("course-1:aaaaaaaaaaaaaaaa", "pdf"), readingJson("course-1:bbbbbbbbbbbbbbbb", "pdf"),
                       readingJson("course-1:cccccccccccccccc", "pdf")};
  // Three courses with identical readings and the flag false, missing and true, so any difference
  // between them comes from the flag alone.
  putDegree({{"id", "deg-1"},
             {"title", "Letters"},
             {"courses",
              {courseJson("course-1", readings, false), courseJson("course-2", readings, std::nullopt),
               courseJson("course-3", readings, true)}}});
  const ZulDegree degree = settle(client->loadDegree(QStringLiteral("deg-1")));
  ASSERT_EQ(degree.courses.size(), 3);
  const ZulCourse& book = degree.courses[0];
  // Walking the readings gives "First Book", then "Second Book", then nothing. The reading without
  // an entry does not reset the name, so "Second Book" stays.
  EXPECT_EQ(book.title, "Second Book") << "the last indexed reading names the course";
  EXPECT_EQ(book.readings[0].title, QString("First Book"));
  EXPECT_EQ(book.readings[1].title, QString("Second Book"));
  EXPECT_EQ(book.readings[2].title, std::nullopt);
  // Course 1 has no flag and course 2 has true, and both behave alike: a missing flag counts as an
  // assessed course. Their readings get no titles either, although the index knows two of them.
  for (int i : {1, 2}) {
    EXPECT_EQ(degree.courses[i].title, "Course") << i;
    EXPECT_EQ(degree.courses[i].readings[0].title, std::nullopt) << i;
  }

  // The index is read once per client.
  writeBook(QStringLiteral("index.json"), R"({"course-1:aaaaaaaaaaaaaaaa":"Renamed"})");
  // The file on disk now says "Renamed", but this client keeps the index it read for the first
  // degree.
  EXPECT_EQ(settle(client->loadDegree(QStringLiteral("deg-1"))).courses[0].title, "Second Book");

  // A failed index read is forgotten: the next degree read tries again.
  auto fresh = makeClient();
  // A list is valid JSON but not an index. The client is a fresh one because the first client
  // would not look at the file again.
  writeBook(QStringLiteral("index.json"), "[]");
  EXPECT_EQ(failureOf(fresh->loadDegree(QStringLiteral("deg-1"))), "ZUL book index is invalid.");
  writeBook(QStringLiteral("index.json"), R"({"course-1:aaaaaaaaaaaaaaaa":"Renamed"})");
  // Only the first reading is indexed now, which makes it the last indexed one as well, so the
  // course takes its title.
  EXPECT_EQ(settle(fresh->loadDegree(QStringLiteral("deg-1"))).courses[0].title, "Renamed");

  // A degree without book courses never needs the index.
  putDegree({{"id", "deg-2"}, {"title", "Plain"}, {"courses", {courseJson("course-9", readings, true)}}});
  auto another = makeClient();
  // With the file gone, a degree that loads proves that the index was not asked for.
  QFile::remove(books.filePath(QStringLiteral("index.json")));
  EXPECT_EQ(settle(another->loadDegree(QStringLiteral("deg-2"))).title, "Plain");
  // The same client now needs the index for a course without assessment. A missing file gets the
  // same sentence as a malformed one.
  EXPECT_EQ(failureOf(another->loadDegree(QStringLiteral("deg-1"))), "ZUL book index is invalid.");

  // A correct digest over a degree whose own id is deg-1, stored as deg-3. The checksum passes,
  // and the comparison of the requested id with the one inside the document has to catch it.
  putChecked(QStringLiteral("zul_university_degrees/deg-3"), "degreeJson", "sha256",
             {{"id", "deg-1"}, {"title", "Letters"}, {"courses", OrvoJson::array()}});
  EXPECT_EQ(failureOf(client->loadDegree(QStringLiteral("deg-3"))), "ZUL degree identity mismatch.");
  putChecked(QStringLiteral("zul_university_degrees/deg-4"), "degreeJson", "sha256", OrvoJson::array());
  EXPECT_EQ(failureOf(client->loadDegree(QStringLiteral("deg-4"))), "ZUL degree must be an object.");
}

// An id is a piece of the document path, so one holding a slash, a question mark or a hash must
// not change which document is addressed.
TEST_F(ZulUniversityClientTest, IdsStayOneSegmentAndUnsafeOnesAreRefused) {
  // Looks at the path as it was sent. After decoding, %2F and a real slash would look the same and
  // the check would mean nothing.
  const auto rawPathOfLast = [&]() { return QString::fromLatin1(store.requests().last().rawPath); };
  // No such document exists; failureOf is used here to run the call to its end, and the request it
  // left behind is what counts. The id a/b?c#d becomes a%2Fb%3Fc%23d.
  failureOf(client->loadDegree(QStringLiteral("a/b?c#d")));
  EXPECT_TRUE(rawPathOfLast().endsWith(QStringLiteral("/documents/zul_university_degrees/a%2Fb%3Fc%23d"))) << rawPathOfLast().toStdString();
  // An unencoded question mark would have moved the rest of the id into the query.
  EXPECT_TRUE(store.requests().last().query.isEmpty());
  // The colon of a reading id is allowed within a path segment and is sent as it is.
  failureOf(client->loadReading(readingOf(QStringLiteral("course-1:0123456789abcdef"))));
  EXPECT_TRUE(rawPathOfLast().endsWith(QStringLiteral("/zul_university_readings/course-1:0123456789abcdef")));
  // The uid is a path segment as well. In "../x" the slash is encoded, giving "..%2Fx", which is
  // one segment and no step upwards, so this value may be sent.
  uid = QStringLiteral("../x");
  failureOf(client->loadProgress());
  EXPECT_TRUE(rawPathOfLast().endsWith(QStringLiteral("/users/..%2Fx/zulUniversity/progress"))) << rawPathOfLast().toStdString();

  const int before = documentRequests();
  // Encoding cannot help with these three. Dots are left alone by percent-encoding, a segment of
  // one or two dots is resolved away in a URL, and an empty id leaves no segment, so they have to
  // be refused.
  for (const QString& id : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
    EXPECT_EQ(failureOf(client->loadDegree(id)), "ZUL University id is invalid.") << id.toStdString();
    ZulCourse course;
    course.id = id;
    EXPECT_EQ(failureOf(client->loadExam(course)), "ZUL University id is invalid.");
    // The same value is tried as the learner's uid, which takes another way into the path than the
    // id of a degree or a course.
    uid = id;
    EXPECT_EQ(failureOf(client->loadProgress()), "ZUL University id is invalid.");
  }
  // Nine refused calls and not one request: the check comes before anything is sent.
  EXPECT_EQ(documentRequests(), before);
}

// Two kinds of stored content: a reading is a bare text field without a digest, while an exam bank
// is a JSON text checked against its checksum before use.
TEST_F(ZulUniversityClientTest, TextReadingsAndExamBanks) {
  store.put(QStringLiteral("zul_university_readings/r-1"), {{"text", "In the beginning"}});
  EXPECT_EQ(settle(client->loadReading(readingOf(QStringLiteral("r-1")))), "In the beginning");
  // A "pdf" without an address is a stored text as well.
  EXPECT_EQ(settle(client->loadReading(readingOf(QStringLiteral("r-1"), QStringLiteral("pdf")))), "In the beginning");
  // A number is not turned into text; the field has to be a string.
  store.put(QStringLiteral("zul_university_readings/r-2"), {{"text", 12}});
  EXPECT_EQ(failureOf(client->loadReading(readingOf(QStringLiteral("r-2")))), "ZUL Firestore field text is invalid.");

  // The second answer is the number 2. It is left out and the question is kept, so ["A",2,"C"] is
  // read as A and C.
  const std::string bank = R"([{"prompt":"Who?","answers":["A",2,"C"]}])";
  // Exam banks use other field names than catalog and degrees: checksum for the digest and
  // publicJson for the text.
  store.put(QStringLiteral("zul_university_exam_banks/course-1"), {{"checksum", sha256Of(bank).toStdString()}, {"publicJson", bank}});
  ZulCourse course;
  course.id = QStringLiteral("course-1");
  const ZulExam exam = settle(client->loadExam(course));
  // The checksum stays with the exam because submitAssessment takes one and sends it along as
  // bankChecksum, naming the bank that was answered.
  EXPECT_EQ(exam.checksum, sha256Of(bank));
  ASSERT_EQ(exam.questions.size(), 1);
  EXPECT_EQ(exam.questions[0].answers, (QStringList{"A", "C"}));
  store.put(QStringLiteral("zul_university_exam_banks/course-1"), {{"checksum", sha256Of(bank).toUpper().toStdString()}, {"publicJson", bank}});
  EXPECT_EQ(failureOf(client->loadExam(course)), "ZUL exam checksum mismatch.");
  // The checksum is right for "{}", so the failure comes from the shape: questions must be a list.
  store.put(QStringLiteral("zul_university_exam_banks/course-1"), {{"checksum", sha256Of("{}").toStdString()}, {"publicJson", "{}"}});
  EXPECT_EQ(failureOf(client->loadExam(course)), "ZUL exam questions must be a list.");
}

// Checks both directions of the callables: the exact JSON sent, key order included, and where in
// the reply the new progress is looked for.
TEST_F(ZulUniversityClientTest, CallablesSendTheirDataInOrderAndReadResultOrData) {
  const OrvoJson progress = {{"completedReadingIds", {"r-1"}}, {"passedCourseIds", {"c-1"}}, {"courseScores", {{"c-1", 90}}},
                             {"activeDegreeId", "deg-1"}};
  backend.setFunction(QStringLiteral("confirmZulUniversityReading"), FunctionReply::result(progress));
  // A reply with the progress under "data" and no "result". The next function sends both keys with
  // a null result, which must count as no result.
  backend.setFunction(QStringLiteral("setZulUniversityActiveDegree"),
                      FunctionReply::raw(200, orvoJsonEncodeBytes({{"data", progress}})));
  backend.setFunction(QStringLiteral("submitZulUniversityAssessment"),
                      FunctionReply::raw(200, orvoJsonEncodeBytes({{"result", nullptr}, {"data", progress}})));
  // All four calls must give this same record, whichever of the two keys carried it.
  ZulLearnerProgress expected;
  expected.completedReadingIds = {QStringLiteral("r-1")};
  expected.passedCourseIds = {QStringLiteral("c-1")};
  expected.courseScores = {{QStringLiteral("c-1"), 90}};
  expected.activeDegreeId = QStringLiteral("deg-1");

  EXPECT_EQ(settle(client->confirmReading(7, QStringLiteral("r-1"))), expected);
  EXPECT_EQ(settle(client->joinDegree(QStringLiteral("deg-1"))), expected) << "\"data\" without \"result\"";
  EXPECT_EQ(settle(client->exitDegree(QStringLiteral("deg-1"))), expected);
  EXPECT_EQ(settle(client->submitAssessment({QStringLiteral("A"), QStringLiteral("C")}, QStringLiteral("sum"), 7,
                                             QStringLiteral("c-1"))),
            expected)
      << "a null result falls back to data";
  // An ASSERT, because the loop below indexes functionCalls up to 3.
  ASSERT_EQ(backend.functionCalls.size(), 4);
  // Compared as encoded text, so a changed key order fails too. Joining and leaving a degree use
  // one function and differ in "action". submitAssessment takes the answers first but sends them
  // last.
  const char* sent[] = {R"({"catalogVersion":7,"readingId":"r-1"})", R"({"action":"join","degreeId":"deg-1"})",
                        R"({"action":"exit","degreeId":"deg-1"})",
                        R"({"catalogVersion":7,"courseId":"c-1","bankChecksum":"sum","answers":["A","C"]})"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(orvoJsonEncode(backend.functionCalls[i].data), sent[i]) << i;
    EXPECT_EQ(backend.functionCalls[i].authorization, "Bearer " + token.toUtf8()) << i;
    // The host works out the uid from the token, so this shows that the call was made as the
    // learner and did not just carry some header.
    EXPECT_EQ(backend.functionCalls[i].uid, uid) << i;
  }
  // A function is addressed by its name directly below the host's root.
  EXPECT_EQ(host.requests().last().path, "/submitZulUniversityAssessment");

  struct Case {
    const char* name;
    FunctionReply reply;
    const char* sentence;
  };
  // Failures keep the order used for documents: JSON, then status, then content. The function's
  // own message "boom" does not reach the caller, just the status 500, and the HTML reply is
  // reported as invalid JSON although its status is 502.
  const Case cases[] = {
      {"a list result", FunctionReply::result(OrvoJson::array()), "ZUL callable returned invalid progress."},
      {"neither", FunctionReply::raw(200, "{}"), "ZUL callable returned invalid progress."},
      {"a function error", FunctionReply::error(QStringLiteral("INTERNAL"), QStringLiteral("boom")),
       "ZUL service request failed (500)."},
      {"HTML", FunctionReply::raw(502, "<html></html>"), "ZUL service returned invalid JSON (502)."},
      {"a numeric active degree", FunctionReply::result({{"activeDegreeId", 3}}), "activeDegreeId must be a string"},
  };
  for (const Case& c : cases) {
    backend.setFunction(QStringLiteral("confirmZulUniversityReading"), c.reply);
    EXPECT_EQ(failureOf(client->confirmReading(1, QStringLiteral("r"))), c.sentence) << c.name;
  }
}

// A book is a local file named after the edition id, the part of the reading id behind the colon.
// The whole reading id is then compared with the one inside the file.
TEST_F(ZulUniversityClientTest, BooksComeFromTheAssetsByEditionId) {
  // Writes the given id into the edition, which lets a test place a file under a matching or a
  // foreign name.
  const auto edition = [](const char* readingId) {
    return orvoJsonEncodeBytes({{"version", 1},
                                {"readingId", readingId},
                                {"title", "Wisdom"},
                                {"blocks", {{{"text", "Chapter One"}, {"type", "heading"}}, {{"text", "Begin."}, {"type", "paragraph"}}}},
                                {"sections", {{{"title", "Chapter One"}, {"block", 0}}}}});
  };
  // For "course-1:0123456789abcdef" the client opens 0123456789abcdef.json, and the id stored
  // inside includes the "course-1:" part.
  writeBook(QStringLiteral("0123456789abcdef.json"), edition("course-1:0123456789abcdef"));
  const ZulBook book = settle(client->loadBook(readingOf(QStringLiteral("course-1:0123456789abcdef"), QStringLiteral("pdf"))));
  EXPECT_EQ(book.title, "Wisdom");
  EXPECT_EQ(book.blocks.size(), 2);
  writeBook(QStringLiteral("fedcba9876543210.json"), edition("fedcba9876543210"));
  EXPECT_EQ(settle(client->loadBook(readingOf(QStringLiteral("fedcba9876543210")))).readingId, "fedcba9876543210")
      << "an id without a colon is its own edition id";
  // A well-formed edition id whose file is cut-off JSON, to set a damaged file apart from an
  // unknown one.
  writeBook(QStringLiteral("1111111111111111.json"), "{");
  struct Case {
    const char* id;
    const char* sentence;
  };
  // The first four ids are no edition ids: upper-case hex, 15 digits instead of 16, a trailing
  // colon, and path characters. The fifth has the right form but no file. The last finds the file
  // written above, whose stored id begins with course-1 and not course-2.
  for (const Case& c : {Case{"course-1:0123456789ABCDEF", "Unknown book edition"},
                        Case{"course-1:0123456789abcde", "Unknown book edition"},
                        Case{"course-1:0123456789abcdef:", "Unknown book edition"},
                        Case{"course-1:../../0123456789ab", "Unknown book edition"},
                        Case{"course-1:2222222222222222", "Unknown book edition"},
                        Case{"course-1:1111111111111111", "Invalid book edition"},
                        Case{"course-2:0123456789abcdef", "Book identity mismatch"}}) {
    EXPECT_EQ(failureOf(client->loadBook(readingOf(QString::fromLatin1(c.id)))), c.sentence) << c.id;
  }
  EXPECT_EQ(documentRequests(), 0) << "books never reach the backend";
}

// Reads the index built in as a Qt resource, without the fixture's temporary folder. It has to be
// an object, since a client reports a list as an invalid index.
TEST(ZulUniversityPackagedBooks, TheIndexShipsEmpty) {
  QFile index(QStringLiteral(":/assets/zul_books/index.json"));
  ASSERT_TRUE(index.open(QIODevice::ReadOnly));
  EXPECT_EQ(orvoJsonParse(index.readAll(), QString()), OrvoJson::object());
}

// Materials: downloads into the cache, the converters and their sentences.
class ZulUniversityMaterialsTest : public ZulUniversityClientTest {
 protected:
  QTemporaryDir tools;

  // Must name the same folder as options() does, otherwise the cache checks would look at an empty
  // place and pass.
  QString cacheFolder() { return materials.filePath(QStringLiteral("university-materials")); }
  // Hidden and system entries are included so that a dot-named partial file or a pipe left behind
  // would show. A folder that does not exist gives an empty list.
  QStringList cacheEntries() { return QDir(cacheFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot); }
  QString materialUrl(const QString& name) { return host.url(QStringLiteral("/materials/") + name).toString(); }

  // Serving a name again replaces its earlier reply; a test uses that to mend a broken download.
  void serve(const QString& name, TestResponse response) { host.route("GET", QStringLiteral("/materials/") + name, std::move(response)); }

  // A stand-in converter: a shell script with this body.
  QString script(const QString& name, const QByteArray& body) {
    const QString path = tools.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body + "\n");
    // Closed before it is used: the text has to be on disk, and Linux refuses to execute a file
    // that is still open for writing.
    file.close();
    // The execute bit is needed because the client starts the path itself and does not hand it to
    // a shell.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
  }

  // Starts from options(), so the changed client shares the cache folder with the others of the
  // test. A material fetched by one is then found by the next.
  std::unique_ptr<FirebaseZulUniversityService> clientWith(std::function<void(FirebaseZulUniversityOptions&)> change) {
    FirebaseZulUniversityOptions given = options();
    change(given);
    return makeClient(given);
  }

  // Not a coroutine itself: it hands on the task of loadReading. The service is passed by
  // reference and has to outlive that task.
  QCoro::Task<QString> material(FirebaseZulUniversityService& on, const QString& name, const char* kind) {
    return on.loadReading(readingOf(QStringLiteral("r-") + name, QString::fromLatin1(kind), materialUrl(name)));
  }

  // A Word file whose document part is this XML, written with Python's zipfile; padBytes blanks
  // are added inside the body (for parts too large to pass as an argument).
  QByteArray docx(const QByteArray& documentXml, qint64 padBytes = 0) {
    const QString path = tools.filePath(QStringLiteral("made.docx"));
    // Every call writes to the same path. Removing the old file first means that a failed run
    // cannot hand back the previous document.
    QFile::remove(path);
    // In the script argv[1] is the path, argv[2] the XML and argv[3] the number of blanks put
    // right after the opening body tag. The blanks compress well, so a part of 20 MiB still makes
    // a small download.
    const int code = QProcess::execute(QStringLiteral("/usr/bin/python3"),
                                       {QStringLiteral("-c"),
                                        QStringLiteral("import sys, zipfile\n"
                                                       "xml = sys.argv[2].replace('<w:body>', '<w:body>' + ' ' * int(sys.argv[3]))\n"
                                                       "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                                       "    z.writestr('[Content_Types].xml', '<Types/>')\n"
                                                       "    z.writestr('word/document.xml', xml)\n"),
                                        path, QString::fromUtf8(documentXml), QString::number(padBytes)});
    EXPECT_EQ(code, 0);
    return orvo::test::contentOf(path);
  }
};

// Covers the way of a material from address to text: the address check, the download, the place in
// the cache, the command line of the converter and the second read from the cache.
TEST_F(ZulUniversityMaterialsTest, OnlyHttpsMaterialsAreFetchedAndNeverWithTheToken) {
  const int before = host.requestCount();
  // Plain http, another scheme and a relative address. All of them fail with the same sentence
  // before a request or a folder is made.
  for (const char* url : {"http://127.0.0.1:1/a.pdf", "ftp://example.test/a.pdf", "a.pdf"}) {
    EXPECT_EQ(failureOf(client->loadReading(readingOf(QStringLiteral("r"), QStringLiteral("pdf"), QString::fromLatin1(url)))),
              "University material must use HTTPS.")
        << url;
  }
  EXPECT_EQ(host.requestCount(), before);
  EXPECT_FALSE(QFileInfo::exists(cacheFolder())) << "nothing made before the address is checked";

  serve(QStringLiteral("a.pdf"), TestResponse::text(200, "%PDF body"));
  // This converter prints each of its arguments on a line and then the content of the second one,
  // so its output shows both how it was called and what was downloaded.
  auto echoing = clientWith([&](FirebaseZulUniversityOptions& o) {
    o.pdfToTextProgram = script(QStringLiteral("pdftotext"), R"(printf '%s\n' "$@"; cat "$2")");
  });
  const QString file = cacheFolder() + u'/' + zulMaterialFileName(materialUrl(QStringLiteral("a.pdf")), QStringLiteral("pdf"));
  // Read line by line: the -layout switch, the cached file, "-" for writing to standard output,
  // and then the bytes the host served.
  EXPECT_EQ(settle(material(*echoing, QStringLiteral("a.pdf"), "pdf")), "-layout\n" + file + "\n-\n%PDF body");
  const auto request = host.requests().last();
  // Materials may lie on any host, so the learner's ID token must not go along with the request.
  EXPECT_TRUE(request.header("authorization").isEmpty());
  // Other users of the machine may neither list the cache folder nor enter it.
  EXPECT_EQ(QFileInfo(cacheFolder()).permissions() & (QFileDevice::ReadOther | QFileDevice::ExeOther), 0);
  // The name is the SHA-256 of the address plus an ending chosen by the kind, so it depends on the
  // address alone and no part of the address appears in it as a path.
  EXPECT_EQ(zulMaterialFileName(QStringLiteral("https://x.test/a"), QStringLiteral("document")),
            sha256Of("https://x.test/a") + QStringLiteral(".docx"));

  // A cached copy is converted without the network.
  const int fetched = host.requestCount();
  EXPECT_EQ(settle(material(*echoing, QStringLiteral("a.pdf"), "pdf")), "-layout\n" + file + "\n-\n%PDF body");
  EXPECT_EQ(host.requestCount(), fetched);

  // A new address, so the cache has nothing and the host's 404 reaches the caller with its number.
  serve(QStringLiteral("gone.pdf"), TestResponse::text(404, "missing"));
  EXPECT_EQ(failureOf(material(*echoing, QStringLiteral("gone.pdf"), "pdf")), "University material returned 404");
}

// The cache is trusted by later reads without asking the host, so a cut-off body kept there would
// be shown again and again. Each kind of broken download must therefore leave the folder as it
// was.
TEST_F(ZulUniversityMaterialsTest, ABrokenTransferNeverPassesForACopy) {
  // A cap of 1000 bytes and 300 ms of silence keep the test short. The converter prints the size
  // of the cached file, which shows how much was really kept.
  auto small = clientWith([&](FirebaseZulUniversityOptions& o) {
    o.materialCapBytes = 1000;
    o.materialIdleTimeoutMs = 300;
    o.pdfToTextProgram = script(QStringLiteral("pdftotext"), R"(wc -c < "$2")");
  });
  // Chunked replies carry no length up front, so the cap has to be applied to the bytes as they
  // arrive: 400, 800, then 1000, which is allowed, or 1001, which is one too many.
  TestResponse exact = TestResponse::text(200, QByteArray(1000, 'a'));
  exact.chunked = true;
  exact.pieceBytes = 400;
  TestResponse over = exact;
  over.body = QByteArray(1001, 'a');
  // 900 bytes are below the cap, so the size is not what fails here; the connection ends after 300
  // of them. The stalled reply stops at the same point but stays open, and the idle limit has to
  // end it.
  TestResponse dropped = TestResponse::text(200, QByteArray(900, 'b'));
  dropped.dropAfterBodyBytes = 300;
  TestResponse stalled = TestResponse::text(200, QByteArray(900, 'c'));
  stalled.stallAfterBodyBytes = 300;
  serve(QStringLiteral("exact.pdf"), exact);
  serve(QStringLiteral("over.pdf"), over);
  serve(QStringLiteral("dropped.pdf"), dropped);
  serve(QStringLiteral("stalled.pdf"), stalled);
  EXPECT_EQ(orvoTrim(settle(material(*small, QStringLiteral("exact.pdf"), "pdf"))), "1000") << "exactly the cap";
  // One entry after one good download: the copy itself, with no partial file beside it. This list
  // is what every failure below is measured against.
  const QStringList kept = cacheEntries();
  ASSERT_EQ(kept.size(), 1);

  struct Case {
    const char* name;
    const char* sentence;
  };
  for (const Case& c : {Case{"over.pdf", "University material is too large"},
                        Case{"dropped.pdf", "The service could not be reached."},
                        Case{"stalled.pdf", "The service did not answer in time."}}) {
    EXPECT_EQ(failureOf(material(*small, QString::fromLatin1(c.name), "pdf")), c.sentence) << c.name;
    EXPECT_EQ(cacheEntries(), kept) << c.name << ": no copy and no partial file is left";
  }
  // The next attempt downloads again, and a whole body then counts.
  dropped.dropAfterBodyBytes = -1;
  serve(QStringLiteral("dropped.pdf"), dropped);
  EXPECT_EQ(orvoTrim(settle(material(*small, QStringLiteral("dropped.pdf"), "pdf"))), "900");

  // Something else in the copy's place counts as missing, and an empty file too.
  serve(QStringLiteral("odd.pdf"), TestResponse::text(200, QByteArray(10, 'd')));
  const QString odd = cacheFolder() + u'/' + zulMaterialFileName(materialUrl(QStringLiteral("odd.pdf")), QStringLiteral("pdf"));
  // A named pipe at the copy's path exists but is no regular file, and reading from it could wait
  // for a writer without end. The client has to download instead.
  ASSERT_TRUE(orvo::test::makeFifo(odd));
  EXPECT_EQ(orvoTrim(settle(material(*small, QStringLiteral("odd.pdf"), "pdf"))), "10");
  // The download has put a regular file in the pipe's place. Truncating it leaves 0 bytes, which
  // must not pass for a copy, hence exactly one more request.
  QFile(odd).open(QIODevice::WriteOnly | QIODevice::Truncate);
  const int before = host.requestCount();
  EXPECT_EQ(orvoTrim(settle(material(*small, QStringLiteral("odd.pdf"), "pdf"))), "10");
  EXPECT_EQ(host.requestCount(), before + 1);
}

TEST_F(ZulUniversityMaterialsTest, PdfTextComesUnchangedFromThePdfReader) {
  const QString folder = tools.filePath(QStringLiteral("pdfs"));
  QDir().mkpath(folder);
  const QString pdf = folder + QStringLiteral("/psalm.pdf");
  {
    // Writer and painter live in a block of their own. The painter is destroyed first and ends the
    // drawing, then the writer; the PDF is complete only after that, and it is read right below.
    QPdfWriter writer(pdf);
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(24);
    painter.setFont(font);
    painter.drawText(QPointF(300, 900), QStringLiteral("Wisdom begins in wonder"));
  }
  serve(QStringLiteral("psalm.pdf"), TestResponse::text(200, orvo::test::contentOf(pdf)));
  serve(QStringLiteral("other.pdf"), TestResponse::text(200, "not a pdf"));
  if (QFile::exists(QStringLiteral("/usr/bin/pdftotext"))) {
    EXPECT_TRUE(settle(material(*client, QStringLiteral("psalm.pdf"), "pdf")).contains(QStringLiteral("Wisdom begins in wonder")));
    EXPECT_EQ(failureOf(material(*client, QStringLiteral("other.pdf"), "pdf")), "PDF could not be read");
  }
  // Either text or sentence is set in a row, and a null sentence means that the call should
  // succeed. No output with exit code 0 is an empty text and no failure, and blanks around the
  // text are kept. A non-zero exit and a death by signal get the same sentence, without the
  // program's error output.
  const struct {
    const char* body;
    const char* text;
    const char* sentence;
  } cases[] = {
      {"exit 0", "", nullptr},
      {"printf '  spaced  '", "  spaced  ", nullptr},
      {"echo broken >&2; exit 1", nullptr, "PDF could not be read"},
      {"kill -9 $$", nullptr, "PDF could not be read"},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto standIn = clientWith([&](FirebaseZulUniversityOptions& o) {
      o.pdfToTextProgram = script(QStringLiteral("pdftotext-%1").arg(++n), c.body);
    });
    if (c.sentence) {
      EXPECT_EQ(failureOf(material(*standIn, QStringLiteral("other.pdf"), "pdf")), c.sentence) << c.body;
    } else {
      EXPECT_EQ(settle(material(*standIn, QStringLiteral("other.pdf"), "pdf")), c.text) << c.body;
    }
  }
  auto slow = clientWith([&](FirebaseZulUniversityOptions& o) {
    // With exec the shell is replaced by sleep. Ending the started process then ends the sleep
    // too, and no child stays behind for 30 seconds.
    o.pdfToTextProgram = script(QStringLiteral("pdftotext-slow"), "exec sleep 30");
    o.pdfTimeoutMs = 200;
  });
  // Time-outs and failed starts name the program by its full path, unlike unreadable PDFs, because
  // the fault lies with the tool and not with the material.
  EXPECT_EQ(failureOf(material(*slow, QStringLiteral("other.pdf"), "pdf")), tools.filePath(QStringLiteral("pdftotext-slow")) + " timed out");
  auto missing = clientWith([&](FirebaseZulUniversityOptions& o) { o.pdfToTextProgram = tools.filePath(QStringLiteral("none")); });
  EXPECT_EQ(failureOf(material(*missing, QStringLiteral("other.pdf"), "pdf")), tools.filePath(QStringLiteral("none")) + " could not be started");
}

// Checks which parts of a Word file become text, the size limit of its document part and the
// inputs that must be refused.
TEST_F(ZulUniversityMaterialsTest, WordDocumentsGiveTheirParagraphs) {
  // docx() builds its files with Python at this fixed path, so without it there would be nothing
  // to serve.
  if (!QFile::exists(QStringLiteral("/usr/bin/python3"))) GTEST_SKIP() << "python3 is not installed";
  const QByteArray w = R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";
  // Holds one instance of each rule: a tab element gives a tab, a break gives a new line, a
  // paragraph of blanks is dropped, blanks around a paragraph are trimmed, and text outside a
  // paragraph is ignored. Paragraphs are joined by an empty line.
  const QByteArray plain = "<w:document " + w +
                           "><w:body><w:p><w:r><w:t>First</w:t><w:tab/><w:t>part</w:t><w:br/><w:t>line</w:t></w:r></w:p>"
                           "<w:p><w:r><w:t>  </w:t></w:r></w:p><w:p><w:r><w:t xml:space=\"preserve\"> Second é </w:t></w:r></w:p>"
                           "<w:sectPr><w:t>outside</w:t></w:sectPr></w:body></w:document>";
  // Blanks and a tab but no visible character. Unlike an empty PDF text, this is a failure with
  // its own sentence.
  const QByteArray blank = "<w:document " + w + "><w:body><w:p><w:r><w:t>   </w:t><w:tab/></w:r></w:p></w:body></w:document>";
  // Declares an entity and uses it in the text. The document must be refused, not read with the
  // entity filled in.
  const QByteArray doctype = "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY x \"boom\">]><w:document " + w +
                             "><w:body><w:p><w:r><w:t>&x;</w:t></w:r></w:p></w:body></w:document>";
  // The readable document from above with a bare doctype in front. As its text is otherwise
  // accepted, the doctype alone must be the cause of the refusal.
  const QByteArray bareDoctype = "<!DOCTYPE w:document>" + plain;
  const QByteArray broken = "<w:document " + w + "><w:body><w:p>";
  serve(QStringLiteral("plain.docx"), TestResponse::text(200, docx(plain)));
  serve(QStringLiteral("blank.docx"), TestResponse::text(200, docx(blank)));
  serve(QStringLiteral("doctype.docx"), TestResponse::text(200, docx(doctype)));
  serve(QStringLiteral("bare-doctype.docx"), TestResponse::text(200, docx(bareDoctype)));
  serve(QStringLiteral("broken.docx"), TestResponse::text(200, docx(broken)));
  serve(QStringLiteral("notzip.docx"), TestResponse::text(200, "plain text"));
  EXPECT_EQ(settle(material(*client, QStringLiteral("plain.docx"), "document")), QStringLiteral("First\tpart\nline\n\nSecond é"));
  EXPECT_EQ(failureOf(material(*client, QStringLiteral("blank.docx"), "document")), "Document has no readable text");
  // The document part may hold 20 MiB; one byte more is not read.
  const qint64 limit = 20 * 1024 * 1024;
  // The padding is the limit less the size of the XML, so the part comes to exactly the limit, and
  // the next file to one byte more.
  serve(QStringLiteral("full.docx"), TestResponse::text(200, docx(plain, limit - plain.size())));
  serve(QStringLiteral("huge.docx"), TestResponse::text(200, docx(plain, limit - plain.size() + 1)));
  // The blanks lie between paragraphs, so the text is the same as for the small file.
  EXPECT_EQ(settle(material(*client, QStringLiteral("full.docx"), "document")), QStringLiteral("First\tpart\nline\n\nSecond é"));
  // One sentence for all five: too large, a doctype with and without an entity, XML that ends
  // early, and a file that is no zip archive.
  for (const char* name : {"huge.docx", "doctype.docx", "bare-doctype.docx", "broken.docx", "notzip.docx"}) {
    EXPECT_EQ(failureOf(material(*client, QString::fromLatin1(name), "document")), "Document could not be read") << name;
  }
}

}  // namespace
