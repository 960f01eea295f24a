// Revoru Vuru: the culinary library (parsing, slicing, the shared load), retrieval, the tidying of
// the chef's reply, the request flow against a recording invoker, and the recipe's JSON form.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <nlohmann/json.hpp>

#include "app/chat/firebase_temple_chef_service.h"
#include "app/chat/orvo_chef_corpus.h"
#include "app/chat/orvo_prepared_recipe.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_text.h"
#include "tests/chat/chat_test_support.h"
#include "tests/support/orvo_wait.h"

using orvo::test::failureOf;

namespace {

// Filler that scores nothing: no flavour word, no request word of the tests.
QString filler(qsizetype length) {
  // The 19-character phrase is repeated and then cut, so the text has exactly the requested size
  // but may end on a space: filler(2400) is 126 phrases plus "plain ", and that last space is lost
  // once the book is trimmed.
  QString text;
  while (text.size() < length) text += QStringLiteral("plain kitchen note ");
  return text.left(length);
}

QByteArray library(const nlohmann::ordered_json& books) {
  return QByteArray::fromStdString(nlohmann::ordered_json{{"books", books}}.dump());
}

// A small library: three books, the second without a name.
QByteArray fixtureLibrary() {
  // The first book shrinks to 39 + 1100 + 36 + 300 = 1475 characters once the spaces before its
  // full stop and comma are gone, so it gives passages of 1000 and 475, both with the word
  // chicken. The soup book adds one more. The last three entries must neither break the load nor
  // reach a chicken request.
  return library({
      {{"file_name", "Hearth Roasts"},
       {"content", ("Roasted chicken with garlic and thyme . " + filler(1100) + " Braised chicken with wine , slowly. " + filler(300))
                       .toStdString()}},
      {{"content", ("Chicken soup with leeks and cream. " + filler(400)).toStdString()}},
      {{"file_name", 42}, {"content", filler(600).toStdString()}},
      "not a book",
      {{"file_name", "No text"}, {"content", 7}},
  });
}

TEST(ChefCorpusTest, BooksAreNormalisedAndCutIntoSlicesOfAThousand) {
  // Runs of whitespace, the no-break space included, collapse to one space, and a space before a
  // comma or full stop is dropped. The 22 characters up to the filler plus 2399 of trimmed filler
  // make 2421, cut into 1000, 1000 and 421.
  const OrvoChefCorpus corpus = OrvoChefCorpus::parse(library({
      {{"file_name", "  Long Book \n"},
       {"content", ("  A  sauce ,\n\tthen\u00a0butter .  " + filler(2400)).toStdString()}},
      {{"file_name", ""}, {"content", "Short but kept."}},
      {{"content", "   \n  "}},
  }));
  const QList<OrvoChefPassage>& passages = corpus.passages();
  ASSERT_EQ(passages.size(), 4);
  EXPECT_EQ(passages[0].bookName, QStringLiteral("Long Book"));
  EXPECT_TRUE(passages[0].content.startsWith(QStringLiteral("A sauce, then butter. plain")));
  EXPECT_EQ(passages[0].content.size(), 1000);
  EXPECT_EQ(passages[1].content.size(), 1000);
  // Joining the slices must give back the normalised text, so a cut may neither lose nor repeat a
  // character.
  EXPECT_EQ(passages[0].content + passages[1].content + passages[2].content,
            QStringLiteral("A sauce, then butter. ") + orvoTrim(filler(2400)));
  EXPECT_EQ(passages[3], (OrvoChefPassage{QStringLiteral("Untitled culinary book"), QStringLiteral("Short but kept.")}));
}

TEST(ChefCorpusTest, ASliceNeverSplitsASurrogatePair) {
  // QString counts UTF-16 units and this emoji takes two, at indexes 999 and 1000. A plain cut at
  // 1000 would fall between them, so the first slice has to stop at 999.
  const QString text = filler(999) + QStringLiteral("\U0001F372") + filler(50);
  const OrvoChefCorpus corpus = OrvoChefCorpus::parse(library({{{"content", text.toStdString()}}}));
  ASSERT_EQ(corpus.passages().size(), 2);
  EXPECT_EQ(corpus.passages()[0].content.size(), 999);
  EXPECT_TRUE(corpus.passages()[1].content.startsWith(QStringLiteral("\U0001F372")));
}

TEST(ChefCorpusTest, LibrariesWithoutBooksOrTextAreRefused) {
  const struct {
    QByteArray json;
    const char* sentence;
  } cases[] = {
      {"[]", "Missing culinary books."},
      {R"({"books":{}})", "Missing culinary books."},
      {"{not json", "Missing culinary books."},
      {R"({"books":[]})", "No culinary book content."},
      {R"({"books":[{"content":"   "},{"file_name":"x"}]})", "No culinary book content."},
  };
  // Text that is not JSON gets the same sentence as a missing or wrongly typed books list; a list
  // that yields no text has its own.
  for (const auto& c : cases) {
    try {
      OrvoChefCorpus::parse(c.json);
      ADD_FAILURE() << c.json.toStdString();
    } catch (const OrvoFormatError& e) {
      EXPECT_EQ(e.message(), QString::fromLatin1(c.sentence)) << c.json.toStdString();
    }
  }
}

TEST(ChefCorpusTest, RetrievalDrawsTwelveFromTheFortyBestAndSkipsShortPassages) {
  nlohmann::ordered_json books = nlohmann::ordered_json::array();
  // 45 passages that name the dish (4 points or more), 20 that only mention butter (1 point),
  // and short ones that name the dish but are never chosen.
  for (int i = 0; i < 45; ++i) books.push_back({{"file_name", "Dish " + std::to_string(i)}, {"content", ("polenta " + filler(300)).toStdString()}});
  for (int i = 0; i < 20; ++i) books.push_back({{"file_name", "Butter " + std::to_string(i)}, {"content", ("butter " + filler(300)).toStdString()}});
  // At 115 characters this passage is too short to be chosen, though it matches both the dish and
  // a flavour word. The passages above, with 307 and 308 characters, are long enough.
  books.push_back({{"file_name", "Short"}, {"content", ("polenta butter " + filler(100)).toStdString()}});
  const OrvoChefCorpus corpus = OrvoChefCorpus::parse(library(books));

  QSet<QString> seen;
  for (int round = 0; round < 20; ++round) {
    // The case of the request does not matter. The 45 passages naming the dish fill the forty best
    // places, so a Butter book here would mean that the draw ignored the ranking.
    const QList<OrvoChefPassage> chosen = corpus.retrieveCreative(QStringLiteral("Creamy POLENTA"));
    ASSERT_EQ(chosen.size(), 12);
    for (const OrvoChefPassage& passage : chosen) {
      EXPECT_TRUE(passage.bookName.startsWith(QStringLiteral("Dish "))) << passage.bookName.toStdString();
      seen.insert(passage.bookName);
    }
  }
  EXPECT_GT(seen.size(), 12);  // a fresh random draw each time

  // Words never in the library: the flavour words still ground the request.
  const QList<OrvoChefPassage> flavour = corpus.retrieveCreative(QStringLiteral("zzzz qqqq"));
  ASSERT_EQ(flavour.size(), 12);
  for (const OrvoChefPassage& passage : flavour) EXPECT_TRUE(passage.bookName.startsWith(QStringLiteral("Butter ")));

  // Only short passages score: nothing is chosen.
  const OrvoChefCorpus shortOnly = OrvoChefCorpus::parse(library({{{"content", ("polenta " + filler(150)).toStdString()}}}));
  // With 8 + 150 = 158 characters the passage is still too short, and the result is an empty list,
  // not an error.
  EXPECT_TRUE(shortOnly.retrieveCreative(QStringLiteral("polenta")).isEmpty());
}

TEST(ChefCorpusTest, OneLoadIsSharedAndAFailedLoadIsForgotten) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("superchef.json"));
  OrvoChefCorpus::Loader loader(path);
  // Each failure is its own: the read of a missing file may fail before its caller waits.
  for (int attempt = 0; attempt < 300; ++attempt) {
    ASSERT_EQ(failureOf(loader.load()), QStringLiteral("OrvoStateError: The culinary library could not be read."))
        << "attempt " << attempt;
  }

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(fixtureLibrary());
  file.close();
  // Both loads are started before either is waited for, on the same loader that has just failed
  // 300 times.
  auto first = orvo::test::launch(loader.load());
  auto second = orvo::test::launch(loader.load());
  ASSERT_TRUE(orvo::test::waitUntil([&] { return first->done && second->done; }));
  // A task that throws also sets done, so the values must be checked before they are dereferenced
  // below.
  ASSERT_TRUE(first->value && second->value);
  // Each Running holds its own OrvoChefCorpus, so equal addresses mean that the copies share one
  // passage list. The next line asks the same of a load started after these have ended.
  EXPECT_EQ(&first->value->passages(), &second->value->passages());
  EXPECT_EQ(&orvo::test::waitFor(loader.load()).passages(), &first->value->passages());

  // The shipped library loads from the resources.
  EXPECT_GT(orvo::test::waitFor(OrvoChefCorpus::load()).passages().size(), 100);
}

