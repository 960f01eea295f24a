// The orb canvas: the folders of one place as coloured spheres on concentric orbits around Zider,
// turning once every 90 s. The user pans and zooms the whole canvas, taps an orb to open it, long
// presses a folder orb for its actions and pinches an orb to resize it; in organizing mode the
// canvas stands still and one-finger drags move orbs, drop them onto another orb (combine) or onto
// "Move to parent folder".
//
// The canvas reads and writes no file: its host gives it the saved layouts and every operation,
// stores what onSaveLayout receives under scopePath + "::" + path, and gives the canvas a new
// layouts map (a new object) on its next setConfig. Orbs are painted, not widgets; orbs outside
// the viewport (grown by 140 on every side) are not built at all.
#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtGui/QPixmap>
#include <QtGui/QTransform>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/files/orvo_file_orb_store.h"
#include "app/files/system/orvo_file_system.h"

class OrvoPointerListener;
struct OrvoPointerEvent;

// The input of a canvas: the folders of a place and every other entry, each sorted by lower-cased
// name (code units).
struct OrvoOrbDirectoryGrouping {
  QList<OrvoDirectoryEntry> folders;
  QList<OrvoDirectoryEntry> looseFiles;
};
OrvoOrbDirectoryGrouping groupOrvoOrbDirectory(const QList<OrvoDirectoryEntry>& entries);

using OrvoOrbLayoutMap = QHash<QString, OrvoOrbLayout>;

namespace orvo::files {

// The colour of a path: the sum of its UTF-16 units modulo 4 picks purple, blue, amber or red.
QColor orbColor(const QString& path);
// The path of a place's Miscellaneous orb (no such entry exists on disk).
QString miscellaneousOrbPath(const QString& scopePath);
// A saved-layout map of the preferences, for a canvas.
std::shared_ptr<const OrvoOrbLayoutMap> orbLayoutMap(const std::vector<OrvoOrbLayoutEntry>& layouts);

struct OrbCanvasConfig {
  QString scopePath;               // the folder shown, or "shelf"
  QHash<QString, QString> labels;  // label per orb path; others show the path's file name
  OrvoOrbDirectoryGrouping grouping;
  std::shared_ptr<const OrvoOrbLayoutMap> layouts;  // saved layouts by key; a new object drops live ones
  std::function<QCoro::Task<void>(OrvoDirectoryEntry)> onOpenFolder;
  std::function<QCoro::Task<void>(OrvoDirectoryEntry)> onFolderActions;  // optional (long press)
  std::function<QCoro::Task<void>()> onOpenMiscellaneous;
  std::function<QCoro::Task<void>(QString path, OrvoOrbLayout layout)> onSaveLayout;
  std::function<QCoro::Task<void>(QString source, QString target)> onCombine;  // optional
  std::function<QCoro::Task<void>(QString path)> onMoveToParent;              // optional
  std::function<void()> onOpenCenter;
  bool organizing = false;
};

class ZiderCenter;

class OrbCanvas : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kMinZoom = 0.0001;
  static constexpr double kMaxZoom = 2.5;
  static constexpr int kTurnMs = 90000;

  explicit OrbCanvas(OrbCanvasConfig config, QWidget* parent = nullptr);
  ~OrbCanvas() override;

  // The host's rebuild: new listing, saved layouts or organizing mode.
  void setConfig(OrbCanvasConfig config);
  const OrbCanvasConfig& config() const { return config_; }

  // What a frame shows, for hosts and tests.
  int orbCount() const { return int(items_.size()); }
  QStringList orbPaths() const;
  // The orbs built for the current frame (those inside the grown viewport, and the active one).
  QStringList builtOrbs() const;
  bool isBuilt(const QString& path) const;
  // An orb's sphere in the canvas widget's coordinates (nothing when it is not built).
  std::optional<QRectF> sphereRect(const QString& path) const;
  // The layout an orb is shown with now (live, saved or its default slot).
  std::optional<OrvoOrbLayout> layoutOf(const QString& path) const;
  QString labelOf(const QString& path) const;
  std::optional<QString> dropTarget() const { return dropTarget_; }
  bool overParent() const { return overParent_; }
  std::optional<QString> activeOrb() const { return active_; }
  // The "Move to parent folder" box in widget coordinates (empty when not shown).
  QRectF parentTargetRect() const;
  QString hintText() const;

