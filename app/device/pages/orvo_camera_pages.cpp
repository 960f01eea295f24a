/*
 * Runs a photo page and a video page on top of a camera session. Session signals drive both: a
 * frame is stored, drawn by the preview and enables the button, an error becomes the status line,
 * and render() brings the widgets in line with the members. Starting, capturing and recording are
 * coroutines that can outlast the page, so they hold the session by shared pointer and check a
 * QPointer to the page after waiting. Closing a page cuts the signals first and then lets the
 * session end by itself.
 */
#include "app/device/pages/orvo_camera_pages.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"

namespace {

const QString kStarting = QStringLiteral("Starting the rear camera…");

OrvoText* statusText(const QString& name) {
  auto* text = new OrvoText;
  text->setObjectName(name);
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  text->setBreaksLongWords(true);  // the camera's report may name a device
  text->setAlignment(Qt::AlignHCenter);
  return text;
}

OrvoButton* roundButton(const QString& icon, const QString& name) {
  auto* button = new OrvoButton(OrvoButtonKind::icon, QString());
  button->setObjectName(name);
  button->setIconName(icon);
  button->setFixedSize(54, 54);
  return button;
}

// Installs the layout on the given page, which thereby becomes the parent of the preview, status
// and button. The preview alone has a stretch factor, so it takes the spare height.
QWidget* cameraBody(const QString& title, QWidget* preview, QWidget* status, QWidget* button, QWidget* page) {
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  OrvoAppBarConfig bar;
  bar.title = new OrvoText(title);
  outer->addWidget(new OrvoAppBar(bar));
  outer->addWidget(preview, 1);
  auto* controls = new QVBoxLayout;
  controls->setContentsMargins(16, 12, 16, 16);
  controls->setSpacing(12);
  controls->addWidget(status);
  controls->addWidget(button, 0, Qt::AlignHCenter);
  outer->addLayout(controls);
  return page;
}

// The session's end, not awaited by the page that is closing.
void disposeUnattended(std::shared_ptr<OrvoLinuxCameraSession> session) {
  // The session is a parameter, not a capture: parameters live in the coroutine's frame until it
  // finishes, while captures would die with this temporary lambda at the first suspension. That
  // keeps the session alive until dispose() completes.
  [](std::shared_ptr<OrvoLinuxCameraSession> kept) -> QCoro::Task<void> {
    try {
      auto ending = kept->dispose();
      co_await ending;
    } catch (...) {
    }
  }(std::move(session));
}

}  // namespace

OrvoCameraPreview::OrvoCameraPreview(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("camera-preview-area"));
  setMinimumHeight(120);
  OrvoZurevLoaderOptions spinner;
  spinner.size = 88;
  spinner.turnPeriodMs = 5000;
  spinner.color = QColor(0xD4, 0xAF, 0x37);
  spinner.label = QStringLiteral("Loading");
  loader_ = new OrvoZurevLoader(spinner, this);
  loader_->setObjectName(QStringLiteral("camera-loader"));
}

void OrvoCameraPreview::setFrame(const QByteArray& jpeg) {
  // Decoding goes into a local image, so bytes that are not a readable JPEG leave the previous
  // picture, or the loader, in place.
  QImage decoded;
  if (!decoded.loadFromData(jpeg, "JPEG")) return;
  image_ = std::move(decoded);
  loader_->hide();
  setAccessibleName(QStringLiteral("Rear camera preview"));
  setObjectName(QStringLiteral("camera-preview"));
  update();
}

void OrvoCameraPreview::resizeEvent(QResizeEvent*) {
  // The loader is in no layout and has to be centred by hand: one 88 wide in a preview 400 wide
  // goes to x = 156.
  loader_->move((width() - loader_->width()) / 2, (height() - loader_->height()) / 2);
}

void OrvoCameraPreview::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (image_.isNull()) return;
  // Low filtering: the preview is redrawn ten times a second.
  const QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
  // A 480 × 640 frame in an 800 × 320 preview is fitted to 240 × 320 and drawn from x = 280, y =
  // 0, leaving black at both sides.
  const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(target, image_);
}

// The photo page.

