// Everything Caterpillar draws: the garden grid, the glowing leaf, the caterpillar whose thickness
// shows its growth stage, its glass wings, the departure in which it fades and flies off as a
// butterfly, and the six ambient butterflies of the full-screen garden. Painting only reads the
// rules. Lengths are logical pixels.
#pragma once

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <functional>
#include <optional>

#include "app/games/caterpillar_rules.h"
#include "app/toolkit/orvo_repaint_layer.h"

class QPainter;

// The size of a full-screen garden: 10-pixel cells inside a 24-pixel margin, 12..256 x 12..192.
struct CaterpillarGridDimensions {
  int columns = CaterpillarRules::kDefaultColumns;
  int rows = CaterpillarRules::kDefaultRows;

  static CaterpillarGridDimensions forViewport(const QSizeF& viewport);
  // The garden of square cells centred on the canvas inside the margins; empty when none fit.
  static QRectF gardenRect(const QSizeF& canvas, int columns, int rows);
};

// Maps a cell to the centre of its cell on the canvas.
using CaterpillarCellCenter = std::function<QPointF(const CaterpillarCell&)>;

class CaterpillarArt {
 public:
  // The two cubic easings: ease-in (0.55, 0.055), (0.675, 0.19); ease-out (0.215, 0.61), (0.355, 1).
  static double easeInCubic(double t);
  static double easeOutCubic(double t);

  static void paintFood(QPainter& painter, const QPointF& center, double cell);
  // Wings (once grown) under the body, then the segments from the tail to the gold head.
  static void paintBody(QPainter& painter, const CaterpillarRules& rules, const CaterpillarCellCenter& center,
                        double cellWidth, double cellHeight);
  static void paintWings(QPainter& painter, const QPointF& anchor, const QPointF& facing, double cell, double stage,
                         double progress, double flap = 1.0);
  // The caterpillar fading out (through a layer bounded by `garden`) while a butterfly rises.
  static void paintDeparture(QPainter& painter, const CaterpillarRules& rules, const CaterpillarCellCenter& center,
                             const QRectF& garden, double cellWidth, double cellHeight, double t);
};

// The full-screen garden.
class CaterpillarDominionPainter : public OrvoRepaintPainter {
 public:
  CaterpillarDominionPainter(const CaterpillarRules* rules, std::optional<double> flight)
      : rules_(rules), flight_(flight) {}
  void paint(QPainter& painter, const QSizeF& size) const override;
  bool shouldRepaint(const OrvoRepaintPainter&) const override { return true; }

 private:
  const CaterpillarRules* rules_;
  std::optional<double> flight_;
};

// The windowed garden: cells stretched to the canvas, which need not be square.
class CaterpillarGardenPainter : public OrvoRepaintPainter {
 public:
  CaterpillarGardenPainter(const CaterpillarRules* rules, std::optional<double> flight)
      : rules_(rules), flight_(flight) {}
  void paint(QPainter& painter, const QSizeF& size) const override;
  bool shouldRepaint(const OrvoRepaintPainter&) const override { return true; }

 private:
  const CaterpillarRules* rules_;
  std::optional<double> flight_;
};

// The six butterflies drifting along the edges of the full-screen garden; during the departure
// they gather round the head and leave upwards. `ambient` runs 0..1 over the 18-second cycle.
class CaterpillarButterflyPainter : public OrvoRepaintPainter {
 public:
  static constexpr int kCount = 6;
  CaterpillarButterflyPainter(const CaterpillarRules* rules, double ambient, std::optional<double> flight)
      : rules_(rules), ambient_(ambient), flight_(flight) {}
  void paint(QPainter& painter, const QSizeF& size) const override;
  bool shouldRepaint(const OrvoRepaintPainter& previous) const override;
  QList<QPointF> centers(const QSizeF& size) const;

 private:
  const CaterpillarRules* rules_;
  double ambient_;
  std::optional<double> flight_;
};
