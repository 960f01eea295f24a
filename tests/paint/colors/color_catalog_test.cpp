// The colour catalog over the compiled-in assets: the generated index files, families, lookups
// by hex and exact name, word searches page by page against a brute-force filter, the family
// cache, and every broken asset's sentence followed by a load that succeeds.
#include <gtest/gtest.h>

#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <atomic>
#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/paint/colors/orvo_trinity_color_assets.h"
#include "app/paint/colors/orvo_trinity_color_catalog.h"
#include "app/paint/colors/orvo_trinity_color_family.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

namespace {

// Waits for the static load(), which hands every caller the same catalog, so tests that go through
// here share its family cache. Tests that patch files or count reads build their own Loader
// instead.
std::shared_ptr<OrvoTrinityColorCatalog> sharedCatalog() {
  return orvo::test::waitFor(OrvoTrinityColorCatalog::load());
}

// Fetches one page and blocks until it is there. Without a cursor the search starts at its
// beginning; an exception from search() comes out of waitFor, which is how colorFailure can catch
// it.
OrvoTrinityColorPage colorSearch(const QString& query, std::optional<QString> cursor = std::nullopt) {
  return orvo::test::waitFor(sharedCatalog()->search(query, std::move(cursor)));
}

// Turns a thrown OrvoError into its sentence for comparison. A run that throws nothing yields "no
// failure", which matches no expected sentence, and an exception of another kind escapes and fails
// the test.
std::string colorFailure(const std::function<void()>& run) {
  try {
    run();
  } catch (const OrvoError& error) {
    return error.message().toStdString();
  }
  return "no failure";
}

// The limit is 64 MiB, or 67,108,864 bytes, exactly the room that 2^24 values of 4 bytes need
// together, so no correct family file can reach past it. A failed read becomes an empty array.
QByteArray assetBytes(const QString& name) {
  const OrvoFileRead read = orvoTrinityColorResourceAssets()->read(name, 64 * 1024 * 1024);
  return read.ok() ? read.bytes : QByteArray();
}

// Reads the i-th little-endian value; i counts values, not bytes, and must lie inside the array.
// The bytes 00 80 FF 00 give 0xFF8000. The cast to unsigned char matters: a signed byte such as
// 0x80 would widen to 0xFFFFFF80 and spoil the upper bits.
quint32 valueAt(const QByteArray& bytes, qint64 i) {
  const auto* v = reinterpret_cast<const unsigned char*>(bytes.constData()) + 4 * i;
  return quint32(v[0]) | (quint32(v[1]) << 8) | (quint32(v[2]) << 16) | (quint32(v[3]) << 24);
}

// Pads the number to two digits: 5 gives family-05.bin and 12 gives family-12.bin.
QString familyFile(int f) { return QStringLiteral("family-%1.bin").arg(f, 2, 10, QLatin1Char('0')); }

// The compiled-in assets with some files replaced or taken away.
class PatchedColorAssets : public OrvoTrinityColorAssetSource {
 public:
  // Bytes replace the file and nullopt takes it away; a second patch of the same name overrides
  // the first. The lock is the one read() takes, so a patch and a read on different threads cannot
  // touch the hash at once.
  void patch(const QString& name, std::optional<QByteArray> bytes) {
    QMutexLocker lock(&mutex_);
    patches_.insert(name, std::move(bytes));
  }
  void clear() {
    QMutexLocker lock(&mutex_);
    patches_.clear();
  }
  // How often the file was asked for, zero if not at all. clear() drops the patches but leaves
  // these counts standing.
  int reads(const QString& name) const { return reads_.value(name); }

  OrvoFileRead read(const QString& name, qint64 maxBytes) const override {
    QMutexLocker lock(&mutex_);
    // Counted before the patch is looked up, so reads of missing or oversized files count too.
    ++reads_[name];
    const auto found = patches_.constFind(name);
    if (found == patches_.constEnd()) return orvoTrinityColorResourceAssets()->read(name, maxBytes);
    OrvoFileRead result;
    // The untouched default result stands for a missing file; the loading test expects the "is
    // missing" sentence from it.
    if (!*found) return result;
    // A file of exactly maxBytes still passes; one byte more is TooLarge and its bytes stay empty.
    result.status = (*found)->size() > maxBytes ? OrvoFileRead::Status::TooLarge : OrvoFileRead::Status::Ok;
    if (result.ok()) result.bytes = **found;
    return result;
  }

