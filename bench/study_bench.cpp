// The study repository: its whole load (catalog, four built-in modules read through the sealed
// reader, verified and parsed) against sha256sum of the same four files plus nlohmann's parse of
// them; and the first concordance lookup (the whole-edition word index) against a QString::split
// word loop over the same verses.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <nlohmann/json.hpp>

#include "app/bible_study/study_repository.h"
#include "app/bible_study/trinity_study_asset_reader.h"

namespace {

// The coroutine runs at once up to its first real wait. The loop, the value and the lambda's
// captures live in this frame, which stays until the result is in.
template <typename T>
T runTask(QCoro::Task<T> task) {
  QEventLoop loop;
  std::optional<T> value;
  auto runner = [&]() -> QCoro::Task<void> {
    value.emplace(co_await task);
    loop.quit();
  };
  auto running = runner();
  // A task that finished without waiting has already called quit, which does nothing to a loop not
  // yet running. Entering the loop then would never end.
  if (!value) loop.exec();
  return *value;
}

QByteArray assetBytes(const QString& path) {
  QFile file(QStringLiteral(":/") + path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void BM_RepositoryLoad(benchmark::State& state) {
  runTask(OrxBible::load());  // the edition is loaded once per process, outside what is measured
  for (auto _ : state) {
    // Drops the loaded repository, so each pass does the whole load again.
    StudyRepository::resetForTests();
    benchmark::DoNotOptimize(runTask(StudyRepository::load()));
  }
}

void BM_Sha256sumAndParseAnchor(benchmark::State& state) {
  QTemporaryDir dir;
  QStringList paths;
  QList<QByteArray> contents;
  // The assets are Qt resources, which another process cannot open, so they are copied to real
  // files before the timing starts.
  for (const TrinityPublicStudyAsset& asset : TrinityPublicStudyAsset::all()) {
    // Keeps the part after the last slash: a/b/c.json becomes c.json.
    const QString path = dir.path() + QLatin1Char('/') + asset.assetPath.section(QLatin1Char('/'), -1);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // Kept in memory as well, so the parse below reads no file.
    contents.append(assetBytes(asset.assetPath));
    file.write(contents.last());
    paths << path;
  }
  for (auto _ : state) {
    QProcess process;
    // One process for all the files, so its start is paid once a pass.
    process.start(QStringLiteral("/usr/bin/sha256sum"), paths);
    process.waitForFinished();
    benchmark::DoNotOptimize(process.readAllStandardOutput());
    for (const QByteArray& bytes : contents) {
      benchmark::DoNotOptimize(nlohmann::ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size()));
    }
  }
}

void BM_FirstConcordance(benchmark::State& state) {
  StudyRepository::resetForTests();
  const StudyRepository::Shared loaded = runTask(StudyRepository::load());
  for (auto _ : state) {
    // A new repository each time, so no word index is left from the pass before. It takes the
    // loaded edition and no modules.
    auto fresh = std::make_shared<StudyRepository>(loaded->bible(), QList<StudyModule>{});
    benchmark::DoNotOptimize(runTask(fresh->concordance(QStringLiteral("love"))));
  }
}

void BM_SplitWordLoopAnchor(benchmark::State& state) {
  StudyRepository::resetForTests();
  const StudyRepository::Shared loaded = runTask(StudyRepository::load());
  // A reference into the loaded edition, valid while loaded is held.
  const QList<OrxVerse>& verses = loaded->bible()->verses();
  for (auto _ : state) {
    QHash<QString, QList<int>> index;
    for (int i = 0; i < verses.size(); ++i) {
      // Splits at spaces alone, so "love," and "love" are different words here.
      for (const QString& word : verses[i].text.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // A verse that repeats a word is listed once for each time.
        index[word].append(i);
      }
    }
    benchmark::DoNotOptimize(index.value(QStringLiteral("love")).size());
  }
}

BENCHMARK(BM_RepositoryLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256sumAndParseAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstConcordance)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitWordLoopAnchor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // No fixed counts are set above, so the plain function names are the reported ones.
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_RepositoryLoad", "BM_Sha256sumAndParseAnchor"},
                            {"BM_FirstConcordance", "BM_SplitWordLoopAnchor"}});
}
