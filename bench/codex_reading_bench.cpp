// The reader's page split of a 200 KB chapter at 760 x 1000 against one QTextLayout of the whole
// chapter at that width (the least any split must do: lay every line out once).
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QTextLayout>
#include <nlohmann/json.hpp>

#include "app/library/orvo_codex_reading.h"
#include "app/toolkit/orvo_fonts.h"

namespace {

// Compares splitting a long chapter into pages with laying the same text out once. The chapter is
// generated on first use and then shared: chapterBlocks cuts it at its newlines into paragraph
// blocks for the page split, while the anchor passes the whole string to one layout. The width of
// 760 appears in both benchmarks and must stay equal for the ratio to mean anything.
const QString& chapterText() {
  static const QString text = [] {
    QString made;
    int i = 0;
    while (made.size() < 200 * 1024) {
      made += QStringLiteral("And the word of the prophet came again in the year %1, saying unto the people: ").arg(i++);
      // i has already been incremented, so the first paragraph holds sentences 0 to 39.
      if (i % 40 == 0) made += QLatin1Char('\n');
    }
    return made;
  }();
  return text;
}

QList<OrvoCodexBlock> chapterBlocks() {
  QList<OrvoCodexBlock> blocks;
  const QStringList paragraphs = chapterText().split(QLatin1Char('\n'));
  for (const QString& paragraph : paragraphs) {
    blocks << OrvoCodexBlock::fromJson(OrvoJson{{"type", "paragraph"}, {"text", paragraph.toStdString()}});
  }
  return blocks;
}

void BM_CodexReadingPages200K(benchmark::State& state) {
  const QList<OrvoCodexBlock> blocks = chapterBlocks();
  for (auto _ : state) {
    benchmark::DoNotOptimize(codexReadingPages(blocks, Qt::white, 1.0, 1000, 760));
  }
}

// The anchor: the whole chapter through one layout at the page width.
void BM_OneTextLayout200K(benchmark::State& state) {
  OrvoCodexBlock sample = OrvoCodexBlock::fromJson(OrvoJson{{"type", "paragraph"}});
  // The empty paragraph serves only to obtain the reader's own paragraph font.
  const QFont font = codexReadingStyle(sample, Qt::white).font();
  for (auto _ : state) {
    QTextLayout layout(chapterText(), font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      // The width decides how much text this line takes, so it must be set before the next
      // createLine call.
      line.setLineWidth(760);
      ++lines;
    }
    layout.endLayout();
    benchmark::DoNotOptimize(lines);
  }
}

BENCHMARK(BM_CodexReadingPages200K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneTextLayout200K)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The platform plugin is chosen while the application object is constructed, so the default must
  // be set before that; a value already in the environment wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  orvoLoadFonts();
  return orvoRunBenchmarks(argc, argv, {{"BM_CodexReadingPages200K", "BM_OneTextLayout200K"}});
}