TEST(FormatChefReplyTest, FencesJsonNotesAndPlainText) {
  // In a JSON reply, fenced or bare, each key becomes a heading over its value, list items get a
  // bullet, and null or empty values vanish together with their headings. Keys are made readable:
  // cook_timeMinutes turns into "Cook time Minutes", and an empty key into "Recipe". A nested list
  // is formatted first and then bulleted as one item, which gives "• • two" but "• three".
  const struct {
    const char* raw;
    const char* formatted;
  } cases[] = {
      {"  Plain words stay.\n", "Plain words stay."},
      {"```json\n{\"ingredients\":[\"flour\",\"\"],\"steps\":\"Mix and bake.\"}\n```",
       "Ingredients\n• flour\n\nSteps\nMix and bake."},
      {"```\n[\"one\", null, [\"two\", \"three\"]]\n```", "• one\n• • two\n• three"},
      {R"({"cook_timeMinutes":20,"":"Soup","empty":null,"none":[],"nested":{"serves":4}})",
       "Cook time Minutes\n20\n\nRecipe\nSoup\n\nNested\nServes\n4"},
      {R"({"ok":true,"rate":1.5})", "Ok\ntrue\n\nRate\n1.5"},
      {"```text``` is not a fence start", "```text``` is not a fence start"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatChefReply(QString::fromUtf8(c.raw)), QString::fromUtf8(c.formatted)) << c.raw;
  }
}

