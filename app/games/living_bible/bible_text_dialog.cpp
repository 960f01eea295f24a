/*
 * Asks for one text in a modal dialog and hands it back through a coroutine. ask() builds the
 * dialog, wraps it in the Living Bible theme, shows it and waits; submit() closes it with the text
 * once the validator agrees, and cancel() closes it with an invalid QVariant, which ask() turns
 * into no answer. One line or several decides which editor is built. Only the one-line form
 * watches its editor's size and font, to move a hint that does not fit from the field to a label
 * above it.
 */
#include "app/games/living_bible/bible_text_dialog.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QFontMetricsF>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include <cmath>
#include <qcoro/qcorofuture.h>

#include "app/common/orvo_text.h"
#include "app/games/living_bible/living_bible_chrome.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"

namespace {

// A one-line field whose limit and counter count code points, as the journey store does.
class CodePointField : public OrvoTextField {
 public:
  // The limit is enforced after the change: each textChanged goes through hold(), which cuts the
  // excess.
  explicit CodePointField(int limit) : limit_(limit) {
    connect(this, &OrvoTextField::textChanged, this, [this](const QString& text) { hold(text); });
  }
  // What a screen reader calls the field while its hint stands above it.
  void setSpokenName(const QString& name) { spokenName_ = name; }

 protected:
  // placeHint() empties the field's hint when it moves the hint above; without this the field
  // would then have no name to speak.
  QString accessibleLabel() const override { return hint().isEmpty() ? spokenName_ : OrvoTextField::accessibleLabel(); }
  QString counterText() const override {
    return limit_ > 0 ? QStringLiteral("%1/%2").arg(orvoCodePointLength(text())).arg(limit_) : QString();
  }

 private:
  // Cuts what goes beyond the limit, at a code point boundary.
  void hold(const QString& text) {
    if (limit_ <= 0 || orvoCodePointLength(text) <= limit_) return;
    // Walks whole code points, two units for a surrogate pair and one for anything else, a lone
    // surrogate included. With a limit of 2, a letter, a pair and another letter move end to 1,
    // then 3, and the last letter is dropped.
    qsizetype end = 0;
    for (int points = 0; points < limit_ && end < text.size(); ++points) {
      end += (text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate()) ? 2 : 1;
    }
    // setText puts the cursor at the end, so its place is read first and restored, held within the
    // shortened text. If setText leads back here, the text already fits and hold() returns at
    // once.
    const int cursor = std::min<int>(lineEdit()->cursorPosition(), int(end));
    lineEdit()->setText(text.left(end));
    lineEdit()->setCursorPosition(cursor);
  }
  int limit_;
  QString spokenName_;
};

// A line editor draws its placeholder this far inside its own edges.
constexpr int kLineEditTextInset = 2;

}  // namespace

BibleTextDialog::BibleTextDialog(BibleTextDialogOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("bible-text-dialog"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  // A count of zero or less also gives the one-line field. In the other branch hintAbove_ stays
  // null, which turns placeHint() off, and the text area is given the limit to keep by itself.
  if (options_.lines <= 1) {
    auto* field = new CodePointField(options_.limit);
    field->setText(options_.initialText);
    field->setSpokenName(options_.hint);
    connect(field, &OrvoTextField::submitted, this, &BibleTextDialog::submit);
    field_ = field;
    editor_ = field->lineEdit();
    hintAbove_ = new OrvoText(options_.hint);
    hintAbove_->setObjectName(options_.fieldName + QStringLiteral("-hint"));
    hintAbove_->setWordWrap(true);
    hintAbove_->hide();
    column->addWidget(hintAbove_);
    // The editor takes the text size's font and the box's width: the hint is placed anew for both.
    editor_->installEventFilter(this);
  } else {
    auto* area = new OrvoTextArea;
    area->setLines(options_.lines, options_.lines);
    area->setMaxLength(options_.limit);
    area->setText(options_.initialText);
    field_ = area;
    editor_ = area->textEdit();
  }
  field_->setObjectName(options_.fieldName);
  field_->setHint(options_.hint);
  field_->setMinimumWidth(280);
  column->addWidget(field_);
  // Needs field_ and editor_ to be set. The editor has no laid-out width yet, so this is a first
  // guess that the Resize event corrects.
  placeHint();

  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 4, 0, 0);
  row->setSpacing(8);
  row->addStretch(1);
  auto* cancel = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Cancel"));
  cancel->setObjectName(QStringLiteral("bible-text-cancel"));
  connect(cancel, &OrvoButton::clicked, this, &BibleTextDialog::cancel);
  row->addWidget(cancel);
  auto* action = new OrvoButton(OrvoButtonKind::filled, options_.action);
  action->setObjectName(QStringLiteral("bible-text-submit"));
  connect(action, &OrvoButton::clicked, this, &BibleTextDialog::submit);
  row->addWidget(action);
  column->addLayout(row);
}

// The constructor builds only two kinds of editor, so whatever is not a QLineEdit is taken to be
// the text area's QPlainTextEdit.
QString BibleTextDialog::text() const {
  if (auto* line = qobject_cast<QLineEdit*>(editor_)) return line->text();
  return static_cast<QPlainTextEdit*>(editor_)->toPlainText();
}

QString BibleTextDialog::errorText() const { return field_->errorText(); }

