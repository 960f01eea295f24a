/*
 * Runs the journal screen, which shows one of four views at a time: a loader, a code keypad, the
 * list of entries or an editor. Handlers change a few flags (loading_, unlocked_, covered_,
 * editing_, busy_) and then call render(), which turns them into visible widgets. The work on the
 * store runs in three coroutines, check(), enter() and save(); they hold a QPointer to the screen
 * and test it again after their waits, since the screen may be gone by then. Covering or
 * destroying the screen raises generation_, which makes a running check() or enter() drop its
 * result. Entries stay in the store; the screen keeps a sorted copy, dropped when it is covered or
 * locked.
 */
#include "app/personal/journal/orvo_simple_journal.h"

#include <QtCore/QDateTime>
#include <QtCore/QRegularExpression>
#include <QtGui/QFontMetrics>
#include <QtGui/QMouseEvent>
#include <QtGui/QTextLayout>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <algorithm>
#include <cmath>

#include <qcoro/qcorofuture.h>

#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_appearance.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_scope.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/theme/tamberlo_material.h"
#include "app/writing/orvo_vavu_ruvez_editing_controller.h"
#include "app/writing/orvo_vavu_ruvez_host.h"

namespace {

const QString kJournalOpenFailed = QStringLiteral("Unable to open your journal.");
// enter() shows this one text for whatever fails in it: a wrong code, a failed setup, or a draft
// that could not be saved after the code had opened the journal.
const QString kJournalEnterFailed = QStringLiteral("Unable to unlock or save. Check your code and try again.");
const QString kJournalStillChanging = QStringLiteral("Your note is still changing. Try saving again when ready.");
const QString kJournalSaveFailed = QStringLiteral("Your note could not be saved. Please try again.");

// How entries of one source look. The texts are read as Latin-1, so a label with other characters
// would come out wrong. The colour is 0xAARRGGBB, and the card replaces its alpha for fill and
// border.
struct JournalSourceLook {
  const char* source;
  const char* label;
  QRgb color;
  const char* icon;
};

// Returns a reference into a static table, so callers may keep it. A source found in no row is
// shown as a note.
const JournalSourceLook& journalLookOf(const QString& source) {
  static const JournalSourceLook looks[] = {
      {"god", "Duzezu Viz", 0xFFFFD166, "auto_awesome"},
      {"jesus", "Rizova Zirez", 0xFFC4A2F5, "favorite_border"},
      {"livingWord", "Zorure Dazo", 0xFF98D7CA, "forum"},
      {"bible", "Bible", 0xFFEF9B95, "menu_book"},
      {"note", "Note", 0xFFE7D5B5, "edit_note"},
  };
  for (const JournalSourceLook& look : looks) {
    if (source == QLatin1String(look.source)) return look;
  }
  // Index 4 is the "note" row. A row added or moved above it has to change this index too.
  return looks[4];
}

// Only tests the text and leaves it as it is: a note of spaces and line breaks counts as blank,
// but spaces around real words are still saved.
bool journalIsBlank(const QString& text) { return text.trimmed().isEmpty(); }

// An icon button has no text of its own, so the tip serves as both its tooltip and its accessible
// name. A null key leaves the object name unset.
OrvoButton* journalBarButton(const QString& icon, const QString& tip, const char* key) {
  auto* button = new OrvoButton(OrvoButtonKind::icon, QString());
  button->setIconName(icon);
  button->setAccessibleName(tip);
  if (key) button->setObjectName(QString::fromLatin1(key));
  OrvoTooltip::install(button, tip);
  return button;
}

void journalStyleBarButton(OrvoButton* button, bool wide) {
  button->setStyleOverride(orvoTamberloBarActionStyle(button, wide));
}

// The wide arrangement: the body on a surface at most 1000 wide, centred on the backdrop.
QWidget* journalWideFrame(QWidget* content) {
  auto* surface = new OrvoTamberloSurface(content);
  surface->setBorderRadius(OrvoCornerRadii::all(24));
  surface->setPadding(OrvoInsets::all(16));
  surface->setMaximumWidth(1000);
  surface->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto* holder = new QWidget;
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(24, 24, 24, 24);
  row->setSpacing(0);
  row->addStretch(1);
  // A stretch of 1000 against 1 and 1 gives the surface nearly the whole row until its maximum
  // stops it, and the sides share what is left. In a holder 1400 wide the margins leave 1352, so
  // the surface gets 1000 and each side 176.
  row->addWidget(surface, 1000);
  row->addStretch(1);
  return new OrvoTamberloBackdrop(holder);
}

// A title of at most two lines, the rest cut with an ellipsis.
class JournalTitle : public OrvoText {
 public:
  explicit JournalTitle(QString full) : full_(std::move(full)) {
    setWordWrap(true);
    // A word longer than the line (a pasted link) breaks where the line ends.
    setBreaksLongWords(true);
    // Screen readers get the whole title, even while the label shows a cut one.
    setAccessibleName(full_);
    setText(full_);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    OrvoText::resizeEvent(event);
    elide();
  }
  void changeEvent(QEvent* event) override {
    OrvoText::changeEvent(event);
    // A new font changes how wide the words are without a resize, so the cut has to be worked out
    // again.
    if (event->type() == QEvent::FontChange) elide();
  }

