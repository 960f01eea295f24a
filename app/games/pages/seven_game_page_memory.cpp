// Memory on the game page: the light show and the five lights.
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "app/games/pages/seven_game_controls.h"
#include "app/games/pages/seven_game_page.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_text.h"

namespace {

// Shows the rules' sequence light by light in a coroutine, then opens input; memoryTap passes taps
// to the rules and ends the round, or saves the score and starts the next show. The coroutine and
// the board meet in lit_: it is set before a rebuild, and memoryBoard draws that light at full
// strength and the others dimmed. Starting a show takes a new generation_, so an older show finds
// its number stale after its wait and stops.
constexpr QRgb kMemoryLightColors[MemoryRules::kLights] = {0xFFF44336, 0xFF4CAF50, 0xFF2196F3, 0xFFFF9800, 0xFF9C27B0};

}  // namespace

QCoro::Task<void> SevenGamePage::watchMemory(bool nextRound) {
  QPointer<SevenGamePage> self(this);
  const int mine = ++generation_;
  memory_->closeInput();
  OrvoClock& clock = *clock_;
  if (nextRound) {
    auto wait = clock.sleep(900000);
    co_await wait;
    // The page may have been destroyed during the wait, so self is tested before any member is
    // read.
    if (!self || generation_ != mine || !live()) co_return;
  }
  auto opening = clock.sleep(650000);
  co_await opening;
  if (!self || generation_ != mine || !live()) co_return;
  // A local list keeps the loop steady across its waits. Three lights take 650000 + 3 x (620000 +
  // 330000) = 3500000 of the clock's units before input opens.
  const QList<int> lights = memory_->sequence();
  for (int light : lights) {
    lit_ = light;
    rebuild();
    auto shown = clock.sleep(620000);
    co_await shown;
    if (!self || generation_ != mine || !running_ || paused_ || over_) co_return;
    // No light has index -1, so all go dim. Without this gap the same light twice in a row would
    // look like one long flash.
    lit_ = -1;
    rebuild();
    auto dark = clock.sleep(330000);
    co_await dark;
    if (!self || generation_ != mine || !live()) co_return;
  }
  memory_->readyForInput();
  rebuild();
}

void SevenGamePage::memoryTap(int light) {
  if (!live()) return;
  const MemoryResult result = memory_->tap(light);
  if (result == MemoryResult::wrong) {
    end(QStringLiteral("Sequence ended · Score %1").arg(memory_->score()));
    return;
  }
  if (result == MemoryResult::roundComplete) save(QStringLiteral("memory_best"), memory_->score());
  rebuild();
  // A QCoro task runs at once up to its first wait, so input is already closed when this call
  // returns.
  if (result == MemoryResult::roundComplete) watchMemory(true);
}

namespace {

// A dim light is its colour over the page: on a light page white digits would fade into it, so
// the digit takes whichever of white and navy stands out more from the colour shown.
QColor memoryDigitInk(const QColor& fill, const QColor& page) {
  // On a white page the first light at 0.4 shows as about (251, 180, 175), and the contrast is
  // measured against that blend.
  const QColor shown = orvoLerpColor(page, QColor(fill.red(), fill.green(), fill.blue()), fill.alphaF());
  const QColor white(Qt::white), navy = QColor::fromRgba(kGameNavy);
  return orvoContrastRatio(white, shown) >= orvoContrastRatio(navy, shown) ? white : navy;
}

}  // namespace

QWidget* SevenGamePage::memoryBoard(const SevenGameColors& colors) {
  auto* board = new QWidget;
  board->setObjectName(QStringLiteral("games-memory-board"));
  auto* column = new QVBoxLayout(board);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  OrvoText* heading = text(memory_->acceptingInput() ? QStringLiteral("Your turn") : QStringLiteral("Watch the lights"), 22,
                           colors.ink);
  heading->setObjectName(QStringLiteral("games-memory-heading"));
  column->addWidget(heading);
  int width = 120;
  // The 48 is four gaps of 12 between five lights. A board 800 wide gives (800 - 48) / 5 = 150,
  // and the height becomes 150 x 104 / 120 = 130.
  if (wideLayout()) width = std::clamp((boardWidth() - 48) / 5, 120, 190);
  const QSize size(width, width * 104 / 120);
  auto* lights = new GameWrapRow(12, Qt::AlignHCenter);
  const bool enabled = live() && memory_->acceptingInput();
  for (int light = 0; light < MemoryRules::kLights; ++light) {
    auto* pad = new OrvoButton(OrvoButtonKind::filled, QString::number(light + 1));
    pad->setObjectName(QStringLiteral("games-memory-light-%1").arg(light + 1));
    const QColor fill = orvoWithOpacity(QColor::fromRgba(kMemoryLightColors[light]), light == lit_ ? 1.0 : 0.4);
    OrvoButtonStyle style;
    style.backgroundColor = orvoAllStates(fill);  // a disabled light keeps its colour
    style.foregroundColor = orvoAllStates(memoryDigitInk(fill, colors.background));
    style.minimumSize = QSizeF(size);
    OrvoTextStyle font;
    font.size = 34;
    font.weight = 900;
    style.textStyle = font;
    pad->setStyleOverride(style);
    pad->setFixedSize(size);
    pad->setEnabled(enabled);
    connect(pad, &QAbstractButton::clicked, this, [this, light] { guarded("memory", [&] { memoryTap(light); }); });
    lights->add(pad);
  }
  column->addWidget(lights);
  return board;
}
