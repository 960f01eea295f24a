/*
 * Shows a shell session as a transcript above a command line, with buttons to interrupt the
 * command and clear the text. Commands go to the bridge through send, and what the shell answers
 * comes back as events through onEvent, which appends it to the transcript and the view. Failures
 * to start or write are turned into error events, so they appear in the same text. The bridge is
 * borrowed and may be the process's shared one; the screen starts it when built and closes it when
 * destroyed.
 */
#include "app/device/pages/orvo_terminal_screen.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtGui/QTextCursor>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>

#include "app/chrome/orvo_app_bar.h"
#include "app/device/pages/orvo_device_tablet.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_elided_text.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_text_view.h"

namespace {

constexpr QRgb kTerminalPanel = 0xFF05070A;

// The dark panel behind the transcript.
class TerminalPanel : public QWidget {
 public:
  void setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), color_);
  }

 private:
  QColor color_ = QColor::fromRgba(kTerminalPanel);
};

// The outcome of a call nobody waits for; its failure is not shown.
QCoro::Task<void> unattended(QCoro::Task<void> task) {
  try {
    co_await task;
  } catch (...) {
  }
}

}  // namespace

OrvoTerminalScreen::OrvoTerminalScreen(OrvoTerminalScreenSeams seams, QWidget* parent)
    : QWidget(parent), bridge_(seams.bridge ? seams.bridge : &OrvoMethodChannelTerminalBridge::instance()) {
  setObjectName(QStringLiteral("orvo-terminal"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  OrvoAppBarConfig bar;
  bar.title = new OrvoElidedText(QStringLiteral("ORVO Terminal"));
  OrvoButton* interrupt = interrupt_ = orvoIconButton(QStringLiteral("stop_circle"), QStringLiteral("Interrupt command"),
                                         QStringLiteral("orvo-terminal-interrupt"));
  OrvoButton* clear = clear_ = orvoIconButton(QStringLiteral("cleaning_services"), QStringLiteral("Clear terminal"),
                                     QStringLiteral("orvo-terminal-clear"));
  bar.actions = {interrupt, clear};
  outer->addWidget(new OrvoAppBar(bar));

  panel_ = new TerminalPanel;
  panel_->setObjectName(QStringLiteral("orvo-terminal-panel"));
  auto* panelLayout = new QVBoxLayout(panel_);
  panelLayout->setContentsMargins(12, 12, 12, 12);
  view_ = new OrvoTextView;
  view_->setObjectName(QStringLiteral("orvo-terminal-transcript"));
  view_->setFrameShape(QFrame::NoFrame);
  // The viewport and the view paint no background of their own, so the panel's colour shows behind
  // the text.
  view_->viewport()->setAutoFillBackground(false);
  view_->setAttribute(Qt::WA_TranslucentBackground);
  placeholder_ = new OrvoText(QStringLiteral("Starting shell…"));
  placeholder_->setObjectName(QStringLiteral("orvo-terminal-placeholder"));
  // Placeholder and view share the panel, and showTranscript keeps exactly one of them unhidden.
  panelLayout->addWidget(placeholder_, 0, Qt::AlignTop);
  panelLayout->addWidget(view_, 1);
  auto* body = new QWidget;
  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  bodyLayout->setSpacing(0);
  bodyLayout->addWidget(panel_, 1);

  auto* row = new QHBoxLayout;
  row->setContentsMargins(12, 8, 12, 12);
  row->setSpacing(8);
  input_ = new OrvoTextField(QStringLiteral("Command"));
  input_->setObjectName(QStringLiteral("orvo-terminal-input"));
  // Prediction and automatic capitals would alter commands as they are typed, and the sensitive
  // hint asks the keyboard not to remember them.
  input_->lineEdit()->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData);
  row->addWidget(input_, 1);
  OrvoButton* run = orvoIconButton(QStringLiteral("arrow_upward"), QStringLiteral("Run command"),
                                   QStringLiteral("orvo-terminal-send"));
  row->addWidget(run);
  bodyLayout->addLayout(row);
  // The callback runs restyle, which uses the panel, view, placeholder and both action buttons, so
  // all of these are created before this call.
  outer->addWidget(orvoDeviceTabletChrome(this, body, QSize(1280, QWIDGETSIZE_MAX), [this] { restyle(); }), 1);
  view_->viewport()->installEventFilter(this);
  input_->lineEdit()->installEventFilter(this);

  const QPointer<OrvoTerminalScreen> self(this);
  connect(input_, &OrvoTextField::submitted, this, [this] { send(); });
  orvoConnectPress(run, [self] {
    if (self) self->send();
  });
  orvoConnectPress(interrupt, [self] {
    if (self) unattended(self->bridge_->interrupt());
  });
  orvoConnectPress(clear, [self] {
    if (!self) return;
    // Clears only the text kept here and tells the shell nothing. With a started shell the
    // placeholder then reads "Shell ready."
    self->transcript_.clear();
    self->showTranscript(true);
  });
  // Connected before startShell, so that events sent during the start are not missed.
  connect(bridge_, &OrvoMethodChannelTerminalBridge::states, this, &OrvoTerminalScreen::onEvent);
  restyle();
  showTranscript(true);
  startShell();
}

// The application-wide filter and the bridge's signals are detached first, so nothing that happens
// while closing calls into a screen being destroyed. The close is not awaited, and its failure is
// dropped.
OrvoTerminalScreen::~OrvoTerminalScreen() {
  watchOutsideTaps(false);
  disconnect(bridge_, nullptr, this, nullptr);
  unattended(bridge_->close());
}

void OrvoTerminalScreen::dropFocus() {
  // Focus held by a widget outside this screen is left alone.
  if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
}

void OrvoTerminalScreen::watchOutsideTaps(bool watch) {
  // The flag keeps installing and removing in pairs when focus events repeat, and qApp is null
  // once the application object is gone.
  if (watch == watchingTaps_ || !qApp) return;
  watchingTaps_ = watch;
  if (watch) {
    // On the application the filter sees the events of all widgets, so it is installed only while
    // the command line has the focus.
    qApp->installEventFilter(this);
  } else {
    qApp->removeEventFilter(this);
  }
}

// Serves three watches: the command line's focus, drags on the transcript, and presses anywhere in
// the application. It returns false throughout, so it observes events and consumes none.
bool OrvoTerminalScreen::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == input_->lineEdit()) {
    if (type == QEvent::FocusIn) watchOutsideTaps(true);
    if (type == QEvent::FocusOut) watchOutsideTaps(false);
    // Events of the line edit end here, so a press inside it never reaches the check for outside
    // presses.
    return false;
  }
  // Dragging the transcript hides the keyboard.
  if (watched == view_->viewport() && type == QEvent::MouseMove &&
      static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton) {
    dropFocus();
    return false;
  }
  // While the command line has the focus, a press anywhere outside it takes the focus away.
  if (watchingTaps_ && (type == QEvent::MouseButtonPress || type == QEvent::TouchBegin)) {
    // The application's filter also sees objects that are not widgets, such as windows; the cast
    // gives null for them and they are ignored.
    auto* target = qobject_cast<QWidget*>(watched);
    if (target && target != input_ && !input_->isAncestorOf(target)) dropFocus();
  }
  return false;
}