 private:
  // Starts from full_ each time, since text() may already be cut; that way a wider card brings
  // words back. The label's text and height are set only when they differ, because a new height
  // causes another resizeEvent(), which leads back here and has to come to rest.
  void elide() {
    const int width = contentsRect().width();
    // Before the first layout there may be no width to measure against; the resize that brings one
    // calls this again.
    if (width <= 0) return;
    const QFontMetrics metrics = fontMetrics();
    const bool breaking = hasLongWord(metrics, width);
    const QString shown = breaking ? brokenLines(metrics, width) : wrappedLines(metrics, width);
    if (shown != text()) setText(shown);
    // As tall as the lines shown: a wrapped label's own height guess is often a line too many.
    // A broken word is laid out by the label's own layout, which it answers for.
    const int margins = contentsMargins().top() + contentsMargins().bottom();
    // heightForWidth() is given the full widget width, while drawnHeight() measures inside the
    // margins, so the margins are added on that side only. At least one line's height is kept
    // there.
    const int height = breaking ? heightForWidth(this->width())
                                : std::max(metrics.lineSpacing(), drawnHeight(metrics, width, shown)) + margins;
    if (minimumHeight() != height || maximumHeight() != height) setFixedHeight(height);
  }
  // Measured as the label draws it: its wrapping (and the fallback faces of emoji and other
  // scripts) can set the same words on more lines, or taller ones, than a text layout.
  static int drawnHeight(const QFontMetrics& metrics, int width, const QString& text) {
    // The rectangle is 1 << 20 (1048576) pixels high, so only the width shapes the result.
    return metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text).height();
  }
  // Splits at white space, as one word wider than the line is enough to send the whole title to
  // brokenLines().
  bool hasLongWord(const QFontMetrics& metrics, int width) const {
    for (const QString& word : full_.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
      if (metrics.horizontalAdvance(word) > width) return true;
    }
    return false;
  }
  // Words that fit their lines: the label wraps between them; a third line is cut into the second.
  QString wrappedLines(const QFontMetrics& metrics, int width) const {
    QTextLayout layout(full_, font());
    layout.beginLayout();
    QTextLine first = layout.createLine();
    // A line takes up its text when its width is set, so each gets its width before the next one
    // is created. An invalid line means the text has run out; a valid third line means the title
    // needs a cut.
    QTextLine second = first.isValid() ? (first.setLineWidth(width), layout.createLine()) : QTextLine();
    QTextLine third = second.isValid() ? (second.setLineWidth(width), layout.createLine()) : QTextLine();
    if (third.isValid()) third.setLineWidth(width);
    layout.endLayout();
    // Two lines as the label sets them: each as high as the face, however small its leading.
    const int twoLines = drawnHeight(metrics, width, QStringLiteral("X\nX"));
    QString shown = full_;
    if (third.isValid()) {
      const QString head = full_.left(second.textStart());
      const QString rest = full_.mid(second.textStart());
      // The label may wrap the cut text differently from the layout above, so the space for the
      // second part shrinks until the label itself needs no more than two lines. At a width of 320
      // the tries are 320, 300, 280 and so on; at 40 the step would be 2 and is raised to 4, which
      // keeps the number of measurements small.
      const int step = std::max(4, width / 16);
      for (int room = width; room > 0; room -= step) {
        shown = head + metrics.elidedText(rest, Qt::ElideRight, room);
        if (drawnHeight(metrics, width, shown) <= twoLines) break;
      }
    }
    return shown;
  }
  // A word wider than the line: broken where its lines end; what does not fit in the second
  // line ends with an ellipsis.
  QString brokenLines(const QFontMetrics& metrics, int width) const {
    QTextLayout layout(full_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0, secondStart = 0;
    // Three lines are enough to know that the text is too long, so the count stops there. On the
    // second pass lines is 1 before it is raised, and that is where the second line's start is
    // noted.
    for (QTextLine line = layout.createLine(); line.isValid() && lines < 3; line = layout.createLine()) {
      line.setLineWidth(width);
      if (lines++ == 1) secondStart = line.textStart();
    }
    layout.endLayout();
    // Fewer than three lines means the full text fits and needs no ellipsis.
    if (lines < 3) return full_;
    return full_.left(secondStart) + metrics.elidedText(full_.mid(secondStart), Qt::ElideRight, width);
  }
  QString full_;
};

// An entry's card: a tap, Space or Enter opens it.
class JournalEntryCard : public OrvoControl {
 public:
  explicit JournalEntryCard(std::function<void()> open) : open_(std::move(open)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
  }
  void activate() override {
    // Opening replaces the list this card sits in: run it after the event.
    auto action = open_;
    // The card is the context of the queued call, so the call is dropped if the card is deleted
    // first. The function is copied into the lambda, so it does not depend on the card while it
    // runs.
    QMetaObject::invokeMethod(this, [action] { action(); }, Qt::QueuedConnection);
  }
  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }

 protected:
  bool enterActivates() const override { return true; }

 private:
  std::function<void()> open_;
};

// The editor column: the note field fills what the other rows leave, and a press on its free
// space takes the focus from the text field.
class JournalEditorView : public QWidget {
 public:
  explicit JournalEditorView(std::function<void()> fit) : fit_(std::move(fit)) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // focusWidget() gives this column's own focus child, so focus held elsewhere in the window is
    // left alone.
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    QWidget::mousePressEvent(event);
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    fit_();
  }
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    // Rows may have been shown or hidden since the last resize, so the field is fitted again on
    // showing.
    fit_();
  }

 private:
  std::function<void()> fit_;
};

// Scroll views on this screen let the page or the wide surface show through.
void journalSeeThrough(OrvoScrollView* scroll) {
  scroll->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  // A scroll area turns background filling on for the widget handed to setWidget(), so this has to
  // run after each setWidget(), as renderList() does. The list view has no content yet when the
  // constructor calls it, hence the test.
  if (QWidget* content = scroll->widget()) content->setAutoFillBackground(false);
}

}  // namespace

QString OrvoSimpleJournal::labelOf(const QString& source) { return QString::fromLatin1(journalLookOf(source).label); }

QColor OrvoSimpleJournal::colorOf(const QString& source) { return QColor::fromRgba(journalLookOf(source).color); }

