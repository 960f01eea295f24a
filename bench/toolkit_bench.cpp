// The branded controls against stock Qt: opening a lazily built list of 100,000 rows and paging
// to its end against a QListView over a QStringListModel of the same rows, repainting a form
// of twenty branded fields against the same form of QLineEdits, and a column of six selectable
// wrapped paragraphs made, laid out and painted against the same column of Qt's selectable labels,
// and a text with nowhere to break (a megabyte in the reading view, 200,000 characters selectable)
// against the same length of words laid out by Qt.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QStringListModel>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>
#include <type_traits>

#include "app/chrome/orvo_ui_lift_100.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_selectable_text.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_text_view.h"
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

// Six paragraphs of a chapter's length, in the display face at the sizes the scripture card uses.
const QStringList& paragraphs() {
  static const QStringList list{
      QStringLiteral("1  The morning light came slowly over the hills and the valley below was still in shadow."),
      QStringLiteral("2  A path ran down beside the stream, past the mill and the old stone bridge to the town."),
      QStringLiteral("3  Nobody was about yet, though smoke rose from one chimney and a dog barked once."),
      QStringLiteral("4  By the time the bell rang for the first hour the market stalls were up and the carts had come "
                     "in from the farms with their loads of apples, cheese and bread."),
      QStringLiteral("5  The children ran between the stalls while their parents talked about the weather and the price of grain."),
      QStringLiteral("6  And when evening came again the square was quiet, the lamps were lit and the river ran on."),
  };
  return list;
}

// Makes the column, lays it out at its own size hint and then at the card's width (as a scroll
// view does), and paints it.
template <typename Text>
void selectableColumn(benchmark::State& state) {
  orvoLoadFonts();
  QImage target(QSize(600, 900), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(26, 26, 26, 26);
    layout->setSpacing(0);
    for (int i = 0; i < paragraphs().size(); ++i) {
      auto* text = new Text;
      layout->addWidget(text);
      // After it joined the column: a text takes the theme's font when it joins a tree.
      QFont font(QString::fromLatin1(kOrvoDisplayFamily));
      font.setPixelSize(i == 0 ? 35 : 25);
      text->setFont(font);
      text->setTextFormat(Qt::PlainText);
      text->setWordWrap(true);
      text->setContentsMargins(0, 0, 0, 22);
      if constexpr (std::is_same_v<Text, OrvoText>) text->setSelectable(true);
      else text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
      text->setText(paragraphs()[i]);
    }
    column.adjustSize();
    column.resize(600, column.heightForWidth(600));
    column.render(&target);
    benchmark::ClobberMemory();
  }
}

void BM_SelectableLabelsAnchor(benchmark::State& state) { selectableColumn<QLabel>(state); }
void BM_SelectableTexts(benchmark::State& state) { selectableColumn<OrvoText>(state); }

// The same length either way: words of five letters, or one run of letters with nowhere to break.
QString longText(qsizetype length, bool words) {
  QString text;
  text.reserve(length);
  for (qsizetype i = 0; i < length; ++i) text += words && i % 6 == 5 ? QChar(u' ') : QChar(char16_t(u'a' + i % 26));
  return text;
}

// Opens the text, paints the first page, jumps to the end and paints the last.
void openReading(QPlainTextEdit* view, QImage& target) {
  view->resize(600, 800);
  view->show();
  view->render(&target);
  view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
  view->render(&target);
}

void BM_ReadingWordsAnchor(benchmark::State& state) {
  const QString text = longText(1000000, true);
  QImage target(QSize(600, 800), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPlainTextEdit view;
    view.setReadOnly(true);
    view.setPlainText(text);
    openReading(&view, target);
  }
}

void BM_ReadingOneRun(benchmark::State& state) {
  const QString text = longText(1000000, false);
  QImage target(QSize(600, 800), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    OrvoTextView view(text);
    openReading(&view, target);
  }
}

void BM_SelectableWordsAnchor(benchmark::State& state) {
  const QString text = longText(200000, true);
  QImage target(QSize(400, 900), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QTextLayout layout(text, QFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(400);
      line.setPosition(QPointF(0, y));
      y += line.height();
    }
    layout.endLayout();
    QPainter painter(&target);
    layout.draw(&painter, QPointF(0, 0));
    benchmark::DoNotOptimize(y);
  }
}

void BM_SelectableOneRun(benchmark::State& state) {
  const QString text = longText(200000, false);
  QImage target(QSize(400, 900), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    OrvoSelectableText block(text);
    block.setFont(QFont());
    block.resize(400, block.heightForWidth(400));
    block.render(&target, QPoint(), QRegion(0, 0, 400, 900));
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_ListViewAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LazyList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StockFormAnchor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BrandedForm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SelectableLabelsAnchor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SelectableTexts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadingWordsAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadingOneRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectableWordsAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectableOneRun)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_LazyList", "BM_ListViewAnchor", "lazy list of 100000 rows, open and page to the end"},
                            {"BM_BrandedForm", "BM_StockFormAnchor", "repaint of twenty branded fields"},
                            {"BM_SelectableTexts", "BM_SelectableLabelsAnchor",
                             "six selectable wrapped paragraphs made, laid out and painted"},
                            {"BM_ReadingOneRun", "BM_ReadingWordsAnchor",
                             "a megabyte with nowhere to break opened in the reading view and read to its end"},
                            {"BM_SelectableOneRun", "BM_SelectableWordsAnchor",
                             "200,000 characters with nowhere to break laid out and painted as selectable text"}});
}
