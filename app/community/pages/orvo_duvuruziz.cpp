/*
 * Shows banks of short texts as a grid of tiles: a tap passes a tile's text to the board's action,
 * and a long press opens an editor on the navigator. The banks start as defaults and are replaced
 * by stored ones on a later event loop turn; editing waits for that. The editor saves through a
 * callback into the board, which writes the whole bank to the preferences and changes its own copy
 * only once the write succeeds. The editor then pops its route with the new text. Coroutines guard
 * themselves with a QPointer, since either widget may be destroyed while they wait.
 */
#include "app/community/pages/orvo_duvuruziz.h"

#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollBar>
#include <cmath>
#include <qcoro/qcorofuture.h>

#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_preferences.h"
#include "app/common/orvo_text.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/orvo_community_presentation.h"

namespace {

// The gap applies between columns and between rows, and tileHeightFor and layoutTiles must both
// use it, or the computed height and the placed tiles disagree.
constexpr int kDuvuruzizGap = 8;
constexpr int kDuvuruzizGridPadding = 6;  // above and below the tiles: 12 in all
constexpr int kDuvuruzizLongPressMs = 500;

// Closing quotes and brackets are skipped before the last character is judged, so (Really?) counts
// as ended while (really) does not. Text that is empty or made only of closers counts as not
// ended.
bool endsSentence(const QString& text) {
  static const QString closers = QStringLiteral("\u201D\"')]");
  qsizetype end = text.size();
  while (end > 0 && closers.contains(text.at(end - 1))) --end;
  if (end == 0) return false;
  const QChar last = text.at(end - 1);
  return last == u'.' || last == u'!' || last == u'?' || last == QChar(0x2026);
}

// Reads the exception being handled, so it is only meaningful inside a catch block.
QString firstFailureName() { return orvoFailureTypeName(std::current_exception()); }

// The board closed while its tile was being edited: there is no bank left to write from.
QCoro::Task<void> duvuruzizSaveRefused() {
  throw OrvoStateError(QStringLiteral("Could not save tile"));
  // Never reached, but it makes this function a coroutine: the exception is kept in the task and
  // rises where the task is awaited.
  co_return;
}

// Up to three lines of `text` centred in `box`, the third cut with an ellipsis when more follows.
void drawTileText(QPainter& painter, const QRectF& box, const QString& text, const QFont& font) {
  constexpr int kMaxLines = 3;
  const QFontMetricsF metrics(font);
  QTextLayout layout(text, font);
  QTextOption option(Qt::AlignHCenter);
  // Wraps at words where possible and inside a word that is wider than the tile.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(box.width());
    // With two lines collected, the third takes all the remaining text rather than just what the
    // layout put on it. elidedText returns it unchanged if it fits and cuts it otherwise;
    // simplified turns line breaks into spaces so that it stays on one line.
    if (lines.size() == kMaxLines - 1) {
      const QString rest = text.mid(line.textStart());
      lines << metrics.elidedText(rest.simplified(), Qt::ElideRight, box.width());
      break;
    }
    lines << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  const double lineHeight = metrics.lineSpacing();
  // Half of the block's height goes above the centre: two lines with a spacing of 20 start 20
  // above it. The lines are drawn one by one because the elided text differs from what the layout
  // holds.
  double y = box.center().y() - lineHeight * lines.size() / 2;
  painter.setFont(font);
  for (const QString& line : lines) {
    painter.drawText(QRectF(box.left(), y, box.width(), lineHeight), Qt::AlignCenter, line);
    y += lineHeight;
  }
}

}  // namespace

// Built on the first call and shared from then on; each board copies it before changing anything.
// A bank's place in this list is also its number in bankLabel, bankKind and bankKey, so reordering
// the lists would mismatch names and stored data.
const OrvoDuvuruzizBanks& orvoDuvuruzizDefaultBanks() {
  static const OrvoDuvuruzizBanks banks = {
      QStringList{"Awesome", "Brilliant", "Creative", "Determined", "Excellent", "Fantastic", "Grateful", "Happy",
                  "Inspired", "Joyful", "Kind", "Love"},
      QStringList{"Good job", "Well done", "Nice work", "Great idea", "Sounds good", "No problem", "Of course",
                  "Right away", "On my way", "Be right back", "Just a moment", "Almost there"},
      QStringList{"I'll see you later.", "I love you.", "Ready to meet?", "How are you?", "Thank you so much.",
                  "See you soon.", "Good morning.", "Good night.", "Have a great day.", "Talk to you later.",
                  "What's up?", "Nice to meet you."},
  };
  return banks;
}

