/*
 * Renders profiles to PDF and checks the result from outside, by running poppler's command line
 * tools on the written file and comparing their text output. The fixture carries the path: a
 * profile is built from JSON, the PDF task is awaited, the bytes go to a numbered file in a
 * temporary directory, and a tool reads that file. Other tests expect no PDF at all, but an error
 * with an exact message for the user. The last test works on a small handwritten PDF and checks
 * the bytes appended to it when an author is set.
 */
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/jobs/orvo_application_pdf.h"
#include "app/jobs/orvo_application_store.h"
#include "tests/support/orvo_wait.h"

using Json = nlohmann::ordered_json;

namespace {

// `extra` adds whole top-level sections such as references. Left out it is a null value, not an
// object, so the is_object() test ends the loop before its first step. A key already in the map
// would be replaced.
OrvoApplicationProfile profileOf(Json fields, Json work = Json::array(), Json education = Json::array(), Json extra = {}) {
  Json map = {{"version", 1}, {"fields", std::move(fields)}, {"work", std::move(work)}, {"education", std::move(education)}};
  for (auto it = extra.begin(); extra.is_object() && it != extra.end(); ++it) map[it.key()] = it.value();
  return OrvoApplicationProfile::fromMap(map);
}

// The PDF through poppler's tools: pdfinfo, pdffonts and pdftotext in reading order.
class ResumePdf : public ::testing::Test {
 public:
  // A skip raised in SetUp also keeps the test body from running, so a machine without poppler
  // reports these tests as skipped, not failed.
  void SetUp() override {
    for (const char* tool : {"/usr/bin/pdfinfo", "/usr/bin/pdffonts", "/usr/bin/pdftotext"}) {
      if (!QFile::exists(QString::fromLatin1(tool))) GTEST_SKIP() << tool << " missing";
    }
  }
  // The counter gives each PDF of a test its own path. The file is flushed and closed when `file`
  // goes out of scope, before the caller can start a tool on it.
  QString write(const QByteArray& pdf) {
    const QString path = dir.filePath(QStringLiteral("resume-%1.pdf").arg(++count));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pdf);
    return path;
  }
  // Waits up to 30 seconds. A tool that rejects the PDF exits with a non-zero code, and its error
  // output is added to the failure message.
  static QString run(const QString& tool, const QStringList& arguments) {
    QProcess process;
    process.start(tool, arguments);
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << tool.toStdString() << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
  }
  QString info(const QString& path) { return run(QStringLiteral("/usr/bin/pdfinfo"), {path}); }
  // The final "-" sends the text to standard output, which is what run() returns.
  QString text(const QString& path) { return run(QStringLiteral("/usr/bin/pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")}); }
  // Picks one value from pdfinfo's "Name:   value" lines; "Pages:   2" gives "2". The multiline
  // option lets ^ and $ match at line ends within the output. A name that is not found gives an
  // empty string, and the name goes into the pattern unescaped, so it must hold no special
  // characters.
  static QString field(const QString& info, const QString& name) {
    const QRegularExpression line(QStringLiteral("^") + name + QStringLiteral(":\\s*(.*)$"), QRegularExpression::MultilineOption);
    return line.match(info).captured(1).trimmed();
  }

  QTemporaryDir dir;
  int count = 0;
};

}  // namespace

