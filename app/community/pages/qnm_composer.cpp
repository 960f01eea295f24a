/*
 * Provides the entry area of a message page: a growing text field between a prayer toggle and a
 * send button, with chat tools and a status line above. The owner drives it through one inputs
 * struct, which setInputs replaces and apply carries into the widgets, while presses use the
 * callbacks it holds at that moment. Edits go out through textEdited, and text set from code is
 * written through the Vavu host. While the field has the focus, the composer also filters the
 * whole application's events, to end that focus on a press elsewhere.
 */
#include "app/community/pages/qnm_composer.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QTextCursor>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPlainTextEdit>

#include "app/community/pages/orvo_chat_tools_tab.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/orvo_community_presentation.h"
#include "app/writing/orvo_vavu_ruvez_editing_controller.h"
#include "app/writing/orvo_vavu_ruvez_host.h"

QnmComposer::QnmComposer(QnmComposerInputs inputs, QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      tools_(new OrvoChatToolsTab),
      status_(new OrvoText),
      prayerToggle_(new OrvoButton(OrvoButtonKind::icon, QString())),
      fieldScope_(new OrvoThemeScope(OrvoThemeScope::of(parent))),
      field_(new OrvoTextArea),
      send_(new OrvoButton(OrvoButtonKind::icon, QString())) {
  auto* column = new QVBoxLayout(this);
  // The pages set it at the foot of their card, whose frame gives no inner space of its own.
  column->setContentsMargins(16, 0, 16, 16);
  column->setSpacing(6);
  column->addWidget(tools_);
  status_->setObjectName(QStringLiteral("qnm-composer-status"));
  status_->setRole(&OrvoTextTheme::bodySmall);
  status_->setWordWrap(true);
  status_->setBreaksLongWords(true);
  status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  column->addWidget(status_);

  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->setContentsMargins(0, 0, 0, 0);
  prayerToggle_->setObjectName(QStringLiteral("qnm-thread-prayer-toggle"));
  prayerToggle_->setIconName(QStringLiteral("volunteer_activism"));
  row->addWidget(prayerToggle_, 0, Qt::AlignBottom);

  // The scope exists so that prayer mode can give the field a theme of its own. With no animation
  // the change takes effect at once.
  fieldScope_->setAnimationDuration(0);
  field_->setLines(1, kMaxLines);
  field_->setVariant(OrvoFieldVariant::outlined);
  fieldScope_->setChild(field_);
  fieldScope_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  row->addWidget(fieldScope_, 1, Qt::AlignBottom);

  send_->setIconName(QStringLiteral("send"));
  OrvoTooltip::install(send_, QStringLiteral("Send"));
  row->addWidget(send_, 0, Qt::AlignBottom);
  column->addLayout(row);

  controller_ = new OrvoVavuRuvezEditingController(editor());
  // Qt runs the filter installed last first, so this one sees a key before any filter already on
  // the editor.
  editor()->installEventFilter(this);
  // The editor reports every change of its document, so text written by setText or insertLineBreak
  // is announced just like typing. An owner that calls setText in answer must avoid a loop.
  connect(editor(), &QPlainTextEdit::textChanged, this, [this] { Q_EMIT textEdited(text()); });

  // Connected once; each press reads the inputs in force then.
  orvoConnectPress(prayerToggle_, [this] {
    if (!inputs_.busy && inputs_.togglePrayer) inputs_.togglePrayer();
  });
  orvoConnectPress(send_, [this] { runSend(); });
  apply();
}

// Ends the application-wide watch if the composer is destroyed while its field still has the
// focus.
QnmComposer::~QnmComposer() { watchOutsideTaps(false); }

void QnmComposer::setInputs(QnmComposerInputs inputs) {
  inputs_ = std::move(inputs);
  apply();
}

QPlainTextEdit* QnmComposer::editor() const { return field_->textEdit(); }
QString QnmComposer::text() const { return field_->text(); }

// Replaces the whole text and puts the caret at its end.
void QnmComposer::setText(const QString& text) {
  OrvoVavuRuvezHost::writeValue(editor(), OrvoVavuRuvezEditingValue::caretAt(text, text.size()));
}

OrvoVavuRuvezEditingValue QnmComposer::value() const { return OrvoVavuRuvezHost::valueOf(editor()); }
void QnmComposer::setValue(const OrvoVavuRuvezEditingValue& value) { OrvoVavuRuvezHost::writeValue(editor(), value); }

void QnmComposer::focusField() { editor()->setFocus(Qt::OtherFocusReason); }

// Acts only if the focus is on the composer or inside it, so a focused widget elsewhere keeps it.
void QnmComposer::unfocusField() {
  if (QWidget* focused = QApplication::focusWidget(); focused && (focused == this || isAncestorOf(focused)))
    focused->clearFocus();
}

// Derives each widget's state from inputs_ alone, so it can run again after any change. The
// colours come last, through restyle, which also depends on the prayer mode.
void QnmComposer::apply() {
  const bool busy = inputs_.busy;
  field_->setObjectName(inputs_.fieldId);
  // A field id "chat" names the editor "chat-editor". An empty id leaves the editor's name empty
  // too, instead of a bare suffix.
  editor()->setObjectName(inputs_.fieldId.isEmpty() ? QString() : inputs_.fieldId + QStringLiteral("-editor"));
  field_->setHint(inputs_.hint);
  field_->setLabel(inputs_.prayerMode ? QStringLiteral("Prayer Mode ON") : QString());
  send_->setObjectName(inputs_.sendId);

  // Only the prayer choice decides whether the tools show. While busy they keep that visibility
  // but lose their actions.
  tools_->setVisible(bool(inputs_.choosePrayer));
  if (busy) {
    tools_->setActions({});
  } else {
    tools_->setActions({inputs_.duvuruziz, inputs_.choosePrayer, inputs_.chooseAnimatedEmoji, inputs_.airDrop});
  }

  status_->setVisible(inputs_.status.has_value());
  status_->setText(inputs_.status.value_or(QString()));

  // Without a toggle callback the button is hidden. While busy it is only disabled, so the row
  // keeps its layout.
  prayerToggle_->setVisible(bool(inputs_.togglePrayer));
  prayerToggle_->setEnabled(!busy && inputs_.togglePrayer);
  OrvoTooltip::install(prayerToggle_,
                       inputs_.prayerMode ? QStringLiteral("Prayer Mode ON") : QStringLiteral("Prayer Mode OFF"));

  send_->setIconName(busy ? QStringLiteral("hourglass_top") : QStringLiteral("send"));
  send_->setEnabled(!busy && inputs_.send);
  restyle();
}

void QnmComposer::restyle() {
  // Looked up from the composer, which stands outside fieldScope_, so the field's own prayer theme
  // does not feed back into these colours.
  const OrvoTheme outer = OrvoThemeScope::of(this);
  const QColor accent = orvoCommunityAccent(this, outer->colorScheme.primary);
  const QColor muted = orvoCommunityMuted(this, outer->colorScheme.onSurfaceVariant);
  OrvoTextStyle statusStyle;
  statusStyle.color = muted;
  status_->setStyleOverride(statusStyle);

  OrvoButtonStyle toggle;
  const QColor toggleInk = inputs_.prayerMode ? accent : muted;
  toggle.foregroundColor = orvoEnabledStates(toggleInk);
  toggle.iconColor = orvoEnabledStates(toggleInk);
  prayerToggle_->setStyleOverride(toggle);

  OrvoButtonStyle filled;
  filled.backgroundColor = orvoEnabledStates(orvoCommunityPrimary(this, outer->colorScheme.primary));
  const QColor onPrimary = orvoCommunityOnPrimary(this, outer->colorScheme.onPrimary);
  filled.foregroundColor = orvoEnabledStates(onPrimary);
  filled.iconColor = orvoEnabledStates(onPrimary);
  send_->setStyleOverride(filled);

  field_->setVariant(inputs_.prayerMode ? OrvoFieldVariant::filled : OrvoFieldVariant::outlined);
  if (!inputs_.prayerMode) {
    fieldScope_->setTheme(outer);
    return;
  }
  // Prayer mode: a soft accent fill and bold accent text, over whatever theme is in force.
  auto prayer = std::make_shared<OrvoThemeData>(*outer);
  // These changes go to a copy of the outer theme, so widgets outside the field keep theirs. Each
  // run starts from the outer theme again, so the changes do not pile up.
  prayer->inputDecoration.filled = true;
  prayer->inputDecoration.fillColor = orvoCommunitySoftAccent(this, orvoWithOpacity(accent, 0.12));
  prayer->colorScheme.onSurface = accent;
  prayer->textTheme.bodyLarge.weight = 700;
  fieldScope_->setTheme(prayer);
}

void QnmComposer::runSend() {
  // The checks are repeated here because the Return key arrives without passing through the button
  // and its disabled state.
  if (inputs_.busy || !inputs_.send) return;
  inputs_.send();
}

// Replaces the selection with a line break, or appends one when there is no valid selection. With
// "abcd", base 3 and extent 1, start is 1 and end is 3, so the text becomes "a", a break and "d",
// with the caret at 2.
void QnmComposer::insertLineBreak() {
  if (inputs_.busy) return;
  OrvoVavuRuvezEditingValue value = this->value();
  const qsizetype length = value.text.size();
  qsizetype start = length, end = length;
  if (value.selectionValid()) {
    // A selection may run backwards, so the smaller end is the start. Clamping keeps both ends
    // within the text: with length 4, an end of 9 becomes 4.
    start = std::clamp<qsizetype>(std::min(value.base, value.extent), 0, length);
    end = std::clamp<qsizetype>(std::max(value.base, value.extent), 0, length);
  }
  value.text.replace(start, end - start, QStringLiteral("\n"));
  value.base = value.extent = start + 1;
  // The replaced text no longer fits an earlier composing range, so that range is cleared.
  value.composingStart = value.composingEnd = -1;
  setValue(value);
}

bool QnmComposer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor()) {
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // Enter on the number pad carries the keypad modifier, and removing it lets that key count
        // as plain Enter.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (mods == Qt::NoModifier) {
          runSend();
          // The key is consumed even when runSend declines, so plain Return never adds a line.
          // Return with other modifiers, such as Control, goes on to the editor.
          return true;
        }
        if (mods == Qt::ShiftModifier) {
          insertLineBreak();
          return true;
        }
      }
    } else if (event->type() == QEvent::FocusIn) {
      watchOutsideTaps(true);
    } else if (event->type() == QEvent::FocusOut) {
      watchOutsideTaps(false);
    }
    return false;
  }
  // A press outside the field takes the keyboard focus away from whatever holds it.
  if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin) {
    auto* target = qobject_cast<QWidget*>(watched);
    // The send button and the prayer toggle count as outside, since only field_ and its
    // descendants are spared. Objects that are not widgets fail the cast and are ignored. The
    // press itself is not consumed and still reaches its target.
    if (target && target != field_ && !field_->isAncestorOf(target)) {
      if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    }
  }
  return false;
}

void QnmComposer::watchOutsideTaps(bool watch) {
  // The flag keeps installing and removing in pairs when focus events repeat. Without an
  // application object there is nothing to filter.
  if (watch == watchingTaps_ || !qApp) return;
  watchingTaps_ = watch;
  if (watch) {
    qApp->installEventFilter(this);
  } else {
    qApp->removeEventFilter(this);
  }
}

bool QnmComposer::event(QEvent* event) {
  // On polish the composer has its place in the widget tree, so the theme lookup can find the
  // scope around it.
  if (event->type() == orvoThemeChangeEventType() || event->type() == QEvent::Polish) restyle();
  return QWidget::event(event);
}