// Replaces the selection with the tile as a finished sentence and leaves the caret behind it. With
// "Hi", the caret at 2 and the tile "Happy", the inserted text is " Happy. ", giving "Hi Happy. "
// with the caret at 10.
OrvoVavuRuvezEditingValue OrvoDuvuruzizText::insert(const OrvoVavuRuvezEditingValue& value, const QString& tile) {
  QString words = orvoTrim(tile);
  // A blank tile changes nothing, the selection included.
  if (words.isEmpty()) return value;
  if (!endsSentence(words)) words += u'.';
  const QString& text = value.text;
  const qsizetype length = text.size();
  // A negative base or extent means there is no selection, and the text is then appended.
  qsizetype start = length, end = length;
  if (value.base >= 0 && value.extent >= 0) {
    // The extent lies before the base when the user selected backwards, hence min and max. The
    // clamp keeps stale offsets inside the text.
    start = std::clamp<qsizetype>(std::min(value.base, value.extent), 0, length);
    end = std::clamp<qsizetype>(std::max(value.base, value.extent), 0, length);
  }
  while (end < length && text.at(end) == u' ') ++end;
  // No leading space is added at the start of the text or after whitespace. Spaces following the
  // selection were skipped just above because the insertion ends with its own, so "Hi there" with
  // the caret at 2 becomes "Hi Happy. there" without a double space.
  const bool lead = start > 0 && !orvoIsWhiteSpace(text.at(start - 1).unicode());
  const QString inserted = (lead ? QStringLiteral(" ") : QString()) + words + u' ';
  OrvoVavuRuvezEditingValue result;
  result.text = text.left(start) + inserted + text.mid(end);
  result.base = result.extent = start + inserted.size();
  return result;
}

// One tile: a tap hands its text over, a long press edits it.
class DuvuruzizTile : public OrvoControl {
 public:
  // The tile has no parent yet; the board puts it in its tile area, which then owns it. The
  // position stays fixed for life, while text and sentence change with the bank shown.
  DuvuruzizTile(OrvoDuvuruziz* board, int position) : OrvoControl(nullptr), board_(board), position_(position) {
    setCursor(Qt::PointingHandCursor);
    longPress_.setSingleShot(true);
    longPress_.setInterval(kDuvuruzizLongPressMs);
    QObject::connect(&longPress_, &QTimer::timeout, this, [this] {
      // Set before the editor opens, so that the release ending this press is swallowed and does
      // not count as a tap.
      longPressed_ = true;
      cancelPress();
      board_->longPressTile(position_);
    });
  }
  QString text;
  bool sentence = false;

  // Only the position is passed; the board looks up the text in the bank it currently shows.
  void activate() override { board_->tapped(position_); }
  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
  QString accessibleLabel() const override { return text; }

 protected:
  bool enterActivates() const override { return true; }
  void mousePressEvent(QMouseEvent* event) override {
    OrvoControl::mousePressEvent(event);
    // A press the base class does not accept starts no long press.
    if (!event->isAccepted()) return;
    // Clears a flag left over from a long press whose release did not reach this tile.
    longPressed_ = false;
    pressAt_ = event->globalPosition();
    longPress_.start();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    const QPointF delta = event->globalPosition() - pressAt_;
    // Moving more than 18 pixels gives up both the long press and the tap: 12 across and 14 down
    // is about 18.4 and cancels, 10 and 10 is about 14.1 and does not. Once the timer has fired or
    // stopped, the distance no longer matters.
    if (longPress_.isActive() && std::hypot(delta.x(), delta.y()) > 18) {
      longPress_.stop();
      cancelPress();
    }
    OrvoControl::mouseMoveEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    longPress_.stop();
    // The press has already opened the editor, so its release must not reach the base class and
    // activate the tile too.
    if (longPressed_) {
      longPressed_ = false;
      event->accept();
      return;
    }
    OrvoControl::mouseReleaseEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const OrvoTheme t = theme();
    const QColor accent = orvoCommunityAccent(this, t->colorScheme.primary);
    QColor fill = orvoCommunitySurface(this, t->colorScheme.surface);
    // Pressed is tested before hovered because a tile pressed with the mouse is normally hovered
    // as well.
    if (states() & OrvoState::pressed) {
      fill = orvoCommunitySoftAccent(this, orvoWithOpacity(accent, 0.16));
    } else if (states() & OrvoState::hovered) {
      fill = orvoLerpColor(fill, accent, 0.08);
    }
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    orvoPaintShape(p, box,
                   OrvoShape{OrvoCornerRadii::all(14),
                             OrvoBorderSide{orvoCommunityBorder(this, t->colorScheme.outlineVariant), 1.0}},
                   fill);
    QFont font(QString::fromLatin1(kOrvoDisplayFamily));
    // Sentences are longer and get the smaller size. At a text scale of 1.5 the sizes are 24 for
    // sentences and 29 for the others, 28.5 being rounded up.
    font.setPixelSize(int(std::lround((sentence ? 16 : 19) * OrvoMediaScope::textScaleOf(this))));
    p.setPen(orvoCommunityInk(this, t->colorScheme.onSurface));
    drawTileText(p, box.adjusted(10, 6, -10, -6), text, font);
    paintFocusRing(p, box, OrvoCornerRadii::all(14));
  }

