// The application profile and its store at their largest.
//  - A keystroke's preview: the displayed values read as a profile (every rule, the 150,000-
//    character limit included) and the preview text made, at the largest valid profile, against
//    orvoJsonEncode plus orvoJsonParse of the same profile.
//  - The largest bundle (a 4 MiB resume and the largest profile: 5.7 MB of plain text, the data
//    file's cap is 6.5 MB) saved and loaded by the store
//    (encoding, AES-256-GCM, the private atomic write, the capped read, the bundle's reading)
//    against the command line doing the bulk of that work: `openssl enc -aes-256-ctr` both ways
//    over the same plain text and `base64` both ways over the resume.
//  - Opening "Saved searches" with the history file near its 8 MiB limit (200 searches of ten
//    long listings each): the load with every record's reading, the newest-first order and the
//    dialog's rows, against orvoJsonParse of the same stored texts.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <cstdio>
#include <memory>
#include <cstdlib>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_json.h"
#include "app/common/orvo_preferences.h"
#include "app/jobs/orvo_application_store.h"
#include "app/jobs/orvo_jobs_history.h"
#include "app/jobs/pages/orvo_job_application_page.h"
#include "app/jobs/pages/orvo_jobs_page.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"

namespace {

using Json = nlohmann::ordered_json;

// Every field at its limit and work rows filling the rest, just under 150,000 characters.
Json largestProfile() {
  Json fields = Json::object();
  for (const OrvoApplicationKey& key : orvoApplicationFields()) fields[key.key.toStdString()] = std::string(key.limit, 'f');
  // Rows and sections written whole, as toMap writes them, so the encoded length is the profile's.
  const auto row = [](qsizetype description) {
    Json out = Json::object();
    for (const OrvoApplicationKey& key : orvoApplicationSectionKeys(OrvoApplicationSection::work)) out[key.key.toStdString()] = "";
    out["employer"] = "Employer";
    out["description"] = std::string(description, 'd');
    return out;
  };
  Json map = {{"version", 1}, {"fields", fields}, {"work", Json::array()}, {"education", Json::array()},
              {"references", Json::array()}, {"answers", Json::array()}};
  while (orvoJsonEncode(map).size() + orvoJsonEncode(row(8000)).size() + 1 <= 150000) map["work"].push_back(row(8000));
  const qsizetype room = 150000 - qsizetype(orvoJsonEncode(map).size()) - qsizetype(orvoJsonEncode(row(0)).size()) - 1;
  if (room > 0) map["work"].push_back(row(std::min<qsizetype>(room, 8000)));
  (void)OrvoApplicationProfile::fromMap(map);  // ends the bench when the profile is not valid
  return map;
}

// The editor's values as the page holds them: one text per field, records as maps.
struct DisplayedValues {
  QStringList fields;
  QList<QMap<QString, QString>> work;
};

DisplayedValues displayed(const Json& map) {
  DisplayedValues out;
  for (const OrvoApplicationKey& key : orvoApplicationFields()) {
    out.fields << QString::fromStdString(map["fields"][key.key.toStdString()].get<std::string>());
  }
  for (const Json& row : map["work"]) {
    QMap<QString, QString> record;
    for (auto it = row.begin(); it != row.end(); ++it) record.insert(QString::fromStdString(it.key()), QString::fromStdString(it.value()));
    out.work << record;
  }
  return out;
}

void BM_KeystrokePreview(benchmark::State& state) {
  const DisplayedValues values = displayed(largestProfile());
  for (auto _ : state) {
    Json map = Json::object();
    map["version"] = 1;
    Json fields = Json::object();
    const QList<OrvoApplicationKey>& keys = orvoApplicationFields();
    for (qsizetype i = 0; i < keys.size(); ++i) fields[keys[i].key.toStdString()] = values.fields[i].toStdString();
    map["fields"] = std::move(fields);
    Json work = Json::array();
    for (const auto& record : values.work) {
      Json row = Json::object();
      for (auto it = record.begin(); it != record.end(); ++it) row[it.key().toStdString()] = it.value().toStdString();
      work.push_back(std::move(row));
    }
    map["work"] = std::move(work);
    const QString preview = orvoApplicationPreviewText(OrvoApplicationProfile::fromMap(map));
    benchmark::DoNotOptimize(preview.size());
  }
}

void BM_EncodeAndParse(benchmark::State& state) {
  const Json map = largestProfile();
  for (auto _ : state) {
    const Json parsed = orvoJsonParse(orvoJsonEncodeBytes(map), QStringLiteral("bad"));
    benchmark::DoNotOptimize(parsed.size());
  }
}

struct StoreBench {
  QTemporaryDir root;
  OrvoApplicationStore store{QStringLiteral("bench-uid"), [] { return true; },
                             OrvoApplicationStore::Folders{root.filePath(QStringLiteral("support")), root.filePath(QStringLiteral("documents"))}};
  QByteArray pdf;
  OrvoApplicationBundle bundle;
  QString plain = root.filePath(QStringLiteral("plain.json"));
  QString ctr = root.filePath(QStringLiteral("ctr.bin"));
  QString back = root.filePath(QStringLiteral("back.bin"));
  QString pdfFile = root.filePath(QStringLiteral("resume.pdf"));
  QString pdfBase64 = root.filePath(QStringLiteral("resume.b64"));

