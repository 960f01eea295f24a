// The game page's busiest scene and its slowest step: a repaint of the chess board with a piece
// selected and its destinations lit, against the same 64 squares, outlines and pieces drawn with
// plain QPainter calls; and Black's reply from the "Kiwipete" position, which blocks the UI thread,
// against the same three-ply alpha-beta search written plainly; Zider's busiest frame against as many plain ellipses, arcs and
// lines; Doruzur's busiest frame against as many plain primitives; the arcade's Vuvidur board and
// Caterpillar garden against plain rectangles, lines and texts.
#include <benchmark/benchmark.h>

#include "bench/orvo_paired.h"
#include "bench/orvo_ratio_reporter.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <QtWidgets/QApplication>

#include "app/games/caterpillar_rules.h"
#include "app/games/pages/caterpillar_art.h"
#include "app/games/pages/doruzur_painters.h"
#include "app/games/pages/seven_game_controls.h"
#include "app/games/game_random.h"
#include "app/games/pages/vuvidur_board.h"
#include "app/games/pages/zider_painters.h"
#include "app/games/vuvidur_rules.h"
#include "app/games/royal_chess_rules.h"
#include "app/games/zider_presentation.h"
#include "app/games/zider_rules.h"

namespace {

// Times the games' own painters and Black's chess reply against anchors written with bare QPainter
// calls or a plain search. A benchmark builds its rules, scene and target image once, then its
// loop repaints that image or searches again from a fresh copy of the position. Both sides of a
// pair have to describe the same scene, so sizes, positions and counts that appear in two places
// must change together. main pairs the results by benchmark name, then times the Doruzur scene and
// its anchor once more side by side at several shard counts. The Doruzur structs keep their frame
// in a paint() method so that the benchmarks and main can share it.
constexpr int kCell = 72;
// The side field of this FEN is "b", so Black is on the move; BM_Reply and its anchor both search
// from here.
const QString kKiwipeteBlack = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1";

// Row 0 is the top of the board, so (0, 0) gives "a8" and (7, 6) gives "g1". Both arguments must
// lie in 0..7.
QString squareAt(int row, int column) { return QString(QLatin1Char(char('a' + column))) + QString::number(8 - row); }

// The lookup of the piece on a square, by its name, stays inside the timed loop together with the
// drawing.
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
        // An even sum is a light square: a8 has 0 + 0 and is light, b8 has 0 + 1 and is dark.
        painter.fillRect(box, QColor::fromRgba((row + column) % 2 ? 0xFF394B68 : 0xFFDDD3B8));
        painter.setPen(QPen(QColor(255, 255, 255, 61), 1));
        // The half-pixel inset puts the middle of the one-pixel pen on the outer pixels of the
        // square: for the first box the outline runs from 0.5 to 71.5 and stays off its
        // neighbours.
        painter.drawRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5));
        const std::optional<QString> piece = rules.pieceAt(squareAt(row, column));
        if (piece) {
          // The outline's pen is nearly transparent and would carry over to the text, so the pen
          // is set again for the piece.
          painter.setPen(Qt::white);
          painter.drawText(box, Qt::AlignCenter, RoyalChessRules::symbol(*piece));
        }
      }
    }
    painter.end();
    // Nothing reads the image, so this makes the compiler treat its pixels as used and keep the
    // drawing.
    benchmark::ClobberMemory();
  }
}

void BM_ChessBoardRepaint(benchmark::State& state) {
  RoyalChessRules rules;
  const QString selected = "g1";
  // Worked out once, before the loop: the timing covers the repaint with its lookups, not the move
  // generation.
  const QSet<QString> targets = rules.destinations(selected);
  GameLetterGrid grid;
  GameGridModel model;
  model.rows = 8;
  model.columns = 8;
  // The callbacks hold references to rules, selected and targets. Those are declared before the
  // grid and so outlive it; keep that order.
  model.label = [&rules](int r, int c) {
    const std::optional<QString> piece = rules.pieceAt(squareAt(r, c));
    return piece ? RoyalChessRules::symbol(*piece) : QString();
  };
  model.highlighted = [&](int r, int c) { return squareAt(r, c) == selected || targets.contains(squareAt(r, c)); };
  model.color = [](int r, int c) -> std::optional<QColor> { return QColor::fromRgba((r + c) % 2 ? 0xFF394B68 : 0xFFDDD3B8); };
  model.tap = [](int, int) {};
  grid.setModel(std::move(model), kCell);
  grid.show();
  // The image takes the grid's own size, so it can be made only after the model and its cell size
  // are set.
  QImage target(grid.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    // render() paints synchronously into the image, so no event loop has to run between
    // iterations.
    grid.render(&target);
    benchmark::ClobberMemory();
  }
}

