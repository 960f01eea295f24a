// The photo and video pages over the rear camera session: each makes its own session when it
// opens, shows the newest frame and one status line, and disposes the session when it closes.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/device/orvo_camera_session.h"

class OrvoButton;
class OrvoClock;
class OrvoClockTimer;
class OrvoPlatformSettings;
class OrvoText;
class OrvoZurevLoader;
enum class OrvoLifecycleState;

struct OrvoCameraPageSeams {
  OrvoCameraSessionOptions session;     // the session the page makes
  OrvoClock* clock = nullptr;           // the recording's elapsed time; null: the system's
  OrvoPlatformSettings* platform = nullptr;  // the lifecycle; null: the process's
};

// The newest frame scaled to fit on black, or the loading indicator before the first one.
class OrvoCameraPreview : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoCameraPreview(QWidget* parent = nullptr);
  void setFrame(const QByteArray& jpeg);
  bool hasFrame() const { return !image_.isNull(); }
  const QImage& image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QImage image_;
  OrvoZurevLoader* loader_;
};

class OrvoTrinitySnapPage : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoTrinitySnapPage(OrvoCameraPageSeams seams = {}, QWidget* parent = nullptr);
  ~OrvoTrinitySnapPage() override;

  QString status() const { return status_; }
  bool saving() const { return saving_; }
  OrvoLinuxCameraSession* session() const { return session_.get(); }
  QCoro::Task<void> capture();

 private:
  void render();
  QCoro::Task<void> start();

  std::shared_ptr<OrvoLinuxCameraSession> session_;
  std::optional<QByteArray> lastFrame_;
  QString status_;
  bool saving_ = false;
  OrvoCameraPreview* preview_;
  OrvoText* statusLine_;
  OrvoButton* shutter_;
};

class OrvoVideoPage : public QWidget {
  Q_OBJECT
 public:
  // "mm:ss", the minutes at least two digits.
  static QString duration(int seconds);

  explicit OrvoVideoPage(OrvoCameraPageSeams seams = {}, QWidget* parent = nullptr);
  ~OrvoVideoPage() override;

  QString statusLine() const;
  bool recording() const { return recording_; }
  bool busy() const { return busy_; }
  int elapsedSeconds() const { return elapsed_; }
  OrvoLinuxCameraSession* session() const { return session_.get(); }
  QCoro::Task<void> toggleRecording();

 private:
  void render();
  void showError(const QString& sentence);
  void lifecycleChanged(OrvoLifecycleState state);
  QCoro::Task<void> start();

  OrvoCameraPageSeams seams_;
  std::shared_ptr<OrvoLinuxCameraSession> session_;
  OrvoClockTimer* timer_;
  std::optional<QByteArray> lastFrame_;
  QString status_;
  bool recording_ = false;
  bool busy_ = false;
  bool errorShown_ = false;
  int elapsed_ = 0;
  OrvoCameraPreview* preview_;
  OrvoText* statusLine_;
  OrvoButton* record_;
};
