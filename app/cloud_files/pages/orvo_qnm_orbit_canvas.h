// The picture at the heart of Shared Files: each orb (the shares the screen shows together) is a
// shaded sphere on its own orbit around a "Shared" disc, turning with the screen's rotation. The
// user zooms and pans the picture, taps an orb to open it, holds it to select it and, while the
// picture stands still, drags one orb onto another to merge them or keep one inside the other.
// Orb positions live only in memory; grouping, selection and the spin state are the screen's.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QVariantAnimation>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/cloud_files/orvo_qnm_library.h"

class OrvoButton;
class OrvoRepaintLayer;
class OrvoText;
class QTimer;

// The sphere's turn: a value from 0 to 1, one turn per period, kept where it stopped.
class OrvoQnmRotation : public QObject {
  Q_OBJECT
 public:
  explicit OrvoQnmRotation(int periodMs, QObject* parent = nullptr);
  double value() const { return value_; }
  void setValue(double value);
  bool isAnimating() const;
  // Repeats from the current value.
  void repeat();
  void stop();

 Q_SIGNALS:
  void ticked();

 private:
  QVariantAnimation animation_;
  int period_;
  double value_ = 0;
};

struct OrvoQnmOrbitCanvasInputs {
  QList<OrvoQnmOrb> orbs;
  OrvoQnmRotation* rotation = nullptr;
  bool spinning = true;
  QSet<QString> selectedShareIds;
  std::function<void()> onToggleSpin;
  std::function<void(OrvoQnmOrb)> onOpen;
  std::function<void(OrvoQnmOrb)> onSelect;  // empty: no selecting (the sent files)
  // Empty: no dragging onto another orb (the sent files, or while the screen is busy).
  std::function<QCoro::Task<void>(OrvoQnmOrb dragged, OrvoQnmOrb target)> onMerge;
  std::function<QCoro::Task<void>(OrvoQnmOrb dragged, OrvoQnmOrb target)> onInitiate;
};

// What identifies an orb: its sorted share ids, and what follows from them.
struct OrvoQnmOrbIdentity {
  QString id;  // the share ids in text order, joined with "|"
  QSet<QString> shareIds;
  int hue = 0;
  double diameter = 112;
  QString label;
  bool isGroup = false;

  static OrvoQnmOrbIdentity of(const OrvoQnmOrb& orb);
};

namespace orvo::cloud_files {
class QnmOrbView;
}

class OrvoQnmOrbitCanvas : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoQnmOrbitCanvas(OrvoQnmOrbitCanvasInputs inputs, QWidget* parent = nullptr);
  ~OrvoQnmOrbitCanvas() override;

  // The screen's rebuild: new orbs, selection, spin state or callbacks.
  void setInputs(OrvoQnmOrbitCanvasInputs inputs);

  // Picture units: the square of side 2·extent() whose centre is the sphere's centre.
  double extent() const { return b_; }
  QPointF offsetOf(const QString& orbId) const;
  QPointF positionOf(const QString& orbId) const;
  // Where the picture point shows on the canvas, and the viewport's scale.
  QPointF toCanvas(const QPointF& picture) const { return translation_ + picture * scale_; }
  double scale() const { return scale_; }
  QPointF translation() const { return translation_; }
  const std::optional<QString>& draggedId() const { return draggedId_; }
  const std::optional<QString>& targetId() const { return targetId_; }
  // A pointer move of the drag waits for the next frame.
  bool dragStepPending() const { return pendingPosition_.has_value(); }

  void zoom(double factor);
  void reset();
  void panBy(const QPointF& delta);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  friend class orvo::cloud_files::QnmOrbView;
  struct Orb {
    OrvoQnmOrbIdentity identity;
    OrvoQnmOrb shares;
    QPointF defaultOffset;
    orvo::cloud_files::QnmOrbView* view = nullptr;
  };

  void listen(OrvoQnmRotation* rotation);
  void refreshRotation();
  void cacheIdentities();
  QPointF offset(int index) const;
  QPointF position(int index) const;
  QPointF rotate(const QPointF& point, double cos, double sin) const;
  int indexOf(const QString& id) const;
  void updateExtent();
  bool dragEnabled() const;
  bool pointerDown() const { return dragPointer_; }
  // Pointer events of an orb.
  void orbPressed(const QString& id, const QPointF& global);
  void orbMoved(const QString& id, const QPointF& global);
  void orbReleased(const QString& id);
  void orbCancelled(const QString& id);
  void queueDrag(const QPointF& global);
  void dropPendingDrag();
  void flushDrag();
  void drag(int index, const QPointF& global);
  void endDrag();
  void clearDrag();
  static QCoro::Task<void> offerCombine(QPointer<OrvoQnmOrbitCanvas> self, OrvoQnmOrb dragged, OrvoQnmOrb target);
  void layoutOrbs(bool tracks = true);
  void updateTracks();
  void updateOverlays();

  OrvoQnmOrbitCanvasInputs inputs_;
  QPointer<OrvoQnmRotation> rotation_;
  QList<Orb> orbs_;
  QHash<QString, QPointF> moved_;
  double b_ = 160;
  double theta_ = 0;
  double cos_ = 1;
  double sin_ = 0;
  // The viewport: picture point p shows at translation_ + p·scale_.
  QPointF translation_;
  double scale_ = 1;
  std::optional<QSize> size_;
  // The drag.
  std::optional<QString> draggedId_;
  std::optional<QString> targetId_;
  bool dragPointer_ = false;
  QPointF startOffset_;
  std::optional<QPointF> lastPosition_;
  std::optional<QPointF> pendingPosition_;
  QTimer* frame_ = nullptr;
  // Panning the background.
  std::optional<QPointF> panFrom_;

  OrvoRepaintLayer* tracks_ = nullptr;
  OrvoButton* spin_ = nullptr;
  QWidget* zoomBar_ = nullptr;
  OrvoText* release_ = nullptr;
};
