/*
 * Builds the scene graph of the story from JSON and checks it before handing it out. load reads
 * the assets and passes them to withChapters, which indexes the encounters, generates scenes as
 * JSON, lets fromJson turn the combined object into typed scenes and then runs validate. fromJson
 * by itself neither checks links nor fills the chapter map, so the lookups by chapter need a story
 * made by withChapters.
 */
#include "app/bible/bible_story.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_text.h"
#include "app/common/orvo_worker.h"

namespace {

using Json = BibleStory::Json;

const QString kStoryData = QStringLiteral("Invalid story data");
const QString kEncounterData = QStringLiteral("Invalid chapter encounter data");
const QString kEnding = QStringLiteral("journey_ending");
const QString kTalk = QStringLiteral("_talk");

// One extra choice for one chapter. key has the form that chapterKey gives, scene must be the id
// of an existing scene or validate rejects the choice, and text is read as UTF-8.
struct Personal {
  const char* key;
  const char* scene;
  const char* text;
};

// Chapters that offer a meeting with a figure of the story file.
const Personal kPersonalChoices[] = {
    {"1:1", "creation", "Stand beside Jesus at the first light"},
    {"1:2", "adam", "Walk among the trees with Adam and Eve"},
    {"1:3", "serpent", "Hear the serpent call your name"},
    {"1:6", "noah", "Help Noah beside the ark"},
    {"1:7", "ark", "Stay with Noah through the storm"},
    {"1:8", "waters", "Watch the dove return with Noah"},
    {"1:9", "rainbow", "Stand with Noah beneath the bow"},
    {"9:17", "goliath", "Face Goliath\u2019s challenge"},
    {"9:22", "refuge", "Find refuge beside David"},
    {"10:7", "palace", "Visit David in the royal hall"},
    {"27:3", "babylon", "Answer Nebuchadnezzar\u2019s demand"},
    {"27:10", "michael", "Meet Archangel Michael"},
    {"42:1", "mary", "Sit beside Mary in Nazareth"},
    {"43:1", "galilee", "Spend the day beside Jesus"},
    {"43:2", "cana", "Stand with Mary at the wedding"},
    {"66:12", "michael_dragon", "Follow Michael into the vision"},
};

// nullptr when the chapter has no entry; its encounter then has three choices instead of four.
const Personal* personalChoice(const QString& key) {
  for (const Personal& p : kPersonalChoices) {
    if (key == QLatin1String(p.key)) return &p;
  }
  return nullptr;
}

// Numbers without padding: book 43, chapter 3 gives "43:3". The encounter index, kPersonalChoices
// and chapterKeyForScene must all agree on this form.
QString chapterKey(int book, int chapter) {
  return QStringLiteral("%1:%2").arg(book).arg(chapter);
}

Json text(const QString& value) {
  return orvoJsonText(value);
}

Json choice(const QString& id, const QString& label, const QString& next) {
  Json c = Json::object();
  c["id"] = text(id);
  c["text"] = text(label);
  c["next"] = text(next);
  return c;
}

// Writes the same fields that fromJson reads, so generated and hand-written scenes pass through
// one parser and one set of checks. A field added to one side must be added to the other.
Json sceneJson(const QString& id, const QString& title, const QString& location, const QString& speaker,
           const QString& narration, const QString& dialogue, const QString& art, int book, int chapter,
           int verse, int endVerse, Json choices) {
  Json s = Json::object();
  s["id"] = text(id);
  s["title"] = text(title);
  s["location"] = text(location);
  s["speaker"] = text(speaker);
  s["narration"] = text(narration);
  s["dialogue"] = text(dialogue);
  s["art"] = text(art);
  s["passage"] = Json{{"book", book}, {"chapter", chapter}, {"verse", verse}, {"endVerse", endVerse}};
  s["choices"] = std::move(choices);
  return s;
}

// A missing key, a value that is not a string and a blank text all give the same error, which
// names the key. The text is returned as it stands, not trimmed.
QString nonBlankText(const Json& encounter, const char* key) {
  auto it = encounter.find(key);
  if (it == encounter.end() || !it->is_string() || orvoIsBlank(orvoJsonToQString(it->get<std::string>()))) {
    throw OrvoFormatError(QStringLiteral("Chapter encounter has no ") + QLatin1String(key));
  }
  return orvoJsonToQString(it->get<std::string>());
}

// The range passed is that of int, so that the cast cannot cut a value short.
int intField(const OrvoJsonFields& fields, const char* key) {
  return int(fields.integer(key, INT_MIN, INT_MAX));
}

// One chapter encounter, read and checked once.
struct Encounter {
  int endVerse = 0;
  QString title;
  QString location;
  QString speaker;
  QString art;
  QString narration;
  QString dialogue;
  QString responseDialogue;
  QString portalLabel;
  int portalBook = 0;
  int portalChapter = 0;
};

QByteArray readAsset(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw OrvoFormatError(QStringLiteral("A Living Bible asset could not be read."));
  return file.readAll();
}

}  // namespace