 private:
  OrvoDuvuruziz* board_;
  int position_;
  QTimer longPress_;
  QPointF pressAt_;
  bool longPressed_ = false;
};

// Board.

OrvoDuvuruziz::OrvoDuvuruziz(OrvoDuvuruzizActions actions, OrvoPreferences* preferences, QWidget* parent)
    : QWidget(parent),
      actions_(std::move(actions)),
      preferences_(preferences ? preferences : &OrvoPreferences::instance()),
      banks_(orvoDuvuruzizDefaultBanks()),
      scroll_(new OrvoScrollView),
      tileArea_(new QWidget),
      keyboard_(new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("Keyboard"))),
      send_(new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Send"))) {
  setObjectName(QStringLiteral("orvo-duvuruziz"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(10);

  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(10);
  auto* flower = new OrvoIcon(QStringLiteral("local_florist"), 26);
  flower->setObjectName(QStringLiteral("orvo-duvuruziz-flower"));
  titleRow->addWidget(flower);
  auto* title = new OrvoText(QStringLiteral("Duvuruziz"));
  title->setObjectName(QStringLiteral("orvo-duvuruziz-title"));
  OrvoTextStyle titleStyle;
  titleStyle.family = QString::fromLatin1(kOrvoDisplayFamily);
  titleStyle.size = 28;
  title->setStyleOverride(titleStyle);
  titleRow->addWidget(title, 1);
  column->addLayout(titleRow);
  auto* motto = new OrvoText(QStringLiteral("TAMBERLO  ·  THE ART OF CONVERSATION"));
  motto->setObjectName(QStringLiteral("orvo-duvuruziz-motto"));
  motto->setRole(&OrvoTextTheme::labelSmall);
  column->addWidget(motto);
  auto* divider = new OrvoColoredBox(QColor());
  divider->setObjectName(QStringLiteral("orvo-duvuruziz-divider"));
  divider->setFixedHeight(1);
  column->addWidget(divider);

  auto* selector = new QHBoxLayout;
  selector->setSpacing(8);
  for (int bank = 0; bank < kOrvoDuvuruzizBanks; ++bank) {
    auto* button = new OrvoButton(OrvoButtonKind::outlined, bankLabel(bank));
    button->setObjectName(QStringLiteral("orvo-duvuruziz-bank-%1").arg(bank));
    // The bank number is captured by value, as the loop variable is gone by the time of the click.
    connect(button, &QAbstractButton::clicked, this, [this, bank] { selectBank(bank); });
    selector->addWidget(button, 1);
    bankButtons_.append(button);
  }
  column->addLayout(selector);

  for (int position = 0; position < kOrvoDuvuruzizTiles; ++position) {
    auto* tile = new DuvuruzizTile(this, position);
    // The tiles sit in no layout; layoutTiles sets their geometry by hand.
    tile->setParent(tileArea_);
    tiles_.append(tile);
  }
  scroll_->setObjectName(QStringLiteral("orvo-duvuruziz-tiles"));
  scroll_->setWidget(tileArea_);
  // The tile area fills the viewport and becomes taller only through the minimum height set in
  // layoutTiles, which is what makes the board scroll.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The filter sees the viewport's resizes, on which column count and tile size depend.
  scroll_->viewport()->installEventFilter(this);
  scroll_->viewport()->setAutoFillBackground(false);
  tileArea_->setAutoFillBackground(false);
  column->addWidget(scroll_, 1);

  auto* bottom = new QHBoxLayout;
  bottom->setSpacing(10);
  keyboard_->setObjectName(QStringLiteral("orvo-duvuruziz-keyboard"));
  keyboard_->setIconName(QStringLiteral("keyboard"));
  connect(keyboard_, &QAbstractButton::clicked, this, [this] {
    // The action is read at the click, so one replaced through setActions takes effect without
    // reconnecting.
    if (actions_.onKeyboard) actions_.onKeyboard();
  });
  send_->setObjectName(QStringLiteral("orvo-duvuruziz-send"));
  send_->setIconName(QStringLiteral("send"));
  connect(send_, &QAbstractButton::clicked, this, [this] {
    if (actions_.onSend) actions_.onSend();
  });
  bottom->addWidget(keyboard_, 1);
  bottom->addWidget(send_, 1);
  column->addLayout(bottom);

  // Passes a copy of the board's own actions back in, to bring the Send button's enabled state in
  // line with them.
  setActions(actions_);
  showBank();
  // The stored banks arrive on a later turn, as the store answers.
  QTimer::singleShot(0, this, [this] { load(); });
}

OrvoDuvuruziz::~OrvoDuvuruziz() = default;

// Bank 0 is stored under orvo.duvuruziz.bank.0.v1. Changing the pattern would leave banks already
// stored unread.
QString OrvoDuvuruziz::bankKey(int bank) { return QStringLiteral("orvo.duvuruziz.bank.%1.v1").arg(bank); }

QString OrvoDuvuruziz::bankLabel(int bank) {
  static const char* const labels[] = {"Words", "Phrases", "Sentences"};
  // An index outside the range takes the nearest bank, so -1 reads "Words".
  return QString::fromLatin1(labels[std::clamp(bank, 0, kOrvoDuvuruzizBanks - 1)]);
}

QString OrvoDuvuruziz::bankKind(int bank) {
  static const char* const kinds[] = {"word", "phrase", "sentence"};
  return QString::fromLatin1(kinds[std::clamp(bank, 0, kOrvoDuvuruzizBanks - 1)]);
}

// A width of 620 gives four columns, 619 gives three.
int OrvoDuvuruziz::columnsFor(double width) { return width >= 620 ? 4 : 3; }

// Divides the height left after padding and gaps among the rows. Twelve tiles in three columns
// make four rows: a height of 400 leaves 364, so 91 each. A height of 200 would give 41, which is
// raised to 48 at text scale 1, and the grid then scrolls. The column count must not be zero.
double OrvoDuvuruziz::tileHeightFor(double height, int columns, double textScale) {
  const int rows = (kOrvoDuvuruzizTiles + columns - 1) / columns;
  const double fitted = (height - 2 * kDuvuruzizGridPadding - (rows - 1) * kDuvuruzizGap) / rows;
  return std::clamp(fitted, 48 * textScale, 120 * textScale);
}

void OrvoDuvuruziz::setActions(OrvoDuvuruzizActions actions) {
  actions_ = std::move(actions);
  // Send is greyed out without an action, whereas Keyboard stays enabled and its click then does
  // nothing.
  send_->setEnabled(bool(actions_.onSend));
}

// Gives null for a position outside the grid.
QWidget* OrvoDuvuruziz::tile(int position) const { return tiles_.value(position); }

void OrvoDuvuruziz::selectBank(int bank) {
  bank_ = std::clamp(bank, 0, kOrvoDuvuruzizBanks - 1);
  showBank();
  // A bank opens at its top, not where the previous one was scrolled to.
  scroll_->verticalScrollBar()->setValue(0);
}

void OrvoDuvuruziz::showBank() {
  for (int position = 0; position < tiles_.size(); ++position) {
    DuvuruzizTile* tile = tiles_[position];
    tile->text = banks_[bank_].value(position);
    tile->sentence = bank_ == 2;
    // The object name carries the bank as well, so a lookup by name finds only tiles of the bank
    // on show.
    tile->setObjectName(QStringLiteral("orvo-duvuruziz-tile-%1-%2").arg(bank_).arg(position));
    tile->update();
  }
  // Moves the selected look to the current bank's button.
  restyle();
}

void OrvoDuvuruziz::longPressTile(int position) {
  // Before loading ends, an edit could be overwritten by the stored bank; while an editor is open,
  // a second one must not start.
  if (loaded_ && !editing_) edit(position);
}

void OrvoDuvuruziz::tapped(int position) {
  if (actions_.onTile) actions_.onTile(banks_[bank_].value(position));
}

void OrvoDuvuruziz::layoutTiles() {
  const QSize space = scroll_->viewport()->size();
  columns_ = columnsFor(space.width());
  const int rows = (kOrvoDuvuruzizTiles + columns_ - 1) / columns_;
  tileHeight_ = tileHeightFor(space.height(), columns_, OrvoMediaScope::textScaleOf(this));
  // The width stays fractional and each column's left edge is rounded separately, so errors do not
  // add up. At a viewport width of 410, three columns are 131.33 wide and start at 0, 139 and 279;
  // the last ends exactly at 410.
  const double tileWidth = (space.width() - (columns_ - 1) * kDuvuruzizGap) / double(columns_);
  // Rounded once and used for both the rows and the total height, so the last row ends where the
  // padding begins.
  const int tileHeight = int(std::lround(tileHeight_));
  for (int position = 0; position < tiles_.size(); ++position) {
    const int row = position / columns_, col = position % columns_;
    tiles_[position]->setGeometry(int(std::lround(col * (tileWidth + kDuvuruzizGap))),
                                  kDuvuruzizGridPadding + row * (tileHeight + kDuvuruzizGap),
                                  int(std::lround(tileWidth)), tileHeight);
  }
  tileArea_->setMinimumHeight(2 * kDuvuruzizGridPadding + rows * tileHeight + (rows - 1) * kDuvuruzizGap);
}

bool OrvoDuvuruziz::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_->viewport() && event->type() == QEvent::Resize) layoutTiles();
  return QWidget::eventFilter(watched, event);
}

