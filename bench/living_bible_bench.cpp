// The reader's measurement of Psalm 119 (176 verse rows, each laid out at the text width, the
// offsets summed) at 600 pixels, against the same verse texts laid out as one QTextDocument of that
// width.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>

#include "app/games/living_bible/living_bible_reader_page.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_theme_data.h"
#include "app/toolkit/orvo_theme_scope.h"

namespace {

OrxBible::Shared psalms() {
  static OrxBible::Shared bible = [] {
    OrxBible::Shared loaded;
    auto task = OrxBible::load();
    loaded = QCoro::waitFor(std::move(task));
    return loaded;
  }();
  return bible;
}

void BM_MeasurePsalm119(benchmark::State& state) {
  QTemporaryDir folder;
  LivingBibleReaderPage page(psalms(), LivingBibleStore(folder.path()), OrxReference(19, 119, 1), nullptr);
  const QList<OrxVerse>& verses = psalms()->chapter(19, 119);
  int step = 0;
  for (auto _ : state) {
    // Alternate widths so each round measures anew instead of reusing the last offsets.
    benchmark::DoNotOptimize(page.measure(verses, 600 + (step++ % 2)).last());
  }
}

// The anchor: one document of the same texts in the same font at the same width.
void BM_DocumentPsalm119(benchmark::State& state) {
  const QList<OrxVerse>& verses = psalms()->chapter(19, 119);
  QString text;
  for (const OrxVerse& verse : verses) text += QString::number(verse.reference.verse()) + QStringLiteral("  ") + verse.text + u'\n';
  OrvoTextStyle style;
  style.family = QString::fromLatin1(kOrvoDisplayFamily);
  style.size = 20;
  style.height = 1.6;
  int step = 0;
  for (auto _ : state) {
    QTextDocument document;
    document.setDefaultFont(style.font());
    document.setPlainText(text);
    document.setTextWidth(600 - 84 + (step++ % 2));
    benchmark::DoNotOptimize(document.documentLayout()->documentSize().height());
  }
}

BENCHMARK(BM_MeasurePsalm119)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentPsalm119)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  orvoLoadFonts();
  return orvoRunBenchmarks(argc, argv, {{"BM_MeasurePsalm119", "BM_DocumentPsalm119"}});
}
