/*
 * Paints a dark frosted sheet over the page behind it and runs two stacked views on it, a tone
 * keypad and a note editor. User actions change a few flags (notesView_, moreTransparent_,
 * saving_, status_), and refresh() then copies those flags into the widgets. The button, swipe,
 * back and call-end routes out of the notes all pass through saveDraft(), a coroutine that lets
 * one save run at a time and tells its caller whether it may go on. Closing, hanging up, sending
 * tones and storing notes are callbacks in inputs_, tested before use.
 */
#include "app/phone/pages/orvo_in_call_glass_panel.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/phone/pages/orvo_calls_page.h"
#include "app/phone/pages/orvo_lite_components.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_blur.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"

using orvo_lite::liteText;
using orvo_lite::liteTint;

namespace {

constexpr QRgb kGlassTint = 0xFF0B1A33;
// The header starts tint_ at a literal 0.78, the same as kFullTint; change both together, or the
// first paint has a strength the toggle never returns to.
constexpr double kFullTint = 0.78;
constexpr double kLightTint = 0.38;
constexpr int kViewFadeMs = 180;
const QColor kGlassInk = QColor::fromRgba(0xFFF3EEDF);
const QColor kGlassMuted = QColor::fromRgba(0xFFB9C4D6);

// A control's text on the glass: ivory whatever the theme, since the glass is always dark.
OrvoText* glassText(const QString& text, double size, int weight, QWidget* parent, bool muted = false) {
  OrvoText* label = liteText(text, size, weight, parent);
  liteTint(label, muted ? kGlassMuted : kGlassInk);
  return label;
}

// A picture of the view that leaves, drawn over the one that comes and faded out.
class FadingPicture : public QWidget {
 public:
  FadingPicture(QPixmap picture, QWidget* parent) : QWidget(parent), picture_(std::move(picture)) {
    setObjectName(QStringLiteral("in-call-view-fade"));
    // Clicks pass through, so the incoming view can be used while the fade still runs.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void start(int ms) {
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(ms);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
      opacity_ = value.toDouble();
      update();
    });
    // The picture deletes itself when the fade ends, and the animation goes with it as its child,
    // so start() is meant to be called once.
    connect(animation, &QVariantAnimation::finished, this, &QObject::deleteLater);
    animation->start();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setOpacity(opacity_);
    p.drawPixmap(rect(), picture_);
  }

 private:
  QPixmap picture_;
  double opacity_ = 1.0;
};

}  // namespace

OrvoInCallGlassPanel::OrvoInCallGlassPanel(OrvoInCallGlassPanelInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("in-call-glass-panel"));
  setAccessibleName(QStringLiteral("In-call keypad and notes"));
  setAttribute(Qt::WA_NoSystemBackground);

  surface_ = new QWidget(this);
  surface_->setObjectName(QStringLiteral("in-call-glass-surface"));
  auto* column = new QVBoxLayout(surface_);
  // The left margin of 30 keeps the content clear of the 18-wide swipe strip and its painted bar.
  column->setContentsMargins(30, 18, 18, 18);
  column->setSpacing(12);
  column->addWidget(buildHeader());
  views_ = new QStackedLayout;
  // The order matters: refresh() picks the page by index, 0 for the keypad and 1 for the notes.
  views_->addWidget(buildKeypad());
  views_->addWidget(buildNotes());
  column->addLayout(views_, 1);
  auto* end = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("END CALL"), surface_);
  end->setObjectName(QStringLiteral("in-call-end-call"));
  end->setIconName(QStringLiteral("call_end"));
  OrvoButtonStyle red;
  red.backgroundColor = orvoEnabledStates(QColor::fromRgba(orvo_lite::kCallRed));
  red.foregroundColor = orvoEnabledStates(QColor(Qt::white));
  red.iconColor = orvoEnabledStates(QColor(Qt::white));
  red.minimumSize = QSizeF(64, 52);
  end->setStyleOverride(red);
  orvoConnectPress(end, [this] {
    if (inputs_.endCall) inputs_.endCall();
  });
  column->addWidget(end);
  status_text_ = glassText(QString(), 14, 700, surface_);
  status_text_->setObjectName(QStringLiteral("in-call-status"));
  status_text_->setAlignment(Qt::AlignCenter);
  status_text_->setWordWrap(true);
  status_text_->setBreaksLongWords(true);
  column->addWidget(status_text_);

  swipeHandle_ = new QWidget(this);
  swipeHandle_->setObjectName(QStringLiteral("in-call-swipe-handle"));
  // Its drags are the panel's own: the panel reads them.
  swipeHandle_->setAttribute(Qt::WA_TransparentForMouseEvents);

  tintAnimation_ = new QVariantAnimation(this);
  tintAnimation_->setDuration(kTintMs);
  connect(tintAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    tint_ = value.toDouble();
    update();
  });
  // Comes last because refresh() touches the header, both views and the status line, which must
  // all exist by now.
  refresh();
}

