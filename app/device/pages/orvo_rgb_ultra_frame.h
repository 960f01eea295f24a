// The screen's part in the Devu show's ultra output: around any content, the frame darkens the rest
// of the screen, draws the turning full-colour circle over the place a screen marked for it, and
// floats a stop button in the corner, while the show runs in the ultra output.
//
//   auto* frame = new OrvoRgbUltraFrame(controller, page, 112);
//   // inside the page, where the circle belongs:
//   if (auto anchor = OrvoRgbUltraFrame::of(box)) anchor->link->setTarget(box);
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <memory>
#include <optional>

#include "app/device/orvo_glow_controller.h"
#include "app/toolkit/orvo_repaint_layer.h"

class OrvoButton;
class QVariantAnimation;

// Connects a frame's circle with the place marked for it below the frame.
class OrvoRgbUltraLink : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // The box the circle covers (its top-left corner), or none.
  QWidget* target() const { return target_; }
  void setTarget(QWidget* target);

 Q_SIGNALS:
  void targetChanged();

 private:
  QPointer<QWidget> target_;
};

// What a frame shows to everything inside it.
struct OrvoRgbUltraAnchor {
  OrvoRgbUltraLink* link = nullptr;
  bool active = false;  // the show runs in the ultra output
};

// The circle's look for one frame of its motion. Geometry and tick segments are cached in `cache`,
// shared by the painters of one circle, by size and by motion value.
class OrvoUltraPainter : public OrvoRepaintPainter {
 public:
  struct Cache;
  struct Values {
    double motion = 0;           // 0..1, the turning
    double breathingMotion = 0;  // 0..1
    std::optional<double> ultraHue;
    std::optional<int> ultraRgb;
    OrvoGlowMode mode = OrvoGlowMode::night;
    double level = 0;
    bool operator==(const Values&) const = default;
  };

  OrvoUltraPainter(Values values, std::shared_ptr<Cache> cache);
  ~OrvoUltraPainter() override;
  void paint(QPainter& painter, const QSizeF& size) const override;
  bool shouldRepaint(const OrvoRepaintPainter& previous) const override;
  const Values& values() const { return values_; }
  // The whole circle's opacity.
  double opacity() const;
  static std::shared_ptr<Cache> makeCache();

 private:
  struct Paints;
  Values values_;
  std::shared_ptr<Cache> cache_;
  std::unique_ptr<Paints> paints_;
};

class OrvoRgbUltraCircle : public OrvoRepaintLayer {
  Q_OBJECT
 public:
  explicit OrvoRgbUltraCircle(double size, QWidget* parent = nullptr);
  ~OrvoRgbUltraCircle() override;

  void setShow(std::optional<double> ultraHue, std::optional<int> ultraRgb, OrvoGlowMode mode, double level);
  double motion() const;
  bool motionRunning() const;
  int motionPeriodMs() const;
  const OrvoUltraPainter* ultraPainter() const;

  // Whether the circle may move here: animations are not disabled, this part of the screen
  // animates, and its page is the current one.
  bool animationAllowed() const;

 protected:
  bool event(QEvent* event) override;

 private:
  void sync();
  void repaintNow();
  void watchNavigators();

  double size_;
  OrvoUltraPainter::Values values_;
  std::shared_ptr<OrvoUltraPainter::Cache> cache_;
  QVariantAnimation* motion_;
  QVariantAnimation* breathing_;
  QList<QPointer<QObject>> navigators_;
};

class OrvoRgbUltraFrame : public QWidget {
  Q_OBJECT
 public:
  OrvoRgbUltraFrame(OrvoGlowController* controller, QWidget* child, double circleSize, QWidget* parent = nullptr);
  ~OrvoRgbUltraFrame() override;

  // The nearest frame's anchor above the widget, or none; listen to anchorChanged() of frameOf().
  static std::optional<OrvoRgbUltraAnchor> of(const QWidget* widget);
  static OrvoRgbUltraFrame* frameOf(const QWidget* widget);

  OrvoRgbUltraAnchor anchor() const { return {link_, active_}; }
  bool isActive() const { return active_; }
  QWidget* child() const { return child_; }
  // Null while the circle is not drawn.
  OrvoRgbUltraCircle* circle() const;
  QWidget* dimLayer() const { return dim_; }
  OrvoButton* stopButton() const { return stop_; }

 Q_SIGNALS:
  void anchorChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void render();
  void place();
  void watchTarget();

  QPointer<OrvoGlowController> controller_;
  QWidget* child_;
  double circleSize_;
  OrvoRgbUltraLink* link_;
  QWidget* dim_;
  OrvoRgbUltraCircle* circle_;
  OrvoButton* stop_;
  bool active_ = false;
  QList<QPointer<QWidget>> watched_;
};