 private:
  mutable QMutex mutex_;
  QHash<QString, std::optional<QByteArray>> patches_;
  mutable QHash<QString, int> reads_;
};

OrvoJson assetJson(const QString& name) { return orvoJsonParseObject(assetBytes(name), QString()); }

// The names a query's pages must give, by the naming rule over every index of every family.
QStringList bruteForceNames(const OrvoTrinityColorCatalog& catalog, const QStringList& nameWords, quint32 families) {
  // The order holy, playful, gems is also the second index of matches below, so the two must
  // change together.
  const std::array<const QStringList*, 3> lists{&catalog.holy(), &catalog.playful(), &catalog.gems()};
  // matches[word][list][position]: the word begins a token of that entry.
  std::vector<std::array<std::vector<bool>, 3>> matches(static_cast<std::size_t>(nameWords.size()));
  // Tests each word against each list entry once up front. The loop over the colours, up to 2^24
  // of them, then needs table lookups instead of splitting strings.
  for (qsizetype w = 0; w < nameWords.size(); ++w) {
    for (std::size_t l = 0; l < 3; ++l) {
      for (const QString& entry : *lists[l]) {
        bool hit = false;
        // A hit needs the word at the start of a token, not inside it. The words are compared as
        // given, so they must already be in the form norm() produces.
        for (const QString& token : catalog.norm(entry).split(QLatin1Char(' '))) hit = hit || token.startsWith(nameWords[w]);
        matches[static_cast<std::size_t>(w)][l].push_back(hit);
      }
    }
  }
  const qint64 h = lists[0]->size();
  const qint64 p = lists[1]->size();
  const qint64 g = lists[2]->size();
  QStringList names;
  for (int f = 0; f < OrvoTrinityColorCatalog::kFamilies; ++f) {
    // Bit f of the mask admits family f; 0x1FFF sets bits 0 to 12 and admits all thirteen.
    if (!(families & (1u << f))) continue;
    for (qint64 i = 0; i < catalog.count(f); ++i) {
      // The holy word changes with each index, the playful word every h indexes, and the gem moves
      // on after h * p. With lists of 10 words, index 123 of family 2 gives holy 3, playful (12 +
      // 74) % 10 = 6 and gem (3 + 1 + 22) % 10 = 6. Within a family no name repeats before h * p *
      // g indexes.
      const qint64 holyAt = i % h;
      const qint64 playfulAt = (i / h + 37 * f) % p;
      const qint64 gemAt = (holyAt + i / h / p + 11 * f) % g;
      bool all = true;
      for (const auto& word : matches) {
        // Each word may hit any of the three parts, but every word needs a hit. With no words at
        // all the flag stays true and the whole family is listed.
        all = all && (word[0][holyAt] || word[1][playfulAt] || word[2][gemAt]);
      }
      if (all) {
        names.append((*lists[0])[holyAt] + QStringLiteral(" \u00B7 ") + (*lists[1])[playfulAt] + QLatin1Char(' ') +
                     OrvoTrinityColorCatalog::familyName(f) + QStringLiteral(" \u00B7 ") + (*lists[2])[gemAt]);
      }
    }
  }
  return names;
}

}  // namespace

TEST(ColorCatalogAssets, TheGeneratedFilesHoldEveryRgbOnceInItsFamily) {
  const OrvoJson manifest = assetJson(QStringLiteral("manifest.json"));
  qint64 total = 0;
  for (int f = 0; f < 13; ++f) {
    SCOPED_TRACE(f);
    const QByteArray bytes = assetBytes(familyFile(f));
    // Checked before dividing, because the integer division would hide stray bytes at the end.
    ASSERT_EQ(bytes.size() % 4, 0);
    const qint64 count = bytes.size() / 4;
    EXPECT_EQ(manifest["families"][static_cast<std::size_t>(f)]["count"].get<qint64>(), count);
    for (qint64 i = 0; i < count; ++i) {
      const quint32 value = valueAt(bytes, i);
      ASSERT_LT(value, 1u << 24);
      // Recomputes the family from the value itself, so a colour filed under the wrong family
      // fails even if the counts still agree.
      ASSERT_EQ(orvoTrinityColorFamily(value), f) << value;
      if (i > 0) {
        ASSERT_LT(valueAt(bytes, i - 1), value);  // ascending, so never twice in a file
      }
    }
    total += count;
  }
  // 2^24 values below 2^24, none twice in a file and none in another family's file: each once.
  EXPECT_EQ(total, 16777216);
  // Family 0 holds the grays, whose three channels are equal: 256 values of 4 bytes.
  EXPECT_EQ(assetBytes(familyFile(0)).size(), 256 * 4);
}

