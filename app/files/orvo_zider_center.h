// Zider, the small smiling bubble at the centre of every orb canvas. A tap wiggles it and then
// opens Shared Files; a double tap wiggles it harder with a giggle and opens nothing.
//
// The canvas places it over its centre and scales it with the canvas zoom (setZoom); it takes a
// 104 x 112 area at zoom 1.
#pragma once

#include <QtCore/QTimer>
#include <QtWidgets/QWidget>
#include <functional>

class QVariantAnimation;

namespace orvo::files {

class ZiderCenter : public QWidget {
  Q_OBJECT
 public:
  static constexpr QSizeF kSize{104, 112};
  static constexpr int kSmallMs = 420;
  static constexpr int kBigMs = 680;

  explicit ZiderCenter(std::function<void()> onOpen, QWidget* parent = nullptr);
  ~ZiderCenter() override;

  void setZoom(double zoom);
  double zoom() const { return zoom_; }
  bool giggling() const { return big_; }
  // The jiggle's progress, 0 at rest.
  double progress() const;

  // What a tap and a double tap do (public for the canvas's keyboard activation and for tests).
  void smallJiggle();
  void bigJiggle();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QVariantAnimation* jiggle();
  std::function<void()> onOpen_;
  QVariantAnimation* jiggle_ = nullptr;
  // A first tap waits this long for a second one before it counts as a tap.
  QTimer tapWait_;
  bool pressed_ = false;
  bool big_ = false;
  double zoom_ = 1;
};

// Paints the face into a box (the artwork is prepared once per size and shared).
void paintZiderFace(QPainter& painter, const QRectF& box);

}  // namespace orvo::files