OrvoInCallGlassPanel::~OrvoInCallGlassPanel() = default;

QWidget* OrvoInCallGlassPanel::buildHeader() {
  auto* header = new QWidget(surface_);
  header->setObjectName(QStringLiteral("in-call-header"));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  auto* icon = new OrvoIcon(QStringLiteral("phone_in_talk"), 26, header);
  icon->setColor(QColor::fromRgba(orvo_lite::kLiteGreen));
  row->addWidget(icon);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(0);
  titles->addWidget(glassText(QStringLiteral("CALL ACTIVE"), 11, 800, header, true));
  peer_ = glassText(inputs_.peer, 20, 700, header);
  peer_->setObjectName(QStringLiteral("in-call-peer"));
  // With an ignored width hint a long name cannot widen the header; the label takes what the
  // buttons leave, and elidePeer() cuts the text to that.
  peer_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  peer_->installEventFilter(this);
  titles->addWidget(peer_);
  row->addLayout(titles, 1);
  transparency_ = orvoIconButton(QStringLiteral("opacity"), QStringLiteral("Make notes more transparent"),
                                 QStringLiteral("in-call-transparency"));
  transparency_->setParent(header);
  orvoConnectPress(transparency_, [this] { setMoreTransparent(!moreTransparent_); });
  row->addWidget(transparency_);
  dismissButton_ = orvoIconButton(QStringLiteral("arrow_forward"), QStringLiteral("Save note and close panel"),
                                  QStringLiteral("in-call-dismiss"));
  dismissButton_->setParent(header);
  // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
  // handle.
  orvoConnectPress(dismissButton_, [this] { dismiss(); });
  row->addWidget(dismissButton_);
  // The glass is dark in every look: its buttons wear the glass's own ink, not the theme's.
  OrvoButtonStyle onGlass;
  onGlass.iconColor = orvoEnabledStates(kGlassInk);
  onGlass.foregroundColor = onGlass.iconColor;
  for (OrvoButton* button : {transparency_, dismissButton_}) button->setStyleOverride(onGlass);
  return header;
}

QWidget* OrvoInCallGlassPanel::buildKeypad() {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("in-call-keypad"));
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  auto* row = new QHBoxLayout;
  row->addWidget(glassText(QStringLiteral("KEYPAD"), 12, 800, view, true), 1);
  auto* notes = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("NOTES"), view);
  notes->setObjectName(QStringLiteral("in-call-open-notes"));
  notes->setIconName(QStringLiteral("sticky_note_2"));
  orvoConnectPress(notes, [this] {
    // Clears an old message, such as that of an earlier save, before showNotes() refreshes the
    // status line.
    status_.reset();
    showNotes(true);
  });
  row->addWidget(notes);
  column->addLayout(row);
  auto* grid = new orvo_lite::KeyGrid(
      QStringLiteral("in-call-key-"),
      [this](QString key) {
        if (inputs_.sendTone) inputs_.sendTone(key);
      },
      true, view);
  column->addWidget(grid, 1);
  auto* hint = glassText(QStringLiteral("Use for voicemail and automated menus"), 12, 0, view, true);
  hint->setAlignment(Qt::AlignCenter);
  column->addWidget(hint);
  return view;
}