QString BiblePassage::label(const OrxBible& bible) const {
  QString result = bible.label(reference);
  if (endVerse != reference.verse()) result += QChar(0x2013) + QString::number(endVerse);
  return result;
}

// Pads the book to two digits and the chapter to three: book 1, chapter 1 gives b01_c001, and book
// 19, chapter 119 gives b19_c119. chapterKeyForScene parses this shape, and the ending and welcome
// choices spell out b01_c001, so a change here must reach them too.
QString BibleStory::chapterSceneIdFor(int book, int chapter) {
  return QStringLiteral("b%1_c%2").arg(book, 2, 10, QLatin1Char('0')).arg(chapter, 3, 10, QLatin1Char('0'));
}

QCoro::Task<BibleStory::Shared> BibleStory::load(OrxBible::Shared bible, QString assetFolder) {
  // Named, not temporaries inside co_await: GCC 12 may destroy such temporaries twice.
  auto work = [bible, assetFolder]() -> Shared {
    const QByteArray storyBytes = readAsset(assetFolder + QStringLiteral("/living_bible_story.json"));
    // The bytes of all files are read before any is parsed, so a file that cannot be opened is
    // reported ahead of a fault in the JSON.
    QList<QByteArray> encounterBytes;
    for (const char* name : {"living_bible_books_01_18.json", "living_bible_books_19_39.json",
                             "living_bible_books_40_66.json"}) {
      encounterBytes.append(readAsset(assetFolder + QLatin1Char('/') + QLatin1String(name)));
    }
    const Json story = orvoJsonParseObject(storyBytes, kStoryData);
    QList<Json> encounters;
    for (const QByteArray& bytes : encounterBytes) {
      const Json file = orvoJsonParseObject(bytes, kEncounterData);
      for (const Json& entry : OrvoJsonFields(file, kEncounterData).array("chapters")) {
        if (!entry.is_object()) throw OrvoFormatError(kEncounterData);
        // Copied, because the parsed file goes away at the end of each round.
        encounters.append(entry);
      }
    }
    return std::make_shared<const BibleStory>(withChapters(story, encounters, *bible));
  };
  QCoro::Task<Shared> task = orvoInBackground(std::move(work));
  co_return co_await std::move(task);
}

// Checks the fields and the scene ids only. Whether choices lead to a scene and passages exist in
// the edition is left to validate, which has to be called separately. The chapter map stays empty,
// so chapterSceneId throws on a story that comes straight from here.
BibleStory BibleStory::fromJson(const Json& story) {
  const OrvoJsonFields root(story, kStoryData);
  BibleStory result;
  for (const Json& sceneJson : root.array("scenes")) {
    const OrvoJsonFields fields(sceneJson, kStoryData);
    BibleScene scene;
    scene.id = fields.text("id");
    // Since withChapters parses both sets together, this also catches a hand-written scene whose
    // id equals a generated one, such as b01_c001.
    if (scene.id.isEmpty() || result.sceneIndex_.contains(scene.id)) {
      throw OrvoFormatError(QStringLiteral("Duplicate or empty scene"));
    }
    const OrvoJsonFields passage(fields.object("passage"), kStoryData);
    scene.title = fields.text("title");
    scene.location = fields.text("location");
    scene.speaker = fields.text("speaker");
    scene.narration = fields.text("narration");
    scene.dialogue = fields.text("dialogue");
    scene.art = fields.text("art");
    scene.passage.reference = OrxReference(intField(passage, "book"), intField(passage, "chapter"),
                                           intField(passage, "verse"));
    scene.passage.endVerse = intField(passage, "endVerse");
    for (const Json& choiceJson : fields.array("choices")) {
      const OrvoJsonFields c(choiceJson, kStoryData);
      // The flag is optional. choice() writes none, so in a story from withChapters flags come
      // from the hand-written scenes alone.
      scene.choices.append(BibleChoice{c.text("id"), c.text("text"), c.text("next"), c.optionalText("flag")});
    }
    // The current size is the position the scene is about to get, so the index is filled before
    // the append. The id must also be read before std::move gives the scene away.
    result.sceneIndex_.insert(scene.id, result.scenes_.size());
    result.scenes_.append(std::move(scene));
  }
  result.version_ = int(root.integer("version", INT_MIN, INT_MAX));
  result.startSceneId_ = root.text("startSceneId");
  return result;
}

