/*
 * Shows the catalogue of games under an app bar and opens the page of the one chosen. Resize, show
 * and parent changes call rebuild, which replaces everything below the bar, but only when the
 * choice between list and card grid has changed. In the grid layout layoutGrid then places the
 * tiles by hand, and runs again whenever the grid's own width changes. A click or key on a tile
 * runs its callback, which makes the page and pushes it on the nearest navigator.
 */
#include "app/games/pages/orvo_lite_three_games.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/account/orvo_auth_controller.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/games/living_bible/living_bible_page.h"
#include "app/games/pages/doruzur_game.h"
#include "app/games/pages/seven_game_page.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"

namespace {

constexpr double kColumnWidth = 360;
constexpr int kGap = 20;
const QString kHeading = QStringLiteral("GAMES & ORIGINALS");
const QString kDisplayFace = QStringLiteral("Libre Caslon Display");

double textScaleOf(const QWidget* widget) {
  // Column widths are divided by this scale and heights multiplied by it, so zero, negative and
  // non-finite values count as 1.
  const double scale = OrvoMediaScope::textScaleOf(widget);
  return std::isfinite(scale) && scale > 0 ? scale : 1;
}

}  // namespace

const QList<GameCatalogEntry>& _releasedGameCatalog() {
  // makePage routes the entries without a kind by title: "Doruzur" is matched by its exact text
  // and any other kindless entry opens the Living Bible page. Renaming or adding such an entry
  // means changing makePage too.
  static const QList<GameCatalogEntry> catalog{
      {QStringLiteral("Doruzur"), QStringLiteral("Circle the bank, aim your spray, and save the billions."),
       QStringLiteral("water_drop"), std::nullopt},
      {QStringLiteral("The Living Bible"),
       QStringLiteral("Walk with Jesus, meet the Bible\u2019s people, and choose your journey."),
       QStringLiteral("auto_stories"), std::nullopt},
      {QStringLiteral("Memory"), QStringLiteral("Repeat the growing light sequence."), QStringLiteral("memory"),
       GameKind::memory},
      {QStringLiteral("Alphabet"), QStringLiteral("Place letters and build a four-letter word."), QStringLiteral("abc"),
       GameKind::alphabet},
      {QStringLiteral("Words and Weapons"), QStringLiteral("Break and place words with seven weapons."),
       QStringLiteral("gavel"), GameKind::weapons},
      {QStringLiteral("Vuvidur"), QStringLiteral("Guide falling letters, clear rows, and form words."),
       QStringLiteral("grid_view"), GameKind::vuvidur},
      {QStringLiteral("Caterpillar"), QStringLiteral("Guide the Caterpillar through the garden."),
       QStringLiteral("gesture"), GameKind::caterpillar},
      {QStringLiteral("Zider"), QStringLiteral("Protect a bright little world from incoming spheres."),
       QStringLiteral("bubble_chart"), GameKind::zider},
  };
  return catalog;
}

_GameTile::_GameTile(QString title, QString blurb, QString icon, std::function<void()> onTap, bool wide,
                     double textScale, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), onTap_(std::move(onTap)), wide_(wide) {
  setObjectName(QStringLiteral("game-tile-") + title_);
  setAccessibleName(title_);
  setAccessibleDescription(blurb);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The list form is complete at the early return below; textScale matters only to the card form,
  // which sets its own height limits.
  if (!wide_) {
    auto* card = new OrvoCard;
    card->setPadding(OrvoInsets::all(0));
    auto* inside = new QVBoxLayout(card);
    auto* row = new OrvoListRow(title_, blurb);
    row->setSubtitleMaxLines(4);  // the whole blurb, as the wide tile gives it
    row->setLeadingIcon(icon);
    row->setTrailingIcon(QStringLiteral("chevron_right"));
    row->setMinimumHeight(88);
    // The tile itself handles clicks and keys, so the row lets mouse events through and stays out
    // of the tab order.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->setFocusPolicy(Qt::NoFocus);
    inside->setContentsMargins(0, 0, 0, 0);
    inside->addWidget(row);
    layout->addWidget(card);
    return;
  }
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(10);
  auto* badge = new OrvoTamberloSurface(new OrvoIcon(icon, 26));
  badge->setBorderRadius(OrvoCornerRadii::all(12));
  badge->setPadding(OrvoInsets::all(10));
  badge->setFixedSize(48, 48);
  column->addWidget(badge, 0, Qt::AlignLeft);
  auto* heading = new OrvoText(title_);
  heading->setStyleOverride({.family = kDisplayFace, .size = 26, .weight = 400});
  heading->setWordWrap(true);
  // The limits on heading and blurb grow with the text: this one is 68 pixels at scale 1 and 102
  // at 1.5.
  heading->setMaximumHeight(int(2 * 34 * textScale));
  column->addWidget(heading);
  auto* text = new OrvoText(blurb);
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text->setMaximumHeight(int(4 * 22 * textScale));
  column->addWidget(text, 1);
  auto* play = new QWidget;
  auto* playRow = new QHBoxLayout(play);
  playRow->setContentsMargins(0, 0, 0, 0);
  auto* playText = new OrvoText(QStringLiteral("Play"));
  playText->setStyleOverride({.weight = 700});
  playRow->addWidget(playText);
  playRow->addStretch(1);
  playRow->addWidget(new OrvoIcon(QStringLiteral("arrow_forward"), 22));
  column->addWidget(play);
  auto* surface = new OrvoTamberloSurface(content);
  surface->setBorderRadius(OrvoCornerRadii::all(24));
  // findChildren returns only widgets already in place, so this runs after the card is fully
  // assembled. It covers nested children but not the surface itself.
  for (QWidget* child : surface->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout->addWidget(surface);
}

void _GameTile::tap() {
  if (onTap_) onTap_();
}

void _GameTile::mouseReleaseEvent(QMouseEvent* event) {
  // The game opens on release, and only if the pointer is still inside, so dragging off the tile
  // cancels the click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    tap();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void _GameTile::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
    tap();
    return;
  }
  QWidget::keyPressEvent(event);
}

