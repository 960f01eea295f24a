#include "app/device/pages/orvo_eye_glow_target.h"

#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QBoxLayout>

#include "app/device/orvo_eye_tracking.h"

OrvoEyeGlowTarget::OrvoEyeGlowTarget(OrvoEyeTrackingController& controller, QWidget* child, OrvoEyeKey key,
                                     QWidget* parent)
    : QWidget(parent), child_(child), key_(key) {
  setObjectName(QStringLiteral("eye-glow-target"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(child);
  // The frame would cut what the child draws outside itself, such as a card's shadow: the child's
  // effect is drawn from the frame instead, which has the child's size.
  if (QGraphicsEffect* effect = child->graphicsEffect()) setGraphicsEffect(effect);
  connect(&controller, &OrvoEyeTrackingController::changed, this, [this] { update(); });
}

void OrvoEyeGlowTarget::paintEvent(QPaintEvent*) {
  // The border over the child is drawn in the transparent colour: nothing shows.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::transparent, kBorderWidth));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kRadius, kRadius);
}

namespace {

class EyeTrackingHome final : public OrvoEyeTrackingPort {
 public:
  void suspend() override { OrvoEyeTrackingController::shared().suspend(); }
  std::unique_ptr<OrvoEyeTrackingWorkerPort> makeWorker() override {
    return std::make_unique<OrvoEyeTrackingLinux>(OrvoEyeTrackingController::shared());
  }
  QWidget* glowTarget(QWidget* child, OrvoEyeKey key) override {
    return new OrvoEyeGlowTarget(OrvoEyeTrackingController::shared(), child, key);
  }
};

}  // namespace

OrvoEyeTrackingPort* orvoEyeTrackingPort() {
  static EyeTrackingHome port;
  return &port;
}