BibleStory BibleStory::withChapters(const Json& story, const QList<Json>& encounters, const OrxBible& bible) {
  // 1. Index the encounters by chapter key.
  QHash<QString, Encounter> byChapter;
  for (const Json& encounter : encounters) {
    const OrvoJsonFields fields(encounter, kEncounterData);
    const int book = intField(fields, "book");
    const int chapter = intField(fields, "chapter");
    const QString key = chapterKey(book, chapter);
    const QString incomplete = QStringLiteral("Duplicate, invalid, or incomplete chapter encounter");
    // Verse 1 stands for the whole chapter. This test must come before the lookup of the last
    // verse below, because last() needs a list that is not empty.
    if (!bible.contains(OrxReference(book, chapter, 1)) || byChapter.contains(key)) throw OrvoFormatError(incomplete);
    Encounter e;
    e.endVerse = intField(fields, "endVerse");
    // An encounter covers its chapter to the end: for Genesis 1 with its 31 verses, endVerse must
    // be 31.
    if (e.endVerse != bible.chapter(book, chapter).last().reference.verse()) throw OrvoFormatError(incomplete);
    e.title = nonBlankText(encounter, "title");
    e.location = nonBlankText(encounter, "location");
    e.speaker = nonBlankText(encounter, "speaker");
    e.art = nonBlankText(encounter, "art");
    e.narration = nonBlankText(encounter, "narration");
    e.dialogue = nonBlankText(encounter, "dialogue");
    e.responseDialogue = nonBlankText(encounter, "responseDialogue");
    e.portalLabel = nonBlankText(encounter, "portalLabel");
    // Both spoken texts must hold the placeholder exactly as written here. Any other token in
    // braces is refused later by validate.
    if (!e.dialogue.contains(QStringLiteral("{playerName}")) ||
        !e.responseDialogue.contains(QStringLiteral("{playerName}"))) {
      throw OrvoFormatError(QStringLiteral("Chapter conversation must address the named traveler"));
    }
    e.portalBook = intField(fields, "portalBook");
    e.portalChapter = intField(fields, "portalChapter");
    // At this point the portal may name any chapter of the edition, even its own. Step 4 narrows
    // this once the next chapter is known.
    if (!bible.contains(OrxReference(e.portalBook, e.portalChapter, 1))) {
      throw OrvoFormatError(QStringLiteral("Chapter portal has no source destination"));
    }
    byChapter.insert(key, std::move(e));
  }
  // 2. Every chapter exactly once.
  if (byChapter.size() != bible.chapterCount()) {
    throw OrvoFormatError(QStringLiteral("Campaign does not cover every Bible chapter"));
  }

  // 3. The story's own scenes first.
  Json scenes = Json::array();
  // The order is visible outside: scenes() and encounters() keep it, so hand-written scenes come
  // ahead of the generated ones.
  for (const Json& s : OrvoJsonFields(story, kStoryData).array("scenes")) {
    if (!s.is_object()) throw OrvoFormatError(kStoryData);
    scenes.push_back(s);
  }

  // 4. Two scenes per chapter, in Bible order.
  QList<std::pair<QString, QString>> chapterScenes;
  const QList<OrxBook>& books = bible.books();
  for (qsizetype b = 0; b < books.size(); ++b) {
    const OrxBook& book = books[b];
    const QList<int>& numbers = book.chapterNumbers();
    for (qsizetype c = 0; c < numbers.size(); ++c) {
      const int chapter = numbers[c];
      const QString key = chapterKey(book.number(), chapter);
      // Every chapter has its encounter: the count matched and each key names a distinct chapter.
      const Encounter& e = *byChapter.constFind(key);
      const QString id = chapterSceneIdFor(book.number(), chapter);
      chapterScenes.append({key, id});

      QString target;
      QString continueText;
      const bool lastOfEdition = c + 1 == numbers.size() && b + 1 == books.size();
      // Chapter 22 of book 66 ends the road even if the edition lists something after it. The
      // second test ends it for an edition that stops elsewhere, and also keeps books[b + 1] below
      // within the list.
      if ((book.number() == 66 && chapter == 22) || lastOfEdition) {
        target = kEnding;
        continueText = QStringLiteral("Walk into the final promise");
      } else {
        // Takes the next listed chapter number, not chapter + 1, so an edition may skip numbers.
        // After the last chapter of a book it moves to the first one of the next book: from 1:50,
        // the end of Genesis, the target is b02_c001 if book 2 follows and starts with chapter 1.
        const OrxBook& next = c + 1 < numbers.size() ? book : books[b + 1];
        const int nextChapter = c + 1 < numbers.size() ? numbers[c + 1] : next.chapterNumbers().first();
        target = chapterSceneIdFor(next.number(), nextChapter);
        continueText = QStringLiteral("Continue to %1 %2").arg(next.name()).arg(nextChapter);
      }
      const QString portal = chapterSceneIdFor(e.portalBook, e.portalChapter);
      // A portal to the chapter itself would go nowhere, and one to the next chapter would repeat
      // the continue choice. For 1:1, followed by 1:2, both b01_c001 and b01_c002 are refused.
      if (portal == id || portal == target) {
        throw OrvoFormatError(QStringLiteral("A thematic choice must lead to a different Bible road"));
      }

      Json choices = Json::array();
      choices.push_back(choice(id + QStringLiteral("-continue"), continueText, target));
      // This link is also what makes the generated talk scene reachable in the walk that validate
      // does.
      choices.push_back(choice(id + QStringLiteral("-talk"), QStringLiteral("Speak further with ") + e.speaker, id + kTalk));
      choices.push_back(choice(id + QStringLiteral("-portal"), e.portalLabel, portal));
      // The fourth choice, and with it the limit that validate allows; a further one would make
      // these chapters fail.
      if (const Personal* p = personalChoice(key)) {
        choices.push_back(choice(id + QStringLiteral("-personal"), QString::fromUtf8(p->text), QLatin1String(p->scene)));
      }
      scenes.push_back(sceneJson(id, e.title, e.location, e.speaker, e.narration, e.dialogue,
                             e.art, book.number(), chapter, 1, e.endVerse, std::move(choices)));

      // The talk repeats the onward and portal targets and adds a way back to the encounter. It
      // has the same passage as the encounter, so encounters() returns both for the book.
      Json talkChoices = Json::array();
      talkChoices.push_back(choice(id + QStringLiteral("-talk-onward"), continueText, target));
      talkChoices.push_back(choice(id + QStringLiteral("-talk-return"), QStringLiteral("Stay with ") + e.title, id));
      talkChoices.push_back(choice(id + QStringLiteral("-talk-portal"), e.portalLabel, portal));
      scenes.push_back(sceneJson(id + kTalk, QStringLiteral("A personal conversation"), e.location, e.speaker,
                             e.speaker + QStringLiteral(" turns toward you and makes room for your response. The "
                                                      "conversation continues at your own pace."),
                             e.responseDialogue, e.art, book.number(), chapter, 1, e.endVerse,
                             std::move(talkChoices)));
    }
  }

  // 5. The ending.
  Json endingChoices = Json::array();
  // The three destinations are fixed ids. mary and galilee are not of the generated form, so the
  // story file must supply them, or validate refuses the whole story.
  endingChoices.push_back(choice(QStringLiteral("ending-beginning"), QStringLiteral("Return to the first morning"),
                                 QStringLiteral("b01_c001")));
  endingChoices.push_back(choice(QStringLiteral("ending-mary"), QStringLiteral("Visit Mary in Nazareth"),
                                 QStringLiteral("mary")));
  endingChoices.push_back(choice(QStringLiteral("ending-companion"), QStringLiteral("Walk beside Jesus in Galilee"),
                                 QStringLiteral("galilee")));
  // The passage is fixed at 66:22, verses 1 to 21. Both end verses must be in the edition, even
  // where step 4 ended the road at another chapter.
  scenes.push_back(sceneJson(
      kEnding, QStringLiteral("The last page, an open road"), QStringLiteral("Beside the river of life"),
      QStringLiteral("Jesus Rovoda"),
      QStringLiteral("The river runs clear before you. Behind you lie gardens, wilderness roads, royal halls, troubled "
                     "seas, letters, and visions. Jesus stands beside you as the final page opens. There is time to "
                     "rest here, and room to return to any part of the journey."),
      QStringLiteral("{playerName}, I am glad you came with me. You have a place beside me at this last page, just as "
                     "you did at the first light. Rest for a moment. You can return to the beginning, revisit the "
                     "people you met, or remain here and read the promise again."),
      QStringLiteral("heaven"), 66, 22, 1, 21, std::move(endingChoices)));

  // 6. The welcome choice opens the complete road from the start scene.
  const std::string start = OrvoJsonFields(story, kStoryData).text("startSceneId").toStdString();
  bool found = false;
  for (Json& s : scenes) {
    auto id = s.find("id");
    if (id != s.end() && id->is_string() && id->get<std::string>() == start) {
      // operator[] adds a missing key as null, so the array test that follows covers a scene
      // without choices as well.
      Json& choices = s["choices"];
      if (!choices.is_array()) throw OrvoFormatError(kStoryData);
      // Placed first in the list. It takes one of the four places validate allows, so the start
      // scene may bring at most three choices of its own.
      choices.insert(choices.begin(), choice(QStringLiteral("welcome-complete-road"),
                                             QStringLiteral("Begin the complete Bible journey"),
                                             QStringLiteral("b01_c001")));
      found = true;
      break;
    }
  }
  if (!found) throw OrvoFormatError(QStringLiteral("Invalid story entry"));

  // 7. Read, attach the chapter map and validate.
  Json complete = story;
  // Only the scenes are replaced, and only in this copy. The version and the start scene id still
  // come from the story file.
  complete["scenes"] = std::move(scenes);
  BibleStory result = fromJson(complete);
  result.chapterScenes_ = std::move(chapterScenes);
  // The list keeps Bible order for callers that show the chapters; the hash holds the same pairs
  // for lookup by key.
  for (const auto& [key, id] : result.chapterScenes_) result.chapterSceneIndex_.insert(key, id);
  result.validate(bible);
  return result;
}

