// Words and Weapons on the game page: weapons, offered words, the 5 x 10 board, the pool and the
// confirm button. Every control acts only while the round is live.
#include <QtWidgets/QVBoxLayout>

#include "app/games/pages/seven_game_controls.h"
#include "app/games/pages/seven_game_page.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_text.h"

// Builds the controls from the present state of the rules; a control changes weapons_ or piece_
// and then calls rebuild() to show the result. The chosen piece links pool and board: a pool
// button stores it in piece_, and a tap on a cell offers it to the rules. When the rules form a
// candidate word, the confirm button carries it and a successful confirm saves the points.
// Callbacks test the round again when they run, because it can end after the controls were built.
QWidget* SevenGamePage::weaponsBoard(const SevenGameColors& colors) {
  auto* board = new QWidget;
  board->setObjectName(QStringLiteral("games-weapons-board"));
  auto* column = new QVBoxLayout(board);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const WeaponsRules& rules = *weapons_;
  const bool acting = live();
  // An action of the board, or none (a disabled control) while the round is not live.
  auto action = [this, acting](const char* where, std::function<void()> work) -> std::function<void()> {
    if (!acting) return {};
    // The button outlives this call, so the work is copied into it. The label is kept as a bare
    // pointer, so callers must pass string literals.
    return [this, where, work] {
      guarded(where, [&] {
        if (!live() || !weapons_) return;
        work();
        rebuild();
      });
    };
  };

  column->addWidget(text(QStringLiteral("Weapon: ") + weaponName(rules.weapon()), 20, colors.ink));
  column->addSpacing(8);
  auto* weapons = new GameWrapRow(8);
  for (WeaponKind weapon : rules.weapons()) {
    OrvoButton* button = sevenGameButton(colors, weaponName(weapon), action("weapon", [this, weapon] { weapons_->setWeapon(weapon); }));
    button->setObjectName(QStringLiteral("games-weapon-") + weaponName(weapon));
    weapons->add(button);
  }
  column->addWidget(weapons);
  column->addSpacing(12);
  auto* offered = new GameWrapRow(8);
  for (const QString& word : rules.offered()) {
    OrvoButton* button = sevenGameButton(colors, word, action("smash", [this, word] {
      weapons_->smash(word);
      // Cleared whatever smash does, so a piece picked earlier does not carry over to the pool
      // drawn next.
      piece_.clear();
    }));
    button->setObjectName(QStringLiteral("games-offered-") + word);
    offered->add(button);
  }
  column->addWidget(offered);
  column->addSpacing(12);

  GameGridModel model;
  model.rows = WeaponsRules::kRows;
  model.columns = WeaponsRules::kColumns;
  // Cells are numbered row by row: with 5 columns, row 2, column 3 is cell 13. Tap and hold use
  // the same sum.
  model.label = [&rules](int r, int c) { return rules.cell(r * WeaponsRules::kColumns + c); };
  model.highlighted = [&rules](int r, int c) { return rules.highlight().contains(r * WeaponsRules::kColumns + c); };
  if (acting) {
    model.tap = [this](int r, int c) {
      guarded("place", [&] {
        if (!live() || !weapons_) return;
        // A refused placement keeps the piece selected, so the player can try another cell without
        // going back to the pool.
        if (weapons_->place(r * WeaponsRules::kColumns + c, piece_)) piece_.clear();
        rebuild();
      });
    };
    model.hold = [this](int r, int c) {
      guarded("remove", [&] {
        if (!live() || !weapons_) return;
        weapons_->remove(r * WeaponsRules::kColumns + c);
        rebuild();
      });
    };
  }
  column->addWidget(placeGrid(gridFor(std::move(model))));
  column->addSpacing(12);

  OrvoText* selected = text(QStringLiteral("Selected piece: ") + (piece_.isEmpty() ? QStringLiteral("choose below") : piece_), 20,
                            colors.ink);
  selected->setObjectName(QStringLiteral("games-selected-piece"));
  column->addWidget(selected);
  column->addSpacing(8);
  auto* pool = new GameWrapRow(8);
  int index = 0;
  for (const QString& piece : rules.pool()) {
    OrvoButton* button = sevenGameButton(colors, piece, action("piece", [this, piece] { piece_ = piece; }));
    // Named by position rather than by text, so two equal pieces still get different names.
    button->setObjectName(QStringLiteral("games-piece-%1").arg(index++));
    pool->add(button);
  }
  column->addWidget(pool);
  column->addSpacing(12);
  const QString candidate = rules.candidate();
  // Without a candidate the button gets no action and a plain label; with "cat" it reads "Confirm
  // CAT".
  OrvoButton* confirm = sevenGameButton(
      colors, candidate.isEmpty() ? QStringLiteral("Confirm word") : QStringLiteral("Confirm ") + candidate.toUpper(),
      candidate.isEmpty() ? std::function<void()>() : action("confirm", [this] {
        // The points are saved only when the rules accept the word, and before the rebuild that
        // follows the action.
        if (weapons_->confirm()) save(QStringLiteral("weapons_best"), weapons_->points());
      }));
  confirm->setObjectName(QStringLiteral("games-confirm"));
  column->addWidget(confirm, 0, Qt::AlignLeft);
  return board;
}