OrvoLiteThreeGames::OrvoLiteThreeGames(OrvoAuthController* auth, QWidget* parent) : QWidget(parent), auth_(auth) {
  setObjectName(QStringLiteral("games-menu"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  OrvoAppBarConfig bar;
  auto* title = new OrvoText(QStringLiteral("Games"));
  title->setWordWrap(false);
  bar.title = title;
  layout->addWidget(new OrvoAppBar(std::move(bar)));
  // The first body is built from whatever size and parent the page has now; the later show, resize
  // or parent change corrects the layout if that guess was wrong.
  rebuild();
}

int OrvoLiteThreeGames::columnsFor(double availableWidth, double textScale) {
  // A width of 900 at scale 1 gives 900 / 360 = 2.5, so 2 columns; at scale 1.5 a column needs 540
  // and only 1 fits. A scale of 0.8 counts as 1, and a non-finite width becomes 0, which the clamp
  // turns into 1 column.
  const double scale = std::isfinite(textScale) ? std::max(textScale, 1.0) : 1.0;
  const double width = std::isfinite(availableWidth) ? availableWidth : 0;
  return std::clamp(int(std::floor(width / (kColumnWidth * scale))), 1, 3);
}

// 330 pixels at scale 1, 415 at 1.5.
double OrvoLiteThreeGames::tileHeightFor(double textScale) { return 160 + 170 * textScale; }

OrvoAuthController* OrvoLiteThreeGames::auth() const { return auth_.data(); }

bool OrvoLiteThreeGames::wantsWide() const {
  return OrvoTamberloPresentation::maybeOf(this) && width() >= kWideWidth;
}

// Searches the widget tree because gridTiles_ is filled only in the card layout and stays empty
// for the list.
QList<_GameTile*> OrvoLiteThreeGames::tiles() const { return body_ ? body_->findChildren<_GameTile*>() : QList<_GameTile*>{}; }

bool OrvoLiteThreeGames::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // A new presentation above (a move into or out of a branded screen) may change the layout.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) rebuild();
  return handled;
}

bool OrvoLiteThreeGames::eventFilter(QObject* watched, QEvent* event) {
  // The grid's width is what the scroll view leaves once its bar is in: the tiles follow it.
  if (watched == grid_ && event->type() == QEvent::Resize) layoutGrid();
  return QWidget::eventFilter(watched, event);
}

void OrvoLiteThreeGames::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // rebuild returns early while the layout kind stays the same, so the grid needs its own call to
  // follow a plain change of width.
  rebuild();
  layoutGrid();
}

