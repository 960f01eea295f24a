// The Zurev reader's search per keystroke over 20,000 indexed entries (normalising the query and
// keeping the matching entries in order), against a plain QString::contains loop over the same
// search texts.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QStringList>

#include "app/bible/pages/orvo_lite_zurev_reader.h"

namespace {

constexpr int kEntries = 20000;

const QList<OrvoIndexedZurevEntry>& indexed() {
  static const QList<OrvoIndexedZurevEntry> entries = [] {
    QList<OrvoIndexedZurevEntry> list;
    const QStringList words = {QStringLiteral("grace"), QStringLiteral("light"), QStringLiteral("mercy"),
                               QStringLiteral("shepherd"), QStringLiteral("water"), QStringLiteral("morning")};
    for (int i = 0; i < kEntries; ++i) {
      QString text = QStringLiteral("The reading speaks of ");
      for (int w = 0; w < 24; ++w) text += words[(i + w * 7) % words.size()] + u' ';
      list.append(orvoIndexZurevEntry({OrvoZurevVolume::zurev, i + 1, 1 + i / 50, text}));
    }
    return list;
  }();
  return entries;
}

// What a user types, one keystroke at a time.
const QStringList& keystrokes() {
  static const QStringList typed = {QStringLiteral("s"), QStringLiteral("sh"), QStringLiteral("she"),
                                    QStringLiteral("shep"), QStringLiteral("Shepherd "), QStringLiteral("zurev 2")};
  return typed;
}

void BM_ZurevSearchKeystroke(benchmark::State& state) {
  const QList<OrvoIndexedZurevEntry>& entries = indexed();
  qsizetype step = 0;
  for (auto _ : state) {
    const QString& query = keystrokes()[step++ % keystrokes().size()];
    benchmark::DoNotOptimize(orvoFilterZurevEntries(entries, orvoZurevNormalize(query)).size());
  }
}

// The anchor: a bare loop over the same texts with the query as typed in lower case.
void BM_PlainContainsKeystroke(benchmark::State& state) {
  QStringList texts;
  for (const OrvoIndexedZurevEntry& entry : indexed()) texts << entry.searchText;
  qsizetype step = 0;
  for (auto _ : state) {
    const QString query = keystrokes()[step++ % keystrokes().size()].toLower();
    int hits = 0;
    for (const QString& text : texts) hits += text.contains(query) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
  }
}

BENCHMARK(BM_ZurevSearchKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainContainsKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return orvoRunBenchmarks(argc, argv, {{"BM_ZurevSearchKeystroke", "BM_PlainContainsKeystroke"}});
}