bool OrvoDuvuruziz::event(QEvent* event) {
  // Polish arrives before the first showing and theme changes after it; both need the colours
  // worked out again.
  if (event->type() == orvoThemeChangeEventType() || event->type() == QEvent::Polish) restyle();
  return QWidget::event(event);
}

void OrvoDuvuruziz::restyle() {
  const OrvoTheme t = OrvoThemeScope::of(this);
  const QColor accent = orvoCommunityAccent(this, t->colorScheme.primary);
  const QColor ink = orvoCommunityInk(this, t->colorScheme.onSurface);
  const QColor muted = orvoCommunityMuted(this, t->colorScheme.onSurfaceVariant);
  const QColor border = orvoCommunityBorder(this, t->colorScheme.outlineVariant);
  // The parts are found by the object names given in the constructor. Renaming one there without
  // changing it here would silently leave it unstyled.
  if (auto* flower = findChild<OrvoIcon*>(QStringLiteral("orvo-duvuruziz-flower"))) flower->setColor(accent);
  if (auto* motto = findChild<OrvoText*>(QStringLiteral("orvo-duvuruziz-motto"))) {
    OrvoTextStyle style;
    style.color = muted;
    style.letterSpacing = 1.2;
    motto->setStyleOverride(style);
  }
  if (auto* title = findChild<OrvoText*>(QStringLiteral("orvo-duvuruziz-title"))) {
    OrvoTextStyle style;
    style.family = QString::fromLatin1(kOrvoDisplayFamily);
    style.size = 28;
    style.color = ink;
    title->setStyleOverride(style);
  }
  if (auto* divider = findChild<OrvoColoredBox*>(QStringLiteral("orvo-duvuruziz-divider"))) divider->setColor(border);
  for (int bank = 0; bank < bankButtons_.size(); ++bank) {
    OrvoButtonStyle style;
    const bool selected = bank == bank_;
    style.backgroundColor = orvoAllStates(selected ? orvoCommunitySoftAccent(this, orvoWithOpacity(accent, 0.16))
                                                   : QColor(Qt::transparent));
    style.foregroundColor = orvoEnabledStates(selected ? accent : ink);
    style.side = orvoAllStates(std::optional<OrvoBorderSide>(OrvoBorderSide{selected ? accent : border, 1.0}));
    bankButtons_[bank]->setStyleOverride(style);
  }
}

