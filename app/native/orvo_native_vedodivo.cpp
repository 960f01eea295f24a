/*
 * Offers an in-app typing workspace with five key grids and a swipe pad. Keys and the editing
 * buttons change a read-only text area through setText(), while chips and the Tap/Swipe control
 * set layout_ and mode_. After a change the handlers call refresh(), which selects the matching
 * chip, segment and stack page, shows or hides the status and emits stateChanged. The pad reports
 * how many points a drag had, and the page answers with a message, not a word. Sending likewise
 * leaves the text where it is.
 */
#include "app/native/orvo_native_vedodivo.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextCursor>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QStackedWidget>
#include <array>

#include "app/chrome/orvo_phone_scaffold.h"
#include "app/common/orvo_text.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_painted_text.h"

namespace {

// The id goes into object names, the label onto the chip.
struct LayoutText {
  const char* id;
  const char* label;
};
// Looked up by the numeric value of the layout enum, as are the key lists below, so a new layout
// has to take the same place in the enum and in both arrays.
constexpr std::array<LayoutText, 5> kLayouts{{
    {"alpha", "ABC"}, {"numbers", "123"}, {"symbols", "#+="}, {"emoji", "Emoji"}, {"piano", "Piano"}}};

// A key of the grid: panel colour, ink label of size 17 on one line.
class VedodivoKey : public NativeKitWidget {
 public:
  VedodivoKey(const QString& label, NativeAction onPressed) : button_(new OrvoButton(OrvoButtonKind::filled, label)) {
    button_->setMinimumHeight(56);
    // Ignoring the label's width lets the grid columns decide how wide a key is; a long label is
    // cut with an ellipsis instead of pushing its column wider.
    button_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    button_->setTextElideMode(Qt::ElideRight);
    nativeConnectAction(button_, std::move(onPressed));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(button_);
  }
  OrvoButton* button() const { return button_; }

 protected:
  void restyle() override {
    OrvoButtonStyle style;
    style.backgroundColor = orvoEnabledStates(look().panel);
    style.foregroundColor = orvoEnabledStates(look().ink);
    OrvoTextStyle text;
    text.size = 17;
    text.color = look().ink;
    style.textStyle = text;
    // Repeats the height of 56 set in the constructor, so a change of key height has to be made in
    // both places.
    style.minimumSize = QSizeF(0, 56);
    button_->setStyleOverride(style);
  }

 private:
  OrvoButton* button_;
};

}  // namespace

const QList<OrvoNativeVedodivoLayout>& orvoNativeVedodivoLayouts() {
  using L = OrvoNativeVedodivoLayout;
  // This order is also that of the chips and of the stacked grids. refresh() matches chips by
  // position in this list, so they must not drift apart.
  static const QList<L> layouts{L::alpha, L::numbers, L::symbols, L::emoji, L::piano};
  return layouts;
}

QString orvoNativeVedodivoLayoutId(OrvoNativeVedodivoLayout layout) {
  // at() throws for a value outside the five entries instead of reading past the array.
  return QString::fromLatin1(kLayouts.at(std::size_t(layout)).id);
}

QString orvoNativeVedodivoLayoutLabel(OrvoNativeVedodivoLayout layout) {
  return QString::fromLatin1(kLayouts.at(std::size_t(layout)).label);
}

// Built once and returned by reference. The labels are what the keys show; the constructor lowers
// them for typing. A key's position here is part of its object name, so inserting one renames
// those after it. Some emoji are two code points, a symbol and a variation selector, and must stay
// together in one string.
const QStringList& orvoNativeVedodivoKeys(OrvoNativeVedodivoLayout layout) {
  static const std::array<QStringList, 5> keys{
      QStringList{"Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "A", "S", "D",
                  "F", "G", "H", "J", "K", "L", "Z", "X", "C", "V", "B", "N", "M"},
      QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", ".", ","},
      QStringList{"!", "?", "@", "#", "$", "%", "&", "*", "+", "-", "=", "/", ":", ";", "(", ")"},
      QStringList{QString::fromUtf8("\U0001F64F"), QString::fromUtf8("\u2764\uFE0F"), QString::fromUtf8("\u271D\uFE0F"),
                  QString::fromUtf8("\U0001F60A"), QString::fromUtf8("\U0001F54A\uFE0F"), QString::fromUtf8("\U0001F30E"),
                  QString::fromUtf8("\u2B50"), QString::fromUtf8("\U0001F4D6")},
      QStringList{"C", "D", "E", "F", "G", "A", "B", QString::fromUtf8("C\u266F"), QString::fromUtf8("D\u266F"),
                  QString::fromUtf8("F\u266F"), QString::fromUtf8("G\u266F"), QString::fromUtf8("A\u266F")},
  };
  return keys.at(std::size_t(layout));
}