// The anchor: the same three-ply search written plainly over the same move generator: every root
// move searched two plies deeper by minimax with alpha-beta, leaves scored by material, mobility
// and check.
double plainPieceValue(char type) {
  switch (type) {
    case 'p': return 1.0;
    case 'n': return 3.2;
    case 'b': return 3.3;
    case 'r': return 5.0;
    case 'q': return 9.0;
  }
  // The king ends up here with 0. Each side has one, so a value for it would cancel out in the
  // material sum anyway.
  return 0.0;
}

// Scores are from Black's point of view whoever is to move: positive is good for Black. The caller
// passes the legal moves it already has, which saves generating them a second time.
double plainLeaf(const ChessGame& game, const std::vector<ChessMove>& legal) {
  const bool black = game.turn() == ChessColor::black;
  const bool check = game.inCheck();
  // Without a legal move the game is over: in check it is mate against the side to move, so a
  // mated Black scores -kMate and a mated White +kMate; otherwise it is stalemate, worth 0.
  if (legal.empty()) return check ? (black ? -RoyalChessRules::kMate : RoyalChessRules::kMate) : 0;
  double material = 0;
  for (int square = 0; square < 64; ++square) {
    if (const std::optional<ChessPiece> piece = game.pieceAt(square)) {
      material += piece->color == ChessColor::black ? plainPieceValue(piece->type) : -plainPieceValue(piece->type);
    }
  }
  // Mobility counts for the side to move and being in check against it. With level material and 40
  // moves, Black to move scores 0.48, or 0.48 - 0.45 = 0.03 in check; White to move gives the same
  // numbers negated.
  return material + 0.012 * double(legal.size()) * (black ? 1 : -1) - (check ? (black ? 0.45 : -0.45) : 0);
}

// Black maximises and White minimises. The one game object is changed in place and is back in its
// entry position on return; alpha and beta are copies, so narrowing them affects this node and the
// nodes below it, not its parent.
double plainSearch(ChessGame& game, int depth, double alpha, double beta) {
  // Moves are generated even at depth 0, because the leaf's score needs their number and has to
  // recognise mate and stalemate.
  const std::vector<ChessMove> legal = game.moves();
  if (depth == 0 || legal.empty()) return plainLeaf(game, legal);
  const bool black = game.turn() == ChessColor::black;
  // The start value lies beyond any score a leaf gives, so the first move searched always replaces
  // it.
  double best = black ? -1e300 : 1e300;
  for (const ChessMove& move : legal) {
    // The move comes from the list of legal moves just generated, so it needs no second check. The
    // undo() below must match it before the next move is tried.
    game.makeUnchecked(move);
    const double score = plainSearch(game, depth - 1, alpha, beta);
    game.undo();
    if (black) {
      best = std::max(best, score);
      alpha = std::max(alpha, best);
    } else {
      best = std::min(best, score);
      beta = std::min(beta, best);
    }
    // The side one ply up already has something at least as good elsewhere. If Black is sure of
    // 1.2 and a White reply here brings beta down to 0.9, the remaining replies can only lower the
    // score further, so they are skipped.
    if (alpha >= beta) break;
  }
  return best;
}

void BM_PlainSearchAnchor(benchmark::State& state) {
  const ChessGame start = *ChessGame::fromFen(kKiwipeteBlack);
  for (auto _ : state) {
    // The chosen move is played at the end, so each iteration needs its own copy of the starting
    // position.
    ChessGame game = start;
    std::optional<ChessMove> chosen;
    double bestScore = -1e300;
    for (const ChessMove& move : game.moves()) {
      game.makeUnchecked(move);
      // The root move is the first ply and depth 2 adds the other two. Each root move gets the
      // full window, so nothing learned from one root move prunes the next.
      const double score = plainSearch(game, 2, -1e300, 1e300);
      game.undo();
      // The strict comparison keeps the earliest of equally good moves, and the test for an empty
      // choice lets the first move in whatever its score.
      if (!chosen || score > bestScore) {
        chosen = move;
        bestScore = score;
      }
    }
    if (chosen) game.makeUnchecked(*chosen);
    // The history size depends on the move played, which keeps the compiler from dropping the
    // search.
    benchmark::DoNotOptimize(game.historySize());
  }
}