  StoreBench() {
    pdf = QByteArray("%PDF-1.4\n");
    quint32 x = 2463534242u;
    while (pdf.size() < kOrvoResumeMaxBytes) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      pdf.append(char(x));
    }
    bundle = OrvoApplicationBundle(OrvoApplicationProfile::fromMap(largestProfile()), pdf);
    const QByteArray bytes = orvoJsonEncodeBytes(bundle.toMap());
    std::printf("bundle: %lld bytes of plain text\n", static_cast<long long>(bytes.size()));
    for (const auto& [path, content] : {std::pair{plain, bytes}, std::pair{pdfFile, pdf}}) {
      QFile file(path);
      if (!file.open(QIODevice::WriteOnly)) std::abort();
      file.write(content);
    }
  }
};

StoreBench& storeBench() {
  static StoreBench bench;
  return bench;
}

void BM_StoreSaveAndLoad(benchmark::State& state) {
  StoreBench& b = storeBench();
  for (auto _ : state) {
    QCoro::waitFor(b.store.save(b.bundle));
    const OrvoApplicationBundle loaded = QCoro::waitFor(b.store.load());
    if (loaded.resumePdf()->size() != b.pdf.size()) std::abort();
  }
}

void runTool(const QString& program, const QStringList& arguments, const QString& output = {}) {
  QProcess process;
  if (!output.isEmpty()) process.setStandardOutputFile(output);
  process.start(program, arguments);
  if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    std::fprintf(stderr, "%s failed\n", qPrintable(program));
    std::abort();
  }
}

void BM_OpensslCtrAndBase64(benchmark::State& state) {
  StoreBench& b = storeBench();
  const QStringList common{QStringLiteral("-aes-256-ctr"), QStringLiteral("-K"), QString(64, QLatin1Char('4')),
                           QStringLiteral("-iv"), QStringLiteral("000102030405060708090a0b00000002")};
  for (auto _ : state) {
    runTool(QStringLiteral("/usr/bin/openssl"),
            QStringList{QStringLiteral("enc")} + common + QStringList{QStringLiteral("-in"), b.plain, QStringLiteral("-out"), b.ctr});
    runTool(QStringLiteral("/usr/bin/openssl"), QStringList{QStringLiteral("enc"), QStringLiteral("-d")} + common +
                                                    QStringList{QStringLiteral("-in"), b.ctr, QStringLiteral("-out"), b.back});
    runTool(QStringLiteral("/usr/bin/base64"), {QStringLiteral("-w0"), b.pdfFile}, b.pdfBase64);
    runTool(QStringLiteral("/usr/bin/base64"), {QStringLiteral("-d"), b.pdfBase64}, b.back);
  }
}

// A history file of 200 searches, each of ten listings with long descriptions, just under the
// store's 8 MiB limit, and the page over it.
struct HistoryBench {
  QTemporaryDir root;
  QString file = root.filePath(QStringLiteral("jobs-history.json"));
  std::vector<QByteArray> texts;
  OrvoNavigator* navigator = nullptr;
  std::unique_ptr<QWidget> window;
  OrvoJobsPage* page = nullptr;

