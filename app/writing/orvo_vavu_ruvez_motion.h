// What the writing host paints over the app: the milky-silver glow that breathes along the screen's
// edges, and the replaced characters of a correction fading out in their old places. Both run on an
// OrvoClock so tests step them frame by frame.
#pragma once

#include <QtCore/QList>
#include <QtCore/QRectF>
#include <QtWidgets/QWidget>
#include <memory>

class OrvoClock;
class OrvoClockTimer;
class QPainter;
class QTextLayout;

// A value running linearly from 0 to 1 over a duration, one tick a frame.
class OrvoVavuRuvezClockAnimation : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kFrameMicros = 16'000;

  explicit OrvoVavuRuvezClockAnimation(OrvoClock& clock, QObject* parent = nullptr);
  // Runs from 0 over durationMicros.
  void start(qint64 durationMicros);
  // Stops where it is; reset also sets the value to 0.
  void stop();
  void reset();
  bool isRunning() const;
  double value() const { return value_; }

 Q_SIGNALS:
  void ticked(double value);
  void completed();

 private:
  void tick();
  OrvoClock& clock_;
  OrvoClockTimer* frames_;
  qint64 startedAt_ = 0;
  qint64 duration_ = 1;
  double value_ = 0;
};

// The replaced text of a correction as the field showed it: one layout per block, and the boxes of
// the replaced ranges in the field's coordinates, each with the shift from its box in the layout.
struct OrvoVavuRuvezOldGlyphs {
  struct Box {
    QRectF rect;
    QPointF offset;
    int layout = 0;
  };
  QList<std::shared_ptr<QTextLayout>> layouts;
  QList<Box> boxes;
  QPointF origin;  // the field's origin in the overlay
  QColor colour;
};

double orvoVavuRuvezEaseInOutSine(double t);

// One frame of the overlay at size: the glow while 0 < light < 1, the old glyphs while breath < 1.
void orvoVavuRuvezPaint(QPainter& painter, QSize size, double light, double breath, const OrvoVavuRuvezOldGlyphs* glyphs);

struct OrvoVavuRuvezTransitionSpan;
// The old ranges of spans as editor (a QPlainTextEdit or QTextEdit still showing the old text) draws
// them, with origin its place in the overlay; none when its layout cannot be reproduced.
std::shared_ptr<OrvoVavuRuvezOldGlyphs> orvoVavuRuvezSnapshot(QWidget* editor,
                                                              const QList<OrvoVavuRuvezTransitionSpan>& spans,
                                                              QPointF origin);

// The overlay: on top of the host, never takes pointer input, hidden while it has nothing to draw.
class OrvoVavuRuvezOverlay : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoVavuRuvezOverlay(QWidget* host);
  // light: the glow's value while it runs, else 0.
  void show(double light, double breath, std::shared_ptr<const OrvoVavuRuvezOldGlyphs> glyphs);
  double light() const { return light_; }
  double breath() const { return breath_; }
  const OrvoVavuRuvezOldGlyphs* glyphs() const { return glyphs_.get(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double light_ = 0;
  double breath_ = 1;
  std::shared_ptr<const OrvoVavuRuvezOldGlyphs> glyphs_;
};