void BM_Reply(benchmark::State& state) {
  const RoyalChessRules start(*ChessGame::fromFen(kKiwipeteBlack));
  for (auto _ : state) {
    // A fresh copy per iteration makes each reply start from the same position; the copy is timed
    // here as it is in the anchor.
    RoyalChessRules rules = start;
    benchmark::DoNotOptimize(rules.reply());
  }
}

// Zider's busiest frame: seven spheres with glows, one flying out with its trail, the danger
// bracket, Zider with shadow and halo, and fresh feedback, at 760 x 760.
ZiderSphere benchSphere(QPointF at, bool deflected) {
  ZiderSphere sphere;
  sphere.position = at;
  // A sphere that is not deflected heads for the centre at half its distance per unit of time; the
  // deflected one flies left at a fixed speed.
  sphere.velocity = deflected ? QPointF(-320, -40) : (ZiderField::center - at) / 2;
  sphere.radius = 19;
  sphere.warningDelay = 0.4;
  // An age of 1 is past the warning delay of 0.4.
  sphere.age = 1;
  sphere.deflected = deflected;
  return sphere;
}

void BM_ZiderPlainAnchor(benchmark::State& state) {
  QImage target(760, 760, QImage::Format_ARGB32_Premultiplied);
  // Coordinates below are on a 400-unit board, so the scale to 760 pixels is 1.9.
  const double s = 760.0 / 400;
  for (auto _ : state) {
    // The layers are translucent and would build up from frame to frame on an image that is not
    // cleared; BM_ZiderBusiestFrame clears its image too.
    target.fill(Qt::transparent);
    QPainter painter(&target);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(s, s);
    for (int i = 0; i < 7; ++i) {
      // Same places as in BM_ZiderBusiestFrame: x advances by 45 and y cycles through 90, 120 and
      // 150, so sphere 4 is at (240, 120).
      const QPointF at(60 + 45 * i, 90 + 30 * (i % 3));
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(255, 123, 112, 64));
      painter.drawEllipse(at, 26, 26);
      painter.setBrush(QColor(255, 123, 112));
      painter.drawEllipse(at, 19, 19);
      painter.setPen(QPen(Qt::white, 1.5));
      painter.setBrush(Qt::NoBrush);
      painter.drawEllipse(at, 19, 19);
      for (int k = 0; k < 6; ++k) painter.drawLine(at, at + QPointF(10, k));
      painter.drawEllipse(at - QPointF(6, 6), 3, 3);
      // QPainter counts angles in sixteenths of a degree: four arcs start 90 degrees apart (1440 /
      // 16) and each runs 36 degrees clockwise (-576 / 16).
      for (int k = 0; k < 4; ++k) painter.drawArc(QRectF(at - QPointF(26, 26), QSizeF(52, 52)), k * 1440, -576);
    }
    painter.setBrush(QColor(0, 0, 0, 119));
    painter.drawEllipse(QPointF(200, 245), 36, 8.5);
    painter.setBrush(QColor(53, 232, 255, 34));
    painter.drawEllipse(QPointF(200, 200), 75, 75);
    painter.setBrush(QColor(122, 239, 255));
    painter.drawEllipse(QPointF(200, 200), 50, 50);
    painter.drawArc(QRectF(156, 156, 88, 88), -3110, -1958);
    painter.drawEllipse(QRectF(178.5, 183, 11, 16));
    painter.drawEllipse(QRectF(210.5, 183, 11, 16));
    painter.drawArc(QRectF(183, 195.5, 34, 25), -229, -2421);
    painter.drawEllipse(QPointF(120, 150), 25, 25);
    for (int k = 0; k < 6; ++k) painter.drawLine(QPointF(130, 150 + k), QPointF(137, 150 + k));
    painter.drawText(QPointF(136, 130), QStringLiteral("+200"));
    painter.drawRoundedRect(QRectF(3, 3, 394, 394), 20, 20);
    painter.end();
    benchmark::ClobberMemory();
  }
}