  HistoryBench() {
    OrvoJobsService service;
    service.uid = QStringLiteral("bench-uid");
    service.isCurrent = [] { return true; };
    const OrvoJobsHistory history(service, file);
    // The descriptions as long as the preference store's 8 MiB still takes: the map form of a
    // search grows with its fields, so the length is found, not fixed.
    QByteArray bytes;
    for (int descriptionLength = 3900; descriptionLength > 0; descriptionLength -= 100) {
      texts.clear();
      bytes = historyBytes(history, descriptionLength);
      if (bytes.size() <= 8 * 1024 * 1024) break;
    }
    std::printf("history: %lld bytes in 200 searches\n", static_cast<long long>(bytes.size()));
    if (bytes.size() > 8 * 1024 * 1024) std::abort();
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) std::abort();
    out.close();
    OrvoJobsPageOptions options;
    options.historyFile = file;
    page = new OrvoJobsPage(service, {}, nullptr, options);
    auto* messenger = new OrvoMessenger;
    navigator = new OrvoNavigator;
    messenger->setChild(navigator);
    window.reset(messenger);
    window->resize(1000, 1400);
    window->show();
    navigator->push(new OrvoRoute(page, QStringLiteral("jobs")));
    QCoreApplication::processEvents();
  }

  QByteArray historyBytes(const OrvoJobsHistory& history, int descriptionLength) {
    Json store = Json::object();
    for (int s = 0; s < 200; ++s) {
      QList<OrvoJob> jobs;
      for (int j = 0; j < 10; ++j) {
        jobs << OrvoJob::fromMap({{"id", "job-" + std::to_string(s) + "-" + std::to_string(j)},
                                  {"title", "Night baker"},
                                  {"employer", "Acme Bakeries"},
                                  {"location", "Austin, TX"},
                                  {"description", std::string(std::size_t(descriptionLength), 'd')},
                                  {"applyUrl", "https://jobs.example.com/" + std::to_string(s) + "/" + std::to_string(j)}});
      }
      const OrvoSavedJobSearch search =
          OrvoSavedJobSearch::started(1772874312000000 + s, Json{{"zip", "78701"}, {"keywords", "baker"}, {"radiusMiles", 25},
                                                                 {"employmentType", ""}, {"remoteOnly", false}})
              .withResults(jobs, QStringLiteral("next"));
      const std::string text = orvoJsonEncode(search.toMap());
      texts.push_back(QByteArray::fromStdString(text));
      store[history.keyOf(search.id).toStdString()] = text;
    }
    return orvoJsonEncodeBytes(store);
  }
};

// Freed before the application ends: its page and window must not outlive it.
std::unique_ptr<HistoryBench>& historySlot() {
  static std::unique_ptr<HistoryBench> bench;
  return bench;
}

HistoryBench& historyBench() {
  if (!historySlot()) historySlot() = std::make_unique<HistoryBench>();
  return *historySlot();
}

// Waits for the page by time, not by turns of the loop (the history loads on a worker, and on a
// busy machine a fixed number of turns ran out first), and deletes what was left for deletion as
// the application's loop would: a closed dialog's rows go only then.
template <typename F>
void spinUntil(F&& done) {
  const QDeadlineTimer deadline(120000);
  QTimer wake;
  wake.start(20);
  while (!done() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  if (!done()) std::abort();
}

void BM_OpenSavedSearches(benchmark::State& state) {
  HistoryBench& b = historyBench();
  auto* history = b.window->findChild<OrvoButton*>(QStringLiteral("jobs-history"));
  for (auto _ : state) {
    history->click();
    QWidget* last = nullptr;
    spinUntil([&] { return (last = b.window->findChild<OrvoListRow*>(QStringLiteral("jobs-history-row-199"))) != nullptr; });
    state.PauseTiming();
    orvoCloseModal(last);
    spinUntil([&] { return !b.page->isHistoryOpen() && !b.window->findChild<OrvoListRow*>(QStringLiteral("jobs-history-row-199")); });
    state.ResumeTiming();
  }
}

void BM_ParseSavedTexts(benchmark::State& state) {
  HistoryBench& b = historyBench();
  for (auto _ : state) {
    std::size_t total = 0;
    for (const QByteArray& text : b.texts) total += orvoJsonParse(text, QStringLiteral("bad")).size();
    benchmark::DoNotOptimize(total);
  }
}

BENCHMARK(BM_EncodeAndParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokePreview)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpensslCtrAndBase64)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_StoreSaveAndLoad)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ParseSavedTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSavedSearches)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int result = orvoRunBenchmarks(argc, argv,
                           {{"BM_KeystrokePreview", "BM_EncodeAndParse", "a keystroke's preview at the largest profile"},
                            {"BM_StoreSaveAndLoad/iterations:1/repeats:5_median", "BM_OpensslCtrAndBase64/iterations:1/repeats:5_median",
                             "the largest bundle saved and loaded"},
                            {"BM_OpenSavedSearches", "BM_ParseSavedTexts", "opening Saved searches near the history's limit"}});
  historySlot().reset();
  return result;
}