TEST(ColorCatalogFamilies, FollowTheHueSteps) {
  // Equal channels have no hue and go to family 0. 0xFF0001 has a hue just under 360 degrees and
  // belongs to rose, not red; 0x80FF00, at about 89.9 degrees, is still in family 3.
  const std::pair<int, int> cases[] = {{0xFF0000, 1}, {0xFF8000, 2},  {0xFFFF00, 3},  {0x00FF00, 5},
                                       {0x00FFFF, 7}, {0x0000FF, 9},  {0x800080, 11}, {0xFF00FF, 11},
                                       {0xFF69B4, 12}, {0x808080, 0}, {0x000000, 0},  {0x123456, 8},
                                       {0xFF0001, 12}, {0x80FF00, 3}, {0x00FF80, 6},  {0x0080FF, 7}};
  for (const auto& [rgb, family] : cases) EXPECT_EQ(OrvoTrinityColorCatalog::family(rgb), family) << std::hex << rgb;
  EXPECT_EQ(OrvoTrinityColorCatalog::familyName(12), QStringLiteral("Rose"));
}

TEST(ColorCatalogLookups, NameEveryColourAndFindItByHexOrExactName) {
  const auto catalog = sharedCatalog();
  // Compares the pointers: a second load must give the same object, not an equal one.
  EXPECT_EQ(catalog, sharedCatalog());
  const OrvoTrinityColor orange = orvo::test::waitFor(catalog->color(0xFF8000));
  EXPECT_EQ(orange.rgb, 0xFF8000);
  EXPECT_TRUE(orange.name.contains(QStringLiteral(" Orange \u00B7 "))) << orange.name.toStdString();
  for (const QString& query : {QStringLiteral("#ff8000"), QStringLiteral("FF8000"), QStringLiteral("  #Ff8000 ")}) {
    // The cursor would be refused in a word search, where family 13 is already out of range. A hex
    // query has a single answer and must ignore it.
    const OrvoTrinityColorPage page = colorSearch(query, QStringLiteral("99:99"));
    EXPECT_EQ(page.colors, QList<OrvoTrinityColor>{orange});
    EXPECT_FALSE(page.nextCursor);
  }
  // Exact names, typed in another case or with accents, give the colour with its own spelling;
  // the last index of the largest families stays within the name space.
  QList<int> samples{0x123456, 0x000000, 0xFFFFFF, 0xFF69B4};
  // The four fixed samples fill positions 0 to 3, so family f's last colour lands at samples[3 +
  // f].
  for (int f = 1; f < 13; ++f) {
    const QByteArray bytes = assetBytes(familyFile(f));
    samples.append(static_cast<int>(valueAt(bytes, bytes.size() / 4 - 1)));
  }
  for (const int rgb : samples) {
    SCOPED_TRACE(rgb);
    const OrvoTrinityColor color = orvo::test::waitFor(catalog->color(rgb));
    QString accented = color.name.toUpper();
    accented.replace(QLatin1Char('E'), QChar(0x00C9)).replace(QLatin1Char('a'), QChar(0x00E1));
    // The accented query mixes capitals, É and a lower-case ö, so it matches only if case and
    // accents are folded before names are compared.
    accented.replace(QLatin1Char('O'), QChar(0x00F6));
    for (const QString& query : {color.name, color.name.toLower(), accented}) {
      const OrvoTrinityColorPage page = colorSearch(query);
      ASSERT_EQ(page.colors.size(), 1) << query.toStdString();
      EXPECT_EQ(page.colors[0], color);
      EXPECT_FALSE(page.nextCursor);
    }
  }
  // Names are unique: the largest family's last two indexes differ.
  EXPECT_NE(orvo::test::waitFor(catalog->color(samples[4])).name, orvo::test::waitFor(catalog->color(samples[5])).name);
}

TEST(ColorCatalogLookups, RefusesColoursOutsideTheRgbRange) {
  // The low 32 bits of 2^40 are zero, so narrowing the value before the range check would let it
  // pass as black.
  for (const qint64 rgb : {qint64(-1), qint64(16777216), qint64(1) << 40}) {
    EXPECT_THROW(orvo::test::waitFor(sharedCatalog()->color(rgb)), OrvoArgumentError) << rgb;
  }
}