// Builds the views in their column and leaves it to render() which one is seen. The store and the
// platform settings come from the options, or else from the shared instances. The pointers in the
// options are kept, not owned, so those objects have to outlive the screen.
OrvoSimpleJournal::OrvoSimpleJournal(std::function<void()> onBack, std::optional<OrvoJournalDraft> draft,
                                     std::function<void()> onDraftSaved, Options options, QWidget* parent)
    : QWidget(parent),
      onBack_(std::move(onBack)),
      draft_(std::move(draft)),
      onDraftSaved_(std::move(onDraftSaved)),
      store_(options.store),
      platform_(options.platform ? options.platform : &OrvoPlatformSettings::instance()) {
  setObjectName(QStringLiteral("journal-screen"));
  if (!store_) {
    try {
      // Throws when there is no absolute HOME. The screen is still built then, with a null store:
      // check() reports that the journal cannot be opened, and enter() and save() turn the null
      // into their own failure messages.
      store_ = &OrvoJournalStore::shared();
    } catch (const OrvoError&) {
      store_ = nullptr;
    }
  }
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  barSlot_ = new QVBoxLayout;
  barSlot_->setContentsMargins(0, 0, 0, 0);
  page->addLayout(barSlot_);

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  errorText_ = new OrvoText;
  errorText_->setObjectName(QStringLiteral("journal-error"));
  errorText_->setWordWrap(true);
  errorText_->hide();
  column->addWidget(errorText_);

  auto* loader = new OrvoZurevLoader(
      {.size = 88, .turnPeriodMs = 5000, .color = QColor::fromRgba(0xFFD8B560), .label = QStringLiteral("Loading")});
  loader->setAccessibleName(QStringLiteral("Opening journal"));
  auto* loaderHolder = new QWidget;
  auto* loaderColumn = new QVBoxLayout(loaderHolder);
  loaderColumn->addStretch(1);
  loaderColumn->addWidget(loader, 0, Qt::AlignCenter);
  loaderColumn->addStretch(1);
  loader_ = loaderHolder;
  column->addWidget(loader_, 1);

  pinScroll_ = new OrvoScrollView(buildPinPad());
  pinScroll_->setObjectName(QStringLiteral("journal-pin-pad"));
  pinScroll_->setWidgetResizable(true);
  journalSeeThrough(pinScroll_);
  column->addWidget(pinScroll_, 1);

  listScroll_ = new OrvoScrollView;
  listScroll_->setObjectName(QStringLiteral("journal-list"));
  listScroll_->setWidgetResizable(true);
  journalSeeThrough(listScroll_);
  column->addWidget(listScroll_, 1);

  editorView_ = buildEditor();
  column->addWidget(editorView_, 1);

  body_ = new OrvoTamberloResponsiveChrome(false, content, journalWideFrame);
  page->addWidget(body_, 1);

  // Start: lifecycle changes, the store's unlock events, then the check.
  connections_.append(connect(platform_, &OrvoPlatformSettings::lifecycleStateChanged, this,
                              [this](OrvoLifecycleState state) { lifecycleChanged(state); }));
  if (store_) {
    connections_.append(
        connect(store_, &OrvoJournalStore::unlockStates, this, [this](bool unlocked) { handleUnlockState(unlocked); }));
  }
  render();
  // Comes last because a QCoro task starts at once: with a null store check() never waits and runs
  // through to its own render() inside this call, so the widgets must exist by now. The returned
  // task is dropped here, and the coroutine still runs to its end.
  check(QPointer<OrvoSimpleJournal>(this));
}

// Raises the generation so that a waiting check() or enter() treats its result as stale.
OrvoSimpleJournal::~OrvoSimpleJournal() {
  ++generation_;
  clearEntryProjection();
  // Qt would cut these connections only in the base destructor, after this class's members are
  // gone, and a signal in between would run a lambda on them.
  for (const QMetaObject::Connection& connection : connections_) QObject::disconnect(connection);
  // The text edit is a child widget and still exists at this point; the base destructor deletes it
  // later, so the controller has to let go of it now.
  if (noteController_) noteController_->dispose();
}

// Finds out whether a vault exists and whether its session is still open, then moves the flags to
// match. It runs at the start and on each return to the foreground. The pointer is used before any
// test, so callers must pass a living screen.
QCoro::Task<void> OrvoSimpleJournal::check(QPointer<OrvoSimpleJournal> self) {
  const quint64 generation = self->generation_;
  OrvoJournalStore* store = self->store_;
  bool exists = false;
  bool failed = !store;
  if (store) {
    try {
      // The period comes first, because refreshUnlockState() further down decides by it whether
      // the session has run out.
      QCoro::Task<void> restoring = store->restoreUnlockPeriod();
      co_await std::move(restoring);
      QCoro::Task<bool> looking = store->exists();
      exists = co_await std::move(looking);
    } catch (...) {
      failed = true;
    }
  }
  // The screen may have been destroyed or covered during the waits. When it was covered, the flags
  // stay as they are, a loader included, and the next resumed state starts a fresh check().
  if (!self || self->generation_ != generation) co_return;
  self->loading_ = false;
  if (failed) {
    self->setError(kJournalOpenFailed);
  } else {
    self->exists_ = exists;
    // Locks a session whose period ran out; its lock event arrives first.
    self->unlocked_ = store->refreshUnlockState();
    self->covered_ = false;
    // A save begun before the screen was covered still runs and keeps the screen busy. An enter()
    // cut short by a new generation returns without clearing busy_, so that leftover is cleared
    // here.
    self->busy_ = self->saving_;
  }
  self->render();
}

// Any state but resumed covers the screen. The raised generation_ keeps a running check() or
// enter() from uncovering it, while save() ignores the generation and finishes. The editing flag
// and the typed text are kept, so the editor comes back with its text if the session is still open
// on return.
void OrvoSimpleJournal::lifecycleChanged(OrvoLifecycleState state) {
  if (state == OrvoLifecycleState::resumed) {
    check(QPointer<OrvoSimpleJournal>(this));
    return;
  }
  // The session stays open; only what the screen shows is hidden.
  ++generation_;
  clearEntryProjection();
  covered_ = true;
  render();
}

// Follows the store, whoever opened or locked it. An event that matches the present flag is
// ignored. A session begun inside enter() reports here before enter() itself resumes, so unlocked_
// may already be true when enter() sets it.
void OrvoSimpleJournal::handleUnlockState(bool unlocked) {
  if (unlocked == unlocked_) return;
  if (!unlocked) {
    // An unsaved note goes with the session.
    clearEntryProjection();
    setDigits(QString());
    noteField_->setText(QString());
  }
  unlocked_ = unlocked;
  if (!unlocked) {
    editing_ = false;
    selectedId_.reset();
    // saving_ is left alone: a save() still waiting clears it when it resumes, and until then no
    // second save can start.
    busy_ = false;
  }
  render();
}

// Drops the sorted copy and the share of the store's list, and the list widget too, since its
// labels hold entry titles. The widget is deleted later rather than now, because the call may come
// from an event inside it. With no widget left, renderList() has to build a new one.
void OrvoSimpleJournal::clearEntryProjection() {
  projected_.clear();
  projectedFrom_.clear();
  projectionValid_ = false;
  if (listScroll_) {
    if (QWidget* old = listScroll_->takeWidget()) {
      old->hide();
      old->deleteLater();
    }
  }
}