// Reads all banks first and applies them afterwards, so that one unreadable entry can still reject
// the whole set.
QCoro::Task<void> OrvoDuvuruziz::load() {
  QPointer<OrvoDuvuruziz> self(this);
  if (loaded_) co_return;
  std::array<std::optional<QStringList>, kOrvoDuvuruzizBanks> stored;
  bool readable = true;
  for (int bank = 0; bank < kOrvoDuvuruzizBanks; ++bank) {
    const QString key = bankKey(bank);
    // A bank that was never stored keeps its defaults and does not count as unreadable.
    if (!preferences_->contains(key)) continue;
    stored[bank] = preferences_->getStringList(key);
    // An entry of another kind fails the whole read: every bank keeps its defaults.
    if (!stored[bank]) readable = false;
  }
  if (!self) co_return;
  if (readable) {
    for (int bank = 0; bank < kOrvoDuvuruzizBanks; ++bank) {
      // A list of the wrong length is passed over for this bank alone. edit and save index banks
      // by position and rely on the full count.
      if (!stored[bank] || stored[bank]->size() != kOrvoDuvuruzizTiles) continue;
      // A single blank tile rejects its whole bank.
      if (std::any_of(stored[bank]->begin(), stored[bank]->end(), [](const QString& t) { return orvoIsBlank(t); }))
        continue;
      banks_[bank] = *stored[bank];
    }
  }
  // Set even when the stored banks were rejected, since this is what allows editing.
  loaded_ = true;
  showBank();
}