TEST(FormatChefReplyTest, EmptyDeepAndBrokenJsonFail) {
  // Twelve nested lists around a value are still accepted and thirteen are not, so the two strings
  // sit on either side of the limit.
  const std::string deep = std::string(13, '[') + "\"x\"" + std::string(13, ']');
  const std::string twelve = std::string(12, '[') + "\"x\"" + std::string(12, ']');
  EXPECT_NO_THROW(formatChefReply(QString::fromStdString(twelve)));
  const struct {
    std::string raw;
    const char* failure;
  } cases[] = {
      {"{}", "Empty recipe."},
      {"[null, \"\", []]", "Empty recipe."},
      {deep, "Recipe nesting too deep."},
      {"{\"title\": ", "Revoru Vuru returned invalid data."},
  };
  // A reply with nothing to show fails even when the emptiness is nested, and one that opens like
  // JSON but does not parse is not passed on as plain words.
  for (const auto& c : cases) {
    try {
      formatChefReply(QString::fromStdString(c.raw));
      ADD_FAILURE() << c.raw;
    } catch (const OrvoFormatError& e) {
      EXPECT_EQ(e.message(), QString::fromLatin1(c.failure)) << c.raw;
    }
  }
}

// Runs the service with a fake clock, a loader that counts and an invoker that records. Members
// are destroyed in reverse order, so the clock and the recorded state must stay declared above the
// service, whose lambdas and clock pointer refer to them.
class ChefServiceTest : public ::testing::Test {
 protected:
  OrvoFakeClock clock{1767225600123456};
  int loads = 0;
  QList<QPair<QString, OrvoJson>> calls;
  OrvoJson result = {{"content", "# TITLE:  Garlic Chicken Soup \n\nSimmer gently."}};
  // While this is null the invoker answers with the canned result; once set, each later call is
  // recorded and then throws it.
  std::exception_ptr invokerFailure;

