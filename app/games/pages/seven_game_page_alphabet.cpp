// Alphabet on the game page: the computer's turn on a worker and the 6 x 7 board.
#include <QtConcurrent/QtConcurrentRun>
#include <QtWidgets/QVBoxLayout>
#include <qcoro/qcorofuture.h>

#include "app/common/orvo_worker_pool.h"
#include "app/games/pages/seven_game_controls.h"
#include "app/games/pages/seven_game_page.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_text.h"

// Plays the computer's turn in three steps: mark the page as thinking, wait, then compute on a
// worker and take over the result. Calling it at any time does no harm, since it returns at once
// unless the round is live, no reply is under way, it is turn 1 and the game is not over.
QCoro::Task<void> SevenGamePage::reply() {
  if (!live() || thinking_ || kind_ != GameKind::alphabet || !alphabet_ || alphabet_->turn() != 1 || alphabet_->over()) {
    co_return;
  }
  QPointer<SevenGamePage> self(this);
  // Captured before the first wait, so that a round stopped or restarted meanwhile no longer
  // matches and its late answer is dropped.
  const int mine = generation_;
  thinking_ = true;
  rebuild();
  auto delay = clock_->sleep(250000);
  co_await delay;
  if (!self || generation_ != mine || !live()) co_return;
  bool failed = false;
  try {
    // The worker gets its own copy; the page's rules change only when the answer is still wanted.
    const std::function<AlphabetRules(AlphabetRules)> worker = services_.alphabetWorker;
    QFuture<AlphabetRules> answer = QtConcurrent::run(orvoWorkerPool(), worker, *alphabet_);
    AlphabetRules moved = co_await answer;
    if (!self || generation_ != mine || !live()) co_return;
    alphabet_ = std::move(moved);
    // Cleared before the rebuild, because alphabetBoard() hands out taps and letter choices only
    // while nothing is thinking.
    thinking_ = false;
    alphabetOutcome();
    rebuild();
  } catch (...) {
    failed = true;
  }
  if (failed && self && generation_ == mine) {
    pause();
    message_ = QStringLiteral("Computer turn paused. Resume to retry.");
    rebuild();
  }
}

// Called after a move by either side; it does nothing until the rules report the game over. Winner
// 0 is shown as Alpha and gets win(), another winner is shown as Bet, and a finished game without
// a word ends as a full board.
void SevenGamePage::alphabetOutcome() {
  if (!alphabet_ || !alphabet_->over()) return;
  if (alphabet_->winner() == 0) win();
  if (!alphabet_->word()) {
    end(QStringLiteral("Board complete"));
  } else {
    end((alphabet_->winner() == 0 ? QStringLiteral("Alpha") : QStringLiteral("Bet")) + QStringLiteral(" wins: ") +
        *alphabet_->word());
  }
}

QWidget* SevenGamePage::alphabetBoard(const SevenGameColors& colors) {
  auto* board = new QWidget;
  board->setObjectName(QStringLiteral("games-alphabet-board"));
  auto* column = new QVBoxLayout(board);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const AlphabetRules& rules = *alphabet_;
  GameGridModel model;
  model.rows = AlphabetRules::kRows;
  model.columns = AlphabetRules::kColumns;
  model.label = [&rules](int r, int c) { return rules.letter(r, c); };
  model.highlighted = [&rules](int r, int c) { return rules.highlighted(r, c); };
  // Owner 0 has a colour of its own; each other value of owner() falls to navy.
  model.color = [&rules](int r, int c) -> std::optional<QColor> {
    return rules.owner(r, c) == 0 ? QColor::fromRgba(0xFF423716) : QColor::fromRgba(kGameNavy);
  };
  if (live() && !thinking_ && rules.turn() == 0) {
    model.tap = [this](int r, int c) {
      guarded("alphabet", [&] {
        // Checked again at the tap, because a rebuild waits for the next turn of the event loop
        // and the old grid can still be tapped until then.
        if (!live() || thinking_ || !alphabet_ || alphabet_->turn() != 0) return;
        // A refused cell changes nothing: the chosen letter stays ready for another try.
        if (!alphabet_->place(r, c, letter_)) return;
        letter_.clear();
        alphabetOutcome();
        rebuild();
        // Safe to call even after a move that ended the game, since reply() checks turn and
        // outcome itself.
        reply();
      });
    };
  }
  column->addWidget(placeGrid(gridFor(std::move(model))));
  column->addSpacing(12);
  OrvoText* caption = text(letter_.isEmpty() ? QStringLiteral("Choose your next letter") : QStringLiteral("Choose a letter: ") + letter_,
                           20, colors.ink);
  caption->setObjectName(QStringLiteral("games-alphabet-caption"));
  column->addWidget(caption);
  column->addSpacing(12);
  auto* letters = new GameWrapRow(8);
  const bool choosing = live() && !thinking_;
  for (const QString& letter : rules.pool(0)) {
    // The letter is captured by value, as the loop's reference does not outlive the loop.
    OrvoButton* button = sevenGameButton(colors, letter, choosing ? std::function<void()>([this, letter] {
      letter_ = letter;
      rebuild();
    }) : std::function<void()>());
    button->setObjectName(QStringLiteral("games-letter-") + letter);
    letters->add(button);
  }
  column->addWidget(letters);
  return board;
}