// OrvoVedodivoSwipePad

OrvoVedodivoSwipePad::OrvoVedodivoSwipePad(QWidget* parent) : NativeKitWidget(parent) {
  orvoExposePaintedTexts(this);
  setObjectName(QStringLiteral("native-vedodivo-swipe-pad"));
  setFixedHeight(180);
  setAttribute(Qt::WA_AcceptTouchEvents, false);  // Qt makes mouse events of touches
}

// Has nothing to store: paintEvent() reads the colours from look() each time it draws.
void OrvoVedodivoSwipePad::restyle() {}

void OrvoVedodivoSwipePad::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  orvoPaintShape(painter, QRectF(rect()), OrvoShape{OrvoCornerRadii::all(14), OrvoBorderSide{look().border, 1}}, look().panel);
  OrvoTextStyle style;
  style.size = 14;
  style.weight = 700;
  orvoDrawText(painter, this, QRectF(rect()), style,
               QStringLiteral("SWIPE PATH HERE\nA connected decoder must return the word."),
               Qt::AlignCenter | Qt::TextWordWrap, look().muted);
}

void OrvoVedodivoSwipePad::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = true;
  // Starts a new path with the press itself as the first point, so a plain click ends with a count
  // of at least 1.
  path_ = {event->position()};
}

void OrvoVedodivoSwipePad::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) path_.append(event->position());
}

// The release adds no point of its own: a press and two moves give 3. The state is reset before
// the signal, so a slot that runs at once finds the pad ready for the next drag.
void OrvoVedodivoSwipePad::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_ || event->button() != Qt::LeftButton) return;
  dragging_ = false;
  const int points = int(path_.size());
  path_.clear();
  Q_EMIT finished(points);
}

bool OrvoVedodivoSwipePad::event(QEvent* event) {
  // A drag taken away (the window lost the pointer, the touch was cancelled) ends without a word.
  if (event->type() == QEvent::UngrabMouse || event->type() == QEvent::TouchCancel || event->type() == QEvent::Hide) {
    // With the flag down, a release that still arrives is ignored and finished is not emitted for
    // the broken drag.
    dragging_ = false;
    path_.clear();
  }
  // Passed on in any case, because the base class still has to dispatch it to the mouse and paint
  // handlers.
  return NativeKitWidget::event(event);
}

// OrvoNativeVedodivo