void OrvoLiteThreeGames::rebuild() {
  const bool wide = wantsWide();
  const double scale = textScaleOf(this);
  // built_ is empty before the first build and so equals neither layout, which makes the first
  // call go through.
  if (built_ == wide && body_) return;
  built_ = wide;
  wide_ = wide;
  // Deleting the body destroys the grid and tiles inside it, so the raw pointers to them are
  // dropped at once, before anything can use them.
  delete body_;
  gridTiles_.clear();
  grid_ = nullptr;

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setSpacing(wide ? kGap : 8);
  if (!wide) {
    column->setContentsMargins(16, 16, 16, 16);
    auto* heading = new OrvoText(kHeading);
    heading->setStyleOverride({.weight = 600, .letterSpacing = 3});
    column->addWidget(heading);
  } else {
    column->setContentsMargins(24, 24, 24, 24);
    auto* header = new QWidget;
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(24, 24, 24, 24);
    auto* small = new OrvoText(kHeading);
    small->setStyleOverride({.size = 12, .weight = 600, .letterSpacing = 3});
    auto* large = new OrvoText(QStringLiteral("Choose a game"));
    large->setStyleOverride({.family = kDisplayFace, .size = 40});
    auto* line = new OrvoText(QStringLiteral("A little focus, a little wonder, and room to play."));
    for (OrvoText* text : {small, large, line}) headerColumn->addWidget(text, 0, Qt::AlignLeft);
    auto* surface = new OrvoTamberloSurface(header);
    surface->setBorderRadius(OrvoCornerRadii::all(24));
    column->addWidget(surface);
    // The grid has no layout of its own: layoutGrid sets each tile's geometry, and the event
    // filter tells it when the width changes.
    grid_ = new QWidget;
    grid_->installEventFilter(this);
    column->addWidget(grid_);
  }
  for (const GameCatalogEntry& entry : _releasedGameCatalog()) {
    // The entry is captured by value, and its page is made only when the tile is tapped, so
    // building the menu creates no game pages.
    auto* tile = new _GameTile(entry.title, entry.blurb, entry.icon, [this, entry] { open(makePage(entry)); }, wide, scale);
    if (wide) {
      tile->setParent(grid_);
      gridTiles_ << tile;
    } else {
      column->addWidget(tile);
    }
  }
  column->addStretch(1);
  auto* scroll = new OrvoScrollView(content);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->viewport()->setAutoFillBackground(false);
  body_ = wide ? static_cast<QWidget*>(new OrvoTamberloBackdrop(scroll)) : scroll;
  static_cast<QVBoxLayout*>(layout())->addWidget(body_, 1);
  body_->show();
  layoutGrid();
}

void OrvoLiteThreeGames::layoutGrid() {
  if (!grid_) return;
  const double scale = textScaleOf(this);
  // Until the grid has been laid out once, the page's width less the margins stands in.
  const double available = grid_->width() > 0 && grid_->testAttribute(Qt::WA_Resized) ? grid_->width()
                                                                                       : std::max(0, width() - 48);
  const int columns = columnsFor(available, scale);
  const int tileHeight = int(tileHeightFor(scale));
  // With 1100 pixels at scale 1 there are 3 columns; two gaps of 20 leave 1060, so each tile is
  // 353 wide. The lower bound of 1 keeps the width positive in a tiny window.
  const int tileWidth = std::max(1, int((available - (columns - 1) * kGap) / columns));
  for (int i = 0; i < gridTiles_.size(); ++i) {
    const int row = i / columns, col = i % columns;
    gridTiles_[i]->setGeometry(col * (tileWidth + kGap), row * (tileHeight + kGap), tileWidth, tileHeight);
    // setParent leaves a widget hidden, so each tile has to be shown explicitly.
    gridTiles_[i]->show();
  }
  // Rounds up to whole rows: 8 tiles in 3 columns give (8 + 2) / 3 = 3 rows.
  const int rows = (int(gridTiles_.size()) + columns - 1) / columns;
  // Without a layout the grid reports no height, so this minimum is what makes the content tall
  // enough to scroll: 3 rows of 330 and 2 gaps come to 1030.
  grid_->setMinimumHeight(rows * tileHeight + std::max(0, rows - 1) * kGap);
}

QWidget* OrvoLiteThreeGames::makePage(const GameCatalogEntry& entry) const {
  // The title test must come first, because this entry has no kind either and would otherwise open
  // the Living Bible page.
  if (entry.title == u"Doruzur") return new DoruzurShellPage(auth_);
  if (!entry.kind) return new LivingBiblePage;
  return new SevenGamePage(*entry.kind);
}

// Takes over the page: with no navigator above the menu there is nobody to hand it to, so it is
// deleted here; otherwise it goes into the new route.
void OrvoLiteThreeGames::open(QWidget* page) {
  // The nearest navigator; a tab host's own navigator turns the push into a new retained tab.
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
  if (!navigator) {
    delete page;
    return;
  }
  navigator->push(new OrvoRoute(page));
}
