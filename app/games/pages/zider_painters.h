// The Zider arena's two layers: the static starry background and frame, repainted only when the
// chapter or the contrast changes, and the dynamic layer with everything that moves (twinkles,
// collision ring, spheres, Zider and the feedback of hits and deflections). Both only read the game.
// Blurred glows are sprites blurred once and cached, never a blur of the frame.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtGui/QImage>

#include "app/games/pages/game_blur_sprites.h"
#include "app/toolkit/orvo_repaint_layer.h"

class QVariantAnimation;
class ZiderBoardController;
class ZiderField;
class ZiderRules;
struct ZiderChapter;

// Where the 400 x 400 field goes in a box: with `fillViewport` the largest centred square, else the
// whole box.
QRectF ziderWorldViewport(const QSizeF& box, bool fillViewport);

class ZiderArenaPainter : public OrvoRepaintPainter {
 public:
  ZiderArenaPainter(int chapterLevel, bool highContrast);
  void paint(QPainter& painter, const QSizeF& size) const override;
  bool shouldRepaint(const OrvoRepaintPainter& previous) const override;

 private:
  int chapter_;  // the chapter's first level
  bool highContrast_;
};

struct ZiderActionScene {
  const ZiderRules* rules = nullptr;
  const ZiderField* field = nullptr;
  const ZiderBoardController* controller = nullptr;
  QPointer<QVariantAnimation> endEffect;  // 0 to 1 over 900 ms; 0 without one
  int chapterLevel = 1;
  bool reduceMotion = false;
  bool highContrast = false;
  bool fillViewport = false;
};

class ZiderActionPainter : public OrvoRepaintPainter {
 public:
  explicit ZiderActionPainter(ZiderActionScene scene);
  void paint(QPainter& painter, const QSizeF& size) const override;
  bool shouldRepaint(const OrvoRepaintPainter& previous) const override;
  double endEffectProgress() const;

 private:
  void drawTwinkles(QPainter& painter) const;
  void drawCollisionBoundary(QPainter& painter) const;
  void drawSpheres(QPainter& painter, const ZiderChapter& chapter) const;
  void drawZider(QPainter& painter) const;
  void drawFeedback(QPainter& painter) const;

  ZiderActionScene scene_;
};

// The blurred glow sprites: a filled ellipse of `size` (field units) in `color`, blurred with
// `sigma`, drawn at `scale` device pixels per unit. Each kind is made once and kept.
namespace ZiderGlows {
using Sprite = GameBlurSprite;  // bounds about the ellipse's centre, in field units
const Sprite& sprite(const QSizeF& size, QRgb color, double sigma, double scale);
// Sprites made so far in this process.
int made();
}  // namespace ZiderGlows
