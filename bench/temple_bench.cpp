// The Rodoze Dizor's branded look: opening the hub on a category page at 1280 × 720 and painting
// it, against the same page built plainly (a window of stock widgets: a header, the section
// headings and one card per destination in grids, each card painting its rounded box, an icon disc
// and its title), shown and painted; laying out the titles alone with one QTextLayout each is
// kept as the floor. A frame of
// the cube halfway through a turn and a frame of the fan, against drawing two cover pictures
// through their perspective transforms with QPainter::setTransform. By the interface thread's CPU
// time, each window's teardown included.
#include <benchmark/benchmark.h>

#include "bench/orvo_bench_cpu.h"
#include "bench/orvo_ratio_reporter.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QVBoxLayout>

#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/workspace/tamberlo_page_view.h"
#include "app/workspace/tamberlo_suite.h"
#include "app/theme/tamberlo_presentation.h"

namespace {

const QSize kWindow(1280, 720);

// Runs `body` once per iteration, timed by the calling thread's CPU clock.
template <typename Body>
void timed(benchmark::State& state, Body body) {
  for (auto _ : state) {
    const double start = orvoThreadCpuSeconds();
    body();
    state.SetIterationTime(orvoThreadCpuSeconds() - start);
  }
}

// The catalogue as the Rodoze Dizor hands it to the hub.
QList<OrvoTamberloSuiteSection> catalogue() {
  const QList<std::pair<QString, QStringList>> sections{
      {"Faith & Worship", {"Didedevad", "Meditation", "DeviDivi", "Bible", "Zurev", "Church", "Velmor Radio", "Zivaruru Razu Virer"}},
      {"Markets", {"tavrenta"}},
      {"Personal", {"Profile", "Email", "Fitness", "Velmor Maps"}},
      {"Local discovery", {"Veradi", "Craigslist"}},
      {"Productivity", {"Rozezorir", "Vovevi", "Calendar", "Journal", "University", "Jobs", "Calculator"}},
      {"Tools & Media", {"Science Center", "Paint", "Lights", "Zizerod Snap", "Video", "Voice Recorder", "News", "Games"}},
      {"System & Apps", {"Settings & Diagnostics", "Terminal", "Media Player", "YouTube", "Files", "Doda"}},
      {"Quenmar", {"Dropbox", "Quenmar World", "Trending Rooms", "Recent Chats", "Zaviv Uvor", "Profile"}},
      {"Your Rewards", {"Rewards", "Store", "Inventory", "Offer to God"}},
  };
  QList<OrvoTamberloSuiteSection> made;
  for (const auto& [title, entries] : sections) {
    OrvoTamberloSuiteSection section{title, {}, OrvoTamberloSuiteLayout::catalog, std::nullopt};
    for (const QString& entry : entries) {
      OrvoTamberloSuiteAction action;
      action.title = entry;
      action.category = title;
      action.icon = QStringLiteral("apps");
      action.onTap = [] {};
      section.actions.append(action);
    }
    made.append(section);
  }
  return made;
}

QStringList categoryTitles(int category) {
  QStringList titles;
  for (const OrvoTamberloSuiteSection& section : OrvoTamberloTempleHub::sectionsFor(catalogue(), category)) {
    for (const OrvoTamberloSuiteAction& action : section.actions) titles << action.title;
  }
  return titles;
}

struct Scene {
  OrvoPlatformSettings settings;
  QWidget window;
  OrvoTamberloPresentation* presentation;
  OrvoTamberloTempleHub* hub;

  Scene(bool cube, std::optional<QString> category) {
    auto* media = new OrvoMediaScope(&settings, &window);
    OrvoTamberloPresentation::Values values;
    values.templeCubeEnabled = cube;
    presentation = new OrvoTamberloPresentation(values);
    media->setChild(presentation);
    OrvoTamberloTempleHub::Fields fields;
    fields.sections = catalogue();
    fields.initialCategory = std::move(category);
    fields.onScrollActivity = [] {};
    hub = new OrvoTamberloTempleHub(std::move(fields));
    presentation->setChild(hub);
    window.resize(kWindow);
    media->setGeometry(window.rect());
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    QCoreApplication::processEvents();
  }
};

void BM_TitleLayoutsAnchor(benchmark::State& state) {
  QImage target(kWindow, QImage::Format_ARGB32_Premultiplied);
  const QStringList titles = categoryTitles(2);
  QFont font;
  font.setPixelSize(20);
  font.setWeight(QFont::DemiBold);
  timed(state, [&] {
    target.fill(Qt::white);
    QPainter painter(&target);
    double y = 0;
    for (const QString& title : titles) {
      QTextLayout layout(title, font);
      layout.beginLayout();
      for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) line.setLineWidth(250);
      layout.endLayout();
      layout.draw(&painter, QPointF(24, y));
      y += layout.boundingRect().height() + 4;
    }
  });
}

