// The favourite picker over the whole launcher catalog (106 destinations): opened from the home to
// its first frame, and one search keystroke to the frame that shows its matches (the frame the
// window's backing store paints). Two anchors: a floor, the same search done plainly with the rows
// that fit in the picker's list drawn with QPainter into an image; and the same screen written
// plainly with Qt, a QLineEdit over a QListWidget of the same rows (count, fonts, height) in a
// window of the same size, opened and typed into the same way. By the interface thread's CPU time.
#include <benchmark/benchmark.h>

#include "bench/orvo_bench_cpu.h"
#include "bench/orvo_plain_search.h"
#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <algorithm>
#include <memory>
#include <optional>

#include "app/shell/orvo_ring_press_catalog.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/workspace/tamberlo_favorites.h"

namespace {

const QSize kWindow(1280, 720);
// What a person types, one keystroke at a time, then clears.
const QStringList kKeystrokes = {"f", "fa", "fai", "fait", "faith", "faith r", "faith re", ""};

struct Picking {
  bool done = false;
};

QCoro::Task<void> pick(QWidget* home, std::shared_ptr<Picking> picking) {
  co_await orvoPickFavorite(home, 0, OrvoRingPressCatalog::destinations());
  picking->done = true;
}

// The home of a window under the home's theme, with its route stack.
struct Home {
  QWidget window;
  OrvoNavigator* navigator = new OrvoNavigator;
  QWidget* home = new QWidget;

  Home() {
    window.resize(kWindow);
    auto* theme = new OrvoThemeScope(OrvoTamberloPresentation::themeFor(OrvoTamberloVisualStyle::royalLinen, false), &window);
    theme->setAnimationDuration(0);
    theme->resize(kWindow);
    theme->setChild(navigator);
    navigator->push(new OrvoRoute(home, "/"));
    window.show();
    settle();
  }

  // The rows a search replaced go too, as they do on the next turn of the application's loop.
  static void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  QWidget* box() const {
    for (OrvoRoute* route : navigator->routes()) {
      if (route->name() == "tamberlo-favorite-picker") return route->widget();
    }
    return nullptr;
  }

  // Opens the picker and waits for its first frame; null when it did not open.
  QWidget* open(std::shared_ptr<Picking> picking, std::optional<QCoro::Task<void>>& running) {
    running.emplace(pick(home, std::move(picking)));
    if (!orvoPumpUntil([this] { return box() && box()->isVisible(); })) return nullptr;
    settle();
    return box();
  }

  void close(QWidget* box, const std::shared_ptr<Picking>& picking) {
    orvoCloseModal(box);
    orvoPumpUntil([&] { return picking->done; });
    settle();
  }

};

// What the plain screen copies from the picker: its rows' height and fonts, and where its list sits.
struct PickerLook {
  int rowHeight = 0;
  QFont title, subtitle;
  QRect content;
};

const PickerLook& pickerLook() {
  static const PickerLook look = [] {
    PickerLook read;
    Home home;
    auto picking = std::make_shared<Picking>();
    std::optional<QCoro::Task<void>> running;
    QWidget* box = home.open(picking, running);
    auto* row = box ? box->findChild<OrvoListRow*>() : nullptr;
    if (!row) return read;
    const OrvoTheme theme = OrvoThemeScope::of(row);
    read.rowHeight = row->height();
    read.title = orvoFontFor(row, orvoThemed(*theme, theme->textTheme.bodyLarge));
    read.subtitle = orvoFontFor(row, orvoThemed(*theme, theme->textTheme.bodyMedium));
    QWidget* content = box->findChild<OrvoSearchField*>()->parentWidget();
    read.content = QRect(content->mapTo(&home.window, QPoint()), content->size());
    home.close(box, picking);
    return read;
  }();
  return look;
}

// The picker written plainly: the same rows and search in a window of the same size.
struct PlainHome {
  QWidget window;
  QList<OrvoPlainSearchList::Row> rows;
  QStringList haystacks;
  std::unique_ptr<OrvoPlainSearchList> picker;

  PlainHome() {
    for (const OrvoRingPressDestination& destination : OrvoRingPressCatalog::destinations()) {
      rows.append({destination.title, destination.groupLabel});
      haystacks.append((destination.title + u' ' + destination.groupLabel + u' ' + destination.blurb + u' ' +
                        destination.keywords.join(u' '))
                           .toLower());
    }
    window.resize(kWindow);
    window.show();
    Home::settle();
  }

  OrvoPlainSearchList* open() {
    const PickerLook& look = pickerLook();
    picker = std::make_unique<OrvoPlainSearchList>(
        rows, look.rowHeight, look.title, look.subtitle,
        [this](int row, const QString& query) {
          const QStringList words = query.split(u' ', Qt::SkipEmptyParts);
          return std::all_of(words.begin(), words.end(), [&](const QString& word) { return haystacks[row].contains(word); });
        },
        &window);
    picker->setGeometry(look.content);
    picker->show();
    picker->field()->setFocus();
    Home::settle();
    return picker.get();
  }