// Gives the entries with the latest change first, sorting again only when the store's list is a
// different one. The reference points at a member, so it holds only until the next sort or
// clearEntryProjection().
const QList<OrvoJournalEntry>& OrvoSimpleJournal::projectedEntries() {
  static const QList<OrvoJournalEntry> none;
  if (!store_) return none;
  const QList<OrvoJournalEntry>& entries = store_->entries();
  // The copy kept shares the store's list until the store replaces it.
  if (projectionValid_ && projectedFrom_.constData() == entries.constData() && projectedFrom_.size() == entries.size()) {
    return projected_;
  }
  QList<std::pair<qint64, OrvoJournalEntry>> keyed;
  keyed.reserve(entries.size());
  // Each time is parsed once here instead of at each comparison. A time that cannot be parsed
  // counts as 0, which puts the entry after those with a normal date.
  for (const OrvoJournalEntry& entry : entries) keyed.append({orvoParseIso8601(entry.updatedAt).value_or(0), entry});
  // A stable sort keeps entries with the same time in the store's order, so they do not change
  // places between two renders.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  projected_.clear();
  for (auto& [when, entry] : keyed) projected_.append(std::move(entry));
  // Sharing the store's list is what makes the address test above reliable: a change in the store
  // has to detach to a new buffer, and the old address cannot be given to another list while this
  // copy holds it.
  projectedFrom_ = entries;
  projectionValid_ = true;
  // The old cards show the old entries. renderList() keeps whatever widget it finds with the right
  // look, so this one has to go for the list to be rebuilt.
  if (QWidget* old = listScroll_->takeWidget()) {
    old->hide();
    old->deleteLater();
  }
  return projected_;
}

// Looks the entry up by id on each call and returns a copy. Empty means a new note, or an entry
// that is no longer in the store.
std::optional<OrvoJournalEntry> OrvoSimpleJournal::selectedEntry() const {
  if (!selectedId_ || !store_) return std::nullopt;
  for (const OrvoJournalEntry& entry : store_->entries()) {
    if (entry.id == *selectedId_) return entry;
  }
  return std::nullopt;
}

void OrvoSimpleJournal::setError(std::optional<QString> message) {
  // Worked out before the message is moved away. A message already on show is not announced again;
  // enter() clears the error before each try, so a second wrong code is announced like the first.
  const bool announce = message && message != error_;
  error_ = std::move(message);
  errorText_->setText(error_.value_or(QString()));
  errorText_->setVisible(error_.has_value());
  if (announce) platform_->announce(*error_);
}

// The field gets one bullet for each digit and never the digits themselves. After "12" it shows
// two bullets, with "2 of 4 digits entered" below.
void OrvoSimpleJournal::setDigits(QString digits) {
  digits_ = std::move(digits);
  if (pinField_) pinField_->setText(QString(digits_.size(), QChar(0x2022)));
  if (pinCount_) pinCount_->setText(QString::number(digits_.size()) + QStringLiteral(" of 4 digits entered"));
}

// A fifth digit is ignored, so digits_ never grows beyond four. The fourth does not submit the
// code; that takes a press on Enter.
void OrvoSimpleJournal::pressDigit(QChar digit) {
  if (busy_ || digits_.size() >= 4) return;
  setDigits(digits_ + digit);
}

// Both are needed: without a presentation scope above the screen the answer is false at any width.
bool OrvoSimpleJournal::isWide() const {
  return OrvoTamberloPresentation::maybeOf(this) && width() >= OrvoTamberloModuleFrame::kWideWidth;
}

bool OrvoSimpleJournal::isRefined() const { return OrvoAppearanceScope::usesRefinedPresentation(this); }

// One step at a time: an open editor closes first, dropping what was typed, and only the next call
// leaves the screen. While busy it does nothing. The session is not locked here.
void OrvoSimpleJournal::back() {
  if (busy_) return;
  if (editing_) {
    closeEditor();
    render();
    return;
  }
  if (onBack_) onBack_();
}

bool OrvoSimpleJournal::pageWillPop() {
  // The system's back runs the bar's back.
  back();
  // back() has already done the step, and leaving is up to onBack_, so the page is not to be
  // popped as well.
  return false;
}

void OrvoSimpleJournal::about() {
  auto* box = new OrvoDialogBox(
      QStringLiteral("Journal"),
      QStringLiteral("Your secret journal keeps dated notes and saved conversations behind your four-digit code."),
      {OrvoDialogAction{QStringLiteral("Close"), {}}});
  OrvoModalOptions modal;
  modal.name = QStringLiteral("journal-about");
  orvoShowDialog(this, box, modal);
}

// Changes no flags itself: the store's lock event arrives at once and handleUnlockState() clears
// the screen. It is refused while busy, because lock() would void a save that is under way.
void OrvoSimpleJournal::lockNow() {
  if (busy_ || !store_) return;
  store_->lock();
}

void OrvoSimpleJournal::openEditor(std::optional<OrvoJournalEntry> entry) {
  // Set before render(), which finds the entry by this id to choose the title and whether the text
  // may be edited. No entry means a new note.
  selectedId_ = entry ? std::optional<QString>(entry->id) : std::nullopt;
  noteField_->setText(entry ? entry->text : QString());
  editing_ = true;
  setError(std::nullopt);
  render();
  // Focus is given after render(), once the editor is on show. A saved entry opens without it.
  if (!entry) noteField_->textEdit()->setFocus();
}

// Only resets the state; the caller has to call render() afterwards.
void OrvoSimpleJournal::closeEditor() {
  editing_ = false;
  selectedId_.reset();
  noteField_->setText(QString());
}

