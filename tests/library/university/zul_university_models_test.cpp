/*
 * Checks how the university records are read from JSON: the nested catalog, the exam bank, and a
 * learner's progress in its plain and its document form. Small builders nest a valid reading in a
 * course and the course in a degree, and the tests change fresh copies of that tree. Catalog and
 * exam bank are strict: a structural fault throws OrvoFormatError, and its text is compared in
 * full. Progress is lenient: malformed scores and ids are dropped, while an active degree of the
 * wrong type still throws.
 */
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/library/university/zul_university_models.h"
#include "tests/support/orvo_qt_printers.h"

namespace {

using Json = nlohmann::ordered_json;

// Returns a new value at each call, so a test may erase or overwrite keys freely. Every key the
// cases spoil is present and valid here, so a fault can come only from the case's own change.
Json reading() {
  return Json::parse(R"({"required":true,"id":"course-1:0123456789abcdef","sequence":1,"kind":"pdf",
    "sourceBookId":"book-1","chapterIds":["c1","c2"],"sourceLocator":"loc","title":"First",
    "sourceUrl":"https://example.test/a.pdf"})");
}

// Has no assessmentRequired key, which the catalog test relies on to see the default of true.
Json course() {
  Json c = Json::parse(R"({"id":"course-1","code":"ZU101","title":"Foundations","passingPercent":70,
    "readings":[],"examSourceLocators":["bank-1"]})");
  c["readings"].push_back(reading());
  return c;
}

// Degrees, courses and readings hold one entry each, and the spoilers below address index 0 at
// each level. An entry put in front would make them spoil the wrong record.
Json catalog() {
  Json c = Json::parse(R"({"version":3,"degrees":[{"id":"deg-1","title":"Letters","courses":[]}]})");
  c["degrees"][0]["courses"].push_back(course());
  return c;
}

TEST(ZulUniversityRecords, ReadsANestedCatalog) {
  const ZulCatalog read = ZulCatalog::fromJson(catalog());
  EXPECT_EQ(read.version, 3);
  ASSERT_EQ(read.degrees.size(), 1);
  EXPECT_EQ(read.degrees[0].id, "deg-1");
  EXPECT_EQ(read.degrees[0].title, "Letters");
  ASSERT_EQ(read.degrees[0].courses.size(), 1);
  const ZulCourse& c = read.degrees[0].courses[0];
  EXPECT_EQ(c.code, "ZU101");
  EXPECT_EQ(c.passingPercent, 70);
  EXPECT_TRUE(c.assessmentRequired);  // absent
  ASSERT_EQ(c.readings.size(), 1);
  const ZulReadingAssignment& r = c.readings[0];
  EXPECT_TRUE(r.required);
  EXPECT_EQ(r.id, "course-1:0123456789abcdef");
  EXPECT_EQ(r.kind, "pdf");
  EXPECT_EQ(r.chapterIds, (QStringList{"c1", "c2"}));
  EXPECT_EQ(r.title, QString("First"));
  EXPECT_EQ(r.sourceUrl, QString("https://example.test/a.pdf"));

  Json bare = reading();
  // An absent key and a null both read as no value: title is erased, sourceUrl is set to null.
  bare.erase("title");
  bare["sourceUrl"] = nullptr;
  // An empty list is valid, while an empty string inside the list is a fault, as the table in the
  // next test shows.
  bare["chapterIds"] = Json::array();
  const ZulReadingAssignment plain = ZulReadingAssignment::fromJson(bare);
  EXPECT_FALSE(plain.title.has_value());
  EXPECT_FALSE(plain.sourceUrl.has_value());
  EXPECT_TRUE(plain.chapterIds.isEmpty());

  Json flagged = course();
  flagged["assessmentRequired"] = false;
  EXPECT_FALSE(ZulCourse::fromJson(flagged).assessmentRequired);
  // Null counts as absent and brings back the default of true; it must not read as false.
  flagged["assessmentRequired"] = nullptr;
  EXPECT_TRUE(ZulCourse::fromJson(flagged).assessmentRequired);
}