  FirebaseTempleChefService service{
      [this]() -> QCoro::Task<OrvoChefCorpus> {
        ++loads;
        co_return OrvoChefCorpus::parse(fixtureLibrary());
      },
      [this](QString name, OrvoJson data) -> QCoro::Task<OrvoJson> {
        calls.append({name, data});
        if (invokerFailure) std::rethrow_exception(invokerFailure);
        co_return OrvoJson(result);
      },
      &clock};
};

TEST_F(ChefServiceTest, ARecipeIsGroundedInTheLibraryAndNamedByItsBody) {
  const OrvoPreparedRecipe recipe = orvo::test::waitFor(service.prepareFreeform(QStringLiteral("  chicken soup \n")));
  ASSERT_EQ(calls.size(), 1);
  EXPECT_EQ(calls[0].first, QStringLiteral("runOrvoPrivateChef"));
  const OrvoJson& data = calls[0].second;
  // The key joins the clock's microseconds with the SHA-256 of the trimmed request, so the hash is
  // taken without the outer spaces and line break.
  const std::string digest =
      QCryptographicHash::hash("chicken soup", QCryptographicHash::Sha256).toHex().toStdString();
  EXPECT_EQ(data["idempotencyKey"], "orvo-chef-1767225600123456-" + digest);
  EXPECT_EQ(data["request"], "chicken soup");
  EXPECT_EQ(data["freeform"], true);
  // The third book's text scores nothing: it is left out.
  QStringList sentBooks;
  for (const OrvoJson& passage : data["passages"]) {
    // A search from position 0 with rfind matches only at the start, which pins bookName as the
    // first key.
    ASSERT_EQ(orvoJsonEncode(passage).rfind("{\"bookName\":", 0), 0u);
    sentBooks.append(orvoJsonToQString(passage["bookName"].get<std::string>()));
  }
  EXPECT_TRUE(sentBooks.contains(QStringLiteral("Hearth Roasts")));
  EXPECT_TRUE(sentBooks.contains(QStringLiteral("Untitled culinary book")));
  EXPECT_FALSE(sentBooks.contains(QStringLiteral("42")));

  // The heading mark, the title label and the outer spaces are taken off for the title only; the
  // body keeps its first line unchanged.
  EXPECT_EQ(recipe.title(), QStringLiteral("Garlic Chicken Soup"));
  EXPECT_EQ(recipe.body(), QStringLiteral("# TITLE:  Garlic Chicken Soup \n\nSimmer gently."));
  EXPECT_EQ(recipe.mealType(), QStringLiteral("freeform"));
  EXPECT_TRUE(recipe.ingredients().isEmpty());
  EXPECT_EQ(recipe.preparedAtMicros(), 1767225600123456);
  // Distinct books in passage order.
  QStringList distinct;
  for (const QString& book : sentBooks) {
    if (!distinct.contains(book)) distinct.append(book);
  }
  EXPECT_EQ(recipe.sourceBooks(), distinct);
  EXPECT_EQ(recipe.sourceBooks().size(), 2);
  EXPECT_EQ(sentBooks.size(), 3);  // two passages of one book, listed once
  // The id is the SHA-256 of exactly this text: this key order, no spaces, and line breaks as
  // two-character JSON escapes, which the raw string leaves alone. Title, sources and time take no
  // part, so preparing the same body later gives the same id.
  const QByteArray identity =
      R"({"mealType":"freeform","ingredients":[],"body":"# TITLE:  Garlic Chicken Soup \n\nSimmer gently."})";
  EXPECT_EQ(recipe.id(), QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex()));
}