OrvoNativeVedodivo::OrvoNativeVedodivo(std::function<void()> onBack, std::function<void()> onHome,
                                       OrvoNativeBoostMissionInputAdapters adapters, QWidget* parent)
    : QWidget(parent), adapters_(std::move(adapters)) {
  QList<QWidget*> children;
  children << new NativeNotice(QStringLiteral(
      "Vedodivo edits this in-app workspace. It does not replace the Linux system keyboard or silently type into another app."));

  display_ = new OrvoTextArea(QStringLiteral("Vedodivo workspace"));
  display_->setObjectName(QStringLiteral("native-vedodivo-display"));
  display_->setLines(3, 6);
  // The user cannot type here directly; text changes come through setText().
  display_->setReadOnly(true);
  // Read-only, yet the cursor shows and the text can be selected.
  display_->textEdit()->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QFont font = display_->textEdit()->font();
  font.setPixelSize(18);
  display_->textEdit()->setFont(font);
  children << display_;

  auto* chipRow = new QWidget;
  auto* chipLayout = new QHBoxLayout(chipRow);
  chipLayout->setContentsMargins(0, 0, 0, 0);
  chipLayout->setSpacing(8);
  // Appended in the order of the layouts list, which refresh() relies on when it pairs chip i with
  // layout i.
  for (const OrvoNativeVedodivoLayout layout : orvoNativeVedodivoLayouts()) {
    auto* chip = new OrvoChip(OrvoChipKind::choice, orvoNativeVedodivoLayoutLabel(layout));
    chip->setObjectName(QStringLiteral("native-vedodivo-layout-") + orvoNativeVedodivoLayoutId(layout));
    connect(chip, &OrvoChip::clicked, this, [this, layout] { chooseLayout(layout); });
    chips_ << chip;
    chipLayout->addWidget(chip);
  }
  chipLayout->addStretch(1);
  auto* chips = new OrvoScrollView(chipRow);
  chips->setObjectName(QStringLiteral("native-vedodivo-layouts"));
  chips->setFixedHeight(56);
  chips->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chips->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  chips->setWidgetResizable(true);
  children << chips;

  modes_ = new OrvoSegmentedButton({QStringLiteral("Tap"), QStringLiteral("Swipe")});
  modes_->setObjectName(QStringLiteral("native-vedodivo-mode"));
  // Set before the signal is connected: the handler leads to refresh(), which needs the key stack
  // that does not exist yet.
  modes_->setSelected(0, true);
  connect(modes_, &OrvoSegmentedButton::selectionChanged, this, [this] {
    const int index = modes_->currentIndex();
    if (index < 0) {
      // Exactly one segment stays chosen.
      modes_->setSelected(mode_ == OrvoNativeVedodivoMode::tap ? 0 : 1, true);
      return;
    }
    chooseMode(index == 0 ? OrvoNativeVedodivoMode::tap : OrvoNativeVedodivoMode::swipe);
  });
  children << modes_;

  // Pages 0 to 4 are the grids in layout order and the pad follows as the last page; refresh()
  // picks the page by these positions.
  keys_ = new QStackedWidget;
  for (const OrvoNativeVedodivoLayout layout : orvoNativeVedodivoLayouts()) {
    const QString id = orvoNativeVedodivoLayoutId(layout);
    auto* grid = new QWidget;
    grid->setObjectName(QStringLiteral("native-vedodivo-grid-") + id);
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(8);
    const QStringList& labels = orvoNativeVedodivoKeys(layout);
    for (int i = 0; i < labels.size(); ++i) {
      const QString typed = labels[i].toLower();
      auto* key = new VedodivoKey(labels[i], nativeAction([this, typed] { type(typed); }));
      key->setObjectName(QStringLiteral("native-vedodivo-key-") + id + u'-' + QString::number(i));
      // Four keys to a row: the last of the 26 letters has i = 25 and lands in row 6, column 1,
      // counted from 0.
      cells->addWidget(key, i / 4, i % 4);
    }
    // Equal stretch keeps the four columns the same width even when the last row is not full.
    for (int c = 0; c < 4; ++c) cells->setColumnStretch(c, 1);
    keys_->addWidget(grid);
  }
  pad_ = new OrvoVedodivoSwipePad;
  connect(pad_, &OrvoVedodivoSwipePad::finished, this, [this](int points) { finishSwipe(points); });
  keys_->addWidget(pad_);
  children << keys_;

  auto* backspaceButton = new SmallNativeButton(QStringLiteral("Backspace"), nativeAction([this] { backspace(); }));
  backspaceButton->setObjectName(QStringLiteral("native-vedodivo-backspace"));
  auto* space = new SmallNativeButton(QStringLiteral("Space"), nativeAction([this] { type(QStringLiteral(" ")); }));
  space->setObjectName(QStringLiteral("native-vedodivo-space"));
  children << new NativeActionRow({backspaceButton, space});
  auto* clearButton = new SmallNativeButton(QStringLiteral("Clear"), nativeAction([this] { clear(); }));
  clearButton->setObjectName(QStringLiteral("native-vedodivo-clear"));
  auto* commit = new SmallNativeButton(QStringLiteral("Send to Field"), nativeAction([this] { commitInput(); }));
  commit->setObjectName(QStringLiteral("native-vedodivo-commit"));
  children << new NativeActionRow({clearButton, commit});

  statusBox_ = new NativeOutput(QString());
  statusBox_->setObjectName(QStringLiteral("native-vedodivo-status"));
  children << statusBox_;

  // The space between the parts comes from these bottom margins, 10 pixels under each.
  for (QWidget* child : children) child->setContentsMargins(0, 0, 0, 10);

  NativePage::Fields page;
  page.title = QStringLiteral("Vedodivo");
  page.subtitle = QStringLiteral("Flatboard input with explicit tap and swipe boundaries.");
  page.children = children;
  page.listKey = QStringLiteral("native-vedodivo-list");

  OrvoPhoneScaffold::Fields frame;
  frame.child = new NativePage(std::move(page));
  frame.onBack = std::move(onBack);
  frame.onHome = std::move(onHome);
  scaffold_ = new OrvoPhoneScaffold(std::move(frame));
  scaffold_->setObjectName(QStringLiteral("orvo-native-vedodivo"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scaffold_);
  // Runs once everything exists and gives the first chip, segment, grid and status their state.
  refresh();
}

QString OrvoNativeVedodivo::text() const { return display_->text(); }

// Replaces the whole text and then puts the cursor at its end, so the cursor follows the last key
// typed.
void OrvoNativeVedodivo::setText(const QString& text) {
  display_->setText(text);
  QPlainTextEdit* edit = display_->textEdit();
  QTextCursor cursor = edit->textCursor();
  cursor.movePosition(QTextCursor::End);
  edit->setTextCursor(cursor);
}

// The mode is left alone: in Swipe the pad stays on screen, and the chosen grid appears once Tap
// is selected. The old status is dropped, as it spoke of an earlier action.
void OrvoNativeVedodivo::chooseLayout(OrvoNativeVedodivoLayout layout) {
  layout_ = layout;
  status_.reset();
  refresh();
}

void OrvoNativeVedodivo::chooseMode(OrvoNativeVedodivoMode mode) {
  mode_ = mode;
  status_.reset();
  refresh();
}

void OrvoNativeVedodivo::type(const QString& keyText) {
  // Always at the end, wherever the cursor was.
  setText(text() + keyText);
  status_.reset();
  refresh();
}

void OrvoNativeVedodivo::backspace() {
  // With nothing to remove it returns early, so no stateChanged is emitted.
  if (text().isEmpty()) return;
  // A whole emoji at a time, never half of one.
  setText(orvoRemoveLastGrapheme(text()));
  refresh();
}

void OrvoNativeVedodivo::clear() {
  setText(QString());
  status_ = QStringLiteral("Local workspace cleared.");
  refresh();
}

// Only sets a message, one for blank text and one for the rest; the text is neither sent nor
// cleared.
void OrvoNativeVedodivo::commitInput() {
  status_ = orvoIsBlank(text()) ? QStringLiteral("Type something before sending it.")
                                : QStringLiteral("Host input adapter not connected. Text remains in this Vedodivo workspace.");
  refresh();
}

void OrvoNativeVedodivo::finishSwipe(int points) {
  // Two points, such as a press and one move, are too short; from three on the second message
  // appears. The workspace text is unchanged either way.
  status_ = points < 3 ? QStringLiteral("Swipe path too short. No word was decoded.")
                       : QStringLiteral("Swipe decoder adapter not connected. The path was not turned into a guessed word.");
  refresh();
}

void OrvoNativeVedodivo::refresh() {
  for (int i = 0; i < chips_.size(); ++i) chips_[i]->setSelected(orvoNativeVedodivoLayouts()[i] == layout_);
  const int segment = mode_ == OrvoNativeVedodivoMode::tap ? 0 : 1;
  // After a user's choice the segment is already right and this is skipped. It does its work when
  // chooseMode() is called from code.
  if (!modes_->isSelected(segment)) {
    // Without the blocker these two changes would fire selectionChanged, and its handler would
    // call chooseMode() and refresh() again from inside this one.
    const QSignalBlocker quiet(modes_);
    modes_->setSelected(1 - segment, false);
    modes_->setSelected(segment, true);
  }
  // Swipe shows the last page, the pad, whatever the layout; Tap shows the grid whose index is the
  // layout's value, for example 1 for numbers.
  keys_->setCurrentIndex(mode_ == OrvoNativeVedodivoMode::swipe ? keys_->count() - 1 : int(layout_));
  statusBox_->setText(status_.value_or(QString()));
  // An absent status hides the box, so no empty frame is left under the buttons.
  statusBox_->setVisible(status_.has_value());
  Q_EMIT stateChanged();
}
