// Doruzur's three layers: the round arena drawn from one engine snapshot, the round aiming pad, and
// the vault wall behind everything. Each only reads its values and says by its repaint test whether
// a new frame differs, so an unchanged layer is a blit. Two looks: the night, and the frost that a
// streak of ten hits brings while its seconds last. Blurred glows are cached sprites.
#pragma once

#include <QtCore/QList>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtGui/QFont>
#include <memory>

#include "app/games/doruzur_engine.h"
#include "app/toolkit/orvo_repaint_layer.h"

class QImage;

namespace DoruzurDrawing {
// Width and height finite and above 0.
bool usableSize(const QSizeF& size);
// Equal once both have passed the number guard.
bool sameFiniteVisualValue(double a, double b);
// The same list, or lists of equal length whose droplets agree in position and velocity.
bool sameDroplets(const QList<DoruzurDroplet>& a, const QList<DoruzurDroplet>& b);
}  // namespace DoruzurDrawing

// The sprite sheet holds four poses at fixed places of a 2079 x 756 sheet (rest, aiming, spitting,
// the full spit); a sheet of another size holds them at the same places scaled.
QRectF doruzurFrameSourceRect(const QSizeF& sheetSize, int frame);
// A frame drawn `height` high, its width in proportion; empty for an unusable frame or height.
QSizeF doruzurFrameRenderSize(const QSizeF& frameSize, double height);

class DoruzurArenaPainter : public OrvoRepaintPainter {
 public:
  // Null images draw the vector figures instead.
  DoruzurArenaPainter(std::shared_ptr<const DoruzurSnapshot> snapshot, const DoruzurLevelRules& rules,
                      std::shared_ptr<const QImage> doruzurSprites, std::shared_ptr<const QImage> cashImage,
                      bool disableAnimations);

  void paint(QPainter& painter, const QSizeF& size) const override;
  bool shouldRepaint(const OrvoRepaintPainter& previous) const override;

  const DoruzurSnapshot& snapshot() const { return *snapshot_; }
  bool frost() const;
  // The sheet frame the doruzur is drawn with now.
  int spriteFrame() const;
  // Where the sprite goes in the doruzur's own frame (facing +x).
  QRectF spriteRect() const;

 private:
  void doruzur(QPainter& painter, double t, double flash) const;
  void flame(QPainter& painter, double radius, double t) const;
  void cash(QPainter& painter) const;

  std::shared_ptr<const DoruzurSnapshot> snapshot_;
  DoruzurLevelRules rules_;
  std::shared_ptr<const QImage> doruzurSprites_;
  std::shared_ptr<const QImage> cashImage_;
  bool disableAnimations_;
};

class DoruzurTrackpadPainter : public OrvoRepaintPainter {
 public:
  DoruzurTrackpadPainter(double aimAngle, bool refilling, bool frost);
  void paint(QPainter& painter, const QSizeF& size) const override;
  bool shouldRepaint(const OrvoRepaintPainter& previous) const override;
  // Where the "AIM" label goes on a pad of `size` for the aim, clear of the handle; empty when
  // the pad is too small to hold it clear.
  static QRectF labelRect(const QSizeF& size, double aimAngle);
  static QFont labelFont();

 private:
  double aimAngle_;
  bool refilling_;  // the pad is locked while Doruzur drinks at the well
  bool frost_;
};

class DoruzurVaultPainter : public OrvoRepaintPainter {
 public:
  explicit DoruzurVaultPainter(bool frost);
  void paint(QPainter& painter, const QSizeF& size) const override;
  bool shouldRepaint(const OrvoRepaintPainter& previous) const override;

 private:
  void paintWall(QPainter& painter, const QSizeF& size) const;
  bool frost_;
};

// Tests: forgets the still layers kept so far; true draws every part straight onto the painter
// from then on, as one fill each, false keeps and bands them again.
void doruzurPaintPlainlyForTests(bool plainly);
