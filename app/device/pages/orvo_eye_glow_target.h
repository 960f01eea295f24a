// The frame the Rodoze Dizor puts around each entry tile for eye tracking. Without a tracking
// source its border is transparent and its shadow list empty, so the tile looks as it would alone.
#pragma once

#include <QtWidgets/QWidget>

#include "app/ports/orvo_home_ports.h"

class OrvoEyeTrackingController;

class OrvoEyeGlowTarget : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kRadius = 18;
  static constexpr double kBorderWidth = 2;

  // Takes the child.
  OrvoEyeGlowTarget(OrvoEyeTrackingController& controller, QWidget* child, OrvoEyeKey key, QWidget* parent = nullptr);
  QWidget* child() const { return child_; }
  OrvoEyeKey key() const { return key_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* child_;
  OrvoEyeKey key_;
};

// The home's eye-tracking port over the shared controller.
OrvoEyeTrackingPort* orvoEyeTrackingPort();
