// Blurred glows for the game painters: a shape is drawn and blurred once per kind and device scale
// and kept, so a frame blits a sprite instead of blurring anything.
#pragma once

#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtCore/QtGlobal>
#include <functional>

class QPainter;

struct GameBlurSprite {
  QImage image;
  QRectF bounds;  // where the sprite goes, in the units the shape was drawn in, blur margin included
};

// The sprite named `key` (which must name the shape and everything it depends on), made on first
// use by running `draw` over `shape` (caller units) and blurring with `sigma` units. `scale` is the
// device pixels per unit; a blurred shape holds no detail finer than its sigma, so the sprite is kept
// at no more than a few pixels per sigma and scaled up when drawn.
const GameBlurSprite& gameBlurSprite(const QString& key, const QRectF& shape, double sigma, double scale,
                                     const std::function<void(QPainter&)>& draw);
// Draws the sprite with its bounds in the painter's current units.
void gameDrawBlurSprite(QPainter& painter, const GameBlurSprite& sprite, const QPointF& at = {});
// Device pixels per unit of the painter's current transform (rotations included).
double gameDeviceScale(const QPainter& painter);
// Sprites made so far in this process, and the bytes the kept ones hold (at most 48 MiB).
int gameBlurSpritesMade();
qint64 gameBlurSpriteBytes();