TEST_F(ResumePdf, DocumentInformationPagesAndFonts) {
  // "Start " and 7,994 letters make 8,000 characters, the longest summary a profile accepts. The
  // long run has no spaces, so the layout has to break it inside the word to carry it onto the
  // next page.
  const QByteArray pdf = orvo::test::waitFor(orvoApplicationPdf(
      profileOf({{"firstName", "Ann"}, {"middleName", "Beth"}, {"lastName", "Lee"}, {"email", "ann@example.com"},
                 {"summary", "Start " + std::string(7994, 'w')}})));
  EXPECT_TRUE(pdf.startsWith("%PDF-"));
  EXPECT_LE(pdf.size(), kOrvoResumeMaxBytes);
  const QString path = write(pdf);
  const QString about = info(path);
  EXPECT_EQ(field(about, QStringLiteral("Title")), QStringLiteral("Resume"));
  // The author is made of first and last name; the middle name appears in the printed heading
  // only, as checked further down.
  EXPECT_EQ(field(about, QStringLiteral("Author")), QStringLiteral("Ann Lee"));
  // 612 by 792 points is US Letter, 8.5 by 11 inches at 72 points an inch. Only the start is
  // compared because pdfinfo may add the paper name.
  EXPECT_TRUE(field(about, QStringLiteral("Page size")).startsWith(QStringLiteral("612 x 792 pts"))) << about.toStdString();
  EXPECT_GE(field(about, QStringLiteral("Pages")).toInt(), 2);
  const QString fonts = run(QStringLiteral("/usr/bin/pdffonts"), {path});
  EXPECT_TRUE(fonts.contains(QStringLiteral("NotoSans-Regular")) && fonts.contains(QStringLiteral("NotoSans-Bold"))) << fonts.toStdString();
  for (const QString& line : fonts.split(QLatin1Char('\n'))) {
    if (line.contains(QStringLiteral("NotoSans"))) {
      EXPECT_TRUE(line.contains(QStringLiteral(" yes "))) << line.toStdString();
    }
  }
  // Every page carries its number, and the summary goes on past the first page.
  const QStringList pages = text(path).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
  // pdftotext ends a page with a form feed, so the split gives one entry for each page and drops
  // the empty piece after the last. The assertion also protects pages[1] below.
  ASSERT_GE(pages.size(), 2);
  for (int i = 0; i < pages.size(); ++i) {
    // Blank lines are dropped first, so the last entry is the lowest printed line, which must be
    // the page number alone: "1" for index 0.
    QStringList lines = pages[i].split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.last().trimmed(), QString::number(i + 1)) << "page " << i + 1;
  }
  EXPECT_TRUE(pages[0].contains(QStringLiteral("Ann Beth Lee")));
  EXPECT_TRUE(pages[1].contains(QStringLiteral("wwww")));
}

TEST_F(ResumePdf, PrintsTheFlowInOrderAndNothingElse) {
  // Values that must not be printed share the prefix NEVER, so one search covers them, and each
  // ends in its own character, so the dumped text shows which one leaked.
  const Json fields = {{"firstName", "Ann"}, {"lastName", "Lee"}, {"email", "ann@example.com"}, {"phone", "555-0100"},
                       {"city", "Austin"}, {"region", "TX"}, {"country", "USA"}, {"linkedin", "https://linkedin.example.com/ann"},
                       {"summary", "Summary marker"}, {"skills", "Skills marker"}, {"certifications", "Cert marker"},
                       {"languages", "Language marker"}, {"preferredName", "NEVER1"}, {"address", "NEVER2"},
                       {"address2", "NEVER3"}, {"postalCode", "NEVER4"}, {"availability", "NEVER5"}, {"startDate", "NEVER6"},
                       {"desiredPay", "NEVER7"}, {"payPeriod", "NEVER8"}, {"relocation", "NEVER9"}, {"travel", "NEVERA"},
                       {"workAuthorization", "NEVERB"}, {"sponsorship", "NEVERC"}};
  // The first row fills both the printed and the withheld keys and has a blank line inside its
  // description. The second has no title and no end, to show how a heading and a period with one
  // part are printed.
  const Json work = Json::array({{{"employer", "Acme"}, {"title", "Baker"}, {"start", "2020-01"}, {"end", "2022-05"},
                                  {"location", "Austin"}, {"description", "Line one\n\nLine three"},
                                  {"reasonLeaving", "NEVERD"}, {"supervisor", "NEVERE"}, {"contactAllowed", "NEVERF"}},
                                 {{"employer", "Solo"}, {"start", "2019-01"}}});
  const Json education = Json::array({{{"degree", "BSc"}, {"field", "Food"}, {"start", "2015"}, {"end", "2019"}, {"grade", "3.9"}}});
  const Json extra = {{"references", Json::array({{{"name", "NEVERG"}}})},
                      {"answers", Json::array({{{"question", "NEVERH question"}, {"answer", "NEVERI"}}})}};
  const QString shown = text(write(orvo::test::waitFor(orvoApplicationPdf(profileOf(fields, work, education, extra)))));
  EXPECT_FALSE(shown.contains(QStringLiteral("NEVER"))) << shown.toStdString();
  const QStringList inOrder{QStringLiteral("Ann Lee"), QStringLiteral("Austin, TX, USA"), QStringLiteral("ann@example.com  |  555-0100"),
                            QStringLiteral("https://linkedin.example.com/ann"), QStringLiteral("PROFESSIONAL SUMMARY"),
                            QStringLiteral("Summary marker"), QStringLiteral("EXPERIENCE"), QStringLiteral("Baker \u2022 Acme"),
                            QStringLiteral("Austin  |  2020-01 \u2013 2022-05"), QStringLiteral("Line one"), QStringLiteral("Line three"),
                            QStringLiteral("Solo"), QStringLiteral("2019-01"), QStringLiteral("EDUCATION"), QStringLiteral("BSc \u2022 Food"),
                            QStringLiteral("2015 \u2013 2019"), QStringLiteral("Grade / GPA: 3.9"), QStringLiteral("SKILLS"),
                            QStringLiteral("Skills marker"), QStringLiteral("CERTIFICATIONS / LICENSES"), QStringLiteral("Cert marker"),
                            QStringLiteral("LANGUAGES"), QStringLiteral("Language marker")};
  // pdftotext writes the runs of spaces of a line as one.
  const auto collapsed = [](QString text) { return text.replace(QRegularExpression(QStringLiteral(" +")), QStringLiteral(" ")); };
  const QString flat = collapsed(shown);
  // The search position moves past each piece found, so the next must come after it: "Ann Lee"
  // found at 1 moves it to 8. A missing piece leaves the position as it was, so the remaining
  // pieces are still checked usefully.
  qsizetype at = 0;
  for (const QString& wanted : inOrder) {
    const QString piece = collapsed(wanted);
    const qsizetype found = flat.indexOf(piece, at);
    EXPECT_GE(found, 0) << piece.toStdString() << " after " << at << "\n" << flat.toStdString();
    if (found >= 0) at = found + piece.size();
  }
  // A row with only an employer has no bullet and no period line.
  EXPECT_FALSE(shown.contains(QStringLiteral("\u2022 Solo")));
}