void BM_ZiderBusiestFrame(benchmark::State& state) {
  // The fixed seed gives the same random sequence on each run.
  GameRandom random(1);
  ZiderRules rules;
  rules.level = 60;
  rules.begin();
  ZiderField field(rules, random);
  // The seventh sphere, i == 6 at (330, 90), is the deflected one.
  for (int i = 0; i < 7; ++i) field.mutableSpheres().append(benchSphere(QPointF(60 + 45 * i, 90 + 30 * (i % 3)), i == 6));
  ZiderBoardController controller;
  controller.begin(60);
  controller.recordHit(QPointF(330, 300));
  // The 200 points and the place (120, 150) match the "+200" text and the circle in the anchor.
  // Nothing in the loop advances the controller, so the feedback does not age between frames.
  controller.recordDeflection(QPointF(120, 150), 200, 2, false, false);
  ZiderActionScene scene;
  // The scene stores the addresses of these locals, so they must stay alive for as long as the
  // painter is used.
  scene.rules = &rules;
  scene.field = &field;
  scene.controller = &controller;
  scene.chapterLevel = 60;
  const ZiderActionPainter frame(scene);
  QImage target(760, 760, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    target.fill(Qt::transparent);
    QPainter painter(&target);
    painter.setRenderHint(QPainter::Antialiasing);
    frame.paint(painter, QSizeF(760, 760));
    painter.end();
    benchmark::ClobberMemory();
  }
}

// Doruzur's busiest frame at 800 x 800: frost with its 52 snowflakes, the flame with glow and
// spikes, 60 ice shards, the frost ring, Doruzur from the sprite sheet, then the aiming pad and the
// vault wall, each layer painted once.
constexpr int kDoruzurSide = 800;