TEST_F(ChefServiceTest, TitlesComeFromTheFirstLineThatIsNotBlank) {
  const struct {
    const char* content;
    const char* title;
  } cases[] = {
      {"\n  \n## Lemon Tart\nBake it.", "Lemon Tart"},
      {"title :  Stew", "Stew"},
      {"Title:\nSecond line", "Revoru Vuru freeform"},
      {"###", "Revoru Vuru freeform"},
      {"{\"steps\":\"Stir.\"}", "Steps"},
  };
  // The title is read from the formatted body, which is why the JSON reply is called "Steps".
  // Blank lines are skipped, but the first line with text decides: when "Title:" leaves nothing
  // behind, the fallback is used and the second line is not tried.
  for (const auto& c : cases) {
    result = {{"content", c.content}};
    EXPECT_EQ(orvo::test::waitFor(service.prepareFreeform(QStringLiteral("soup"))).title(), QString::fromUtf8(c.title))
        << c.content;
  }
}

TEST_F(ChefServiceTest, FailuresCarryTheirSentences) {
  EXPECT_EQ(failureOf(service.prepareFreeform(QStringLiteral(" \u3000\n"))),
            QStringLiteral("OrvoFormatError: Describe the meal or ingredients you would like."));
  EXPECT_EQ(loads, 0);  // refused before the library is loaded
  const struct {
    OrvoJson result;
    const char* failure;
  } cases[] = {
      {OrvoJson::array(), "OrvoFormatError: Revoru Vuru returned invalid data."},
      {OrvoJson("text"), "OrvoFormatError: Revoru Vuru returned invalid data."},
      {{{"content", "  "}}, "OrvoFormatError: Revoru Vuru returned no response."},
      {{{"content", nullptr}}, "OrvoFormatError: Revoru Vuru returned no response."},
      {{{"text", "Soup"}}, "OrvoFormatError: Revoru Vuru returned no response."},
      {{{"content", "{}"}}, "OrvoFormatError: Empty recipe."},
  };
  // Missing, null and blank content all count as no response. The last row gets past that check
  // and fails later, in the formatting.
  for (const auto& c : cases) {
    result = c.result;
    EXPECT_EQ(failureOf(service.prepareFreeform(QStringLiteral("soup"))), QString::fromLatin1(c.failure))
        << orvoJsonEncode(c.result);
  }
  // Set after the table, because it makes each later call through the fixture's service throw. The
  // exception must reach the caller with its type and sentence unchanged.
  invokerFailure = std::make_exception_ptr(OrvoStateError(QStringLiteral("The account changed.")));
  EXPECT_EQ(failureOf(service.prepareFreeform(QStringLiteral("soup"))), QStringLiteral("OrvoStateError: The account changed."));

  // The text "Tiny." is enough for parse to accept the library but gives retrieval nothing to
  // choose, and that has to end the request with its own sentence.
  FirebaseTempleChefService ungrounded(
      []() -> QCoro::Task<OrvoChefCorpus> { co_return OrvoChefCorpus::parse(library({{{"content", "Tiny."}}})); },
      [](QString, OrvoJson) -> QCoro::Task<OrvoJson> { co_return OrvoJson(); }, &clock);
  EXPECT_EQ(failureOf(ungrounded.prepareFreeform(QStringLiteral("soup"))),
            QStringLiteral("OrvoFormatError: Revoru Vuru could not ground this meal in its culinary library."));
}

