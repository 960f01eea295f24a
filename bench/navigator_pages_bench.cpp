// The study navigator's Reader: the first frame of Psalm 119 (176 verse cards, each verse one
// painted paragraph) at 1280 x 720, against one QTextDocument of the same verses laid out and
// painted at that size. And a Saved keystroke: the saved-work search over 500 passages and 200
// studies, against a plain QString::contains loop over the same texts.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <nlohmann/json.hpp>

#include "app/bible_study/navigator_saved.h"
#include "app/bible_study/pages/navigator_page.h"
#include "app/bible_study/study_repository.h"
#include "app/common/orvo_preferences.h"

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

void BM_ReaderPsalm119FirstFrame(benchmark::State& state) {
  QTemporaryDir dir;
  OrvoPreferences preferences(dir.path() + QStringLiteral("/preferences.json"));
  preferences.load();
  NavigatorPageInputs inputs;
  inputs.owner = [] { return QStringLiteral("bench"); };
  const StudyRepository::Shared shared = repository();
  inputs.repository = [shared] { return givenRepository(shared); };
  inputs.preferences = &preferences;
  NavigatorPage page(std::move(inputs));
  page.resize(1280, 720);
  page.show();
  while (page.isLoading() || !page.saved()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  QImage frame(1280, 720, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    page.showChapter(19, 119);
    settle();
    page.render(&frame);
    benchmark::DoNotOptimize(frame.constBits());
    state.PauseTiming();
    page.showChapter(19, 118);
    settle();
    state.ResumeTiming();
  }
}

// The anchor: the same verses as one rich-text-free document, laid out at the width and painted.
void BM_DocumentPsalm119(benchmark::State& state) {
  QString text;
  for (const OrxVerse& verse : repository()->bible()->chapter(19, 119)) {
    text += repository()->bible()->label(verse.reference) + u'\n' + verse.text + QStringLiteral("\n\n");
  }
  QImage frame(1280, 720, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QTextDocument document;
    document.setPlainText(text);
    document.setTextWidth(1280);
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