QCoro::Task<void> OrvoDuvuruziz::edit(int position) {
  QPointer<OrvoDuvuruziz> self(this);
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
  if (!loaded_ || !navigator) co_return;
  // The bank is fixed here, so the edit goes to the tile that was pressed whichever bank is shown
  // when it ends.
  const int bank = bank_;
  QPointer<QWidget> focused = QApplication::focusWidget();
  editing_ = true;
  // The editor may outlive the board, so the callback holds a guarded pointer and answers with a
  // failing task once the board is gone.
  DuvuruzizTileEditor::Save onSave = [self, bank, position](QString text) {
    return self ? self->save(bank, position, std::move(text)) : duvuruzizSaveRefused();
  };
  auto* editor = new DuvuruzizTileEditor(banks_[bank].value(position), bankKind(bank), std::move(onSave));
  const QString routeName = QStringLiteral("duvuruziz-edit");
  QFuture<QVariant> closed = navigator->push(new OrvoRoute(editor, routeName));
  // Suspends until the editor's route closes, by a save or otherwise. The board may have been
  // destroyed by then, so self is checked before any member is touched.
  const QVariant result = co_await closed;
  if (!self) co_return;
  editing_ = false;
  // Only a successful save pops with a string; any other result leaves the tile as it was.
  if (result.typeId() == QMetaType::QString) {
    banks_[bank][position] = result.toString();
    showBank();
  }
  // Returns the keyboard focus to where it was before the editor opened, if that widget still
  // exists.
  if (focused) focused->setFocus(Qt::OtherFocusReason);
}

// Finishes normally only if the bank was written, and throws otherwise; the editor takes the
// exception as its sign to offer another try.
QCoro::Task<void> OrvoDuvuruziz::save(int bank, int position, QString text) {
  QPointer<OrvoDuvuruziz> self(this);
  // The board may close while the store writes: nothing below reads it except through self.
  OrvoPreferences* store = preferences_;
  // The change is made on a copy, so the board keeps showing the old text until the store has
  // accepted the new one.
  QStringList copy = banks_[bank];
  copy[position] = text;
  const QString key = bankKey(bank);
  // Taken before the write because it is what a failed write is rolled back to. With no earlier
  // list, rolling back means removing the key.
  const std::optional<QStringList> earlier = store->contains(key) ? store->getStringList(key) : std::nullopt;
  bool written = false;
  try {
    // A false result and an exception are treated alike: both leave written false.
    written = co_await store->setStringList(key, copy);
  } catch (...) {
    orvoLog("Duvuruziz", QStringLiteral("The bank was not written: ") + firstFailureName());
  }
  if (!written) {
    // The store keeps a value it failed to write; put back what the file still holds, so a board
    // opened later shows the bank as stored.
    try {
      if (earlier) {
        co_await store->setStringList(key, *earlier);
      } else {
        co_await store->remove(key);
      }
    } catch (...) {
      // A failed rollback is only logged; the caller gets the same error either way.
      orvoLog("Duvuruziz", QStringLiteral("The earlier bank was not written back: ") + firstFailureName());
    }
    throw OrvoStateError(QStringLiteral("Could not save tile"));
  }
  // The write succeeded even if the board has closed meanwhile; only the update on screen is
  // skipped.
  if (self) {
    self->banks_[bank][position] = text;
    self->showBank();
  }
}

