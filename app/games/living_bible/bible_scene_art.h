// The still landscape at the top of the entry screen and of every encounter: sky, sun, stars and
// hills, with the elements of the scene's art kind (trees and a river, the ark, pillars, a ray).
#pragma once

#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

class QPainter;

// Paints one art kind into an area; holds nothing but the kind.
class ScenePainter {
 public:
  explicit ScenePainter(QString kind) : kind_(std::move(kind)) {}
  const QString& kind() const { return kind_; }
  void paint(QPainter& painter, const QSizeF& size) const;
  bool shouldRepaint(const ScenePainter& previous) const { return previous.kind_ != kind_; }

 private:
  QString kind_;
};

class BibleSceneArt : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 156;
  static constexpr double kRadius = 22;

  explicit BibleSceneArt(QString kind, QWidget* parent = nullptr);
  const QString& kind() const { return painter_.kind(); }
  void setKind(const QString& kind);

  QSize sizeHint() const override { return {320, kHeight}; }
  QSize minimumSizeHint() const override { return {0, kHeight}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ScenePainter painter_;
  QPixmap picture_;  // painted once per kind and size
};