// Serves both the first setup and a later unlock, then saves a draft handed to the screen, if
// there is one. It needs exactly four digits and does nothing while the screen is busy.
QCoro::Task<void> OrvoSimpleJournal::enter(QPointer<OrvoSimpleJournal> self) {
  if (!self || self->busy_ || self->digits_.size() != 4) co_return;
  // Compared after each wait. A return on a changed generation leaves busy_ set, and check()
  // clears it when the app resumes.
  const quint64 generation = self->generation_;
  self->busy_ = true;
  self->setError(std::nullopt);
  self->render();
  // Fixed now, so that the question below and the later choice between setup() and unlock() agree
  // even if exists_ changes during a wait.
  const bool existed = self->exists_;
  if (!existed) {
    auto* box = new OrvoDialogBox(QStringLiteral("Use this four-digit code?"), QString(),
                                  {OrvoDialogAction{QStringLiteral("No"), false},
                                   OrvoDialogAction{QStringLiteral("Yes"), true, true}});
    OrvoModalOptions modal;
    modal.name = QStringLiteral("journal-confirm-code");
    QFuture<QVariant> asking = orvoShowDialog(self.data(), box, modal);
    const QVariant answer = co_await asking;
    if (!self || self->generation_ != generation) co_return;
    // Only a true Bool goes on. Any other result, an empty variant included, counts as No: the
    // digits are cleared and the keypad is ready for another code.
    if (!(answer.typeId() == QMetaType::Bool && answer.toBool())) {
      self->setDigits(QString());
      self->busy_ = false;
      self->render();
      co_return;
    }
  }
  self->busy_ = true;
  self->setError(std::nullopt);
  self->render();
  // A copy, because digits_ can be cleared while the store is working.
  const QString pin = self->digits_;
  OrvoJournalStore* store = self->store_;
  bool failed = false;
  try {
    if (!store) throw OrvoStateError(kJournalOpenFailed);
    QCoro::Task<void> opening = existed ? store->unlock(pin) : store->setup(pin);
    co_await std::move(opening);
    // If the screen was covered meanwhile, the session stays open in the store, and the next
    // check() picks it up through refreshUnlockState().
    if (!self || self->generation_ != generation) co_return;
    self->setDigits(QString());
    if (QWidget* focused = self->focusWidget()) focused->clearFocus();
    // Set before the draft is saved: if that save fails after a first setup, the next try must
    // unlock the vault that now exists and not set it up again.
    self->exists_ = true;
    // A copy held by the coroutine, since draft_ goes with the screen if that is destroyed during
    // the wait.
    if (const std::optional<OrvoJournalDraft> draft = self->draft_) {
      QCoro::Task<void> saving = store->saveConversation(draft->source, draft->text);
      co_await std::move(saving);
      if (!self || self->generation_ != generation) co_return;
      // Saved once: a later unlock on this screen must not save it again.
      self->draft_.reset();
      // The function is copied first because it may close this screen and so destroy onDraftSaved_
      // while it runs. The test after it catches that case.
      if (const std::function<void()> saved = self->onDraftSaved_) saved();
      if (!self || self->generation_ != generation) co_return;
    }
    self->unlocked_ = true;
    self->covered_ = false;
  } catch (...) {
    failed = true;
  }
  if (!self || self->generation_ != generation) co_return;
  if (failed) {
    // When only the draft failed, the session is already open. Locking it brings the store back in
    // line with the keypad, and the lock event clears what the screen had taken over.
    if (store) store->lock();
    self->setError(kJournalEnterFailed);
  }
  self->busy_ = false;
  self->render();
}

// Saves the open note, new or changed. Unlike enter() it never looks at generation_, so a note
// being written when the app goes to the background is still finished and its result handled.
QCoro::Task<void> OrvoSimpleJournal::save(QPointer<OrvoSimpleJournal> self) {
  if (!self || self->busy_ || self->saving_ || journalIsBlank(self->noteField_->text())) co_return;
  const QList<QWidget*> editors{self->noteField_->textEdit()};
  QCoro::Task<bool> finishing = OrvoVavuRuvezHost::finishWriting(self.data(), editors);
  const bool settled = co_await std::move(finishing);
  if (!self) co_return;
  if (!settled) {
    self->setError(kJournalStillChanging);
    self->render();
    co_return;
  }
  // Tested again because the screen was not marked busy during the wait: a second press may have
  // started a save, or a lock may have emptied the field, which would otherwise store a blank
  // note.
  if (self->busy_ || self->saving_ || journalIsBlank(self->noteField_->text())) co_return;
  // As typed: the note keeps its own blank lines and spaces.
  const QString text = self->noteField_->text();
  // Empty for a new note; otherwise the id of the entry to change.
  const std::optional<QString> id = self->selectedId_;
  self->saving_ = true;
  self->busy_ = true;
  self->setError(std::nullopt);
  self->render();
  OrvoJournalStore* store = self->store_;
  bool saved = false;
  try {
    if (!store) throw OrvoStateError(kJournalSaveFailed);
    QCoro::Task<void> writing = store->saveNote(text, id);
    co_await std::move(writing);
    saved = true;
  } catch (...) {
    saved = false;
  }
  if (!self) co_return;
  if (saved) {
    // The field stays editable during the write, so the editor closes only if it still shows what
    // was saved. Words typed in the meantime, or another entry opened since, stay on screen.
    if (self->editing_ && self->noteField_->text() == text && self->selectedId_ == id) self->closeEditor();
  } else {
    self->setError(kJournalSaveFailed);
  }
  self->saving_ = false;
  self->busy_ = false;
  self->render();
}