  void close() {
    picker.reset();
    Home::settle();
  }
};

void BM_PickerOpens(benchmark::State& state) {
  Home home;
  for (auto _ : state) {
    auto picking = std::make_shared<Picking>();
    std::optional<QCoro::Task<void>> running;
    const double start = orvoThreadCpuSeconds();
    QWidget* box = home.open(picking, running);
    state.SetIterationTime(orvoThreadCpuSeconds() - start);
    if (!box) {
      state.SkipWithError("the picker did not open");
      return;
    }
    if (!orvoShowsItsRender(&home.window)) {
      state.SkipWithError("the picker's first frame was not painted");
      return;
    }
    home.close(box, picking);
  }
}

void BM_PickerKeystroke(benchmark::State& state) {
  Home home;
  auto picking = std::make_shared<Picking>();
  std::optional<QCoro::Task<void>> running;
  QWidget* box = home.open(picking, running);
  auto* field = box ? box->findChild<OrvoSearchField*>() : nullptr;
  if (!field) {
    state.SkipWithError("the picker did not open");
    return;
  }
  int next = 0;
  for (auto _ : state) {
    const QString& text = kKeystrokes[next++ % kKeystrokes.size()];
    const double start = orvoThreadCpuSeconds();
    field->lineEdit()->setText(text);
    Home::settle();
    state.SetIterationTime(orvoThreadCpuSeconds() - start);
  }
  if (!orvoShowsItsRender(&home.window)) state.SkipWithError("a keystroke's frame was not painted");
  home.close(box, picking);
}

void BM_PlainQtPickerOpens(benchmark::State& state) {
  PlainHome home;
  for (auto _ : state) {
    const double start = orvoThreadCpuSeconds();
    home.open();
    state.SetIterationTime(orvoThreadCpuSeconds() - start);
    if (!orvoShowsItsRender(&home.window)) {
      state.SkipWithError("the plain picker's first frame was not painted");
      return;
    }
    home.close();
  }
}

void BM_PlainQtPickerKeystroke(benchmark::State& state) {
  PlainHome home;
  OrvoPlainSearchList* picker = home.open();
  int next = 0;
  for (auto _ : state) {
    const QString& text = kKeystrokes[next++ % kKeystrokes.size()];
    const double start = orvoThreadCpuSeconds();
    picker->field()->setText(text);
    Home::settle();
    state.SetIterationTime(orvoThreadCpuSeconds() - start);
  }
  if (!orvoShowsItsRender(&home.window)) state.SkipWithError("a plain keystroke's frame was not painted");
}

// The anchor: the search written plainly, and the rows of a 480 × 400 list that it shows drawn.
void BM_PlainSearchAndRows(benchmark::State& state) {
  const QList<OrvoRingPressDestination>& destinations = OrvoRingPressCatalog::destinations();
  QImage list(480, 400, QImage::Format_ARGB32_Premultiplied);
  const QFont titleFont = QApplication::font();
  QFont groupFont = titleFont;
  groupFont.setPointSizeF(titleFont.pointSizeF() * 0.85);
  int next = 0;
  for (auto _ : state) {
    const QString query = state.range(0) == 0 ? QString() : kKeystrokes[next++ % kKeystrokes.size()];
    const double start = orvoThreadCpuSeconds();
    const QStringList words = query.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QList<const OrvoRingPressDestination*> shown;
    for (const OrvoRingPressDestination& destination : destinations) {
      const QString text = (destination.title + u' ' + destination.groupLabel + u' ' + destination.blurb + u' ' +
                            destination.keywords.join(u' '))
                               .toLower();
      bool all = true;
      for (const QString& word : words) all = all && text.contains(word);
      if (all) shown << &destination;
    }
    list.fill(QColor(0xF4, 0xEE, 0xE0));
    QPainter painter(&list);
    painter.setRenderHint(QPainter::Antialiasing);
    int y = 0;
    for (const OrvoRingPressDestination* destination : shown) {
      if (y >= list.height()) break;
      painter.setFont(titleFont);
      painter.setPen(QColor(0x20, 0x20, 0x30));
      painter.drawText(QRect(56, y + 6, 400, 24), Qt::AlignLeft | Qt::AlignVCenter, destination->title);
      painter.setFont(groupFont);
      painter.setPen(QColor(0x60, 0x60, 0x70));
      painter.drawText(QRect(56, y + 30, 400, 20), Qt::AlignLeft | Qt::AlignVCenter, destination->groupLabel);
      painter.drawEllipse(QRectF(16, y + 16, 24, 24));
      y += 56;
    }
    painter.end();
    state.SetIterationTime(orvoThreadCpuSeconds() - start);
    benchmark::DoNotOptimize(list.constBits());
  }
}

BENCHMARK(BM_PickerOpens)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PickerKeystroke)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainSearchAndRows)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainQtPickerOpens)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainQtPickerKeystroke)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  QApplication app(argc, argv);
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_PickerOpens/manual_time", "BM_PlainSearchAndRows/0/manual_time", "favourite picker opened"},
                            {"BM_PickerKeystroke/manual_time", "BM_PlainSearchAndRows/1/manual_time",
                             "favourite picker search keystroke"},
                            {"BM_PickerOpens/manual_time", "BM_PlainQtPickerOpens/manual_time",
                             "favourite picker opened, against plain Qt"},
                            {"BM_PickerKeystroke/manual_time", "BM_PlainQtPickerKeystroke/manual_time",
                             "favourite picker search keystroke, against plain Qt"}});
}