TEST_F(ResumePdf, APhoneOnlyResumeHasOnePageAndNoHeadings) {
  const QString path = write(orvo::test::waitFor(orvoApplicationPdf(profileOf({{"firstName", "Ann"}, {"lastName", "Lee"}, {"phone", "555-0100"}}))));
  EXPECT_EQ(field(info(path), QStringLiteral("Pages")), QStringLiteral("1"));
  const QString shown = text(path);
  EXPECT_TRUE(shown.contains(QStringLiteral("Ann Lee")) && shown.contains(QStringLiteral("555-0100")));
  // The bar separates contact details, so a single phone number must come without one.
  EXPECT_FALSE(shown.contains(QStringLiteral("|")));
  EXPECT_FALSE(shown.contains(QStringLiteral("SUMMARY")) || shown.contains(QStringLiteral("EXPERIENCE")));
}

TEST_F(ResumePdf, NeedsNameAndAContact) {
  // The three profiles lack in turn a contact, the last name and the first name; each must be
  // refused with the same message.
  for (const Json& fields : {Json{{"firstName", "Ann"}, {"lastName", "Lee"}}, Json{{"firstName", "Ann"}, {"email", "a@b.c"}},
                             Json{{"lastName", "Lee"}, {"phone", "1"}}}) {
    try {
      orvo::test::waitFor(orvoApplicationPdf(profileOf(fields)));
      ADD_FAILURE() << fields.dump();
    } catch (const OrvoFormatError& error) {
      EXPECT_EQ(error.message(), QStringLiteral("Add your first name, last name and an email or phone before creating a resume."));
    }
  }
}

