// The study navigator's Reader: Psalm 119 at 1280 x 720 to the first frame the window's backing
// store paints (checked, outside the timing, to be the whole page's picture), against one
// QTextDocument of the verses made by then, in the cards' fonts and at their text width, laid out
// and painted at that size. And a Saved keystroke: the saved-work search over 500 passages and 200
// studies, against a plain QString::contains loop over the same texts.
#include <benchmark/benchmark.h>

#include "bench/orvo_plain_search.h"
#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <nlohmann/json.hpp>

#include "app/bible_study/navigator_saved.h"
#include "app/bible_study/pages/navigator_cards.h"
#include "app/bible_study/pages/navigator_page.h"
#include "app/bible_study/study_repository.h"
#include "app/common/orvo_preferences.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_theme_scope.h"

namespace {

QCoro::Task<StudyRepository::Shared> givenRepository(StudyRepository::Shared repository) { co_return repository; }

const StudyRepository::Shared& repository() {
  static const StudyRepository::Shared shared = [] {
    const OrxBible::Shared bible = QCoro::waitFor(OrxBible::load());
    return std::make_shared<StudyRepository>(bible, QList<StudyModule>{});
  }();
  return shared;
}

void settle() {
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

// The reader page in a window of its own, loaded and showing Psalm 118.
struct Reader {
  QTemporaryDir dir;
  OrvoPreferences preferences{dir.path() + QStringLiteral("/preferences.json")};
  std::unique_ptr<NavigatorPage> page;

  Reader() {
    preferences.load();
    NavigatorPageInputs inputs;
    inputs.owner = [] { return QStringLiteral("bench"); };
    const StudyRepository::Shared shared = repository();
    inputs.repository = [shared] { return givenRepository(shared); };
    inputs.preferences = &preferences;
    page = std::make_unique<NavigatorPage>(std::move(inputs));
    page->resize(1280, 720);
    page->show();
    while (page->isLoading() || !page->saved()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    away();
  }
  void away() {
    page->showChapter(19, 118);
    settle();
  }
  // Psalm 119 to the frame the window's backing store paints, as the measured side runs it.
  void psalm119() {
    page->showChapter(19, 119);
    settle();
  }
};

// What the anchor copies from the reader's first frame: the verses made by then, the fonts and
// line height the cards draw with and the width their text is laid out at.
struct ReaderLook {
  int verses = 0;
  QFont body, label;
  qreal lineHeight = 0;
  int width = 0;
};

const ReaderLook& readerLook() {
  static const ReaderLook look = [] {
    ReaderLook read;
    Reader reader;
    reader.psalm119();
    const QList<NavigatorVerseCard*> cards = reader.page->verseCards();
    if (cards.isEmpty()) return read;
    read.verses = int(cards.size());
    NavigatorVerseText* text = cards.first()->text();
    const OrvoTheme theme = OrvoThemeScope::of(text);
    read.body = orvoFontFor(text, orvoThemed(*theme, theme->textTheme.bodyLarge));
    OrvoButton* label = cards.first()->labelButton();
    read.label = orvoFontFor(label, label->effectiveStyle().textStyle.value_or(OrvoTextStyle{})).resolve(label->font());
    // The cards' lines: 1.65 times the font's size, never less than its own height.
    read.lineHeight = std::max(QFontMetricsF(read.body).height(), read.body.pixelSize() * 1.65);
    read.width = text->width();
    return read;
  }();
  return look;
}

void BM_ReaderPsalm119FirstFrame(benchmark::State& state) {
  Reader reader;
  for (auto _ : state) {
    reader.psalm119();
    state.PauseTiming();
    if (!orvoShowsItsRender(reader.page.get())) {
      state.SkipWithError("the chapter's first frame was not painted");
      return;
    }
    reader.away();
    state.ResumeTiming();
  }
}

// The anchor: the verses the reader has made by its first frame, each a label and its text, as one
// QTextDocument in the cards' fonts and line height, laid out at the cards' text width and painted.
void BM_DocumentPsalm119(benchmark::State& state) {
  const ReaderLook& look = readerLook();
  const QList<OrxVerse>& verses = repository()->bible()->chapter(19, 119);
  QStringList labels, texts;
  for (int i = 0; i < std::min<int>(look.verses, int(verses.size())); ++i) {
    labels << repository()->bible()->label(verses[i].reference);
    texts << verses[i].text;
  }
  QTextCharFormat labelFormat, bodyFormat;
  labelFormat.setFont(look.label);
  bodyFormat.setFont(look.body);
  QTextBlockFormat labelBlock, bodyBlock;
  // A card's rows: its margins, the label's 40 px row, the text's lines.
  labelBlock.setTopMargin(6);
  labelBlock.setLineHeight(40, QTextBlockFormat::FixedHeight);
  labelBlock.setBottomMargin(2);
  bodyBlock.setLineHeight(look.lineHeight, QTextBlockFormat::FixedHeight);
  bodyBlock.setBottomMargin(14);
  QImage frame(1280, 720, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QTextDocument document;
    document.setDocumentMargin(0);
    QTextCursor cursor(&document);
    for (qsizetype i = 0; i < labels.size(); ++i) {
      if (i > 0) {
        cursor.insertBlock(labelBlock, labelFormat);
      } else {
        cursor.setBlockFormat(labelBlock);
      }
      cursor.insertText(labels[i], labelFormat);
      cursor.insertBlock(bodyBlock, bodyFormat);
      cursor.insertText(texts[i], bodyFormat);
    }
    document.setTextWidth(look.width);
    QPainter painter(&frame);
    document.drawContents(&painter, QRectF(0, 0, 1280, 720));
    benchmark::DoNotOptimize(document.pageCount());
  }
}

struct SavedSet {
  QList<NavigatorSavedPassage> passages;
  QList<NavigatorSavedStudy> studies;
};

const SavedSet& savedSet() {
  static const SavedSet set = [] {
    SavedSet s;
    const QList<OrxVerse>& verses = repository()->bible()->verses();
    for (int i = 0; i < 500; ++i) {
      const OrxVerse& verse = verses[(i * 61) % verses.size()];
      s.passages.append({verse.reference.key(), repository()->bible()->label(verse.reference), verse.text,
                         QStringLiteral("A thought on mercy and light %1").arg(i), i % 3 == 0});
    }
    for (int i = 0; i < 200; ++i) {
      NavigatorSavedStudy study;
      study.id = QStringLiteral("s%1").arg(i);
      study.query = QStringLiteral("shepherd %1").arg(i);
      study.bibleStudy = QStringLiteral("The shepherd leads the flock beside still waters, study %1.").arg(i).repeated(6);
      study.codexStudy = QStringLiteral("Zovud notes on pastures and paths %1.").arg(i).repeated(4);
      study.citations = std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json::array(
          {{{"title", "Psalm 23"}, {"reference", "Psalms 23:1"}, {"text", "Yahweh is my shepherd"}}}));
      study.createdAtMicros = 1767225600000000 + i;
      s.studies.append(study);
    }
    return s;
  }();
  return set;
}

const QStringList& keystrokes() {
  static const QStringList typed = {QStringLiteral("m"), QStringLiteral("me"), QStringLiteral("mer"),
                                    QStringLiteral("merc"), QStringLiteral("mercy"), QStringLiteral("psalm 2")};
  return typed;
}

void BM_SavedKeystroke(benchmark::State& state) {
  const NavigatorSavedSearch search(savedSet().passages, savedSet().studies);
  qsizetype step = 0;
  for (auto _ : state) {
    const QString& query = keystrokes()[step++ % keystrokes().size()];
    benchmark::DoNotOptimize(search.passagesMatching(query).size() + search.studiesMatching(query).size());
  }
}

void BM_PlainContainsSaved(benchmark::State& state) {
  QStringList texts;
  for (const NavigatorSavedPassage& p : savedSet().passages) texts << (p.label + u' ' + p.text + u' ' + p.note).toLower();
  for (const NavigatorSavedStudy& s : savedSet().studies) {
    texts << (s.query + u' ' + s.bibleStudy + u' ' + s.codexStudy + u' ' + QString::fromStdString(s.citations->dump()))
                 .toLower();
  }
  qsizetype step = 0;
  for (auto _ : state) {
    const QString& query = keystrokes()[step++ % keystrokes().size()];
    int hits = 0;
    for (const QString& text : texts) hits += text.contains(query) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
  }
}

BENCHMARK(BM_ReaderPsalm119FirstFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentPsalm119)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavedKeystroke)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainContainsSaved)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_ReaderPsalm119FirstFrame", "BM_DocumentPsalm119", "reader on Psalm 119"},
                            {"BM_SavedKeystroke", "BM_PlainContainsSaved", "saved search keystroke"}});
}
