// The sound glow drawn over the whole application: a blurred, colour-graded rounded border with
// short accent lines, brighter and thicker the louder the sound. It never takes input.
#pragma once

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include "app/sounds/orvo_sound_glow_controller.h"

// The layer over the application, shown only while the controller's snapshot is active. Its
// object name is "orvo-sound-glow".
class OrvoSoundGlowOverlay : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoSoundGlowOverlay(OrvoSoundGlowController* controller, QWidget* parent = nullptr);
  OrvoSoundGlowController* controller() const { return controller_; }
  // The snapshot drawn (the controller's as of its last change).
  const OrvoSoundGlowSnapshot& shown() const { return shown_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void follow();
  void renderRing();

  QPointer<OrvoSoundGlowController> controller_;
  OrvoSoundGlowSnapshot shown_;
  QImage ring_;  // the blurred ring for shown_ at this size, made when either changes
};

// Wraps the whole application: the child alone while the holder has no controller, the child
// under the glow layer while it has one.
class OrvoSoundGlowRoot : public QWidget {
  Q_OBJECT
 public:
  // Takes ownership of `child`; the holder must outlive the root or be deleted before it.
  OrvoSoundGlowRoot(OrvoSoundGlowControllerHolder* holder, QWidget* child, QWidget* parent = nullptr);

  QWidget* child() const { return child_; }
  // The glow layer, or null while there is no controller.
  OrvoSoundGlowOverlay* overlay() const { return overlay_; }

  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();

  QPointer<OrvoSoundGlowControllerHolder> holder_;
  QPointer<QWidget> child_;
  QPointer<OrvoSoundGlowOverlay> overlay_;
};