// What the embedded fonts cannot draw would come out as boxes, an outline or nothing: no PDF is
// made, and the failure names each such character once.
TEST_F(ResumePdf, CharactersTheFontsCannotDrawAreNamedAndNoPdfIsMade) {
  // The expected list holds the characters in order of first appearance, with a space between
  // them. The joiner U+200D and the variation selector U+FE0F are not listed, as they would be
  // invisible in the message, and "日本語 and 日本" names 日 and 本 once.
  const struct {
    const char* summary;
    const char* missing;  // empty: the PDF is made
  } cases[] = {
      {"Café crème, Ελληνικά, Русский, naïve – “quoted”", ""},
      {"Family: 👨\u200d👩\u200d👧 ❤\ufe0f", "👨 👩 👧 ❤"},
      {"한국어 가능 🎉 😀", "한 국 어 가 능 🎉 😀"},
      {"日本語 and 日本", "日 本 語"},
  };
  for (const auto& c : cases) {
    const OrvoApplicationProfile profile =
        profileOf({{"firstName", "Ann"}, {"lastName", "Lee"}, {"phone", "555-0100"}, {"summary", c.summary}});
    try {
      const QByteArray pdf = orvo::test::waitFor(orvoApplicationPdf(profile));
      // Reached only when a PDF was made, which is right just for the case with nothing missing.
      // If that case threw instead, its message would not match in the handler.
      EXPECT_STREQ(c.missing, "") << c.summary;
      EXPECT_TRUE(text(write(pdf)).contains(QString::fromUtf8(c.summary).left(4))) << c.summary;
    } catch (const OrvoFormatError& error) {
      EXPECT_EQ(error.message(), QStringLiteral("The resume font cannot show these characters: ") +
                                     QString::fromUtf8(c.missing) +
                                     QStringLiteral(". Change them in your profile and try again."))
          << c.summary;
    }
  }
  // In the bold name too.
  try {
    // The name is set in the bold font, so its characters need checking apart from the body text.
    // The colon and the full stop in the expected piece pin the list to exactly these two
    // characters.
    orvo::test::waitFor(orvoApplicationPdf(profileOf({{"firstName", "민준"}, {"lastName", "Lee"}, {"phone", "1"}})));
    ADD_FAILURE() << "a name the fonts cannot draw made a PDF";
  } catch (const OrvoFormatError& error) {
    EXPECT_TRUE(error.message().contains(QStringLiteral(": 민 준."))) << error.message().toStdString();
  }
}

// Setting an author appends an incremental update: the original bytes stay untouched and a new
// information object, cross-reference section and trailer follow them. Needs no poppler tools, so
// it stands outside the fixture.
TEST(ResumePdfAuthor, TheUpdateKeepsTheRootAndChainsTheOldTrailer) {
  const QByteArray original =
      "%PDF-1.4\n1 0 obj\n<<\n/Title (Resume)\n>>\nendobj\n2 0 obj\n<< /Type /Catalog >>\nendobj\n"
      "xref\n0 3\n0000000000 65535 f \n0000000009 00000 n \n0000000045 00000 n \n"
      "trailer\n<<\n/Size 3\n/Info 1 0 R\n/Root 2 0 R\n>>\nstartxref\n86\n%%EOF\n";
  const QByteArray updated = orvoPdfWithAuthor(original, QStringLiteral("Ann L\u00e9e"));
  ASSERT_TRUE(updated.startsWith(original));
  const QByteArray tail = updated.mid(original.size());
  // The new object takes number 3, the old /Size, and copies the title. The author is UTF-16BE in
  // hex after the byte order mark FEFF, so 00E9 is the é. /Size then grows to 4 and /Prev repeats
  // the old startxref number, 86.
  EXPECT_TRUE(tail.startsWith("3 0 obj\n<<\n/Title (Resume)\n/Author <FEFF0041006E006E0020004C00E90065>\n>>\nendobj\n")) << tail.toStdString();
  EXPECT_TRUE(tail.contains("/Size 4\n/Info 3 0 R\n/Root 2 0 R\n/Prev 86\n")) << tail.toStdString();
  // "3 1" opens a section for one object starting at number 3. The position is taken in the whole
  // file, not in the tail, because startxref counts from the first byte.
  const qsizetype xref = updated.lastIndexOf("xref\n3 1\n");
  EXPECT_TRUE(tail.endsWith("startxref\n" + QByteArray::number(xref) + "\n%%EOF\n"));
  // The new object begins right where the original ends, so its entry is the original length
  // padded to ten digits.
  EXPECT_TRUE(tail.contains(QByteArray::number(original.size()).rightJustified(10, '0') + " 00000 n \n"));
  // Without a trailer there is no root to carry over, so the call must throw and not return a PDF.
  EXPECT_THROW(orvoPdfWithAuthor("%PDF-1.4\nno trailer", QStringLiteral("x")), OrvoFormatError);
}
