// The game page's busiest scene and its slowest step: a repaint of the chess board with a piece
// selected and its destinations lit, against the same 64 squares, outlines and pieces drawn with
// plain QPainter calls; and Black's reply from the "Kiwipete" position, which blocks the UI thread,
// against perft 3 of that position.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "app/games/pages/seven_game_controls.h"
#include "app/games/royal_chess_rules.h"

namespace {

constexpr int kCell = 72;
const QString kKiwipeteBlack = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1";

QString squareAt(int row, int column) { return QString(QLatin1Char(char('a' + column))) + QString::number(8 - row); }

void BM_PlainBoardAnchor(benchmark::State& state) {
  QImage target(8 * kCell, 8 * kCell, QImage::Format_ARGB32_Premultiplied);
  const RoyalChessRules rules;
  QFont font;
  font.setPixelSize(24);
  font.setWeight(QFont::ExtraBold);
  for (auto _ : state) {
    QPainter painter(&target);
    painter.setFont(font);
    for (int row = 0; row < 8; ++row) {
      for (int column = 0; column < 8; ++column) {
        const QRect box(column * kCell, row * kCell, kCell, kCell);
        painter.fillRect(box, QColor::fromRgba((row + column) % 2 ? 0xFF394B68 : 0xFFDDD3B8));
        painter.setPen(QPen(QColor(255, 255, 255, 61), 1));
        painter.drawRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5));
        const std::optional<QString> piece = rules.pieceAt(squareAt(row, column));
        if (piece) {
          painter.setPen(Qt::white);
          painter.drawText(box, Qt::AlignCenter, RoyalChessRules::symbol(*piece));
        }
      }
    }
    painter.end();
    benchmark::ClobberMemory();
  }
}

void BM_ChessBoardRepaint(benchmark::State& state) {
  RoyalChessRules rules;
  const QString selected = "g1";
  const QSet<QString> targets = rules.destinations(selected);
  GameLetterGrid grid;
  GameGridModel model;
  model.rows = 8;
  model.columns = 8;
  model.label = [&rules](int r, int c) {
    const std::optional<QString> piece = rules.pieceAt(squareAt(r, c));
    return piece ? RoyalChessRules::symbol(*piece) : QString();
  };
  model.highlighted = [&](int r, int c) { return squareAt(r, c) == selected || targets.contains(squareAt(r, c)); };
  model.color = [](int r, int c) -> std::optional<QColor> { return QColor::fromRgba((r + c) % 2 ? 0xFF394B68 : 0xFFDDD3B8); };
  model.tap = [](int, int) {};
  grid.setModel(std::move(model), kCell);
  grid.show();
  QImage target(grid.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    grid.render(&target);
    benchmark::ClobberMemory();
  }
}

void BM_PerftAnchor(benchmark::State& state) {
  ChessGame game = *ChessGame::fromFen(kKiwipeteBlack);
  for (auto _ : state) benchmark::DoNotOptimize(game.perft(3));
}

void BM_Reply(benchmark::State& state) {
  const RoyalChessRules start(*ChessGame::fromFen(kKiwipeteBlack));
  for (auto _ : state) {
    RoyalChessRules rules = start;
    benchmark::DoNotOptimize(rules.reply());
  }
}

BENCHMARK(BM_PlainBoardAnchor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChessBoardRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PerftAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reply)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_ChessBoardRepaint", "BM_PlainBoardAnchor", "chess board repaint with a selection lit"},
                            {"BM_Reply", "BM_PerftAnchor", "Black's reply from Kiwipete"}});
}