// The same layers drawn plainly, once each, straight onto the frame.
struct DoruzurPlainFrame {
  QImage target{kDoruzurSide, kDoruzurSide, QImage::Format_ARGB32_Premultiplied};
  QImage sprite{150, 150, QImage::Format_ARGB32_Premultiplied};
  QFont font;
  DoruzurPlainFrame() {
    sprite.fill(QColor(200, 80, 60));
    font.setPixelSize(10);
  }
  // Draws one complete frame and leaves no state behind but the pixels; BM_DoruzurPlainAnchor and
  // the paired runs in main both call it.
  void paint() {
    const double side = kDoruzurSide;
    target.fill(Qt::transparent);
    QPainter painter(&target);
    painter.setRenderHint(QPainter::Antialiasing);
    // The wall: a gradient, its grid, rings and dots.
    painter.fillRect(target.rect(), QColor(21, 38, 58));
    painter.setPen(QPen(QColor(62, 203, 232, 32), 1));
    // Six lines each way, 160 pixels apart, with the first and last on the edges of the 800-pixel
    // image.
    for (int k = 0; k <= 5; ++k) {
      painter.drawLine(QPointF(160 * k, 0), QPointF(160 * k, side));
      painter.drawLine(QPointF(0, 160 * k), QPointF(side, 160 * k));
    }
    for (int k = 0; k < 3; ++k) painter.drawEllipse(QPointF(400, 400), 400 + 20 * k, 400 + 20 * k);
    // 0.39 radians is close to a sixteenth of a turn, so the dots go almost evenly round the
    // circle; those past the edge of the image are clipped.
    for (int k = 0; k < 16; ++k) painter.drawEllipse(QPointF(400 + 420 * std::cos(k * 0.39), 400 + 420 * std::sin(k * 0.39)), 4, 4);
    // The arena: sky, stars, snow.
    painter.fillRect(target.rect(), QColor(42, 143, 189, 187));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 60));
    // The remainders scatter the stars without a random generator and inside the image: star 5 has
    // 415 % 347 = 68 and 235 % 313 = 235, which puts it at (156.4, 587.5).
    for (int i = 0; i < 32; ++i) painter.drawEllipse(QPointF((83 * i) % 347 * 2.3, (47 * i) % 313 * 2.5), 1.4, 1.4);
    for (int j = 0; j < 52; ++j) painter.drawEllipse(QPointF((71 * j) % 353 * 2.2, (43 * j) % 337 * 2.3), 2.6, 2.6);
    painter.save();
    painter.translate(400, 400);
    // From here the origin is the middle of the arena and 340 units span the image, so a unit is
    // about 2.35 pixels and the 145 ring has a radius of about 341 pixels.
    painter.scale(side / 340, side / 340);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(203, 250, 255), 1.6));
    painter.drawEllipse(QPointF(0, 0), 145, 145);
    painter.drawEllipse(QPointF(0, 0), 84, 84);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(230, 46, 0, 46));
    painter.drawEllipse(QPointF(0, 0), 60, 60);
    QPainterPath flame;
    // 28 steps of 0.2244 radians make a full turn, so the last point closes the outline. The sine
    // of 7a gives seven bulges, with the radius moving between 36 and 44.
    for (int k = 0; k <= 28; ++k) {
      const double a = k * 0.2244, r = 40 + 4 * std::sin(7 * a);
      k == 0 ? flame.moveTo(r * std::cos(a), r * std::sin(a)) : flame.lineTo(r * std::cos(a), r * std::sin(a));
    }
    painter.fillPath(flame, QColor(255, 122, 33));
    painter.setPen(QPen(QColor(218, 252, 255), 2.2));
    for (int k = 0; k < 12; ++k) painter.drawLine(QPointF(43 * std::cos(k * 0.52), 43 * std::sin(k * 0.52)),
                                                  QPointF(55 * std::cos(k * 0.52), 55 * std::sin(k * 0.52)));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(87, 215, 125));
    for (int i = 0; i < 3; ++i) painter.drawRoundedRect(QRectF(-100 + 2 * i, -7 - 5 * i, 31, 15), 3, 3);
    painter.setBrush(QColor(100, 232, 255));
    for (int i = 0; i < 60; ++i) {
      // Ten shards to a row, 26 units apart, in six rows 35 units apart; i / 10 is an integer
      // division. Shard 37 is in column 7 of row 3, at (52, 5).
      const QPointF c(-130 + (i % 10) * 26, -100 + (i / 10) * 35);
      const QPointF shard[] = {c + QPointF(10, 0), c + QPointF(-5, -5), c + QPointF(-2, 0), c + QPointF(-5, 5)};
      painter.drawPolygon(shard, 4);
    }
    // 64 units are about 151 pixels at this scale, so the 150-pixel sprite is drawn at nearly its
    // own size.
    painter.drawImage(QRectF(113, -32, 64, 64), sprite);
    painter.setPen(QPen(QColor(217, 252, 255), 3));
    painter.drawEllipse(QPointF(145, 0), 33, 33);
    // Back to pixel coordinates for the frost ring and the pad.
    painter.restore();
    painter.setPen(QPen(QColor(215, 251, 255, 136), 8));
    // With half of the 8-pixel pen the ring reaches 399 pixels from the centre and just fits the
    // image.
    painter.drawEllipse(QPointF(400, 400), 395, 395);
    // The pad.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(185, 247, 255));
    // The centre (700, 700) is also that of the 160 x 160 pad which DoruzurBusiestScene paints at
    // an offset of 620.
    painter.drawEllipse(QPointF(700, 700), 73, 73);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(229, 253, 255), 3));
    painter.drawEllipse(QPointF(700, 700), 73, 73);
    painter.drawEllipse(QPointF(700, 700), 42, 42);
    painter.drawLine(QPointF(700, 700), QPointF(752, 700));
    painter.drawEllipse(QPointF(752, 700), 9, 9);
    painter.setFont(font);
    painter.drawText(QRectF(627, 627, 146, 146), Qt::AlignCenter, QStringLiteral("AIM"));
    painter.end();
  }
};

void BM_DoruzurPlainAnchor(benchmark::State& state) {
  DoruzurPlainFrame frame;
  for (auto _ : state) {
    frame.paint();
    benchmark::ClobberMemory();
  }
}

// The busiest scene through the game's own painters, every layer painted anew.
struct DoruzurBusiestScene {
  std::shared_ptr<DoruzurSnapshot> view = std::make_shared<DoruzurSnapshot>();
  std::shared_ptr<QImage> sheet;
  std::unique_ptr<DoruzurArenaPainter> arena;
  // The same values the view gets in the constructor: aim angle 3.5, not refilling, frost on.
  // BM_DoruzurFullFrame derives these arguments from the snapshot; here they have to be kept in
  // step by hand.
  DoruzurTrackpadPainter pad{3.5, false, true};
  DoruzurVaultPainter wall{true};
  QImage target{kDoruzurSide, kDoruzurSide, QImage::Format_ARGB32_Premultiplied};