// A card of the plain page: a rounded box, an icon disc and the title wrapped under it.
class PlainCard : public QWidget {
 public:
  explicit PlainCard(QString title) : title_(std::move(title)) { setFixedSize(180, 132); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xD8, 0xC8, 0xA0), 1));
    painter.setBrush(QColor(0xFB, 0xF6, 0xEA));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x8A, 0x6A, 0x2E));
    painter.drawEllipse(QPointF(width() / 2.0, 40), 22, 22);
    QFont font = painter.font();
    font.setPixelSize(16);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(QColor(0x2A, 0x20, 0x10));
    painter.drawText(QRectF(10, 70, width() - 20, 56), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, title_);
  }

 private:
  QString title_;
};

// A line of text painted in a given size and weight.
class PlainHeading : public QWidget {
 public:
  PlainHeading(QString text, int pixels) : text_(std::move(text)), pixels_(pixels) { setFixedHeight(pixels * 2); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QFont font = painter.font();
    font.setPixelSize(pixels_);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(QColor(0x2A, 0x20, 0x10));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text_);
  }

 private:
  QString text_;
  int pixels_;
};

void BM_PlainCategoryPageAnchor(benchmark::State& state) {
  QImage target(kWindow, QImage::Format_ARGB32_Premultiplied);
  const QList<OrvoTamberloSuiteSection> sections = OrvoTamberloTempleHub::sectionsFor(catalogue(), 2);
  timed(state, [&] {
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    auto* column = new QVBoxLayout(&window);
    column->addWidget(new PlainHeading(QStringLiteral("Productivity"), 28));
    for (const OrvoTamberloSuiteSection& section : sections) {
      column->addWidget(new PlainHeading(section.title, 20));
      auto* grid = new QGridLayout;
      int i = 0;
      for (const OrvoTamberloSuiteAction& action : section.actions) {
        grid->addWidget(new PlainCard(action.title), i / 6, i % 6);
        ++i;
      }
      column->addLayout(grid);
    }
    column->addStretch();
    window.resize(kWindow);
    window.show();
    QCoreApplication::processEvents();
    window.render(&target);
  });
}

void BM_CategoryPageOpened(benchmark::State& state) {
  QImage target(kWindow, QImage::Format_ARGB32_Premultiplied);
  timed(state, [&] {
    Scene scene(false, QStringLiteral("Productivity"));
    scene.window.render(&target);
  });
}

// Two 520 × 520 cover pictures drawn at ±45 degrees.
void BM_CoverPicturesAnchor(benchmark::State& state) {
  QImage target(kWindow, QImage::Format_ARGB32_Premultiplied);
  QPixmap cover(520, 520);
  cover.fill(QColor(0xF7, 0xF1, 0xE3));
  const QTransform left = *OrvoTamberloTempleHub::cubeFaceTransform(-0.5, 520);
  const QTransform right = *OrvoTamberloTempleHub::cubeFaceTransform(0.5, 520);
  timed(state, [&] {
    target.fill(Qt::white);
    QPainter painter(&target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const QTransform& t : {left, right}) {
      painter.setTransform(t * QTransform::fromTranslate(380, 80));
      painter.drawPixmap(0, 0, cover);
    }
  });
}

// One frame of the hub halfway between two categories (alternating a hair either side so every
// frame is painted anew).
void halfway(benchmark::State& state, bool cube) {
  QImage target(kWindow, QImage::Format_ARGB32_Premultiplied);
  Scene scene(cube, std::nullopt);
  int i = 0;
  timed(state, [&] {
    scene.hub->pages()->setPosition(4000.5 + (i++ % 2 ? 0.001 : -0.001));
    scene.window.render(&target);
  });
}
void BM_HalfwayCube(benchmark::State& state) { halfway(state, true); }
void BM_HalfwayFan(benchmark::State& state) { halfway(state, false); }

BENCHMARK(BM_TitleLayoutsAnchor)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCategoryPageAnchor)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CategoryPageOpened)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoverPicturesAnchor)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalfwayCube)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalfwayFan)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  orvoLoadFonts();
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_CategoryPageOpened/manual_time", "BM_PlainCategoryPageAnchor/manual_time", "category page opened and painted"},
                            {"BM_CategoryPageOpened/manual_time", "BM_TitleLayoutsAnchor/manual_time", "category page opened and painted, against the titles' floor"},
                            {"BM_HalfwayCube/manual_time", "BM_CoverPicturesAnchor/manual_time", "halfway cube frame"},
                            {"BM_HalfwayFan/manual_time", "BM_CoverPicturesAnchor/manual_time", "halfway fan frame"}});
}
