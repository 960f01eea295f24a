// Status indicators: linear and circular progress (determinate or indeterminate) and badges.
// Indeterminate indicators animate only while animations run there and the platform's
// disable-animations setting is off; otherwise they show a still frame.
#pragma once

#include <QtWidgets/QWidget>
#include <optional>

#include "app/toolkit/orvo_control.h"

class QTimer;

enum class OrvoProgressShape { linear, circular };

class OrvoProgressIndicator : public OrvoControl {
  Q_OBJECT
 public:
  explicit OrvoProgressIndicator(OrvoProgressShape shape, QWidget* parent = nullptr);
  OrvoProgressShape shape() const { return shape_; }
  // 0..1; nullopt makes the indicator indeterminate.
  void setValue(std::optional<double> value);
  std::optional<double> value() const { return value_; }
  bool isAnimating() const;
  // Where the moving segment is (0..1), for indeterminate indicators.
  double phase() const { return phase_; }

  QSize sizeHint() const override;
  QAccessible::Role accessibleRole() const override { return QAccessible::ProgressBar; }
  QString accessibleValue() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void updateAnimation();
  OrvoProgressShape shape_;
  std::optional<double> value_ = 0.0;
  double phase_ = 0;
  QTimer* timer_;
};

class OrvoLinearProgress : public OrvoProgressIndicator {
  Q_OBJECT
 public:
  explicit OrvoLinearProgress(QWidget* parent = nullptr) : OrvoProgressIndicator(OrvoProgressShape::linear, parent) {}
};

class OrvoCircularProgress : public OrvoProgressIndicator {
  Q_OBJECT
 public:
  explicit OrvoCircularProgress(QWidget* parent = nullptr) : OrvoProgressIndicator(OrvoProgressShape::circular, parent) {}
};

// A small count or dot in the error colours, usually laid over the top-end corner of another widget.
class OrvoBadge : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoBadge(QWidget* parent = nullptr);
  // Shows the count (capped as "99+"); 0 or less hides the badge.
  void setCount(int count);
  int count() const { return count_; }
  // A dot without a number.
  void setDot();
  bool isDot() const { return dot_; }
  QString text() const;
  // Keeps the badge over the top-end corner of `target` (a sibling or child of its parent).
  void attachTo(QWidget* target);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();
  int count_ = 0;
  bool dot_ = false;
  QWidget* target_ = nullptr;
};