TEST(ColorCatalogLookups, FeaturesEightNamedColours) {
  const auto catalog = sharedCatalog();
  const QList<OrvoTrinityColor> featured = orvo::test::waitFor(catalog->featured());
  const QList<int> expected{0xFF0000, 0xFF8000, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF, 0x800080, 0xFF69B4};
  ASSERT_EQ(featured.size(), 8);
  // The order is fixed as well as the set, and each entry must equal what color() gives for the
  // same value.
  for (qsizetype i = 0; i < 8; ++i) EXPECT_EQ(featured[i], orvo::test::waitFor(catalog->color(expected[i])));
  EXPECT_EQ(orvo::test::waitFor(catalog->featured()), featured);
}

TEST(ColorCatalogSearch, PagesJoinedEqualABruteForceFilter) {
  const auto catalog = sharedCatalog();
  struct Case {
    const char* query;
    QStringList nameWords;
    quint32 families;
  };
  // "gra" must count as the start of a name word, not as gray. "purple" admits families 10 and 11,
  // and adding "violet" leaves 10, so family words intersect. "gray" alone leaves no name words
  // and lists family 0 whole.
  const Case cases[] = {
      {"blessed painite", {QStringLiteral("blessed"), QStringLiteral("painite")}, 0x1FFF},
      {"gra zany", {QStringLiteral("gra"), QStringLiteral("zany")}, 0x1FFF},
      {"Purple  BLESSED zany!", {QStringLiteral("blessed"), QStringLiteral("zany")}, (1u << 10) | (1u << 11)},
      {"violet purple halo", {QStringLiteral("halo")}, 1u << 10},
      {"gray", {}, 1u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const QStringList expected = bruteForceNames(*catalog, c.nameWords, c.families);
    // Guards against a comparison of two empty lists, which would pass without testing anything.
    ASSERT_FALSE(expected.isEmpty());
    QStringList found;
    std::optional<QString> cursor;
    do {
      const OrvoTrinityColorPage page = colorSearch(QString::fromUtf8(c.query), cursor);
      ASSERT_LE(page.colors.size(), 16);
      // A page with a cursor must be full; a short page can only be the last one.
      if (page.nextCursor) {
        ASSERT_EQ(page.colors.size(), 16);
      }
      for (const OrvoTrinityColor& color : page.colors) {
        ASSERT_TRUE(c.families & (1u << catalog->family(color.rgb)));
        found.append(color.name);
      }
      cursor = page.nextCursor;
    } while (cursor);
    // Compares order as well as content, so a colour skipped or repeated at a page border shows
    // up.
    EXPECT_EQ(found, expected);
  }
}

TEST(ColorCatalogSearch, HandlesFamiliesEmptyQueriesAndWordsThatMatchNothing) {
  const OrvoTrinityColorPage empty = colorSearch(QString());
  ASSERT_EQ(empty.colors.size(), 16);
  // The scan begins with the grays in ascending order, hence steps of 0x010101. The cursor "0:16"
  // names the family and the next index in it.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(empty.colors[i].rgb, i * 0x010101);
  EXPECT_EQ(empty.nextCursor, QStringLiteral("0:16"));

  const OrvoTrinityColorPage blue = colorSearch(QStringLiteral("blue"));
  ASSERT_EQ(blue.colors.size(), 16);
  const QByteArray azure = assetBytes(familyFile(8));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(blue.colors[i].rgb, static_cast<int>(valueAt(azure, i)));
  EXPECT_EQ(blue.nextCursor, QStringLiteral("8:16"));
  // Past the last azure colour the scan goes on in blue, then stops.
  const OrvoTrinityColorPage last = colorSearch(QStringLiteral("blue"), QStringLiteral("9:%1").arg(sharedCatalog()->count(9) - 3));
  // Starting three before the end of family 9 leaves three colours. No later family is blue, so no
  // cursor follows.
  EXPECT_EQ(last.colors.size(), 3);
  EXPECT_FALSE(last.nextCursor);

  // Two families that share no colour, an unknown word beside a known one, and a hex value of
  // three digits give an empty page, not an error.
  for (const QString& query : {QStringLiteral("red blue"), QStringLiteral("qqqzzz red"), QStringLiteral("red qqqzzz ruby"),
                               QStringLiteral("#FFF")}) {
    EXPECT_EQ(colorSearch(query), OrvoTrinityColorPage{}) << query.toStdString();
  }
  // A cursor at a family's end continues with the next family.
  const OrvoTrinityColorPage next = colorSearch(QString(), QStringLiteral("0:256"));
  // Index 256 is one past the last gray and still a valid place to resume, while 257 is refused as
  // a bad cursor.
  ASSERT_FALSE(next.colors.isEmpty());
  EXPECT_EQ(OrvoTrinityColorCatalog::family(next.colors[0].rgb), 1);
  EXPECT_EQ(next.colors[0].rgb, static_cast<int>(valueAt(assetBytes(familyFile(1)), 0)));
}

TEST(ColorCatalogSearch, RefusesBadBoundsWordsAndCursors) {
  struct Case {
    QString query;
    std::optional<QString> cursor;
    std::string failure;
  };
  // The limits are 160 characters and 12 words. Thirteen times "red " is only 52 characters long,
  // so it passes the length check and fails on the word count alone.
  const Case cases[] = {
      {QString(161, QLatin1Char('a')), std::nullopt, "Invalid search bounds"},
      {QStringLiteral("red ").repeated(13), std::nullopt, "Too many search words"},
      {QString(), QStringLiteral("13:0"), "Invalid search cursor"},
      {QString(), QStringLiteral("1:2:3"), "Invalid search cursor"},
      {QString(), QStringLiteral("0:-1"), "Invalid search cursor"},
      {QString(), QStringLiteral("x:1"), "Invalid search cursor"},
      {QString(), QStringLiteral("0:257"), "Invalid search cursor"},
      {QString(), QStringLiteral("7"), "Invalid search cursor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure + " " + c.query.left(20).toStdString());
    EXPECT_EQ(colorFailure([&] { colorSearch(c.query, c.cursor); }), c.failure);
  }
  // 160 characters after trimming is still a query.
  EXPECT_NO_THROW(colorSearch(QStringLiteral("  ") + QString(160, QLatin1Char('z')) + QStringLiteral("  ")));
}

TEST(ColorCatalogCache, EvictsTheLeastRecentlyUsedFamily) {
  const auto source = std::make_shared<PatchedColorAssets>();
  OrvoTrinityColorCatalog::Loader loader(source);
  const auto catalog = orvo::test::waitFor(loader.load());
  orvo::test::waitFor(catalog->color(0xFF0000));  // 1
  orvo::test::waitFor(catalog->color(0xFF8000));  // 2
  orvo::test::waitFor(catalog->color(0xFF0000));  // 1 again
  // The list runs from the most to the least recently used and holds two families. Using 1 again
  // moved it ahead of 2, which makes 2 the next to go.
  EXPECT_EQ(catalog->cachedFamilies(), (QList<int>{1, 2}));
  orvo::test::waitFor(catalog->color(0xFFFF00));  // 3 evicts 2, not the older 1
  EXPECT_EQ(catalog->cachedFamilies(), (QList<int>{3, 1}));
  orvo::test::waitFor(catalog->color(0xFF0001));  // rose: 12 evicts 1
  EXPECT_EQ(catalog->cachedFamilies(), (QList<int>{12, 3}));
  // The second use of family 1 came from the cache, so its file was read once.
  EXPECT_EQ(source->reads(familyFile(1)), 1);
  EXPECT_EQ(source->reads(familyFile(2)), 1);
}

TEST(ColorCatalogLoading, ConcurrentLoadsShareOneRead) {
  const auto source = std::make_shared<PatchedColorAssets>();
  OrvoTrinityColorCatalog::Loader loader(source);
  auto first = loader.load();
  // Asked for before the first load is awaited, so the two overlap. The third load below comes
  // after both and must give the same catalog, still with one read of the dictionary.
  auto second = loader.load();
  const auto a = orvo::test::waitFor(std::move(first));
  const auto b = orvo::test::waitFor(std::move(second));
  EXPECT_EQ(a, b);
  EXPECT_EQ(orvo::test::waitFor(loader.load()), a);
  EXPECT_EQ(source->reads(QStringLiteral("dictionary.json")), 1);
}

TEST(ColorCatalogLoading, EachBrokenAssetGivesItsSentenceThenTheNextLoadSucceeds) {
  const OrvoJson manifest = assetJson(QStringLiteral("manifest.json"));
  const OrvoJson dictionary = assetJson(QStringLiteral("dictionary.json"));
  // Takes the JSON by value, so each case edits its own copy and the originals stay whole for the
  // next.
  const auto edited = [](OrvoJson json, const std::function<void(OrvoJson&)>& edit) {
    edit(json);
    return orvoJsonEncodeBytes(json);
  };
  const QString incomplete = QStringLiteral("Incomplete Zizerod color catalog");
  struct Case {
    const char* name;
    QString file;
    std::optional<QByteArray> bytes;
    QString failure;
  };
  const Case cases[] = {
      {"incomplete", "manifest.json", edited(manifest, [](OrvoJson& j) { j["complete"] = false; }), incomplete},
      {"count as text", "manifest.json", edited(manifest, [](OrvoJson& j) { j["count"] = "16777216"; }), incomplete},
      {"a count of 2^40", "manifest.json",
       edited(manifest, [](OrvoJson& j) { j["families"][3]["count"] = std::int64_t(1) << 40; }), incomplete},
      {"counts that do not add up", "manifest.json",
       edited(manifest, [](OrvoJson& j) { j["families"][0]["count"] = 255; }), incomplete},
      {"a negative count", "manifest.json", edited(manifest, [](OrvoJson& j) {
         // Family 0 drops from 256 to -1 and family 1 gains the 257 lost, so the total is still
         // 16777216. Only a check of each single count can refuse this manifest.
         j["families"][0]["count"] = -1;
         j["families"][1]["count"] = j["families"][1]["count"].get<qint64>() + 257;
       }), incomplete},
      {"twelve families", "manifest.json", edited(manifest, [](OrvoJson& j) { j["families"].erase(12); }), incomplete},
      {"dictionary version 2", "dictionary.json", edited(dictionary, [](OrvoJson& j) { j["version"] = 2; }), incomplete},
      {"an empty word list", "dictionary.json", edited(dictionary, [](OrvoJson& j) { j["gems"] = OrvoJson::array(); }), incomplete},
      {"too few names", "dictionary.json", edited(dictionary, [](OrvoJson& j) { j["gems"].erase(j["gems"].begin() + 90, j["gems"].end()); }), incomplete},
      {"a word that is no text", "dictionary.json",
       edited(dictionary, [](OrvoJson& j) { j["holy"][0] = 7; }), "The field \"holy\" is missing or not valid."},
      {"malformed", "dictionary.json", QByteArray("{\"version\":1,"), "A Zizerod color asset is not valid."},
      {"missing", "manifest.json", std::nullopt, "A Zizerod color asset is missing."},
      {"over 4 MiB", "dictionary.json", QByteArray(4 * 1024 * 1024 + 1, ' '), "A Zizerod color asset is too large."},
  };
  const auto source = std::make_shared<PatchedColorAssets>();
  OrvoTrinityColorCatalog::Loader loader(source);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source->patch(c.file, c.bytes);
    // The failure must not be remembered: once the patch is cleared, the same loader is asked
    // again and has to succeed.
    EXPECT_EQ(colorFailure([&] { orvo::test::waitFor(loader.load()); }), c.failure.toStdString());
    source->clear();
    const auto catalog = orvo::test::waitFor(loader.load());
    EXPECT_EQ(orvo::test::waitFor(catalog->color(0x808080)).rgb, 0x808080);
    // A fresh loader for the next case, so the memo of the good load does not answer it.
    loader = OrvoTrinityColorCatalog::Loader(source);
  }
}

TEST(ColorCatalogLoading, ATruncatedFamilyFailsItsLookupsAndIsNotCached) {
  const auto source = std::make_shared<PatchedColorAssets>();
  OrvoTrinityColorCatalog::Loader loader(source);
  const auto catalog = orvo::test::waitFor(loader.load());
  // Takes off one whole value, so the length is still a multiple of 4 and only the comparison with
  // the expected count reveals it.
  source->patch(familyFile(5), assetBytes(familyFile(5)).chopped(4));
  EXPECT_EQ(colorFailure([&] { orvo::test::waitFor(catalog->color(0x00FF00)); }), "Truncated Zizerod color index");
  // The cursor starts the scan in family 5, the patched file.
  EXPECT_EQ(colorFailure([&] { orvo::test::waitFor(catalog->search(QStringLiteral("green"), QStringLiteral("5:0"))); }),
            "Truncated Zizerod color index");
  EXPECT_TRUE(catalog->cachedFamilies().isEmpty());
  // One value too many is refused with the same sentence as one too few.
  source->patch(familyFile(5), assetBytes(familyFile(5)) + QByteArray(4, '\0'));
  EXPECT_EQ(colorFailure([&] { orvo::test::waitFor(catalog->color(0x00FF00)); }), "Truncated Zizerod color index");
  source->clear();
  // The same catalog recovers without a new load, since it kept nothing of the failed reads.
  EXPECT_EQ(orvo::test::waitFor(catalog->color(0x00FF00)).rgb, 0x00FF00);
  EXPECT_EQ(catalog->cachedFamilies(), QList<int>{5});
}
