// The branded controls against stock Qt: opening a lazily built list of 100,000 rows and paging
// to its end against a QListView over a QStringListModel of the same rows, and repainting a form
// of twenty branded fields against the same form of QLineEdits.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QStringListModel>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollBar>

#include "app/chrome/orvo_ui_lift_100.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/tamberlo_presentation.h"

namespace {

constexpr int kRows = 100000;
constexpr int kPages = 40;
const QSize kListSize(400, 720);

const QStringList& rows() {
  static const QStringList list = [] {
    QStringList out;
    out.reserve(kRows);
    for (int i = 0; i < kRows; ++i) out << QStringLiteral("Row %1").arg(i);
    return out;
  }();
  return list;
}

OrvoTheme branded() { return OrvoUiLift100::apply(OrvoTamberloPresentation::themeFor(OrvoTamberloVisualStyle::royalLinen, false)); }

// Opens the view, paints it, pages down kPages times painting each page, then jumps to the end.
template <typename View>
void openAndScroll(View* view, QWidget* top, QImage& target) {
  top->resize(kListSize);
  top->show();
  top->render(&target);
  QScrollBar* bar = view->verticalScrollBar();
  for (int i = 0; i < kPages; ++i) {
    bar->setValue(bar->value() + bar->pageStep());
    top->render(&target);
  }
  bar->setValue(bar->maximum());
  top->render(&target);
}

void BM_ListViewAnchor(benchmark::State& state) {
  QImage target(kListSize, QImage::Format_ARGB32_Premultiplied);
  rows();
  for (auto _ : state) {
    QListView view;
    QStringListModel model(rows());
    view.setUniformItemSizes(true);
    view.setModel(&model);
    openAndScroll(&view, &view, target);
    benchmark::ClobberMemory();
  }
}

void BM_LazyList(benchmark::State& state) {
  QImage target(kListSize, QImage::Format_ARGB32_Premultiplied);
  rows();
  const OrvoTheme theme = branded();
  for (auto _ : state) {
    OrvoThemeScope scope(theme);
    auto* list = new OrvoLazyList;
    list->setRowHeight(60);
    list->setBuilder([](int i) { return new OrvoListRow(rows()[i]); },
                     [](QWidget* row, int i) { static_cast<OrvoListRow*>(row)->setTitle(rows()[i]); });
    list->setCount(kRows);
    scope.setChild(list);
    openAndScroll(list, &scope, target);
    if (list->builtRowCount() > 20) state.SkipWithError("built more rows than the view shows");
    benchmark::ClobberMemory();
  }
}

template <typename Make>
void form(benchmark::State& state, QWidget* top, QWidget* page, Make make) {
  auto* column = new QVBoxLayout(page);
  for (int i = 0; i < 20; ++i) column->addWidget(make(i));
  top->resize(480, 1500);
  top->show();
  QImage target(top->size(), QImage::Format_ARGB32_Premultiplied);
  top->render(&target);
  for (auto _ : state) {
    top->render(&target);
    benchmark::ClobberMemory();
  }
}

void BM_StockFormAnchor(benchmark::State& state) {
  QWidget page;
  form(state, &page, &page, [](int i) {
    auto* edit = new QLineEdit(QStringLiteral("Value %1").arg(i));
    edit->setPlaceholderText("Field");
    return edit;
  });
}

void BM_BrandedForm(benchmark::State& state) {
  OrvoThemeScope scope(branded());
  auto* page = new QWidget;
  scope.setChild(page);
  form(state, &scope, page, [](int i) {
    auto* field = new OrvoTextField(QStringLiteral("Field %1").arg(i));
    field->setText(QStringLiteral("Value %1").arg(i));
    return field;
  });
}

BENCHMARK(BM_ListViewAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LazyList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StockFormAnchor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BrandedForm)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_LazyList", "BM_ListViewAnchor", "lazy list of 100000 rows, open and page to the end"},
                            {"BM_BrandedForm", "BM_StockFormAnchor", "repaint of twenty branded fields"}});
}