// Sets the values for both surfaces on every call, so leaving the tablet surface brings back the
// dark panel and white text.
void OrvoTerminalScreen::restyle() {
  // On the tablet surface the panel, text and action buttons take the palette.
  const bool tablet = orvoDeviceTablet(this);
  const OrvoTamberloPalette& palette = orvoTamberloLookAt(this).palette();
  static_cast<TerminalPanel*>(panel_)->setColor(tablet ? palette.panel : QColor::fromRgba(kTerminalPanel));
  OrvoTextStyle mono;
  mono.family = QStringLiteral("monospace");
  mono.size = 15;
  mono.height = tablet ? 1.5 : 1.3;
  mono.color = tablet ? palette.ink : QColor(Qt::white);
  view_->setStyleOverride(mono);
  placeholder_->setStyleOverride(mono);
  orvoDeviceTabletButton(interrupt_, tablet);
  orvoDeviceTabletButton(clear_, tablet);
}

QCoro::Task<void> OrvoTerminalScreen::startShell() {
  // The screen can be deleted while the start is awaited. The guarded pointer is taken before that
  // and tested after it, before any member is used.
  const QPointer<OrvoTerminalScreen> self(this);
  std::exception_ptr failure;
  try {
    auto starting = bridge_->start();
    co_await starting;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self || !failure) co_return;
  // Only a failure is reported here; a successful start shows itself through the bridge's started
  // event.
  onEvent({OrvoTerminalEventKind::error, QStringLiteral("Terminal could not start: ") + orvoTerminalFailureText(failure), 0});
}

