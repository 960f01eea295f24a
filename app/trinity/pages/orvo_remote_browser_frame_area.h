// The frame area of the remote browser page: it shows the streamed frame and turns what the user
// does on it into the page's inputs. Pointers are taken at the window (a finger, a pen and a mouse
// alike): a tap, a long press, a drag; the wheel scrolls only the remote page; keys go to the page
// while the area has the focus. Its "Web page" node offers four scroll actions to assistive
// technology while input is open.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QPointF>
#include <QtGui/QImage>
#include <functional>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <optional>

#include "app/common/orvo_clock.h"

class OrvoPointerListener;
class OrvoRemoteBrowserPage;
class OrvoRemoteFrameImage;
struct OrvoPointerEvent;

class OrvoRemoteBrowserFrameArea : public QWidget {
  Q_OBJECT
 public:
  OrvoRemoteBrowserFrameArea(OrvoRemoteBrowserPage* page, OrvoClock& clock,
                             std::function<QFuture<QImage>(const QByteArray&)> decoder = {});
  ~OrvoRemoteBrowserFrameArea() override;

  OrvoRemoteFrameImage* image() const { return image_; }
  // The accessibility node over the frame.
  QWidget* semantics() const { return semantics_; }
  // Scroll actions the node offers now (none while input is closed).
  QStringList scrollActions() const;
  void performScrollAction(const QString& name);
  // The page is going: nothing more reaches it.
  void detachPage();

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void pointer(const OrvoPointerEvent& event);
  void cancelLongPress();

  OrvoRemoteBrowserPage* page_;
  OrvoClock& clock_;
  OrvoPointerListener* listener_ = nullptr;
  QWidget* semantics_ = nullptr;
  OrvoRemoteFrameImage* image_ = nullptr;
  std::optional<int> pointer_;
  QPointF downAt_;
  QPointF lastAt_;
  bool dragging_ = false;
  bool pressed_ = false;
  std::optional<OrvoClock::TimerId> longPress_;
};