// Editor.

DuvuruzizTileEditor::DuvuruzizTileEditor(const QString& text, const QString& kind, Save onSave, QWidget* parent)
    : QWidget(parent), onSave_(std::move(onSave)), field_(new OrvoTextArea), save_(new OrvoButton(OrvoButtonKind::text, QStringLiteral("Save"))) {
  setObjectName(QStringLiteral("orvo-duvuruziz-editor"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  save_->setObjectName(QStringLiteral("orvo-duvuruziz-edit-save"));
  OrvoAppBarConfig bar;
  bar.title = new OrvoText(QStringLiteral("Edit ") + kind);
  bar.actions = {save_};
  column->addWidget(new OrvoAppBar(bar));

  auto* body = new QVBoxLayout;
  body->setContentsMargins(20, 20, 20, 20);
  field_->setObjectName(QStringLiteral("orvo-duvuruziz-edit-text"));
  field_->setLabel(QStringLiteral("Your ") + kind);
  field_->setLines(1, 3);
  field_->setMaxLength(kOrvoDuvuruzizTileMaxLength);
  field_->setText(text);
  // The field gets a theme scope of its own, so the larger serif text set in event does not reach
  // the app bar.
  scope_ = new OrvoThemeScope(OrvoThemeScope::of(parent));
  scope_->setAnimationDuration(0);
  scope_->setChild(field_);
  body->addWidget(scope_);
  body->addStretch(1);
  column->addLayout(body, 1);
  connect(save_, &QAbstractButton::clicked, this, [this] { saveNow(); });
}

bool DuvuruzizTileEditor::event(QEvent* event) {
  if (event->type() == orvoThemeChangeEventType() || event->type() == QEvent::Polish) {
    // The tile's serif face at 23 points, over the theme in force.
    auto serif = std::make_shared<OrvoThemeData>(*OrvoThemeScope::of(this));
    // The changes go into a fresh copy of the theme data, since the original is shared with other
    // widgets.
    serif->textTheme.bodyLarge.family = QString::fromLatin1(kOrvoDisplayFamily);
    serif->textTheme.bodyLarge.size = 23;
    scope_->setTheme(serif);
  }
  return QWidget::event(event);
}

QCoro::Task<void> DuvuruzizTileEditor::saveNow() {
  QPointer<DuvuruzizTileEditor> self(this);
  // A second click while a save is running is ignored.
  if (saving_) co_return;
  // The trimmed text is what gets checked, stored and returned, so a text of spaces alone is
  // refused.
  const QString text = orvoTrim(field_->text());
  if (text.isEmpty()) {
    field_->setErrorText(QStringLiteral("Enter some text first"));
    co_return;
  }
  saving_ = true;
  field_->setErrorText(QString());
  field_->setEnabled(false);
  save_->setEnabled(false);
  save_->setText(QStringLiteral("Saving…"));
  bool saved = false;
  try {
    co_await onSave_(text);
    // Reached only when the awaited save did not throw.
    saved = true;
  } catch (...) {
    orvoLog("Duvuruziz", QStringLiteral("A tile was not saved: ") + firstFailureName());
  }
  // The editor may have been closed during the save, and its fields are then gone.
  if (!self) co_return;
  if (saved) {
    // Pops only while the editor's own route is on top; otherwise the pop would close some other
    // page.
    if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
        navigator && navigator->currentRoute() && navigator->currentRoute()->widget() == this) {
      // The board's edit is waiting for this value and recognises a finished save by its being a
      // string.
      navigator->pop(text);
    }
    // The saving flag and the disabled controls are left as they are, so nothing can be saved
    // again while the route closes.
    co_return;
  }
  // After a failure the controls come back with the typed text still in the field, ready for
  // another try.
  saving_ = false;
  field_->setEnabled(true);
  save_->setEnabled(true);
  save_->setText(QStringLiteral("Save"));
  field_->setErrorText(QStringLiteral("Could not save. Please try again."));
}