// Serves both the return key and the run button. The text is sent exactly as typed plus a newline,
// so "ls" becomes "ls\n", and an empty field sends nothing.
QCoro::Task<void> OrvoTerminalScreen::send() {
  const QString text = input_->text();
  if (text.isEmpty()) co_return;
  // Emptied before the wait, so a second press cannot send the command again and text typed
  // meanwhile is not erased.
  input_->setText(QString());
  const QPointer<OrvoTerminalScreen> self(this);
  std::exception_ptr failure;
  try {
    auto writing = bridge_->write(text + QLatin1Char('\n'));
    co_await writing;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self || !failure) co_return;
  onEvent({OrvoTerminalEventKind::error, QStringLiteral("Input failed: ") + orvoTerminalFailureText(failure), 0});
}

void OrvoTerminalScreen::onEvent(const OrvoTerminalEvent& event) {
  switch (event.kind) {
    case OrvoTerminalEventKind::started:
      started_ = true;
      // The text has not changed, only the placeholder's wording, so the view need not be filled
      // again.
      showTranscript(false);
      return;
    case OrvoTerminalEventKind::output: append(event.text); return;
    case OrvoTerminalEventKind::exited:
      started_ = false;
      append(QStringLiteral("\nShell exited (") + QString::number(event.exitCode) + QStringLiteral(").\n"));
      return;
    case OrvoTerminalEventKind::error: append(QStringLiteral("\nTerminal error: ") + event.text + QLatin1Char('\n')); return;
  }
}

// Adds text to the transcript and, where possible, only the new part to the view, which spares
// laying out a long transcript again for each piece of output.
void OrvoTerminalScreen::append(const QString& text) {
  const qsizetype before = transcript_.text().size();
  transcript_.append(text);
  // Only when nothing was dropped from the front can the view take just the new text.
  const bool whole = before == 0 || transcript_.text().size() != before + text.size();
  if (!whole && !text.isEmpty()) {
    QTextCursor cursor(view_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
  }
  showTranscript(whole);
}

// Passing false promises that the view already holds the transcript's text; true replaces all of
// it.
void OrvoTerminalScreen::showTranscript(bool whole) {
  const bool empty = transcript_.text().isEmpty();
  placeholder_->setText(started_ ? QStringLiteral("Shell ready.") : QStringLiteral("Starting shell…"));
  placeholder_->setVisible(empty);
  view_->setVisible(!empty);
  if (whole) view_->setPlainText(transcript_.text());
  if (empty) return;
  // After the view has laid the new text out: a jump to the end, no animation.
  const QPointer<OrvoTextView> view(view_);
  // Runs on the next pass of the event loop, because the scroll bar's maximum may not yet include
  // the new text. With the view as context, the call is dropped if the view is deleted first.
  QTimer::singleShot(0, view_, [view] {
    if (view && view->isVisible()) view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
  });
}