  // Fills the view first and then hands it to the arena painter. The shard count is a parameter so
  // that main can vary it while the rest of the scene stays the same.
  explicit DoruzurBusiestScene(int shards = 60) {
    view->elapsed = 3.7;
    view->doruzurAngle = 0.4;
    view->cashAngle = 2.1;
    view->aimAngle = 3.5;
    view->flameRadius = 40;
    view->firing = true;
    view->spitFlash = 0.5;
    view->frostSeconds = 6;
    view->running = true;
    // The first 60 shards lie where the plain frame has its own. The % 6 wraps the rows, so shard
    // 60 falls on shard 0 again and 120 shards lie two to a place.
    for (int i = 0; i < shards; ++i) view->droplets.append({-130.0 + (i % 10) * 26, -100.0 + (i / 10 % 6) * 35.0, 200, 80});
    // A sheet at the reference size with its four poses filled.
    sheet = std::make_shared<QImage>(2079, 756, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so the area outside the four poses must be cleared.
    sheet->fill(Qt::transparent);
    {
      // The block ends this painter before the sheet is passed on to the arena.
      QPainter p(sheet.get());
      for (int frame = 0; frame < 4; ++frame) p.fillRect(doruzurFrameSourceRect(QSizeF(sheet->size()), frame), QColor(200, 80, 60 * frame));
    }
    // Made last, because it needs the finished view and sheet; until then the pointer is null.
    arena = std::make_unique<DoruzurArenaPainter>(view, DoruzurLevelRules::forLevel(45), sheet, nullptr, false);
  }

  void paint() {
    target.fill(Qt::transparent);
    QPainter painter(&target);
    painter.setRenderHint(QPainter::Antialiasing);
    wall.paint(painter, QSizeF(kDoruzurSide, kDoruzurSide));
    arena->paint(painter, QSizeF(kDoruzurSide, kDoruzurSide));
    // The shift applies to whatever is painted after it, so the pad comes last. The painter is new
    // in each call, so the shift does not add up over frames.
    painter.translate(620, 620);
    pad.paint(painter, QSizeF(160, 160));
    painter.end();
  }
};

void BM_DoruzurBusiestFrame(benchmark::State& state) {
  DoruzurBusiestScene scene;
  for (auto _ : state) {
    scene.paint();
    benchmark::ClobberMemory();
  }
}

// One whole frame of play at 800 x 800 as the screen makes it: a sixtieth of a second of the
// engine with a spray and a snow streak running, the mouse aim's turn, the new snapshot, and every
// layer painted from it with the generated sprite sheet.
void BM_DoruzurFullFrame(benchmark::State& state) {
  // Begins the level before switching the spray on; used for the first engine and for each
  // replacement.
  const auto attempt = [] {
    auto engine = std::make_unique<DoruzurEngine>(45, 10);
    engine->begin();
    engine->setAutomaticFiring(true);
    return engine;
  };
  std::unique_ptr<DoruzurEngine> engine = attempt();
  auto sheet = std::make_shared<QImage>(2079, 756, QImage::Format_ARGB32_Premultiplied);
  sheet->fill(Qt::transparent);
  {
    QPainter p(sheet.get());
    for (int frame = 0; frame < 4; ++frame) p.fillRect(doruzurFrameSourceRect(QSizeF(sheet->size()), frame), QColor(200, 80, 60 * frame));
  }
  QImage target(kDoruzurSide, kDoruzurSide, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    // A fresh attempt whenever the level ends or the budget runs out, so every frame sprays.
    if (!engine->snapshot()->automaticFiring) {
      state.PauseTiming();
      engine = attempt();
      state.ResumeTiming();
    }
    engine->step(1.0 / 60);
    // rotateAim() takes a change of angle, not a target, so the delta is worked out from the aim
    // as it stands after the step.
    engine->rotateAim(doruzurSmoothedAimDelta(engine->snapshot()->aimAngle, 1.0 / 60, 3.5));
    // Taken after the step and the turn so that the painters show this frame's state; the shared
    // pointer holds the view while they use it.
    const std::shared_ptr<const DoruzurSnapshot> view = engine->snapshot();
    // The three painters are built from the new view in each frame, so their construction is part
    // of the measured cost.
    const DoruzurVaultPainter wall(view->frostSeconds > 0);
    const DoruzurArenaPainter arena(view, engine->rules(), sheet, nullptr, false);
    const DoruzurTrackpadPainter pad(view->aimAngle, view->refilling, view->frostSeconds > 0);
    target.fill(Qt::transparent);
    QPainter painter(&target);
    painter.setRenderHint(QPainter::Antialiasing);
    wall.paint(painter, QSizeF(kDoruzurSide, kDoruzurSide));
    arena.paint(painter, QSizeF(kDoruzurSide, kDoruzurSide));
    painter.translate(620, 620);
    pad.paint(painter, QSizeF(160, 160));
    painter.end();
    benchmark::ClobberMemory();
  }
}

// The arcade's busiest scenes at 256 x 192 cells of 10 pixels: Vuvidur's timed board full of letters
// with a scale-16 piece, and Caterpillar's garden with a 1,228-segment stage-10 body and its wings;
// each against as many plain rectangles, lines and texts.
constexpr int kArcadeColumns = 256, kArcadeRows = 192, kArcadeCell = 10;
// 2560 x 1920 pixels.
const QSize kArcadeCanvas(kArcadeColumns * kArcadeCell, kArcadeRows * kArcadeCell);

void BM_ArcadeBoardPlainAnchor(benchmark::State& state) {
  QImage target(kArcadeCanvas, QImage::Format_ARGB32_Premultiplied);
  QFont font;
  font.setPixelSize(6);
  font.setWeight(QFont::Black);
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  for (auto _ : state) {
    QPainter painter(&target);
    painter.setFont(font);
    painter.fillRect(target.rect(), QColor::fromRgba(0xFF10254B));
    for (int r = 1; r < kArcadeRows; ++r) painter.drawLine(0, r * kArcadeCell, target.width(), r * kArcadeCell);
    for (int r = 0; r < kArcadeRows; ++r) {
      for (int c = 0; c < kArcadeColumns; ++c) {
        // One pixel is left free on each side, so a 10-pixel cell gets an 8-pixel tile.
        const QRect box(c * kArcadeCell + 1, r * kArcadeCell + 1, kArcadeCell - 2, kArcadeCell - 2);
        painter.fillRect(box, QColor::fromRgba(0xEBF4C95D));
        painter.setPen(QColor::fromRgba(0xFF05070A));
        // Neighbours in a row are successive letters and each row starts seven further on: row 2,
        // column 15 gives 29 % 26 = 3, a "D". That makes 49,152 separate texts per frame.
        painter.drawText(box, Qt::AlignCenter, letters.mid((r * 7 + c) % 26, 1));
      }
    }
    painter.end();
    benchmark::ClobberMemory();
  }
}

void BM_VuvidurArcadeBoard(benchmark::State& state) {
  GameRandom random(3);
  VuvidurRules rules({QStringLiteral("cat")}, random, kArcadeColumns, kArcadeRows, true);
  const QString bag = VuvidurRules::letterBag();
  for (int r = 0; r < kArcadeRows; ++r) {
    // Leaves no cell empty, in the anchor's pattern but over the letters of the game's own bag.
    for (int c = 0; c < kArcadeColumns; ++c) rules.board[r][c] = bag[(r * 7 + c) % bag.size()];
  }
  rules.piece = VuvidurPiece({{0, 0}, {0, 1}, {1, 0}, {1, 1}}, {'W', 'O', 'R', 'D'}, 2, 100, 16);
  // The painter is given the address of rules, which is declared earlier and so outlives it.
  const VuvidurBoardPainter board(&rules);
  QImage target(kArcadeCanvas, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&target);
    board.paint(painter, QSizeF(kArcadeCanvas));
    painter.end();
    benchmark::ClobberMemory();
  }
}