// Pins the order of the checks as well as their texts. Where a case holds two faults, the message
// tells which field was read first, so reordering the reads can fail this test even if no check is
// lost.
TEST(ZulUniversityRecords, ReportsTheFirstFaultInReadingOrder) {
  struct Case {
    const char* name;
    std::function<void(Json&)> spoil;
    const char* message;
  };
  // Turns a change to one course into a change to the whole catalog. The returned lambda copies f,
  // because the parameter is gone by the time the case runs.
  auto inCourse = [](std::function<void(Json&)> f) { return [f](Json& j) { f(j["degrees"][0]["courses"][0]); }; };
  auto inReading = [](std::function<void(Json&)> f) {
    return [f](Json& j) { f(j["degrees"][0]["courses"][0]["readings"][0]); };
  };
  // Numbers are judged by their JSON type: 3.0 and 70.0 are refused although they are whole.
  // 18446744073709551615 is an integer but too large for a signed 64-bit value, so it is refused
  // instead of wrapping to -1. An empty reading object lacks every key and is reported for
  // required, the first one read.
  const Case cases[] = {
      {"version 3.0", [](Json& j) { j["version"] = 3.0; }, "version must be an integer"},
      {"version before degrees", [](Json& j) { j["version"] = "3"; j["degrees"] = 1; }, "version must be an integer"},
      {"degrees not a list", [](Json& j) { j["degrees"] = Json::object(); }, "degrees must be a list"},
      {"degree not an object", [](Json& j) { j["degrees"].push_back(1); }, "degrees must contain objects"},
      {"degree id empty", [](Json& j) { j["degrees"][0]["id"] = ""; }, "degree.id must be a non-empty string"},
      {"degree title missing", [](Json& j) { j["degrees"][0].erase("title"); }, "degree.title must be a non-empty string"},
      {"courses missing", [](Json& j) { j["degrees"][0].erase("courses"); }, "degree.courses must be a list"},
      {"course code number", inCourse([](Json& c) { c["code"] = 101; }), "course.code must be a non-empty string"},
      {"passingPercent 70.0", inCourse([](Json& c) { c["passingPercent"] = 70.0; }),
       "course.passingPercent must be an integer"},
      {"huge passingPercent", inCourse([](Json& c) { c["passingPercent"] = 18446744073709551615ull; }),
       "course.passingPercent must be an integer"},
      {"readings item not object", inCourse([](Json& c) { c["readings"].push_back("r"); }),
       "course.readings must contain objects"},
      {"reading read before examSourceLocators",
       [](Json& j) {
         // Two faults at once: examSourceLocators is gone and a reading has an empty kind. The
         // message names kind, so the readings are read before examSourceLocators.
         j["degrees"][0]["courses"][0].erase("examSourceLocators");
         j["degrees"][0]["courses"][0]["readings"][0]["kind"] = "";
       },
       "reading.kind must be a non-empty string"},
      {"examSourceLocators missing", inCourse([](Json& c) { c.erase("examSourceLocators"); }),
       "course.examSourceLocators must be a list"},
      {"assessmentRequired no", inCourse([](Json& c) { c["assessmentRequired"] = "no"; }),
       "course.assessmentRequired must be a boolean"},
      {"required first", inReading([](Json& r) { r = Json::object(); }), "reading.required must be a boolean"},
      {"required a string", inReading([](Json& r) { r["required"] = "true"; }), "reading.required must be a boolean"},
      {"reading id", inReading([](Json& r) { r.erase("id"); }), "reading.id must be a non-empty string"},
      {"sequence 1.5", inReading([](Json& r) { r["sequence"] = 1.5; }), "reading.sequence must be an integer"},
      {"sourceBookId", inReading([](Json& r) { r["sourceBookId"] = nullptr; }),
       "reading.sourceBookId must be a non-empty string"},
      {"empty chapter id", inReading([](Json& r) { r["chapterIds"] = Json::array({"c1", ""}); }),
       "reading.chapterIds must be a non-empty string"},
      {"chapterIds not list", inReading([](Json& r) { r["chapterIds"] = "c1"; }), "reading.chapterIds must be a list"},
      {"sourceLocator", inReading([](Json& r) { r.erase("sourceLocator"); }),
       "reading.sourceLocator must be a non-empty string"},
      {"empty title", inReading([](Json& r) { r["title"] = ""; }), "reading.title must be a non-empty string"},
      {"sourceUrl number", inReading([](Json& r) { r["sourceUrl"] = 1; }), "reading.sourceUrl must be a non-empty string"},
  };
  for (const Case& c : cases) {
    Json json = catalog();
    c.spoil(json);
    try {
      ZulCatalog::fromJson(json);
      // Does not stop the loop, so one run can list several wrongly accepted cases. An exception
      // of another type is not caught here and ends the test.
      ADD_FAILURE() << c.name << ": read";
    } catch (const OrvoFormatError& error) {
      EXPECT_EQ(error.message(), QString::fromUtf8(c.message)) << c.name;
    }
  }
}

TEST(ZulUniversityRecords, BuildsTheExamBank) {
  // The number 2 among the answers is dropped and the rest keep their order. An empty prompt is
  // accepted, unlike the empty strings in the catalog.
  const ZulExam exam = ZulExam::fromBank("sum", R"([{"prompt":"","answers":["A",2,"C"]},{"prompt":"Q2","answers":[]}])");
  EXPECT_EQ(exam.checksum, "sum");
  ASSERT_EQ(exam.questions.size(), 2);
  EXPECT_EQ(exam.questions[0].prompt, "");
  EXPECT_EQ(exam.questions[0].answers, (QStringList{"A", "C"}));
  EXPECT_EQ(exam.questions[1].prompt, "Q2");

  // Text that does not parse and JSON that is not a list share one message; a bad entry inside the
  // list gets the other. In the third bank only the second question is bad, and still the whole
  // bank is refused.
  const struct {
    const char* bank;
    const char* message;
  } faults[] = {
      {R"({"prompt":"Q"})", "ZUL exam questions must be a list."},
      {"not json", "ZUL exam questions must be a list."},
      {R"([{"prompt":"Q","answers":[]},{"prompt":1,"answers":[]}])", "ZUL exam question is invalid."},
      {R"([{"prompt":"Q","answers":"A"}])", "ZUL exam question is invalid."},
      {R"([["Q"]])", "ZUL exam question is invalid."},
  };
  for (const auto& fault : faults) {
    try {
      ZulExam::fromBank("sum", fault.bank);
      ADD_FAILURE() << fault.bank;
    } catch (const OrvoFormatError& error) {
      EXPECT_EQ(error.message(), QString::fromUtf8(fault.message)) << fault.bank;
    }
  }
}

