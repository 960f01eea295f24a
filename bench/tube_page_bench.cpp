// The largest reading DarirarOdad accepts scrolled end to end on its page, one view height a step,
// each view painted, against plain QPainter drawing of the same text once from top to bottom
// (word-wrapped at the same width). The document of a reading is capped at 64,000 bytes, so 12
// sections of 12 bullets take about 420 characters each (bullets of 1,800 would be refused). The
// rows made at once are counted: they stay bounded however long the card is.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_keyed_list.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/trinity/pages/orvo_trinity_tube_page.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr int kWidth = 460;
constexpr int kHeight = 800;
constexpr size_t kBullet = 420;

std::string bulletText(int section, int bullet) {
  std::string text = "Section " + std::to_string(section) + ", point " + std::to_string(bullet) + ":";
  while (text.size() < kBullet) text += " the current carries warm water north along the coast";
  return text.substr(0, kBullet);
}

Json largestLesson() {
  Json sections = Json::array();
  for (int s = 0; s < 12; ++s) {
    Json bullets = Json::array();
    for (int b = 0; b < 12; ++b) bullets.push_back(bulletText(s, b));
    sections.push_back({{"heading", "Part " + std::to_string(s + 1)}, {"bullets", bullets}});
  }
  return {{"protocol", "trinity.tube.v1"},
          {"video", {{"id", "abcDEF12_-x"}, {"title", "Ocean currents"}, {"channel", "Sea School"}}},
          {"coverage", {{"mode", "full"}, {"durationSeconds", 600}, {"ranges", {{{"startSeconds", 0}, {"endSeconds", 600}}}}}},
          {"document",
           {{"title", "How the sea moves"},
            {"introduction", "Currents carry heat."},
            {"sections", sections},
            {"takeaways", {"Heat travels with water."}},
            {"recallQuestions", Json::array()}}}};
}

QStringList allTexts() {
  QStringList texts;
  for (int s = 0; s < 12; ++s) {
    texts << QStringLiteral("Part %1").arg(s + 1);
    for (int b = 0; b < 12; ++b) texts << QString::fromStdString(bulletText(s, b));
  }
  return texts;
}

void settle() {
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

// The page with the reading open: a search and a short reading through a client that answers at once.
struct OpenReading {
  QWidget window;
  OrvoNavigator* navigator = new OrvoNavigator(&window);
  OrvoDarirarOdadPage* page = nullptr;

  OpenReading() {
    const Json lesson = largestLesson();
    OrvoDarirarOdadClient client(
        [lesson](QString, Json data) -> QCoro::Task<Json> {
          if (data["action"] == "search") co_return Json{{"videos", {lesson["video"]}}};
          co_return lesson;
        },
        [] { return std::optional<QString>(QStringLiteral("bench")); }, QStringLiteral("bench"));
    page = new OrvoDarirarOdadPage({client, QStringLiteral("oceans"), {}, std::nullopt, nullptr});
    navigator->push(new OrvoRoute(page, QStringLiteral("tube")));
    window.resize(kWidth, kHeight);
    navigator->resize(window.size());
    window.show();
    while (!page->videos()) settle();
    QWidget* card = nullptr;
    while (!(card = window.findChild<QWidget*>(QStringLiteral("darirar-odad-video-abcDEF12_-x")))) settle();
    static_cast<OrvoControl*>(card)->activate();
    OrvoButton* shortVersion = nullptr;
    while (!(shortVersion = window.findChild<OrvoButton*>(QStringLiteral("darirar-odad-short-version")))) settle();
    shortVersion->click();
    while (page->busy() || page->choosing()) settle();
    if (!page->lesson()) qFatal("The reading was refused: %s", qPrintable(page->error().value_or(QString())));
    settle();
  }
};

void BM_ScrollLargestCard(benchmark::State& state) {
  OpenReading reading;
  OrvoKeyedLazyList* list = reading.page->body();
  QImage view(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  int mostBuilt = 0;
  for (auto _ : state) {
    QScrollBar* bar = list->verticalScrollBar();
    bar->setValue(0);
    for (int value = 0;; value += list->viewport()->height()) {
      bar->setValue(value);
      view.fill(Qt::transparent);
      list->viewport()->render(&view);
      mostBuilt = std::max(mostBuilt, list->builtRowCount());
      if (value >= bar->maximum()) break;
    }
  }
  state.counters["rows"] = list->count();
  state.counters["most_built"] = mostBuilt;
}
BENCHMARK(BM_ScrollLargestCard)->Unit(benchmark::kMillisecond);

// The same text laid out and drawn once, top to bottom, in the reading style's font.
void BM_PlainDrawing(benchmark::State& state) {
  const QStringList texts = allTexts();
  QFont font(QStringLiteral("Noto Sans"));
  font.setPixelSize(18);
  const int width = kWidth - 2 * 20 - 2 * 24;
  QImage view(QSize(kWidth, kHeight), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    view.fill(Qt::transparent);
    QPainter painter(&view);
    painter.setFont(font);
    int y = 0;
    for (const QString& text : texts) {
      const QRect box = painter.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text);
      // Drawn where it would stand in a view that scrolls over it.
      painter.save();
      painter.translate(0, -(y / kHeight) * kHeight);
      painter.drawText(QRect(0, y, width, box.height()), Qt::TextWordWrap, text);
      painter.restore();
      y += box.height() + 12;
    }
  }
}
BENCHMARK(BM_PlainDrawing)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return orvoRunBenchmarks(argc, argv, {{"BM_ScrollLargestCard", "BM_PlainDrawing", "largest card scrolled end to end"}});
}