QWidget* OrvoInCallGlassPanel::buildNotes() {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("in-call-notes"));
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->addWidget(glassText(QStringLiteral("CALL NOTES"), 12, 800, view, true));
  note_ = new OrvoTextArea(QStringLiteral("Call notes"), view);
  note_->setObjectName(QStringLiteral("in-call-note-input"));
  note_->setHint(QStringLiteral("Write while you listen…"));
  note_->setLines(4, 14);
  note_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  column->addWidget(note_, 1);
  save_ = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("SAVE & RETURN TO KEYPAD"), view);
  save_->setObjectName(QStringLiteral("in-call-save-note"));
  save_->setIconName(QStringLiteral("save"));
  orvoConnectPress(save_, [this] { saveAndReturnToKeypad(); });
  // Kept as a member so that refresh() can later put the saving indicator to the left of the
  // button.
  saveRow_ = new QHBoxLayout;
  saveRow_->addWidget(save_, 1);
  column->addLayout(saveRow_);
  auto* hint = glassText(QStringLiteral("Swipe right to save and close."), 12, 0, view, true);
  hint->setAlignment(Qt::AlignCenter);
  column->addWidget(hint);
  return view;
}

void OrvoInCallGlassPanel::setPeer(const QString& peer) {
  if (inputs_.peer == peer) return;
  inputs_.peer = peer;
  refresh();
}

QString OrvoInCallGlassPanel::noteText() const { return note_->text(); }

void OrvoInCallGlassPanel::showNotes(bool notes) {
  if (notes != notesView_ && views_->currentWidget() && views_->currentWidget()->isVisible()) {
    // The view that leaves fades out over the one that comes, in 180 ms.
    QWidget* leaving = views_->currentWidget();
    // Grabbed before refresh() switches the page, while the leaving view is still laid out and
    // visible. A panel not yet on screen skips the fade.
    auto* fade = new FadingPicture(leaving->grab(), surface_);
    fade->setGeometry(leaving->geometry());
    fade->show();
    fade->raise();
    fade->start(kViewFadeMs);
  }
  notesView_ = notes;
  refresh();
  if (notes) note_->textEdit()->setFocus();
}

void OrvoInCallGlassPanel::setMoreTransparent(bool on) {
  moreTransparent_ = on;
  tintAnimation_->stop();
  // Starts from the present tint, so a toggle in mid-fade turns round without a jump: pressed
  // again at 0.58, halfway from 0.78 to 0.38, it runs from 0.58 back to 0.78.
  tintAnimation_->setStartValue(tint_);
  tintAnimation_->setEndValue(on ? kLightTint : kFullTint);
  tintAnimation_->start();
  refresh();
}

// The one place where the flags reach the widgets. Change the flags first, then call this;
// repeated calls are harmless because it sets states rather than toggling them.
void OrvoInCallGlassPanel::refresh() {
  elidePeer();
  views_->setCurrentIndex(notesView_ ? 1 : 0);
  // The button shows on the notes view alone, but the chosen tint stays in force when the keypad
  // returns.
  transparency_->setVisible(notesView_);
  const QString tip = moreTransparent_ ? QStringLiteral("Make notes glass stronger") : QStringLiteral("Make notes more transparent");
  // The accessible name doubles as a record of the last tip, so the tooltip is installed again
  // only when the wording changes.
  if (transparency_->accessibleName() != tip) {
    transparency_->setAccessibleName(tip);
    OrvoTooltip::install(transparency_, tip);
  }
  dismissButton_->setEnabled(!saving_);
  save_->setEnabled(!saving_);
  save_->setText(saving_ ? QStringLiteral("SAVING…") : QStringLiteral("SAVE & RETURN TO KEYPAD"));
  save_->setIconName(saving_ ? QString() : QStringLiteral("save"));
  if (saving_ && !loader_) {
    // Made at the first save: most panels never save, and the indicator is costly to open.
    OrvoZurevLoaderOptions options;
    options.size = 18;
    options.turnPeriodMs = 5000;
    options.color = kGlassInk;
    loader_ = new OrvoZurevLoader(options, save_->parentWidget());
    loader_->setObjectName(QStringLiteral("in-call-saving-indicator"));
    saveRow_->insertWidget(0, loader_);
  }
  if (loader_) loader_->setVisible(saving_);
  // Locked during a save, so the text that saveDraft() clears afterwards is the text it sent, with
  // no later typing lost.
  note_->setReadOnly(saving_);
  status_text_->setText(status_.value_or(QString()));
  status_text_->setVisible(status_.has_value());
  update();
}