OrvoTrinitySnapPage::OrvoTrinitySnapPage(OrvoCameraPageSeams seams, QWidget* parent)
    : QWidget(parent), session_(std::make_shared<OrvoLinuxCameraSession>(std::move(seams.session))), status_(kStarting) {
  setObjectName(QStringLiteral("trinity-snap-page"));
  preview_ = new OrvoCameraPreview;
  statusLine_ = statusText(QStringLiteral("trinity-snap-status"));
  shutter_ = roundButton(QStringLiteral("camera_alt"), QStringLiteral("trinity-snap-shutter"));
  shutter_->setToolTip(QStringLiteral("Take photo"));
  shutter_->setAccessibleName(QStringLiteral("Take photo"));
  cameraBody(QStringLiteral("Zizerod Snap"), preview_, statusLine_, shutter_, this);
  const QPointer<OrvoTrinitySnapPage> self(this);
  orvoConnectPress(shutter_, [self] {
    if (self) self->capture();
  });
  connect(session_.get(), &OrvoLinuxCameraSession::frame, this, [this](const QByteArray& jpeg) {
    lastFrame_ = jpeg;
    preview_->setFrame(jpeg);
    // Frames keep arriving during a save and must not replace its progress text.
    if (!saving_) status_ = QStringLiteral("Ready · 480 × 640");
    render();
  });
  connect(session_.get(), &OrvoLinuxCameraSession::error, this, [this](const QString& sentence) {
    status_ = sentence;
    render();
  });
  render();
  start();
}

OrvoTrinitySnapPage::~OrvoTrinitySnapPage() {
  // The session may outlive the page, and dispose() may still signal. Disconnecting first keeps
  // the handlers from running on a page that is being destroyed.
  disconnect(session_.get(), nullptr, this, nullptr);
  disposeUnattended(session_);
}

QCoro::Task<void> OrvoTrinitySnapPage::start() {
  // The page can be closed while the preview is starting. The local session pointer keeps the
  // session alive through the wait, and members are touched only after self is checked.
  const QPointer<OrvoTrinitySnapPage> self(this);
  const std::shared_ptr<OrvoLinuxCameraSession> session = session_;
  try {
    auto starting = session->startPreview();
    co_await starting;
  } catch (...) {
    if (self) {
      self->status_ = QStringLiteral("Camera is unavailable. Close other camera apps and try again.");
      self->render();
    }
  }
}

QCoro::Task<void> OrvoTrinitySnapPage::capture() {
  // capture() is public, so the conditions that disable the shutter are tested here as well.
  // Setting saving_ before the wait makes a second call during a save return here.
  if (!lastFrame_ || saving_) co_return;
  const QPointer<OrvoTrinitySnapPage> self(this);
  const std::shared_ptr<OrvoLinuxCameraSession> session = session_;
  saving_ = true;
  status_ = QStringLiteral("Saving photo…");
  render();
  std::optional<QString> path;
  try {
    auto saving = session->capturePhoto();
    path = co_await saving;
  } catch (...) {
  }
  // Nothing suspends after this check, so the members can be used directly below. An exception and
  // a result without a path both arrive here as an empty path.
  if (!self) co_return;
  status_ = path ? QStringLiteral("Saved to ") + *path : QStringLiteral("Photo could not be saved. Nothing was overwritten.");
  saving_ = false;
  render();
}

void OrvoTrinitySnapPage::render() {
  statusLine_->setText(status_);
  shutter_->setEnabled(lastFrame_.has_value() && !saving_);
}

// The video page.

