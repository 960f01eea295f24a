/*
 * Lets the user write, read back and remove short reflections while one meditation session is
 * open. The constructor builds a header, a status line, a scrolling list and an input row, then
 * fills the list from the notes it was given. saveNote() and removeNote() both change notes_
 * first, then rebuild the rows, then pass the new list to onChanged_, so the owner hears of a
 * change once the rows match it. restyle() takes the colours from the presentation above and runs
 * again on show, on a new parent and on a theme change.
 */
#include "app/devotion/pages/orvo_meditation_notes.h"

#include <QtCore/QPointer>
#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPlainTextEdit>

#include "app/common/orvo_text.h"
#include "app/devotion/pages/orvo_lite_meditate.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/orvo_community_presentation.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_painted_text.h"

namespace {

constexpr QRgb kNotesInk = 0xFFF4F0FF;
const QString kNotesFirstStatus =
    QStringLiteral("Notes remain in this open Meditation session. Nothing is uploaded or saved to an account.");

// kNotesInk is the fallback for a page with no presentation above it. The answer depends on where
// the context widget sits, so it can change after a reparent.
QColor notesInk(const QWidget* context) { return orvoCommunityInk(context, QColor::fromRgba(kNotesInk)); }

// The small "NOTES" badge at the header's end.
class LiteBadge : public QWidget {
 public:
  explicit LiteBadge(QColor accent) : accent_(std::move(accent)) {
    orvoExposePaintedTexts(this);
    setObjectName(QStringLiteral("lite-meditate-notes-badge"));
    setFixedSize(64, 28);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side puts the 1-pixel pen on whole pixels: across, the 64-wide badge
    // gives a box from 0.5 to 63.5. The radius of 14 is half the badge's height, so the ends are
    // round.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(orvoWithOpacity(accent_, 0.18));
    painter.setPen(QPen(accent_, 1));
    painter.drawRoundedRect(box, 14, 14);
    QFont font = this->font();
    font.setPixelSize(11);
    font.setWeight(QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    painter.setFont(font);
    // The word takes the page's ink, read as it paints: the accent on its own tint is too faint
    // to read in some looks. The accent stays on the frame and the fill.
    painter.setPen(notesInk(this));
    painter.drawText(box, Qt::AlignCenter, QStringLiteral("NOTES"));
  }

 private:
  QColor accent_;
};

}  // namespace

OrvoMeditationNotesWorkspace::OrvoMeditationNotesWorkspace(QStringList notes, QColor accent, Changed onChanged,
                                                           QWidget* parent)
    : QWidget(parent), notes_(std::move(notes)), accent_(std::move(accent)), onChanged_(std::move(onChanged)) {
  setObjectName(QStringLiteral("lite-meditate-notes-workspace"));
  // The button callbacks hold this guarded pointer instead of a bare this, so a press that arrives
  // after the page is gone does nothing.
  QPointer<OrvoMeditationNotesWorkspace> self(this);
  auto* header = header_ = new OrvoMeditationHeader(
      QStringLiteral("MEDITATION NOTES"), QStringLiteral("REFLECTIONS FROM THIS SESSION"),
      [self] {
        if (self) self->back();
      },
      {new LiteBadge(accent_)});

  notice_ = new OrvoLiteNotice(QStringLiteral("lock"), QStringLiteral("A private reflection space"), kNotesFirstStatus);
  notice_->setObjectName(QStringLiteral("lite-meditate-notes-status"));

  auto* listContent = new QWidget;
  list_ = new QVBoxLayout(listContent);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(8);
  auto* scroll = new OrvoScrollView(listContent);
  scroll->setObjectName(QStringLiteral("lite-meditate-notes-list"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->viewport()->setAutoFillBackground(false);

  field_ = new OrvoTextArea(QStringLiteral("REFLECTION"));
  field_->setObjectName(QStringLiteral("lite-meditate-note-input"));
  field_->setHint(QStringLiteral("Write what is on your heart"));
  field_->setLines(1, 3);
  auto* save = new OrvoButton(OrvoButtonKind::filled, QString());
  save_ = save;
  save->setIconName(QStringLiteral("arrow_upward"));
  save->setObjectName(QStringLiteral("lite-meditate-note-save"));
  save->setAccessibleName(QStringLiteral("Save local reflection"));
  OrvoTooltip::install(save, QStringLiteral("Save local reflection"));
  orvoConnectPress(save, [self] {
    if (self) self->saveNote();
  });
  auto* inputBar = new QWidget;
  auto* inputRow = new QHBoxLayout(inputBar);
  inputRow->setContentsMargins(0, 0, 0, 0);
  inputRow->setSpacing(10);
  inputRow->addWidget(field_, 1);
  inputRow->addWidget(save, 0, Qt::AlignBottom);

  auto* framed = new QWidget;
  auto* column = new QVBoxLayout(framed);
  column->setContentsMargins(16, 12, 16, 16);
  column->setSpacing(12);
  column->addWidget(header);
  column->addWidget(notice_);
  // The list alone has a stretch factor, so it takes the spare height and the input row stays at
  // the bottom.
  column->addWidget(scroll, 1);
  column->addWidget(inputBar);
  OrvoTamberloModuleFrame::Options options;
  options.maxWidth = 1040;
  auto* frame = new OrvoTamberloModuleFrame(framed, options);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame);
  // A press outside the field takes the focus away from it.
  for (QWidget* area : {framed, listContent}) area->installEventFilter(this);
  // The list comes first because it may set empty_, which restyle() then colours along with the
  // header and the notice.
  rebuildList();
  restyle();
}

// Recolours the parts that were given fixed colours. save_ is the last of the three pointers the
// constructor sets, so until it is there the call does nothing.
void OrvoMeditationNotesWorkspace::restyle() {
  if (!header_ || !notice_ || !save_) return;
  const QColor ink = notesInk(this);
  // The accent of the look shown now; the meditation page's own when no presentation is above.
  const QColor accent = orvoCommunityAccent(this, accent_);
  header_->setInk(ink, accent);
  notice_->setColors(accent, ink, QColor(255, 255, 255, 18));
  OrvoButtonStyle filled;
  filled.backgroundColor = orvoAllStates<QColor>(accent);
  filled.foregroundColor = orvoAllStates<QColor>(QColor(0x10, 0x0C, 0x18));
  // save_ is held as a plain QWidget; the cast is valid because the constructor stores an
  // OrvoButton in it.
  static_cast<OrvoButton*>(save_)->setStyleOverride(filled);
  if (empty_) {
    OrvoTextStyle style;
    style.color = orvoWithOpacity(ink, 0.72);
    empty_->setStyleOverride(style);
  }
  // paintEvent() reads its gradient from the same presentation, so the background has to be
  // painted again too.
  update();
}

// The page can be built before it is placed, and then the constructor read the fallback colours;
// the new parent and the show event correct them. The event still goes on to QWidget for its own
// handling.
bool OrvoMeditationNotesWorkspace::event(QEvent* event) {
  if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange || event->type() == orvoThemeChangeEventType()) {
    restyle();
  }
  return QWidget::event(event);
}

QString OrvoMeditationNotesWorkspace::status() const { return notice_->message(); }

void OrvoMeditationNotesWorkspace::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
  gradient.setColorAt(0, orvoCommunityBackground(this, QColor(0x21, 0x18, 0x31)));
  gradient.setColorAt(1, orvoCommunityBackground(this, QColor(0x05, 0x07, 0x0A)));
  painter.fillRect(rect(), gradient);
}