void OrvoInCallGlassPanel::elidePeer() {
  // One line, cut with an ellipsis at the width the header leaves it.
  const QFontMetrics metrics(peer_->font());
  // Always cut from the full name in inputs_.peer, never from the label's own text, so a wider
  // header brings letters back. Before the first layout the width may be 0, and the whole name is
  // set.
  peer_->setText(peer_->width() > 0 ? metrics.elidedText(inputs_.peer, Qt::ElideRight, peer_->width()) : inputs_.peer);
  peer_->setAccessibleName(inputs_.peer);
}

bool OrvoInCallGlassPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == peer_ && event->type() == QEvent::Resize) elidePeer();
  return QWidget::eventFilter(watched, event);
}

void OrvoInCallGlassPanel::unfocus() {
  if (QWidget* focused = focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
}

void OrvoInCallGlassPanel::saveAtCallEnd() {
  // Set before the saving_ test, so a save already under way sees it when it finishes. It survives
  // a failed save, so the next one that succeeds closes the panel. The close sits past
  // saveDraft()'s early return for blank text, so this needs a note with something in it.
  endPending_ = true;
  if (saving_) return;  // the running save closes the panel when it succeeds
  // The panel is a parameter, not a capture: parameters are copied into the coroutine's frame,
  // while captures would die with this temporary lambda at the first suspension.
  [](OrvoInCallGlassPanel* panel) -> QCoro::Task<void> {
    auto saving = panel->saveDraft();
    co_await std::move(saving);
  }(this);
}

// True means the caller may go on: the note was blank, was saved, or the panel is gone. False
// means a save is already running or this one failed, and the panel should stay as it is.
QCoro::Task<bool> OrvoInCallGlassPanel::saveDraft() {
  const QPointer<OrvoInCallGlassPanel> self(this);
  const QString text = noteText().trimmed();
  if (text.isEmpty()) co_return true;
  if (saving_) co_return false;
  // Raised before the first suspension, so a second press or swipe during the wait is turned away
  // above.
  saving_ = true;
  status_.reset();
  refresh();
  // A copy in the coroutine's frame keeps the callback alive even if the panel is destroyed during
  // the wait.
  const auto save = inputs_.saveNote;
  bool saved = false;
  try {
    if (save) {
      auto saving = save(text);
      co_await std::move(saving);
    }
    saved = true;
  } catch (...) {
    saved = false;
  }
  // The panel may have been deleted during the wait, so no member may be touched before this test.
  // Callers hold their own QPointer and test it again.
  if (!self) co_return true;
  saving_ = false;
  if (!saved) {
    status_ = QStringLiteral("The note could not be saved. It is still here.");
    refresh();
    co_return false;
  }
  // Emptied only after success; on failure the text stays in the editor for another try.
  note_->setText(QString());
  status_ = QStringLiteral("Note saved on this PinePhone.");
  // Never reset, so a later dismiss() with an empty editor still reports to close that a note was
  // saved.
  savedOnTheWay_ = true;
  refresh();
  if (endPending_) {
    // The call has ended: the note is safe, so the panel goes.
    endPending_ = false;
    unfocus();
    if (inputs_.close) inputs_.close(true);
  }
  co_return true;
}

QCoro::Task<void> OrvoInCallGlassPanel::saveAndReturnToKeypad() {
  const QPointer<OrvoInCallGlassPanel> self(this);
  auto saving = saveDraft();
  const bool done = co_await std::move(saving);
  // The panel may have been deleted or hidden during the wait, for example by the close at the end
  // of a call; then there is no view to switch.
  if (!done || !self || !isVisible()) co_return;
  unfocus();
  showNotes(false);
}

// A blank note closes at once, since saveDraft() then returns true without waiting. A failed save
// leaves the panel open with its message, and a call during a running save does nothing.
QCoro::Task<void> OrvoInCallGlassPanel::dismiss() {
  const QPointer<OrvoInCallGlassPanel> self(this);
  auto saving = saveDraft();
  const bool done = co_await std::move(saving);
  // The visibility test avoids a second close when saveDraft() has already closed and hidden the
  // panel because the call ended.
  if (!done || !self || !isVisible()) co_return;
  unfocus();
  if (inputs_.close) inputs_.close(savedOnTheWay_);
}

bool OrvoInCallGlassPanel::pageWillPop() {
  // Refused: back saves and closes through dismiss, after the page's own guards have answered.
  QMetaObject::invokeMethod(this, [this] { dismiss(); }, Qt::QueuedConnection);
  return false;
}

void OrvoInCallGlassPanel::handleDismissDrag(double velocityX) {
  // Rightward speed is positive, so leftward flings never pass, and exactly 250 is not enough.
  if (velocityX > kFlingSpeed) dismiss();
}

QRect OrvoInCallGlassPanel::glassRect() const {
  // At a width of 400 the left edge is round(400 * 0.07) = 28 and the glass is 372 wide. Taking
  // the width by subtraction keeps the right edge flush whatever the rounding.
  const int left = int(std::round(width() * (1 - kWidthFraction)));
  return QRect(left, 0, width() - left, height());
}

void OrvoInCallGlassPanel::backdropChanged() {
  // Only marks the picture; the grab and blur wait for the next paint, so several changes before
  // it cost one blur.
  backdropStale_ = true;
  update();
}

void OrvoInCallGlassPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QRect glass = glassRect();
  surface_->setGeometry(glass);
  swipeHandle_->setGeometry(glass.left(), 0, 18, height());
  backdropStale_ = true;
  // Needed here mainly to cut the name again for the new width.
  refresh();
}

void OrvoInCallGlassPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRect glass = glassRect();
  const qreal dpr = devicePixelRatioF();
  // The size is compared in device pixels, so a change of screen scale also renews the picture: a
  // glass of 372 by 800 at scale 2 needs an image of 744 by 1600.
  if (inputs_.backdrop && (backdropStale_ || blurred_.size() != glass.size() * dpr)) {
    // The page behind, pictured once and blurred until it repaints.
    const QPoint origin = inputs_.backdrop->mapFromGlobal(mapToGlobal(glass.topLeft()));
    QImage behind = inputs_.backdrop->grab(QRect(origin, glass.size())).toImage();
    // The sigma is in points and the image in device pixels, so it is scaled too: 20 becomes 40 at
    // scale 2, and the frost looks the same on either screen.
    blurred_ = orvoBlurred(behind, kBlurSigma * behind.devicePixelRatio());
    blurred_.setDevicePixelRatio(behind.devicePixelRatio());
    backdropStale_ = false;
    ++blurCount_;
  }
  QPainterPath shape;
  // The shape runs 24 past the right edge, as far as the corner radius, so the right corners fall
  // outside the widget and only the left ones look round.
  shape.addRoundedRect(QRectF(glass).adjusted(0, 0, 24, 0), 24, 24);
  p.setClipPath(shape);
  // Without a backdrop there is no picture, and the tint alone makes the glass.
  if (!blurred_.isNull()) p.drawImage(glass.topLeft(), blurred_);
  p.fillRect(glass, orvoWithOpacity(QColor::fromRgba(kGlassTint), tint_));
  p.setClipping(false);
  // The handle strip's bar.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 120));
  p.drawRoundedRect(QRectF(glass.left() + 6, height() / 2.0 - 36, 5, 72), 2.5, 2.5);
}

void OrvoInCallGlassPanel::mousePressEvent(QMouseEvent* event) {
  // A press on bare glass takes the focus from the note editor.
  unfocus();
  dragging_ = false;
  tracker_.clear();
  // Event times are in milliseconds; the factor of 1000 hands the tracker microseconds. All three
  // mouse handlers must use the same unit, or the speed comes out wrong.
  tracker_.add(qint64(event->timestamp()) * 1000, event->globalPosition());
  event->accept();
}

void OrvoInCallGlassPanel::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  tracker_.add(qint64(event->timestamp()) * 1000, event->globalPosition());
  // Any move with the left button down counts as a drag, with no minimum distance; the speed test
  // on release sorts out the small ones.
  dragging_ = true;
  event->accept();
}

void OrvoInCallGlassPanel::mouseReleaseEvent(QMouseEvent* event) {
  tracker_.add(qint64(event->timestamp()) * 1000, event->globalPosition());
  // Read before the tracker is cleared, after the release point has been added.
  const QPointF velocity = tracker_.velocity();
  // The sideways part must be at least as large as the vertical one: a speed of (300, 200) can
  // dismiss, (300, 400) cannot. A press without a move never does.
  const bool horizontal = dragging_ && std::abs(velocity.x()) >= std::abs(velocity.y());
  dragging_ = false;
  tracker_.clear();
  event->accept();
  // Comes after the drag state is reset and the event accepted, because with a blank note
  // dismiss() calls close before it returns.
  if (horizontal) handleDismissDrag(velocity.x());
}
