// Protected spans and a whole document-engine pass (over an engine that answers at once) for
// 200,000 units of prose with addresses and quotes, against one walk of the token pattern alone.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QRegularExpression>

#include "app/account/api/orvo_pattern_cache.h"
#include "app/writing/orvo_vavu_ruvez_adaptive_text_engine.h"
#include "app/writing/orvo_vavu_ruvez_presence.h"
#include "tests/support/orvo_wait.h"

namespace {

class InstantEngine : public OrvoVavuRuvezTextEngine {
 public:
  // Reaches co_return without awaiting anything and uses only the length of the text, so a pass
  // measured over it is nearly all the layer's own work.
  QCoro::Task<OrvoVavuRuvezResult> correct(QString text, OrvoVavuRuvezContext) override {
    co_return OrvoVavuRuvezResult::settled(text.size());
  }
};

// Built on the first call and shared by reference afterwards, so the benchmarks here all read the
// same text.
const QString& prose() {
  static const QString text = [] {
    const QStringList parts{
        QStringLiteral("The morning was quiet and the river ran slow beside the old mill. "),
        QStringLiteral("She wrote \"come home soon\" on the card and sent it. "),
        QStringLiteral("Details are at https://example.org/notes/today and www.example.net for later. "),
        QStringLiteral("Mail anna.k@example.com or run ./tools/check --fast when it breaks. "),
        QStringLiteral("We met McKay at noon, soooo glad, and talked about `git status` for a while. "),
    };
    QString out;
    for (int i = 0; out.size() < 200'000; ++i) out += parts[i % parts.size()];
    // The five parts are 341 units together: 586 rounds give 199,826, three more parts reach
    // 200,022, and the cut drops the last 22, ending inside the third part.
    return out.left(200'000);
  }();
  return text;
}

void BM_ProtectedTextAll(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(OrvoVavuRuvezProtectedText::all(prose()));
}

void BM_DocumentEnginePass(benchmark::State& state) {
  InstantEngine instant;
  // The presence and the instant engine are declared before the adaptive engine, so they are
  // destroyed after it.
  OrvoVavuRuvezPresence presence;
  OrvoVavuRuvezAdaptiveTextEngine engine(instant, presence, std::nullopt);
  // Awaited before the loop, so its cost stays out of the timing.
  orvo::test::waitFor(engine.observeTyping(0));
  for (auto _ : state) {
    // A new document engine for each pass keeps its own state from carrying over; the adaptive
    // engine beneath it is shared by the passes.
    OrvoVavuRuvezDocumentEngine document(engine, [] { return true; });
    benchmark::DoNotOptimize(orvo::test::waitFor(document.correct(prose(), {})));
  }
}

// The anchor: one global walk of the token pattern over the same text.
void BM_TokensWalk(benchmark::State& state) {
  // Fetched outside the loop, so the lookup is not timed.
  const QRegularExpression tokens = orvoPattern(OrvoVavuRuvezProtectedText::tokensPattern(), false);
  for (auto _ : state) {
    // Adding up the captured lengths makes use of each match, and the loop runs the iterator to
    // the end of the text.
    qsizetype count = 0;
    auto matches = tokens.globalMatch(prose());
    while (matches.hasNext()) count += matches.next().capturedLength();
    benchmark::DoNotOptimize(count);
  }
}

BENCHMARK(BM_ProtectedTextAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentEnginePass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokensWalk)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  // Each pair names the measured benchmark, then its anchor. The names must match the registered
  // functions.
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_ProtectedTextAll", "BM_TokensWalk"}, {"BM_DocumentEnginePass", "BM_TokensWalk"}});
}