// Installed on the framed area and on the list's content. It takes the focus from the field and
// lets the press carry on, as the base filter does not swallow it.
bool OrvoMeditationNotesWorkspace::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && field_->textEdit()->hasFocus()) field_->textEdit()->clearFocus();
  return QWidget::eventFilter(watched, event);
}

// Without a navigator above, or with nothing below this page to return to, the press does nothing.
void OrvoMeditationNotesWorkspace::back() {
  if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(this); navigator && navigator->canPop()) navigator->maybePop();
}

// The trimmed text decides what counts as empty: spaces alone give the refusal, leave the field as
// it is and do not call onChanged_. Otherwise the trimmed text is what gets stored, and the field
// is emptied for the next note.
void OrvoMeditationNotesWorkspace::saveNote() {
  const QString text = orvoTrim(field_->text());
  if (text.isEmpty()) {
    notice_->setMessage(QStringLiteral("Write a reflection first. Nothing was changed."));
    return;
  }
  notes_.append(text);
  field_->setText(QString());
  notice_->setMessage(QStringLiteral("Reflection held privately in this open session."));
  rebuildList();
  if (onChanged_) onChanged_(notes_);
}

// index is a position in notes_ as it was when the rows were built. One outside the current list
// is dropped without a message or a callback.
void OrvoMeditationNotesWorkspace::removeNote(int index) {
  if (index < 0 || index >= notes_.size()) return;
  notes_.removeAt(index);
  notice_->setMessage(QStringLiteral("The local reflection was removed."));
  rebuildList();
  if (onChanged_) onChanged_(notes_);
}