// Works in two passes: each scene by itself, then a walk from the start scene. The order matters,
// because the first pass proves that the target of each choice exists, and so scene() cannot throw
// during the walk.
void BibleStory::validate(const OrxBible& bible) const {
  if (version_ != 1 || !sceneIndex_.contains(startSceneId_)) {
    throw OrvoFormatError(QStringLiteral("Invalid story entry"));
  }
  // Matches a pair of braces with at least one character and no further brace between them.
  // "{name}" is therefore an unknown token, while "{}" or a single brace passes as plain text.
  static const QRegularExpression token(QStringLiteral("\\{[^{}]+\\}"));
  const auto checkTokens = [](const QString& text) {
    for (auto it = token.globalMatch(text); it.hasNext();) {
      if (it.next().captured() != QLatin1String("{playerName}")) {
        throw OrvoFormatError(QStringLiteral("Unknown dialogue token"));
      }
    }
  };
  for (const BibleScene& scene : scenes_) {
    const OrxReference& first = scene.passage.reference;
    // Needed besides the lookup below: for a passage from verse 5 to verse 3 both ends may well
    // exist.
    if (scene.passage.endVerse < first.verse()) throw OrvoFormatError(QStringLiteral("Reversed passage"));
    // The edition leaves out verses that hold only an editorial note (Luke 17:36), so a chapter
    // may have gaps: both ends must be verses of the edition, and what lies between is the chapter's.
    if (!bible.contains(first) || !bible.contains(OrxReference(first.book(), first.chapter(), scene.passage.endVerse))) {
      throw OrvoFormatError(QStringLiteral("Invalid source reference"));
    }
    // Title, location and art may be blank here. For generated scenes the encounter checks are
    // stricter and refuse that.
    if (scene.choices.size() < 2 || scene.choices.size() > 4 || orvoIsBlank(scene.speaker) ||
        orvoIsBlank(scene.narration) || orvoIsBlank(scene.dialogue)) {
      throw OrvoFormatError(QStringLiteral("Incomplete encounter"));
    }
    QSet<QString> ids;
    for (const BibleChoice& c : scene.choices) {
      // Choice ids have to be unique within their scene only; two scenes may use the same id.
      if (c.id.isEmpty() || ids.contains(c.id) || !sceneIndex_.contains(c.next) || orvoIsBlank(c.text)) {
        throw OrvoFormatError(QStringLiteral("Invalid choice destination"));
      }
      ids.insert(c.id);
    }
    checkTokens(scene.narration);
    checkTokens(scene.dialogue);
    for (const BibleChoice& c : scene.choices) checkTokens(c.text);
  }
  // A depth-first walk with its own stack. A scene is marked when it is pushed, not when it is
  // taken off, so it enters the stack once and loops such as encounter, talk and back come to an
  // end.
  QSet<QString> reached{startSceneId_};
  QList<QString> pending{startSceneId_};
  while (!pending.isEmpty()) {
    const BibleScene& s = scene(pending.takeLast());
    for (const BibleChoice& c : s.choices) {
      if (!reached.contains(c.next)) {
        reached.insert(c.next);
        pending.append(c.next);
      }
    }
  }
  // Each id reached belongs to a scene and ids are unique, so equal counts mean that no scene was
  // left out. A hand-written scene that no path from the start leads to fails here.
  if (reached.size() != scenes_.size()) throw OrvoFormatError(QStringLiteral("Unreachable encounters"));
}

