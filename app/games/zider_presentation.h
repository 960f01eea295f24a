// What Zider says and shows about a round apart from the field: the five chapters, the Guardian
// ranks, the multiplier texts, the next-level preview, the clock direction of a threat, the board's
// status texts, and the presentation state that gives Zider a mood and short-lived feedback after
// each game event. The board controller owns one state for the page's life and notifies on change.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QString>
#include <optional>

class ZiderRules;

enum class ZiderThreatPattern { spikes, brackets, crossedFrame, soundWave, fracture };
enum class ZiderMood { focused, delighted, worried, victorious, resting };

struct ZiderChapter {
  int firstLevel;
  QString name;
  QString threat;
  ZiderThreatPattern pattern;
  quint32 color;      // ARGB: spheres, chapter title, progress bar
  quint32 darkColor;  // ARGB: the arena's background tint, the coach card
  QString intro;

  static const QList<ZiderChapter>& all();
};

struct ZiderRankMilestone {
  int level;
  QString rank;
  static const QList<ZiderRankMilestone>& all();
};

namespace ZiderPresentation {
const ZiderChapter& chapterAt(int level);
QString chapterProgress(int level);
std::optional<QString> newRankAt(int level);
int multiplierFor(int combo);
QString nextMultiplierFor(int combo);
std::optional<QString> nextLevelPreview(int level);
QString clockDirection(const QPointF& centre, const QPointF& point);
// The lower-case name of a pattern, as the legend speaks it ("crossed frame").
QString patternName(ZiderThreatPattern pattern);
}  // namespace ZiderPresentation

struct ZiderPresentationState {
  static constexpr int kFeedbackFrames = 36;
  static constexpr int kOpeningFrames = 32;

  ZiderMood mood = ZiderMood::focused;
  std::optional<QPointF> deflectionPoint;
  std::optional<QPointF> hitPoint;
  std::optional<QString> pointsText;
  std::optional<QString> message;
  bool priority = false;
  int priorityFrames = 0;
  int feedbackFrames = 0;
  int openingFrames = 0;
  int revision = 0;

  void begin(int level);
  void advance();
  void recordHit(const QPointF& point);
  void recordDeflection(const QPointF& point, int points, int multiplier, bool priority, bool newBest);
  void recordCompletion(int level);
  void recordLevelUnlocked(int level);
  void recordGameOver();
  void dismissFeedback();

 private:
  void setPriority(bool on);
  void clearFeedback();
};

class ZiderBoardController : public QObject {
  Q_OBJECT
 public:
  explicit ZiderBoardController(QObject* parent = nullptr);
  const ZiderPresentationState& state() const { return state_; }

  void begin(int level);
  void advanceFrame();
  void recordHit(const QPointF& point);
  void recordDeflection(const QPointF& point, int points, int multiplier, bool priority, bool newBest);
  void recordCompletion(int level);
  void recordLevelUnlocked(int level);
  void recordGameOver();
  void dismissFeedback();

 Q_SIGNALS:
  void changed();

 private:
  ZiderPresentationState state_;
};

struct ZiderStatus {
  QString level, lives, score, progress, multiplier, nextMultiplier, bestCombo, bestScore, incoming, semantics;

  // `bestScore`: the larger of the saved best and the round's score; `incoming`: spheres not
  // deflected.
  static ZiderStatus fromGame(const ZiderRules& rules, int bestScore, int incoming);
};