// Throws the rows away and makes them anew from notes_. A row's object names and its remove button
// carry its position, so the rows after a removed note need new numbers: with three notes,
// removing 1 turns the old 2 into the new 1.
void OrvoMeditationNotesWorkspace::rebuildList() {
  while (QLayoutItem* item = list_->takeAt(0)) {
    // Deleting a layout item leaves its widget alive, so the widget is released separately; a
    // stretch has none.
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  const QColor ink = notesInk(this);
  if (notes_.isEmpty()) {
    auto* empty = empty_ = new OrvoText(QStringLiteral("Your reflection space is ready."));
    empty->setObjectName(QStringLiteral("lite-meditate-notes-empty"));
    empty->setAlignment(Qt::AlignCenter);
    OrvoTextStyle style;
    style.color = orvoWithOpacity(ink, 0.72);
    empty->setStyleOverride(style);
    // Equal stretches above and below hold the line in the middle of the list.
    list_->addStretch(1);
    list_->addWidget(empty);
    list_->addStretch(1);
    return;
  }
  // The old line is on its way to deletion by now, so the pointer is cleared to keep restyle()
  // from reaching for it.
  empty_ = nullptr;
  QPointer<OrvoMeditationNotesWorkspace> self(this);
  for (int i = 0; i < notes_.size(); ++i) {
    auto* row = new OrvoCard;
    row->setObjectName(QStringLiteral("lite-meditate-note-%1").arg(i));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(14, 10, 6, 10);
    line->setSpacing(10);
    auto* icon = new OrvoIcon(QStringLiteral("notes"), 20);
    icon->setColor(accent_);
    line->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new OrvoText(notes_.at(i));
    text->setWordWrap(true);
    text->setBreaksLongWords(true);
    line->addWidget(text, 1);
    auto* remove = new OrvoButton(OrvoButtonKind::icon, QString());
    remove->setIconName(QStringLiteral("close"));
    remove->setObjectName(QStringLiteral("lite-meditate-note-remove-%1").arg(i));
    remove->setAccessibleName(QStringLiteral("Remove local note"));
    OrvoTooltip::install(remove, QStringLiteral("Remove local note"));
    // The press rebuilds the list this button is in: after the event.
    orvoConnectPress(remove, [self, i] {
      // The press and the queued call run at different times, so the page is checked in both.
      if (!self) return;
      QMetaObject::invokeMethod(
          self, [self, i] {
            if (self) self->removeNote(i);
          },
          Qt::QueuedConnection);
    });
    line->addWidget(remove, 0, Qt::AlignTop);
    list_->addWidget(row);
  }
  // Takes up the room below the last note, so a short list stays at the top.
  list_->addStretch(1);
}
