// The animated emoji view: frames shown in turn on a frame clock shared by every view with the same
// interval, each new frame cross-fading in. It animates only while shown, with animations on at its
// place (not a muted tab) and the platform's disable-animations setting off.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>

class OrvoClock;
class OrvoClockTimer;
class QTimeLine;

// A count that grows by one on each tick of a periodic timer of its interval. One clock per
// interval for the whole process; its timer runs only while someone listens and the app is in the
// foreground. The count is never reset, so a clock resumes where it stopped.
class EmojiClock : public QObject {
  Q_OBJECT
 public:
  // The clock of `intervalMs`, made on the first request and never removed.
  static EmojiClock& forInterval(int intervalMs);
  // Every clock's timer runs on `clock` from now on (the system clock unless set).
  static void useClock(OrvoClock& clock);

  int interval() const { return intervalMs_; }
  qint64 count() const { return count_; }
  bool isRunning() const;
  int listenerCount() const { return total_; }
  int registrations(const QObject* listener) const;

  // `onTick` runs on every tick while this registration lasts; a listener may register many times.
  void addListener(QObject* listener, std::function<void()> onTick);
  // Ends one registration of `listener`; nothing when it has none.
  void removeListener(QObject* listener);

 Q_SIGNALS:
  void ticked();

 private:
  explicit EmojiClock(int intervalMs);
  ~EmojiClock() override;
  void syncTimer();
  void tick();

  int intervalMs_;
  qint64 count_ = 0;
  int total_ = 0;
  QHash<const QObject*, QList<QMetaObject::Connection>> table_;
  QMetaObject::Connection lifecycle_;
  std::unique_ptr<OrvoClockTimer> timer_;
};

struct OrvoAnimatedEmojiSettings {
  QStringList frames;
  double size = 58;  // the glyph's font size; the view is a square of 1.5 × size
  int intervalMs = 350;
  int switchMs = 120;
  QString semanticLabel;
  bool scale = false;  // the incoming frame also scales in
  // An opaque colour to paint behind the glyph (the bubble's fill): the view then repaints alone,
  // without what lies under it. Invalid: transparent.
  QColor background;
};

class OrvoAnimatedEmoji : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoAnimatedEmoji(OrvoAnimatedEmojiSettings settings, QWidget* parent = nullptr);
  ~OrvoAnimatedEmoji() override;

  // New settings; the animation starts over from the first frame only when the interval or the
  // frames differ.
  void setSettings(OrvoAnimatedEmojiSettings settings);
  const OrvoAnimatedEmojiSettings& settings() const { return settings_; }

  // The frames shown (😀 alone for an empty list), the index on show and its text.
  QStringList shownFrames() const;
  int frameIndex() const;
  QString currentFrame() const { return shownFrames().value(frameIndex()); }
  // Listening to its clock now.
  bool isAnimating() const { return listening_; }
  qint64 origin() const { return origin_; }
  EmojiClock& clock() const { return *clock_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void reset();
  void applyBackground();
  void sync();
  bool shouldAnimate() const;
  void ticked();

  OrvoAnimatedEmojiSettings settings_;
  EmojiClock* clock_ = nullptr;
  qint64 origin_ = 0;
  bool listening_ = false;
  int lastIndex_ = 0;
  int fadingFrom_ = -1;
  QTimeLine* fade_;
};

// Draws one emoji frame in "Noto Color Emoji" at font size `size` (line height 1.0), scaled down
// (never up) to fit `box` and centred there. Rendered glyphs are cached per frame, size and pixel
// ratio, so a repaint only copies pixels.
void orvoDrawEmojiGlyph(QPainter& painter, const QRectF& box, const QString& frame, double size);