QWidget* OrvoSimpleJournal::buildPinPad() {
  auto* pad = new QWidget;
  auto* outer = new QHBoxLayout(pad);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* keypad = new QWidget;
  keypad->setMaximumWidth(420);
  keypad->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  outer->addStretch(1);
  outer->addWidget(keypad, 1000);
  outer->addStretch(1);
  auto* column = new QVBoxLayout(keypad);
  column->setContentsMargins(0, 8, 0, 8);
  column->setSpacing(12);
  column->addStretch(1);

  pinIcon_ = new OrvoIcon(QStringLiteral("lock"), 40);
  column->addWidget(pinIcon_, 0, Qt::AlignHCenter);
  pinHeading_ = new OrvoText;
  pinHeading_->setObjectName(QStringLiteral("journal-pin-heading"));
  pinHeading_->setAlignment(Qt::AlignCenter);
  pinHeading_->setAccessibleDescription(QStringLiteral("heading"));
  pinHeading_->setWordWrap(true);
  column->addWidget(pinHeading_);
  pinPrompt_ = new OrvoText;
  pinPrompt_->setObjectName(QStringLiteral("journal-pin-prompt"));
  pinPrompt_->setAlignment(Qt::AlignCenter);
  pinPrompt_->setWordWrap(true);
  column->addWidget(pinPrompt_);

  pinField_ = new OrvoTextField;
  pinField_->setObjectName(QStringLiteral("journal-pin"));
  QLineEdit* line = pinField_->lineEdit();
  // The digits come from the keypad: no typing, no cursor, no selection.
  line->setReadOnly(true);
  line->setFocusPolicy(Qt::NoFocus);
  line->setAttribute(Qt::WA_TransparentForMouseEvents);
  line->setContextMenuPolicy(Qt::NoContextMenu);
  line->setAlignment(Qt::AlignCenter);
  pinField_->setFocusPolicy(Qt::NoFocus);
  column->addWidget(pinField_);
  pinCount_ = new OrvoText;
  pinCount_->setObjectName(QStringLiteral("journal-pin-count"));
  pinCount_->setAlignment(Qt::AlignCenter);
  column->addWidget(pinCount_);

  OrvoButtonStyle keyLook;
  OrvoTextStyle keyText;
  keyText.size = 26;
  keyLook.textStyle = keyText;
  keyLook.iconSize = 28;
  // Keys made here go into keys_, through which renderPinPad() sets their height and enabled
  // state. Clear and the delete key are among them but not in digitKeys_; the Enter button is
  // handled apart.
  const auto key = [this, keyLook](OrvoButton* button) {
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setStyleOverride(keyLook);
    keys_.append(button);
    return button;
  };
  // A grid, so each key stands in its column even where "Clear" is wider than a digit (a large text
  // size on a narrow phone).
  auto* grid = new QGridLayout;
  grid->setSpacing(12);
  for (int i = 0; i < 3; ++i) grid->setColumnStretch(i, 1);
  for (int row = 0; row < 4; ++row) {
    if (row < 3) {
      for (int i = 1; i <= 3; ++i) {
        // Row 1 with i = 2 gives '0' + 3 + 2, the key "5", placed in column 1.
        const QChar digit(u'0' + row * 3 + i);
        auto* button = key(new OrvoButton(OrvoButtonKind::outlined, QString(digit)));
        button->setObjectName(QStringLiteral("journal-digit-") + digit);
        orvoConnectPress(button, [this, digit] { pressDigit(digit); });
        digitKeys_.append(button);
        grid->addWidget(button, row, i - 1);
      }
    } else {
      auto* clear = key(new OrvoButton(OrvoButtonKind::text, QStringLiteral("Clear")));
      clear->setObjectName(QStringLiteral("journal-pin-clear"));
      orvoConnectPress(clear, [this] {
        if (!busy_) setDigits(QString());
      });
      auto* zero = key(new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("0")));
      zero->setObjectName(QStringLiteral("journal-digit-0"));
      orvoConnectPress(zero, [this] { pressDigit(u'0'); });
      digitKeys_.append(zero);
      auto* erase = key(new OrvoButton(OrvoButtonKind::icon, QString()));
      erase->setObjectName(QStringLiteral("journal-pin-delete"));
      erase->setIconName(QStringLiteral("backspace"));
      erase->setAccessibleName(QStringLiteral("Delete digit"));
      OrvoTooltip::install(erase, QStringLiteral("Delete digit"));
      orvoConnectPress(erase, [this] {
        if (!busy_ && !digits_.isEmpty()) setDigits(digits_.left(digits_.size() - 1));
      });
      grid->addWidget(clear, row, 0);
      grid->addWidget(zero, row, 1);
      grid->addWidget(erase, row, 2);
    }
  }
  column->addLayout(grid);
  enterButton_ = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Enter"));
  enterButton_->setObjectName(QStringLiteral("journal-enter-pin"));
  enterButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  enterButton_->setMinimumHeight(56);
  orvoConnectPress(enterButton_, [this] { enter(QPointer<OrvoSimpleJournal>(this)); });
  column->addWidget(enterButton_);
  column->addStretch(1);
  // Fills the field and the count for the empty state, now that both widgets exist.
  setDigits(QString());
  return pad;
}

QWidget* OrvoSimpleJournal::buildEditor() {
  auto* view = new JournalEditorView([this] { fitNoteField(); });
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  readOnlyLine_ = new QWidget;
  readOnlyLine_->setObjectName(QStringLiteral("journal-read-only"));
  auto* line = new QHBoxLayout(readOnlyLine_);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  line->addWidget(new OrvoIcon(QStringLiteral("lock"), 18));
  line->addWidget(new OrvoText(QStringLiteral("Saved conversation · read only")), 1);
  column->addWidget(readOnlyLine_);

  noteField_ = new OrvoTextArea(QStringLiteral("Journal note"));
  noteField_->setObjectName(QStringLiteral("journal-note-text"));
  noteField_->setHint(QStringLiteral("Your note"));
  // Minimum and maximum are the same, so the field has a fixed number of lines. fitNoteField()
  // relies on noteLines_ being the number last given to the field.
  noteField_->setLines(noteLines_, noteLines_);
  noteField_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  noteController_ = new OrvoVavuRuvezEditingController(noteField_->textEdit());
  column->addWidget(noteField_, 1);

  saveButton_ = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Save"));
  saveButton_->setObjectName(QStringLiteral("journal-save-note"));
  saveButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  saveButton_->setMinimumHeight(56);
  orvoConnectPress(saveButton_, [this] { save(QPointer<OrvoSimpleJournal>(this)); });
  column->addWidget(saveButton_);
  return view;
}