TEST(ZulUniversityRecords, ReadsPlainProgressSkippingMalformedLevels) {
  // Only c1 holds an integer. The text "90" and the fraction 7.5 are skipped, as is the number 3
  // among the reading ids.
  const ZulLearnerProgress progress = ZulLearnerProgress::fromPlainJson(Json::parse(
      R"({"courseScores":{"c1":85,"c2":"90","c3":7.5},"completedReadingIds":["r1",3,"r2"],
          "passedCourseIds":["c1"],"activeDegreeId":"deg-1"})"));
  EXPECT_EQ(progress.courseScores, (QMap<QString, qint64>{{"c1", 85}}));
  EXPECT_EQ(progress.completedReadingIds, (QSet<QString>{"r1", "r2"}));
  EXPECT_EQ(progress.passedCourseIds, (QSet<QString>{"c1"}));
  EXPECT_EQ(progress.activeDegreeId, QString("deg-1"));

  // A list for the scores and a text for the ids count as empty, as do the missing passedCourseIds
  // and the null degree.
  const ZulLearnerProgress odd = ZulLearnerProgress::fromPlainJson(
      Json::parse(R"({"courseScores":[1],"completedReadingIds":"r1","activeDegreeId":null})"));
  EXPECT_EQ(odd, ZulLearnerProgress::empty());
  EXPECT_EQ(ZulLearnerProgress::fromPlainJson(Json::object()), ZulLearnerProgress::empty());
  // Compares addresses: empty() must return a reference to one lasting object, not a new one at
  // each call.
  EXPECT_EQ(&ZulLearnerProgress::empty(), &ZulLearnerProgress::empty());

  EXPECT_THROW(ZulLearnerProgress::fromPlainJson(Json::parse(R"({"activeDegreeId":5})")), OrvoError);
}

TEST(ZulUniversityRecords, ReadsTheProgressDocument) {
  // Here values are wrapped in an object that names their type, and integers may come as text. c1
  // is "85" and becomes 85; c3 is a bare 40 and is accepted too. c2 is not a number, c4 has no
  // wrapper and c5 is the floating-point 1.0, so those three are skipped.
  const ZulLearnerProgress progress = ZulLearnerProgress::fromDocumentFields(Json::parse(R"({
    "courseScores":{"mapValue":{"fields":{"c1":{"integerValue":"85"},"c2":{"integerValue":"x"},
                                          "c3":{"integerValue":40},"c4":"90","c5":{"integerValue":1.0}}}},
    "completedReadingIds":{"arrayValue":{"values":[{"stringValue":"r1"},{"integerValue":"2"},"r3",
                                                   {"stringValue":"r2"}]}},
    "passedCourseIds":{"arrayValue":{}},
    "activeDegreeId":{"stringValue":"deg-1"}})"));
  EXPECT_EQ(progress.courseScores, (QMap<QString, qint64>{{"c1", 85}, {"c3", 40}}));
  EXPECT_EQ(progress.completedReadingIds, (QSet<QString>{"r1", "r2"}));
  EXPECT_TRUE(progress.passedCourseIds.isEmpty());
  EXPECT_EQ(progress.activeDegreeId, QString("deg-1"));

  // The wrappers have the right names but hold the wrong containers, and the degree has no
  // wrapper. None of this throws.
  const ZulLearnerProgress malformed = ZulLearnerProgress::fromDocumentFields(Json::parse(
      R"({"courseScores":{"mapValue":[]},"completedReadingIds":{"arrayValue":{"values":{}}},
          "activeDegreeId":"deg-1"})"));
  EXPECT_EQ(malformed, ZulLearnerProgress::empty());
  EXPECT_FALSE(ZulLearnerProgress::fromDocumentFields(Json::parse(R"({"activeDegreeId":{"nullValue":null}})"))
                   .activeDegreeId.has_value());
  // A stringValue that is not text does throw, unlike the unwrapped text above, which reads as no
  // degree.
  EXPECT_THROW(ZulLearnerProgress::fromDocumentFields(Json::parse(R"({"activeDegreeId":{"stringValue":5}})")),
               OrvoError);
}

}  // namespace