// A body that winds through the garden row by row, head first.
QList<CaterpillarCell> windingBody(int length) {
  QList<CaterpillarCell> body;
  for (int i = 0; body.size() < length; ++i) {
    // Runs of 200 cells, 12 rows apart. Even runs go from column 28 to 227 and odd ones back, so
    // cell 199 is at column 227 of row 20 and cell 200 at column 227 of row 32. The body's 1,228
    // cells take seven runs and end in row 92.
    const int row = 20 + (i / 200) * 12, step = i % 200;
    body.append({(i / 200) % 2 ? 227 - step : 28 + step, row});
  }
  return body;
}

void BM_GardenPlainAnchor(benchmark::State& state) {
  // The extra 48 pixels are a margin of 24 on each side, hence the 24 in the coordinates below.
  QImage target(kArcadeCanvas + QSize(48, 48), QImage::Format_ARGB32_Premultiplied);
  const QList<CaterpillarCell> body = windingBody(1228);
  for (auto _ : state) {
    QPainter painter(&target);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(target.rect(), QColor::fromRgba(0xFF071A20));
    painter.setPen(QPen(QColor::fromRgba(0x146FC4A9), 0.6));
    for (int c = 1; c < kArcadeColumns; ++c) painter.drawLine(QPointF(24 + c * 10, 24), QPointF(24 + c * 10, 24 + kArcadeRows * 10));
    for (int r = 1; r < kArcadeRows; ++r) painter.drawLine(QPointF(24, 24 + r * 10), QPointF(24 + kArcadeColumns * 10, 24 + r * 10));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(0xFF72C99C));
    // A segment is 9 x 99 pixels, centred on its cell by the -45. The runs of the body are 120
    // pixels apart, so their segments do not overlap.
    for (const CaterpillarCell& cell : body) painter.drawRoundedRect(QRectF(24 + cell.column * 10, 24 + cell.row * 10 - 45, 9, 99), 3.5, 3.5);
    painter.drawText(QPointF(40, 40), QStringLiteral("leaf"));
    painter.end();
    benchmark::ClobberMemory();
  }
}

