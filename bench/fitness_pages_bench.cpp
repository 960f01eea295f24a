// The Fitness page opening on a state file of 1,000 finished workouts until its first painted
// catalog, against the store's load plus the food catalog's parse alone; and one search keystroke
// (search, grouping, the list rebuilt, up to the frame the window's backing store paints) against
// two anchors: a floor, QString::contains over the catalog's names and drawText of the rows in
// view into an image; and the same search screen written plainly with Qt, a QLineEdit over a
// QListWidget of the same grouped rows (count, fonts, heights) in a window of the same size. By the
// interface thread's CPU time.
#include <benchmark/benchmark.h>

#include "bench/orvo_bench_cpu.h"
#include "bench/orvo_plain_search.h"
#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <qcoro/qcorotask.h>

#include "app/fitness/orvo_exercise_catalog.h"
#include "app/fitness/orvo_fitness_store.h"
#include "app/fitness/orvo_food_catalog.h"
#include "app/fitness/pages/orvo_fitness_page.h"
#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"

namespace {

constexpr int kWidth = 800, kHeight = 1200;

// A HOME whose state file holds 1,000 finished workouts of five items each.
const QTemporaryDir& home() {
  static const QTemporaryDir dir = [] {
    QTemporaryDir made;
    QList<OrvoCompletedWorkout> history;
    for (int i = 0; i < 1000; ++i) {
      OrvoCompletedWorkout done;
      done.completedAtMicros = 1767225600000000LL + i * 86400000000LL;
      for (const OrvoWorkoutItem& item : OrvoDailyWorkoutPlan::generate(OrvoWorkoutLevel::intermediate)) {
        done.items << item.withSetChange(item.sets());
      }
      history << done;
    }
    OrvoFitnessState::Changes changes;
    changes.workoutHistory = history;
    const QString folder = made.path() + QStringLiteral("/.local/share/orvo/fitness");
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/state.json"));
    if (file.open(QIODevice::WriteOnly)) file.write(OrvoFitnessStore::encode(OrvoFitnessState().copyWith(changes)));
    return made;
  }();
  return dir;
}

OrvoEnvironmentMap environment() { return {{QStringLiteral("HOME"), home().path()}}; }

OrvoFitnessPage::Dependencies dependencies() {
  OrvoFitnessPage::Dependencies deps;
  deps.environment = environment();
  deps.writer = [](const QString&, const QByteArray&) {};
  return deps;
}

void BM_OpenToFirstCatalog(benchmark::State& state) {
  QImage frame(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    const double start = orvoThreadCpuSeconds();
    {
      OrvoFitnessPage page(dependencies());
      page.resize(kWidth, kHeight);
      page.show();
      while (page.isLoading()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      QCoreApplication::processEvents();
      static_cast<QWidget&>(page).render(&frame);
      benchmark::DoNotOptimize(frame.constBits());
    }
    state.SetIterationTime(orvoThreadCpuSeconds() - start);
  }
}

// The anchor: what opening cannot avoid, the state file's load and the food catalog's parse.
void BM_LoadAndParse(benchmark::State& state) {
  const OrvoFitnessStore store(*OrvoFitnessStore::defaultFile(environment()));
  QFile asset(QStringLiteral(":/assets/fitness/foods_across_50_diets.json"));
  asset.open(QIODevice::ReadOnly);
  const QByteArray foods = asset.readAll();
  for (auto _ : state) {
    const double start = orvoThreadCpuSeconds();
    OrvoFitnessState loaded = QCoro::waitFor(store.load());
    benchmark::DoNotOptimize(loaded.workoutHistory().size());
    benchmark::DoNotOptimize(OrvoFoodCatalog::fromJsonString(foods).foods().size());
    state.SetIterationTime(orvoThreadCpuSeconds() - start);
  }
}

// A keystroke's work ends on the turns of the loop that follow it: Qt's item views lay out a turn
// later and paint the turn after. Both sides of a keystroke are given the same turns.
void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

const QStringList& keystrokes() {
  static const QStringList typed = {QStringLiteral("p"), QStringLiteral("pu"), QStringLiteral("pus"), QStringLiteral("push"),
                                    QStringLiteral("plank"), QStringLiteral("kick"), QString()};
  return typed;
}

void BM_SearchKeystroke(benchmark::State& state) {
  OrvoFitnessPage page(dependencies());
  page.resize(kWidth, kHeight);
  page.show();
  while (page.isLoading()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  auto* field = page.findChild<OrvoTextField*>(QStringLiteral("fitness-search"));
  qsizetype step = 0;
  for (auto _ : state) {
    const double start = orvoThreadCpuSeconds();
    field->setText(keystrokes()[step++ % keystrokes().size()]);
    settle();
    state.SetIterationTime(orvoThreadCpuSeconds() - start);
  }
  if (!orvoShowsItsRender(&page)) state.SkipWithError("a keystroke's frame was not painted");
}

// What the plain screen copies from the page: its rows' heights and fonts.
struct CatalogLook {
  int rowHeight = 0, headingHeight = 0;
  QFont title, subtitle;
};

const CatalogLook& catalogLook() {
  static const CatalogLook look = [] {
    CatalogLook read;
    OrvoFitnessPage page(dependencies());
    page.resize(kWidth, kHeight);
    page.show();
    while (page.isLoading()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QCoreApplication::processEvents();
    auto* row = page.findChild<OrvoListRow*>(QStringLiteral("fitness-exercise-push_up"));
    if (!row) return read;
    const OrvoTheme theme = OrvoThemeScope::of(row);
    read.rowHeight = row->parentWidget()->height();
    read.headingHeight = 40;
    read.title = orvoFontFor(row, orvoThemed(*theme, theme->textTheme.bodyLarge));
    read.subtitle = orvoFontFor(row, orvoThemed(*theme, theme->textTheme.bodyMedium));
    return read;
  }();
  return look;
}

// The anchor: the catalog's search screen written plainly with Qt. Every category's heading and
// exercise is a row of a QListWidget; a keystroke hides the rows that do not match, hides the
// headings left without a match and counts the rest, and Qt repaints what changed.
void BM_PlainQtKeystroke(benchmark::State& state) {
  const CatalogLook& look = catalogLook();
  QList<OrvoPlainSearchList::Row> rows;
  QStringList haystacks;
  QList<int> headingOf;  // for each row, the row of its heading (itself for a heading)
  QStringList categories;
  for (const OrvoExercise& exercise : OrvoExerciseCatalog::all()) {
    if (!categories.contains(exercise.category)) categories << exercise.category;
  }
  for (const QString& category : categories) {
    const int heading = int(rows.size());
    rows.append({category, QString()});
    haystacks.append(QString());
    headingOf.append(heading);
    for (const OrvoExercise& exercise : OrvoExerciseCatalog::all()) {
      if (exercise.category != category) continue;
      QStringList kinds;
      for (const OrvoPrescriptionKind kind : exercise.prescriptionKinds) {
        kinds << (kind == OrvoPrescriptionKind::repetitions ? QStringLiteral("reps")
                  : kind == OrvoPrescriptionKind::duration  ? QStringLiteral("time")
                                                            : QStringLiteral("distance"));
      }
      rows.append({exercise.name, kinds.join(QStringLiteral(" / ")) + QStringLiteral(" \u00b7 ") +
                                      (exercise.sources.isEmpty() ? QString() : exercise.sources.first().title)});
      haystacks.append((exercise.name + u' ' + exercise.aliases.join(u' ') + u' ' + exercise.category + u' ' +
                        exercise.countries.join(u' '))
                           .toLower());
      headingOf.append(heading);
    }
  }
  QList<int> counts(rows.size());
  QWidget window;
  window.resize(kWidth, kHeight);
  OrvoPlainSearchList screen(
      rows, look.rowHeight, look.title, look.subtitle,
      [&](int row, const QString& query) {
        if (row == headingOf[row]) return true;  // decided once its exercises are
        const bool shown = haystacks[row].contains(query);
        if (shown) ++counts[headingOf[row]];
        return shown;
      },
      &window);
  screen.setGeometry(window.rect());
  QListWidget* list = screen.list();
  list->setUniformItemSizes(false);
  for (int i = 0; i < rows.size(); ++i) {
    if (headingOf[i] == i) list->item(i)->setSizeHint(QSize(0, look.headingHeight));
  }
  screen.setAfterFilter([&] {
    for (int i = 0; i < rows.size(); ++i) {
      if (headingOf[i] != i) continue;
      list->setRowHidden(i, counts[i] == 0);
      const QString heading = rows[i].title + QStringLiteral(" \u00b7 ") + QString::number(counts[i]) + QStringLiteral(" exercises");
      if (list->item(i)->text() != heading) list->item(i)->setText(heading);
      counts[i] = 0;
    }
  });
  window.show();
  settle();
  qsizetype step = 0;
  for (auto _ : state) {
    const double start = orvoThreadCpuSeconds();
    screen.field()->setText(keystrokes()[step++ % keystrokes().size()]);
    settle();
    state.SetIterationTime(orvoThreadCpuSeconds() - start);
  }
  if (!orvoShowsItsRender(&window)) state.SkipWithError("a plain keystroke's frame was not painted");
}

// The anchor: a contains over the 128 names and the rows that fit the view drawn as text.
void BM_ContainsAndDrawRows(benchmark::State& state) {
  QStringList names;
  for (const OrvoExercise& exercise : OrvoExerciseCatalog::all()) names << exercise.name.toLower();
  QImage frame(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  constexpr int kRowHeight = 64;
  qsizetype step = 0;
  for (auto _ : state) {
    const double start = orvoThreadCpuSeconds();
    const QString& query = keystrokes()[step++ % keystrokes().size()];
    QPainter painter(&frame);
    painter.fillRect(frame.rect(), Qt::white);
    int y = 0;
    for (const QString& name : names) {
      if (!name.contains(query)) continue;
      if (y + kRowHeight > kHeight) break;
      painter.drawText(QRect(12, y, kWidth - 24, kRowHeight), Qt::AlignVCenter, name);
      y += kRowHeight;
    }
    painter.end();
    benchmark::DoNotOptimize(frame.constBits());
    state.SetIterationTime(orvoThreadCpuSeconds() - start);
  }
}

BENCHMARK(BM_OpenToFirstCatalog)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndParse)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystroke)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ContainsAndDrawRows)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainQtKeystroke)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return orvoRunBenchmarks(argc, argv,
                          {{"BM_OpenToFirstCatalog/manual_time", "BM_LoadAndParse/manual_time", "opening to the first painted catalog", ""},
                           {"BM_SearchKeystroke/manual_time", "BM_ContainsAndDrawRows/manual_time", "one search keystroke", ""},
                           {"BM_SearchKeystroke/manual_time", "BM_PlainQtKeystroke/manual_time",
                            "one search keystroke, against plain Qt", ""}});
}