// Returns the tinted box around the card, not the card itself. The object name for the entry sits
// on the inner card.
QWidget* OrvoSimpleJournal::entryCard(const OrvoJournalEntry& entry, bool refined) {
  const JournalSourceLook& look = journalLookOf(entry.source);
  QPointer<OrvoSimpleJournal> self(this);
  const QString id = entry.id;
  // The tap is delivered later, so the screen may have been locked or covered by then and is
  // tested again. Only the id is captured: the entry is looked up at that moment, which opens its
  // current text, or nothing if it is gone.
  auto* card = new JournalEntryCard([self, id] {
    if (!self || self->busy_ || !self->unlocked_ || self->covered_) return;
    for (const OrvoJournalEntry& candidate : self->store_->entries()) {
      if (candidate.id == id) {
        self->openEditor(candidate);
        return;
      }
    }
  });
  card->setObjectName(QStringLiteral("journal-entry-") + entry.id);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(16, 12, 16, 12);
  row->setSpacing(12);
  if (refined) {
    auto* icon = new OrvoIcon(QString::fromLatin1(look.icon), 24);
    // A factor of 160 divides the brightness by 1.6, so the icon stands out from a fill made of
    // the same colour.
    icon->setColor(QColor::fromRgba(look.color).darker(160));
    row->addWidget(icon, 0, Qt::AlignTop);
  }
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  auto* title = new JournalTitle(entry.title());
  title->setRole(&OrvoTextTheme::titleMedium);
  // Presses pass through the labels to the card, so the whole surface acts as one button.
  title->setAttribute(Qt::WA_TransparentForMouseEvents);
  texts->addWidget(title);
  // The parsed time is in microseconds, hence the division by 1000. The card shows when the entry
  // was created, although the list is sorted by its last change. A time that cannot be parsed
  // leaves the place after the dot empty.
  const std::optional<qint64> created = orvoParseIso8601(entry.createdAt);
  const QString when =
      created ? QDateTime::fromMSecsSinceEpoch(*created / 1000).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))
              : QString();
  auto* about = new OrvoText(QString::fromLatin1(look.label) + QStringLiteral(" · ") + when);
  about->setObjectName(QStringLiteral("journal-entry-about"));
  about->setRole(&OrvoTextTheme::bodySmall);
  about->setAttribute(Qt::WA_TransparentForMouseEvents);
  texts->addWidget(about);
  row->addLayout(texts, 1);
  card->setAccessibleName(entry.title() + QStringLiteral(", ") + about->text());

  QColor fill = QColor::fromRgba(look.color);
  fill.setAlphaF(0.14f);
  QColor border = QColor::fromRgba(look.color);
  border.setAlphaF(0.5f);
  return new OrvoDecoratedBox(OrvoBoxDecoration{fill, OrvoBorderSide{border, 1.0}, OrvoCornerRadii::all(14)}, card);
}

// Turns the flags into exactly one visible view. Loading wins over the rest; an unlocked and
// uncovered journal shows the list or the editor; anything else shows the keypad, so a covered
// screen shows it even while the session is open.
void OrvoSimpleJournal::render() {
  // Noted before the layout changes below, because resizeEvent() compares against it and would
  // otherwise call render() again from within.
  builtLook_ = {isRefined(), isWide()};
  body_->setTablet(builtLook_.second);
  renderBar();
  loader_->setVisible(loading_);
  const bool open = !loading_ && unlocked_ && !covered_;
  const bool showEditor = open && editing_;
  const bool showList = open && !editing_;
  const bool showPad = !loading_ && !open;
  pinScroll_->setVisible(showPad);
  listScroll_->setVisible(showList);
  editorView_->setVisible(showEditor);
  if (showPad) renderPinPad();
  // Only a visible list is built, so no entries are sorted or put into labels while the journal is
  // locked or covered.
  if (showList) renderList();
  if (showEditor) renderEditor();
}

void OrvoSimpleJournal::renderBar() {
  const bool hasLock = unlocked_ && !covered_;
  const bool wide = isWide();
  // The bar is made again only when the lock button has to come or go. The first call must take
  // this branch, since the code after it uses backButton_ without a test.
  if (barHasLock_ != hasLock) {
    barHasLock_ = hasLock;
    QPointer<OrvoSimpleJournal> self(this);
    backButton_ = journalBarButton(QStringLiteral("arrow_back"), QStringLiteral("Back"), "journal-back");
    orvoConnectPress(backButton_, [self] {
      if (self) self->back();
    });
    aboutButton_ = journalBarButton(QStringLiteral("info_outline"), QStringLiteral("About Journal"), "journal-information");
    connect(aboutButton_, &OrvoButton::clicked, this, [self] {
      if (self) self->about();
    });
    OrvoAppBarConfig config;
    config.leading = backButton_;
    config.automaticallyImplyLeading = false;
    barTitle_ = new OrvoText(QStringLiteral("Journal"));
    config.title = barTitle_;
    // The former lock button goes with the old bar, so the pointer must not outlive it; the code
    // below skips a null one.
    lockButton_ = nullptr;
    if (hasLock) {
      lockButton_ = journalBarButton(QStringLiteral("lock"), QStringLiteral("Lock Journal now"), "journal-lock-now");
      orvoConnectPress(lockButton_, [self] {
        if (self) self->lockNow();
      });
      config.actions.append(lockButton_);
    }
    config.actions.append(aboutButton_);
    if (bar_) {
      // The press that changed the bar may still be running in it.
      bar_->hide();
      bar_->deleteLater();
    }
    bar_ = new OrvoAppBar(config);
    barSlot_->addWidget(bar_);
    // Made again after the page's content, it still comes first for Tab.
    orvoPlaceFirstInFocusChain(bar_);
    bar_->show();
  }
  const QString backTip = editing_ ? QStringLiteral("Cancel editing") : QStringLiteral("Back");
  // The accessible name doubles as a record of the tip in place, so the tooltip is installed again
  // only when the wording changes.
  if (backButton_->accessibleName() != backTip) {
    backButton_->setAccessibleName(backTip);
    OrvoTooltip::install(backButton_, backTip);
  }
  backButton_->setEnabled(!busy_);
  if (lockButton_) lockButton_->setEnabled(!busy_);
  QString title = QStringLiteral("Journal");
  // Only the refined look names what is open: "New note" without an entry, "Edit note" for a note,
  // and the source's label for a saved conversation.
  if (editing_ && isRefined()) {
    const std::optional<OrvoJournalEntry> entry = selectedEntry();
    title = !entry ? QStringLiteral("New note")
            : entry->source == QLatin1String("note") ? QStringLiteral("Edit note")
                                                     : labelOf(entry->source);
  }
  barTitle_->setText(title);
  // Styled on each render because the style depends on the width, which can change while the bar
  // stays.
  for (OrvoButton* button : {backButton_, lockButton_, aboutButton_}) {
    if (button) journalStyleBarButton(button, wide);
  }
}