void BM_CaterpillarArcadeGarden(benchmark::State& state) {
  GameRandom random(3);
  CaterpillarRules rules(random, kArcadeColumns, kArcadeRows);
  // The anchor has this length written out as 1228, so a change of the cap has to be made there as
  // well.
  rules.body = windingBody(rules.lengthCap());
  rules.meals = 450;  // stage 10, full wings
  rules.food = CaterpillarCell{10, 10};
  const CaterpillarDominionPainter garden(&rules, std::nullopt);
  QImage target(kArcadeCanvas + QSize(48, 48), QImage::Format_ARGB32_Premultiplied);
  {
    // The block ends this painter before the loop, since an image can have only one active painter
    // at a time.
    QPainter first(&target);  // a running round has stroked its grid once already
    garden.paint(first, QSizeF(target.size()));
  }
  for (auto _ : state) {
    QPainter painter(&target);
    garden.paint(painter, QSizeF(target.size()));
    painter.end();
    benchmark::ClobberMemory();
  }
}

// main finds the results by these function names, so a renamed benchmark must be renamed in its
// table too.
BENCHMARK(BM_PlainBoardAnchor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChessBoardRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainSearchAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZiderPlainAnchor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZiderBusiestFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DoruzurPlainAnchor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DoruzurBusiestFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DoruzurFullFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ArcadeBoardPlainAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VuvidurArcadeBoard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GardenPlainAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaterpillarArcadeGarden)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin while QApplication is constructed, so this must come first. A
  // platform already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Held back so that the paired runs below are printed before the program exits with this status.
  const int result = orvoRunBenchmarks(argc, argv,
                           {{"BM_ChessBoardRepaint", "BM_PlainBoardAnchor", "chess board repaint with a selection lit"},
                            {"BM_Reply", "BM_PlainSearchAnchor", "Black's reply from Kiwipete (anchor: a plain 3-ply alpha-beta)"},
                            {"BM_ZiderBusiestFrame", "BM_ZiderPlainAnchor", "Zider's busiest frame at 760 x 760"},
                            {"BM_DoruzurBusiestFrame", "BM_DoruzurPlainAnchor", "Doruzur's busiest frame at 800 x 800"},
                            {"BM_DoruzurFullFrame", "BM_DoruzurPlainAnchor",
                             "one frame of Doruzur's play at 800 x 800: step, aim, snapshot and every layer"},
                            {"BM_VuvidurArcadeBoard", "BM_ArcadeBoardPlainAnchor",
                             "Vuvidur's full 256 x 192 timed board with a scale-16 piece"},
                            {"BM_CaterpillarArcadeGarden", "BM_GardenPlainAnchor",
                             "Caterpillar's 256 x 192 garden with a 1,228-segment stage-10 body"}});
  // Qt's raster engine hands the spans of large fills to worker threads, so frames count the
  // whole process's CPU.
  DoruzurPlainFrame plain;
  // The plain frame has 60 shards in all three rounds, so only the middle round compares equal
  // counts; the other two show how the game's frame grows with its shards.
  for (int shards : {0, 60, 120}) {
    // Built outside the lambda that is timed, so the sheet and the painters' setup are not
    // measured.
    DoruzurBusiestScene busiest(shards);
    const std::string label = "Doruzur's busiest frame at 800 x 800, " + std::to_string(shards) + " shards";
    orvoPrintPaired(label.c_str(), "the plain frame", OrvoPairedClock::process, [&] { busiest.paint(); }, [&] { plain.paint(); });
  }
  return result;
}