TEST(PreparedRecipeTest, TheJsonFormRoundTripsAndReadsBothFractionLengths) {
  const OrvoPreparedRecipe recipe(QStringLiteral("abc"), QStringLiteral(" Soup "), QStringLiteral("freeform"), {},
                                  QStringLiteral("Body"), {QStringLiteral("Hearth Roasts")}, 1767225600123456);
  const OrvoJson json = recipe.toJson();
  // The comparison stops at the opening quote of the time: it fixes the key order and the
  // untrimmed title, but not how the time is written.
  EXPECT_TRUE(orvoJsonEncode(json).starts_with(
      R"({"id":"abc","title":" Soup ","mealType":"freeform","ingredients":[],"body":"Body","sourceBooks":["Hearth Roasts"],"preparedAt":")"))
      << orvoJsonEncode(json);
  EXPECT_EQ(OrvoPreparedRecipe::fromJson(json), recipe);
  EXPECT_EQ(qHash(OrvoPreparedRecipe::fromJson(json)), qHash(recipe));

  OrvoJson stored = json;
  stored["preparedAt"] = "2026-03-05T14:07:09.250";
  const OrvoPreparedRecipe millis = OrvoPreparedRecipe::fromJson(stored);
  stored["preparedAt"] = "2026-03-05T14:07:09.250000";
  // Both .250 and .250000 are 250000 microseconds. The remainder check below holds in any
  // present-day time zone, because offsets are whole seconds.
  EXPECT_EQ(OrvoPreparedRecipe::fromJson(stored), millis);
  EXPECT_EQ(millis.preparedAtMicros() % 1000000, 250000);
  EXPECT_FALSE(millis.preparedAtUtc());
  stored["preparedAt"] = "2026-03-05T14:07:09.250Z";
  const OrvoPreparedRecipe utc = OrvoPreparedRecipe::fromJson(stored);
  EXPECT_TRUE(utc.preparedAtUtc());
  // On a machine set to UTC both texts name the same instant, so the UTC flag itself has to take
  // part in the comparison.
  EXPECT_NE(utc, millis);  // another kind of time
  EXPECT_EQ(OrvoPreparedRecipe::fromJson(utc.toJson()), utc);
}

TEST(PreparedRecipeTest, AnythingElseIsAnInvalidRecipe) {
  const OrvoPreparedRecipe recipe(QStringLiteral("abc"), QStringLiteral("Soup"), QStringLiteral("freeform"),
                                  {QStringLiteral("leek")}, QStringLiteral("Body"), {}, 1767225600000000);
  const struct {
    const char* key;
    OrvoJson value;
  } cases[] = {
      {"id", "  "},           {"title", ""},         {"mealType", 3},       {"body", nullptr},
      {"ingredients", OrvoJson::array({" "})}, {"ingredients", "x"},  {"sourceBooks", OrvoJson::array({1})},  {"preparedAt", "yesterday"},
      {"preparedAt", "2026-02-30T10:00:00"},
  };
  // Each row replaces one field, so a failure can be put down to that field. Blank text is refused
  // like empty text, list elements are checked too, and the last row is well formed but names a
  // day that does not exist, 30 February.
  for (const auto& c : cases) {
    OrvoJson json = recipe.toJson();
    json[c.key] = c.value;
    try {
      OrvoPreparedRecipe::fromJson(json);
      ADD_FAILURE() << orvoJsonEncode(json);
    } catch (const OrvoFormatError& e) {
      EXPECT_EQ(e.message(), QStringLiteral("Invalid prepared recipe.")) << orvoJsonEncode(json);
    }
  }
  OrvoJson missing = recipe.toJson();
  // An absent list must not be read as an empty one.
  missing.erase("sourceBooks");
  EXPECT_THROW(OrvoPreparedRecipe::fromJson(missing), OrvoFormatError);
  EXPECT_THROW(OrvoPreparedRecipe::fromJson(OrvoJson::array()), OrvoFormatError);
}

}  // namespace