// Fits the keypad to the present state: exists_ chooses between the wording for setup and for
// unlocking, and busy_ turns the keys off while a code is being tried.
void OrvoSimpleJournal::renderPinPad() {
  const bool refined = isRefined();
  pinIcon_->setVisible(refined);
  pinHeading_->setVisible(refined);
  pinHeading_->setText(exists_ ? QStringLiteral("Journal locked") : QStringLiteral("Set up your journal"));
  pinHeading_->setRole(isWide() ? &OrvoTextTheme::headlineMedium : &OrvoTextTheme::titleLarge);
  OrvoTextStyle heading;
  if (isWide()) heading.family = QStringLiteral("Libre Caslon Display");
  pinHeading_->setStyleOverride(heading);
  pinPrompt_->setText(exists_ ? QStringLiteral("Enter your four-digit code") : QStringLiteral("Choose your four-digit code"));
  pinField_->setLabel(refined ? QStringLiteral("Four-digit code") : QString());
  pinField_->setEnabled(!busy_);
  pinCount_->setVisible(refined);
  int keyHeight = 88;
  if (refined) {
    const OrvoTextSizeController* size = OrvoTextSizeScope::maybeOf(this);
    // Keys grow with the text size, within limits: a factor of 1.0 gives 60 and is raised to 88,
    // 2.0 gives 120, and 3.5 gives 210 and is cut to 180.
    keyHeight = int(std::lround(std::clamp((size ? size->value() : 1.0) * 60, 88.0, 180.0)));
  }
  for (OrvoButton* button : keys_) {
    button->setEnabled(!busy_);
    button->setFixedHeight(keyHeight);
  }
  enterButton_->setText(busy_ ? QStringLiteral("Opening…") : QStringLiteral("Enter"));
  enterButton_->setEnabled(!busy_);
}

void OrvoSimpleJournal::renderList() {
  const bool refined = isRefined();
  // Has to come before the test below: it removes the list widget when the entries have changed,
  // so a widget still in place is known to show the current ones.
  const QList<OrvoJournalEntry>& entries = projectedEntries();
  // Nothing to do when the cards are current and were built for the same look. The property on the
  // widget remembers which look that was.
  if (listScroll_->widget() && listScroll_->widget()->property("refined").toBool() == refined) return;
  auto* list = new QWidget;
  list->setProperty("refined", refined);
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  auto* first = new QHBoxLayout;
  first->addStretch(1);
  auto* add = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("New note"));
  add->setObjectName(QStringLiteral("journal-new-note"));
  add->setIconName(QStringLiteral("add"));
  QPointer<OrvoSimpleJournal> self(this);
  orvoConnectPress(add, [self] {
    if (self && !self->busy_) self->openEditor(std::nullopt);
  });
  first->addWidget(add);
  column->addLayout(first);
  if (entries.isEmpty()) {
    auto* empty = new QVBoxLayout;
    empty->setSpacing(8);
    if (refined) {
      empty->addSpacing(24);
      empty->addWidget(new OrvoIcon(QStringLiteral("edit_note"), 48), 0, Qt::AlignHCenter);
      auto* heading = new OrvoText(QStringLiteral("Start with a note"));
      heading->setRole(&OrvoTextTheme::titleLarge);
      heading->setAlignment(Qt::AlignCenter);
      empty->addWidget(heading);
      auto* hint = new OrvoText(QStringLiteral("Use the plus button to write your first journal entry."));
      hint->setAlignment(Qt::AlignCenter);
      hint->setWordWrap(true);
      empty->addWidget(hint);
    } else {
      empty->addWidget(new OrvoText(QStringLiteral("No notes yet.")));
    }
    column->addLayout(empty);
  }
  for (const OrvoJournalEntry& entry : entries) column->addWidget(entryCard(entry, refined));
  column->addStretch(1);
  if (QWidget* old = listScroll_->takeWidget()) {
    old->hide();
    old->deleteLater();
  }
  listScroll_->setWidget(list);
  journalSeeThrough(listScroll_);
}

void OrvoSimpleJournal::fitNoteField() {
  // The editor view calls this from its own resize and show events, which can come before the
  // constructor has stored the view.
  if (!noteField_ || !editorView_) return;
  const double line = QFontMetricsF(noteField_->textEdit()->font()).lineSpacing();
  if (line <= 0) return;
  // The field's height beyond its lines: label, borders and padding.
  const double frame = noteField_->sizeHint().height() - noteLines_ * line - 4;
  int rest = editorView_->height();
  for (QWidget* row : {readOnlyLine_, static_cast<QWidget*>(saveButton_)}) {
    // isHidden() tells whether the row itself was hidden, so the sum is right even while the whole
    // editor is not on screen. The 12 is the column's spacing, and the minimum size counts because
    // the button is set to at least 56.
    if (!row->isHidden()) rest -= row->sizeHint().expandedTo(row->minimumSize()).height() + 12;
  }
  // With 600 high, a button of 56 plus 12 leaves 532; a frame of 30 and lines of 20 give (532 - 30
  // - 4) / 20 = 24.9, so 24 lines. Rounding down keeps the field from pushing the button out, and
  // three lines is the least it gets.
  const int lines = std::max(3, int((rest - frame - 4) / line));
  // Setting the lines can resize the view and lead back here, so an unchanged number ends the
  // round.
  if (lines == noteLines_) return;
  noteLines_ = lines;
  noteField_->setLines(lines, lines);
}

void OrvoSimpleJournal::renderEditor() {
  const std::optional<OrvoJournalEntry> entry = selectedEntry();
  // A new note has no entry and so counts as editable. For a conversation the field is read only
  // and the Save button is hidden.
  const bool conversation = entry && entry->source != QLatin1String("note");
  readOnlyLine_->setVisible(conversation && isRefined());
  noteField_->setReadOnly(conversation);
  saveButton_->setVisible(!conversation);
  saveButton_->setEnabled(!busy_);
  // Comes last because it subtracts the rows whose visibility was set just above.
  fitNoteField();
}

void OrvoSimpleJournal::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // An ordinary resize is left to the layouts; a full render is needed only when the width crosses
  // the wide limit or the look has changed.
  if (std::pair<bool, bool>{isRefined(), isWide()} != builtLook_) render();
}

void OrvoSimpleJournal::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The screen is made before it is placed under its scopes.
  if (std::pair<bool, bool>{isRefined(), isWide()} != builtLook_) render();
}