// The reference points into this story's list, so it must not outlive the story. An unknown id
// throws; use hasScene to ask first.
const BibleScene& BibleStory::scene(const QString& id) const {
  auto it = sceneIndex_.constFind(id);
  if (it == sceneIndex_.constEnd()) throw OrvoFormatError(QStringLiteral("Encounter unavailable: ") + id);
  return scenes_[it.value()];
}

QString BibleStory::chapterSceneId(int book, int chapter) const {
  auto it = chapterSceneIndex_.constFind(chapterKey(book, chapter));
  if (it == chapterSceneIndex_.constEnd()) throw OrvoFormatError(QStringLiteral("Chapter encounter unavailable"));
  return it.value();
}

// Turns an encounter or talk id back into its chapter key. For b43_c003_talk the captures are 43
// and 003, the key is "43:3", and the id without its suffix is compared with the one stored for
// that key. Hand-written scenes do not match the pattern and give nullopt.
std::optional<QString> BibleStory::chapterKeyForScene(const QString& sceneId) const {
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral("b([0-9]{2})_c([0-9]{3})(?:_talk)?")));
  const QRegularExpressionMatch match = pattern.match(sceneId);
  if (!match.hasMatch()) return std::nullopt;
  const QString key = chapterKey(match.captured(1).toInt(), match.captured(2).toInt());
  QString id = sceneId;
  if (id.endsWith(kTalk)) id.chop(kTalk.size());
  // The shape alone is not enough: b01_c099 fits the pattern, but a chapter absent from the map
  // yields an empty string here, which differs from the id.
  if (chapterSceneIndex_.value(key) != id) return std::nullopt;
  return key;
}

// Selects by passage, not by id, so hand-written scenes set in this book are included, and for
// book 66 the ending too. The scenes are copies; a book without scenes gives an empty list.
QList<BibleScene> BibleStory::encounters(int book) const {
  QList<BibleScene> result;
  for (const BibleScene& s : scenes_) {
    if (s.passage.reference.book() == book) result.append(s);
  }
  return result;
}

// Measures against the chapter count in OrxSeal, not against the edition the story was built from;
// withChapters has already made sure of that one.
bool BibleStory::hasCompleteCampaign() const {
  return chapterScenes_.size() == OrxSeal::sealed().chapters;
}