// The validator sees the text untrimmed. An error is shown on the field and the dialog stays open;
// with no validator, any text is accepted.
void BibleTextDialog::submit() {
  const QString entered = text();
  if (options_.validator) {
    if (const std::optional<QString> error = options_.validator(entered)) {
      field_->setErrorText(*error);
      return;
    }
  }
  // An empty text still makes a valid QVariant, so ask() can tell an empty answer from a cancelled
  // one.
  orvoCloseModal(this, QVariant(entered));
}

void BibleTextDialog::cancel() { orvoCloseModal(this, QVariant()); }

void BibleTextDialog::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  QPointer<QWidget> editor(editor_);
  // Focus waits until the event loop runs again, after the show event has been handled. The
  // guarded pointer covers an editor that is gone by then.
  QTimer::singleShot(0, this, [editor] {
    if (editor) editor->setFocus(Qt::OtherFocusReason);
  });
}

// The width the editor needs to show the hint whole: text rounded up, the inset on both sides and
// the text margins. A hint 180.3 wide without margins needs 181 + 4 = 185. Zero means there is no
// one-line hint to fit.
int BibleTextDialog::hintAdvance() const {
  auto* line = qobject_cast<QLineEdit*>(editor_);
  if (!line || options_.hint.isEmpty()) return 0;
  const QMargins margins = line->textMargins();
  return int(std::ceil(QFontMetricsF(line->font()).horizontalAdvance(options_.hint))) + 2 * kLineEditTextInset +
         margins.left() + margins.right();
}

// hintAdvance() measures the editor only, so the field's extra width is added: an advance of 240
// with a chrome of 32 asks for at least 272. The chrome is 0 until the editor's first Resize.
QSize BibleTextDialog::sizeHint() const {
  QSize hint = QWidget::sizeHint();
  if (const int advance = hintAdvance(); advance > 0) hint.setWidth(std::max(hint.width(), advance + fieldChrome_));
  return hint;
}

void BibleTextDialog::placeHint() {
  if (!hintAbove_) return;
  // Cut with an ellipsis, the hint would not say what to enter: where the box is too narrow for
  // it (a phone at a large text size), it stands above the field, wrapped, instead.
  const bool fits = editor_->width() >= hintAdvance();
  // The hint stands in exactly one place, the field or the label. The measurement uses
  // options_.hint, so emptying the field's own hint does not alter the next decision.
  field_->setHint(fits ? options_.hint : QString());
  hintAbove_->setVisible(!fits);
}

bool BibleTextDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor_) {
    // A new font changes the hint's width, so both the dialog's preferred size and the hint's
    // place are worked out again.
    if (event->type() == QEvent::FontChange) {
      updateGeometry();
      placeHint();
    } else if (event->type() == QEvent::Resize) {
      // The field's box reaches past its editor by its padding and icons, known once it is laid out.
      if (const int chrome = std::max(0, field_->width() - editor_->width()); chrome != fieldChrome_) {
        // Layout is asked for again only when the difference really changed, so an ordinary resize
        // does not set off another round.
        fieldChrome_ = chrome;
        updateGeometry();
      }
      placeHint();
    }
  }
  // The events are only observed; the base class's answer lets the editor handle them as usual.
  return QWidget::eventFilter(watched, event);
}

// No value means the name is accepted. Blank is tested first, so a name of tabs alone gets the
// first message, while a tab (0x09) between letters gets the second. Checking single UTF-16 units
// is enough, as surrogates never fall in these ranges.
std::optional<QString> BibleTextDialog::nameRule(const QString& text) {
  if (orvoIsBlank(text)) return QStringLiteral("Enter your character\u2019s name.");
  for (QChar c : text) {
    if (c.unicode() <= 0x1F || c.unicode() == 0x7F) return QStringLiteral("Use a name on one line.");
  }
  return std::nullopt;
}

BibleTextDialogOptions BibleTextDialog::nameOptions() {
  BibleTextDialogOptions options;
  options.title = QStringLiteral("What is your name?");
  options.action = QStringLiteral("Walk with Jesus");
  options.hint = QStringLiteral("The name everyone will know");
  options.fieldName = QStringLiteral("living-bible-name");
  options.lines = 1;
  options.limit = 80;
  options.validator = &BibleTextDialog::nameRule;
  return options;
}

QCoro::Task<std::optional<QString>> BibleTextDialog::ask(QWidget* context, BibleTextDialogOptions options) {
  // The title is copied before the options are moved into the dialog, since the box around it
  // needs it too.
  const QString title = options.title;
  auto* dialog = new BibleTextDialog(std::move(options));
  auto* box = new OrvoDialogBox(title, dialog, {});
  auto* themed = new OrvoThemeScope(livingBibleTheme(context));
  themed->setChild(box);
  // Runs after setChild, because it reaches only texts that are already below the scope.
  livingBibleRestyle(themed);
  OrvoModalOptions modal;
  modal.name = QStringLiteral("bible-text-dialog");
  QFuture<QVariant> closing = orvoShowDialog(context, themed, modal);
  const QVariant answer = co_await closing;
  // Cancelling gives an invalid QVariant; that, or a value of any other type, counts as no answer.
  if (!answer.isValid() || answer.typeId() != QMetaType::QString) co_return std::nullopt;
  co_return answer.toString();
}