  // The turn: v in 0..1, the canvas angle is 2πv.
  double rotation() const { return rotation_; }
  void setRotation(double value);
  bool isTurning() const { return turning_.isActive(); }
  // The viewport: screen = translate(tx, ty) then scale(s) of canvas coordinates.
  double zoom() const { return zoom_; }
  QPointF pan() const { return pan_; }
  void setViewport(QPointF pan, double zoom);
  QSizeF canvasSize() const { return canvasSize_; }
  ZiderCenter* zider() const { return zider_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  struct Item {
    QString path;
    QString label;
    bool miscellaneous = false;
    OrvoDirectoryEntry entry;
    QColor color;
    // The body drawn for a diameter, target state and resolution, made again only when one changes.
    QPixmap body;
    double bodyDiameter = 0;
    bool bodyTarget = false;
    double bodyResolution = 0;
  };
  struct Gesture {
    QHash<int, QPointF> pointers;  // screen positions in the widget
    QPointF downFocal;
    QPointF lastFocal;
    double initialSpan = 0;
    bool started = false;
    bool tapCandidate = true;
    bool longPressed = false;
  };
  struct Pan {
    QHash<int, QPointF> pointers;
    QPointF lastFocal;
    double lastSpan = 0;
  };

  void rebuildItems();
  QString key(const QString& path) const { return config_.scopePath + QStringLiteral("::") + path; }
  int indexOf(const QString& path) const;
  OrvoOrbLayout layoutFor(int index) const;
  QPointF rotated(const OrvoOrbLayout& layout) const;
  QPointF canvasPoint(const OrvoOrbLayout& layout) const;
  QPointF toScreen(QPointF canvas) const { return pan_ + canvas * zoom_; }
  void relayout();
  void placeZider();
  void buildFrame();
  void paintBody(Item& item, double diameter, bool target, double resolution);
  void syncMotion();
  bool routeIsCurrent() const;
  void tick();

  void onPointer(const OrvoPointerEvent& event);
  std::optional<int> hitOrb(QPointF at) const;
  void startScale(const QString& path, Gesture& gesture);
  void updateScale(const QString& path, Gesture& gesture);
  void update(const QString& path, QPointF movement, double scale);
  void releaseOrbPointer(int pointer, bool cancelled = false);
  void end(const QString& path, const OrvoOrbLayout& layout);
  void longPress(const QString& path);
  void tap(const QString& path);
  void run(std::function<QCoro::Task<void>()> operation, bool isSave);
  static QCoro::Task<void> runOperation(QPointer<OrbCanvas> self, std::function<QCoro::Task<void>()> operation,
                                        bool isSave);

  OrbCanvasConfig config_;
  std::vector<Item> items_;
  ZiderCenter* zider_ = nullptr;
  OrvoPointerListener* listener_ = nullptr;

  double rotation_ = 0;
  QTimer turning_;
  QElapsedTimer sinceTick_;
  QPointF pan_;
  double zoom_ = 1;
  bool fitted_ = false;
  QSizeF canvasSize_;
  QSizeF lastCanvasSize_;
  int lastFolderCount_ = -1;
  bool lastHadLoose_ = false;

  QHash<QString, OrvoOrbLayout> live_;
  std::optional<QString> active_;
  double startDiameter_ = 96;
  std::optional<QString> dropTarget_;
  bool overParent_ = false;
  QSet<int> pointersOnOrbs_;
  bool multiTouch_ = false;
  bool cancelled_ = false;
  QHash<int, QString> pointerOwner_;  // pointer on an orb → the orb's path
  QHash<QString, Gesture> gestures_;
  Pan panGesture_;
  QTimer longPressTimer_;
  QString longPressPath_;

  // The frame: positions of the built orbs, recomputed on every tick and viewport change.
  struct Built {
    int index;
    QPointF center;  // canvas units
    double diameter;
  };
  std::vector<Built> built_;
  QPixmap backdrop_;  // the gradient and the orbit circles for the current viewport and distances
  QTransform backdropFor_;
  std::vector<double> circleDistances_;
};

}  // namespace orvo::files
