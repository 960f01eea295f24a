// Royal Chess on the game page: the board, "Undo turn", and Black's reply 250 ms after White's
// move, made on the UI thread.
#include <QtWidgets/QVBoxLayout>

#include "app/games/pages/seven_game_controls.h"
#include "app/games/pages/seven_game_page.h"
#include "app/toolkit/orvo_button.h"

namespace {

// Turns grid taps into moves on the chess rules and has the rules answer after a delay. A tap that
// plays a move marks a reply as due, rebuilds and calls scheduleChessReply, whose timer ends in
// chessReplyFired, where the rules answer and the page rebuilds again. The stored timer, the due
// flag and generation_ tie these steps together. Squares pass between grid and rules by name,
// counted from the top row: row 6, column 4 becomes "e2".
QString chessSquareAt(int row, int column) {
  return QString(QLatin1Char(char('a' + column))) + QString::number(8 - row);
}

}  // namespace

void SevenGamePage::scheduleChessReply() {
  if (!live() || kind_ != GameKind::chess || !chessReplyDue_ || replyTimer_ || !chess_ || chess_->over() ||
      chess_->whiteToMove()) {
    return;
  }
  const int captured = generation_;
  QPointer<SevenGamePage> self(this);
  // The page can be gone or on another round when the delay ends, so the callback holds a QPointer
  // and the round's number.
  replyTimer_ = clock_->schedule(250000, [self, captured] {
    if (self) self->guarded("chess reply", [&] { self->chessReplyFired(captured); });
  });
}

void SevenGamePage::chessReplyFired(int captured) {
  // Cleared first, because scheduleChessReply refuses to arm while a timer is stored.
  replyTimer_.reset();
  if (generation_ != captured || !live() || !chess_) return;
  const bool made = chess_->reply();
  chessReplyDue_ = made ? false : !chess_->over() && !chess_->whiteToMove();
  rebuild();
}

QWidget* SevenGamePage::chessBoard(const SevenGameColors& colors) {
  auto* board = new QWidget;
  board->setObjectName(QStringLiteral("games-chess-board"));
  auto* column = new QVBoxLayout(board);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const RoyalChessRules& rules = *chess_;
  const QSet<QString> targets = square_ ? rules.destinations(*square_) : QSet<QString>();
  GameGridModel model;
  model.rows = 8;
  model.columns = 8;
  model.label = [&rules](int r, int c) {
    const std::optional<QString> piece = rules.pieceAt(chessSquareAt(r, c));
    return piece ? RoyalChessRules::symbol(*piece) : QString();
  };
  model.highlighted = [this, &targets](int r, int c) {
    const QString square = chessSquareAt(r, c);
    // An empty square_ equals no name, so nothing shows as selected before a piece is picked.
    return square == square_ || targets.contains(square);
  };
  model.color = [](int r, int c) -> std::optional<QColor> {
    return QColor::fromRgba((r + c) % 2 == 0 ? 0xFFDDD3B8 : 0xFF394B68);
  };
  if (live() && rules.whiteToMove()) {
    model.tap = [this](int r, int c) {
      guarded("chess", [&] {
        if (!live() || !chess_ || !chess_->whiteToMove()) return;
        const QString tapped = chessSquareAt(r, c);
        if (square_ && chess_->destinations(*square_).contains(tapped)) {
          chess_->play(*square_, tapped);
          square_.reset();
          // Set before scheduleChessReply, which returns at once when no reply is due.
          chessReplyDue_ = !chess_->over();
          rebuild();
          scheduleChessReply();
          return;
        }
        const std::optional<QString> piece = chess_->pieceAt(tapped);
        // An upper-case code marks a piece White may pick; a tap on anything else leaves the
        // selection as it was.
        if (piece && piece->at(0).isUpper()) {
          square_ = tapped;
          rebuild();
        }
      });
    };
  }
  column->addWidget(placeGrid(gridFor(std::move(model))));
  column->addSpacing(12);
  OrvoButton* undo = sevenGameButton(colors, QStringLiteral("Undo turn"), live() ? std::function<void()>([this] {
    guarded("undo", [this] {
      if (!live() || !chess_) return;
      // A reply left pending would be played on the position that undoTurn restores.
      if (replyTimer_) clock_->cancel(*replyTimer_);
      replyTimer_.reset();
      chessReplyDue_ = false;
      chess_->undoTurn();
      square_.reset();
      rebuild();
    });
  }) : std::function<void()>());
  undo->setObjectName(QStringLiteral("games-undo"));
  column->addWidget(undo, 0, Qt::AlignLeft);
  return board;
}