QString OrvoVideoPage::duration(int seconds) {
  // Minutes are not carried into hours: 75 gives "01:15" and 3725 gives "62:05".
  return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

OrvoVideoPage::OrvoVideoPage(OrvoCameraPageSeams seams, QWidget* parent)
    : QWidget(parent), seams_(std::move(seams)), status_(kStarting) {
  setObjectName(QStringLiteral("video-page"));
  // Missing seams are filled in before first use, so the timer, the connection and the destructor
  // can use both pointers without a test.
  if (!seams_.platform) seams_.platform = &OrvoPlatformSettings::instance();
  if (!seams_.clock) seams_.clock = &OrvoClock::system();
  session_ = std::make_shared<OrvoLinuxCameraSession>(seams_.session);
  timer_ = new OrvoClockTimer(*seams_.clock, this);
  connect(timer_, &OrvoClockTimer::timeout, this, [this] {
    ++elapsed_;
    render();
  });
  preview_ = new OrvoCameraPreview;
  statusLine_ = statusText(QStringLiteral("video-status"));
  record_ = roundButton(QStringLiteral("fiber_manual_record"), QStringLiteral("video-record"));
  cameraBody(QStringLiteral("Video"), preview_, statusLine_, record_, this);
  const QPointer<OrvoVideoPage> self(this);
  orvoConnectPress(record_, [self] {
    if (self) self->toggleRecording();
  });
  connect(seams_.platform, &OrvoPlatformSettings::lifecycleStateChanged, this, &OrvoVideoPage::lifecycleChanged);
  connect(session_.get(), &OrvoLinuxCameraSession::frame, this, [this](const QByteArray& jpeg) {
    lastFrame_ = jpeg;
    preview_->setFrame(jpeg);
    // An error sentence stays until the next toggleRecording() clears errorShown_; otherwise the
    // next frame would overwrite it.
    if (!recording_ && !busy_ && !errorShown_) status_ = QStringLiteral("Ready · 480 × 640 · 10 fps");
    render();
  });
  connect(session_.get(), &OrvoLinuxCameraSession::error, this, &OrvoVideoPage::showError);
  render();
  start();
}

OrvoVideoPage::~OrvoVideoPage() {
  disconnect(seams_.platform, nullptr, this, nullptr);
  timer_->stop();
  disconnect(session_.get(), nullptr, this, nullptr);
  // A running recording is stopped and finished by the session.
  disposeUnattended(session_);
}

QCoro::Task<void> OrvoVideoPage::start() {
  const QPointer<OrvoVideoPage> self(this);
  const std::shared_ptr<OrvoLinuxCameraSession> session = session_;
  try {
    auto starting = session->startPreview();
    co_await starting;
  } catch (...) {
    if (self) self->showError(QStringLiteral("Video camera is unavailable. Close other camera apps and try again."));
  }
}

void OrvoVideoPage::showError(const QString& sentence) {
  timer_->stop();
  status_ = sentence;
  // An error need not end the recording, so the session is asked. If it still has a recording
  // path, the button stays a Stop button.
  recording_ = session_->recordingPath().has_value();
  errorShown_ = true;
  render();
}

void OrvoVideoPage::lifecycleChanged(OrvoLifecycleState state) {
  // Leaving the foreground ends and saves a recording.
  if (state != OrvoLifecycleState::resumed && recording_ && !busy_) toggleRecording();
}

QCoro::Task<void> OrvoVideoPage::toggleRecording() {
  // Starting needs a first frame, but stopping does not. busy_ admits one start or stop at a time.
  if (busy_ || (!recording_ && !lastFrame_)) co_return;
  const QPointer<OrvoVideoPage> self(this);
  const std::shared_ptr<OrvoLinuxCameraSession> session = session_;
  busy_ = true;
  errorShown_ = false;
  render();
  // The direction is fixed before the wait, since showError() can change recording_ while the
  // session works.
  const bool stopping = recording_;
  bool failed = false;
  std::optional<QString> saved;
  try {
    if (stopping) {
      auto ending = session->stopRecording();
      saved = co_await ending;
    } else {
      auto beginning = session->startRecording();
      co_await beginning;
    }
  } catch (...) {
    failed = true;
  }
  if (!self) co_return;
  if (failed) {
    timer_->stop();
    // After a failure the session's recording path decides what the button offers: with a path the
    // user can try Stop again, without one Start.
    recording_ = session->recordingPath().has_value();
    errorShown_ = true;
    status_ = recording_ ? QStringLiteral("Recording may still be active. Tap Stop again.")
                         : QStringLiteral("Video could not be recorded. Please try again.");
  } else if (stopping) {
    timer_->stop();
    recording_ = false;
    status_ = saved ? QStringLiteral("Saved to ") + *saved : QStringLiteral("Recording stopped.");
  } else {
    elapsed_ = 0;
    // Each tick adds one second to elapsed_, so the period must stay one second. The count
    // restarts at zero only once the session has begun recording.
    timer_->start(1'000'000);
    recording_ = true;
    status_ = QStringLiteral("Recording");
  }
  busy_ = false;
  render();
  if (!failed && stopping) {
    // The preview comes back once the recording is finished.
    try {
      auto previewing = session->startPreview();
      co_await previewing;
    } catch (...) {
      if (self) self->showError(QStringLiteral("Video camera is unavailable. Close other camera apps and try again."));
    }
  }
}

QString OrvoVideoPage::statusLine() const {
  // The running time takes the place of status_ while recording, for example "Recording · 01:15"
  // at 75 seconds, but an error sentence goes first.
  if (recording_ && !errorShown_) return QStringLiteral("Recording · ") + duration(elapsed_);
  return status_;
}

void OrvoVideoPage::render() {
  statusLine_->setText(statusLine());
  record_->setIconName(recording_ ? QStringLiteral("stop") : QStringLiteral("fiber_manual_record"));
  const QString tip = recording_ ? QStringLiteral("Stop recording") : QStringLiteral("Start recording");
  record_->setToolTip(tip);
  record_->setAccessibleName(tip);
  if (recording_) {
    OrvoButtonStyle red;
    red.backgroundColor = orvoAllStates(QColor(0xD3, 0x2F, 0x2F));
    red.iconColor = orvoAllStates(QColor(Qt::white));
    record_->setStyleOverride(red);
  } else {
    // An empty override removes the red left from recording.
    record_->setStyleOverride(OrvoButtonStyle{});
  }
  // Stop needs no frame, so a running recording can be ended even if no picture has arrived.
  record_->setEnabled(!busy_ && (recording_ || lastFrame_.has_value()));
}
