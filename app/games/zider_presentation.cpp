/*
 * Turns game events into the words, mood and short-lived marks a player sees. The free functions
 * hold no state: they map a level, combo or point to wording, partly through the two static
 * tables. In the presentation state, each record call writes a message, restarts the feedback
 * countdown and raises the revision, while advance counts one frame and clears what has run out.
 * The controller forwards calls to its single state and signals afterwards. At the end of a level
 * the order is deflection, completion, unlock, because each later text is built on the message
 * before it.
 */
#include "app/games/zider_presentation.h"

#include <QtCore/QList>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/games/zider_rules.h"

// chapterAt finds an entry by arithmetic, so entry i must start at level 20 * i + 1. Five entries
// of twenty levels cover 1 to 100; another order or chapter length would break that lookup.
const QList<ZiderChapter>& ZiderChapter::all() {
  static const QList<ZiderChapter> chapters{
      {1, QStringLiteral("Virus Drift"), QStringLiteral("Virus files"), ZiderThreatPattern::spikes, 0xFFFF7B70,
       0xFF5B1D34, QStringLiteral("A virus drift is approaching. Keep Zider bright.")},
      {21, QStringLiteral("Malware Swarm"), QStringLiteral("Malware files"), ZiderThreatPattern::brackets, 0xFFFFB25B,
       0xFF60331E, QStringLiteral("The malware swarm has arrived. Stay close, Guardian.")},
      {41, QStringLiteral("Unsafe Image Fog"), QStringLiteral("Unsafe image files"), ZiderThreatPattern::crossedFrame,
       0xFFD986FF, 0xFF45205F, QStringLiteral("Unsafe image fog is gathering. Turn every symbol away.")},
      {61, QStringLiteral("Violent Audio Storm"), QStringLiteral("Violent audio files"), ZiderThreatPattern::soundWave,
       0xFF55E9FF, 0xFF164D68, QStringLiteral("A violent audio storm is sounding. Guard Zider with care.")},
      {81, QStringLiteral("Corrupt File Eclipse"), QStringLiteral("Corrupt files"), ZiderThreatPattern::fracture,
       0xFFB5C2D8, 0xFF28364E, QStringLiteral("The corrupt-file eclipse is here. Love still shines.")},
  };
  return chapters;
}

// Each entry holds the first level of its rank. rankAt in zider_rules.cpp has the same borders as
// last levels (11 here, 10 there) and the same names, so the two must change together.
const QList<ZiderRankMilestone>& ZiderRankMilestone::all() {
  static const QList<ZiderRankMilestone> milestones{
      {1, QStringLiteral("ZIDER FRIEND")},    {11, QStringLiteral("GENTLE GUARDIAN")},
      {26, QStringLiteral("SPHERE DEFENDER")}, {46, QStringLiteral("ELEMENT WARDEN")},
      {66, QStringLiteral("ZIDER CHAMPION")},  {86, QStringLiteral("UNPOPPABLE")},
      {100, QStringLiteral("ETERNAL GUARDIAN")},
  };
  return milestones;
}

namespace ZiderPresentation {

// Level 20 gives 19 / 20 = 0, the first chapter, and level 21 gives 1, the second. Clamping first
// keeps the index within 0 to 4.
const ZiderChapter& chapterAt(int level) { return ZiderChapter::all()[(ZiderLevel::clamp(level) - 1) / 20]; }

// Counts from 1 inside the chapter: level 40 gives 39 % 20 + 1 = 20, level 41 starts again at 1.
QString chapterProgress(int level) {
  return QStringLiteral("Chapter %1 of 20").arg((ZiderLevel::clamp(level) - 1) % 20 + 1);
}

// Matches just the level at which a rank begins: 11 gives a text, 12 gives none. Level 1 gives
// none although the table has an entry for it.
std::optional<QString> newRankAt(int level) {
  if (level <= 1) return std::nullopt;
  for (const ZiderRankMilestone& milestone : ZiderRankMilestone::all()) {
    if (milestone.level == level) return milestone.rank + QStringLiteral(" unlocked");
  }
  return std::nullopt;
}

// Must stay equal to the factor in ZiderRules::deflect, or the shown multiplier and the score
// drift apart. Combos 0 to 4 give 1, 5 gives 2, and 55 or more gives 12.
int multiplierFor(int combo) { return std::min(std::clamp(combo, 0, 1048576) / 5 + 1, 12); }

QString nextMultiplierFor(int combo) {
  const int multiplier = multiplierFor(combo);
  if (multiplier == 12) return QStringLiteral("Maximum love shield");
  // Between 1 and 5 saves are left. A combo of 7 stands at ×2 and needs 5 - 2 = 3 more to reach
  // ×3.
  const int k = 5 - std::clamp(combo, 0, 1048576) % 5;
  return QStringLiteral("%1 more %2 to ×%3").arg(k).arg(k == 1 ? QStringLiteral("save") : QStringLiteral("saves")).arg(multiplier + 1);
}

// None from the last level on, where there is nothing to preview. For level 9 the text reads
// "Next: Level 10 · Deflect 12 · 3 lives".
std::optional<QString> nextLevelPreview(int level) {
  if (level >= ZiderLevel::kLast) return std::nullopt;
  const ZiderLevel next = ZiderLevel::at(level + 1);
  return QStringLiteral("Next: Level %1 · Deflect %2 · %3 %4")
      .arg(next.number)
      .arg(next.target)
      .arg(next.lives)
      .arg(next.lives == 1 ? QStringLiteral("life") : QStringLiteral("lives"));
}

QString clockDirection(const QPointF& centre, const QPointF& point) {
  // With y pointing down, angles grow clockwise from the right. The added quarter turn moves zero
  // to straight up: a point above the centre gives 0, one to the right gives a quarter turn, hence
  // 3 o'clock.
  const double a = std::atan2(point.y() - centre.y(), point.x() - centre.x()) + std::numbers::pi / 2;
  long h = std::lround(a / (2 * std::numbers::pi) * 12);  // halves away from zero
  // The rounded hour can be negative for points up and to the left: -1 becomes 11. The double
  // modulo is needed because % keeps the sign in C++.
  h = ((h % 12) + 12) % 12;
  return QStringLiteral("%1 o'clock").arg(h == 0 ? 12 : h);
}

QString patternName(ZiderThreatPattern pattern) {
  switch (pattern) {
    case ZiderThreatPattern::spikes: return QStringLiteral("spikes");
    case ZiderThreatPattern::brackets: return QStringLiteral("brackets");
    case ZiderThreatPattern::crossedFrame: return QStringLiteral("crossed frame");
    case ZiderThreatPattern::soundWave: return QStringLiteral("sound wave");
    case ZiderThreatPattern::fracture: return QStringLiteral("fracture");
  }
  // Reached just for a value outside the enumerators. With no default label, a compiler can warn
  // when a new pattern has no name.
  return {};
}

}  // namespace ZiderPresentation

void ZiderPresentationState::setPriority(bool on) {
  priority = on;
  // Two, so that the flag outlives one advance and drops at the second. The event's own frame may
  // be advanced before a reader sees it.
  priorityFrames = on ? 2 : 0;
}

// Leaves mood, feedbackFrames and revision alone; callers settle those themselves.
void ZiderPresentationState::clearFeedback() {
  hitPoint.reset();
  deflectionPoint.reset();
  message.reset();
  pointsText.reset();
  setPriority(false);
}

// The state is reused from round to round, so marks and countdowns of the last round are dropped
// first. At most one text is chosen: the greeting at level 1, else a new rank, else a chapter's
// intro on its first level. Just the rank text takes priority.
void ZiderPresentationState::begin(int level) {
  mood = ZiderMood::focused;
  clearFeedback();
  feedbackFrames = 0;
  openingFrames = kOpeningFrames;
  if (level == 1) {
    message = QStringLiteral("Hi, Guardian! I’m Zider. Thank you for protecting me.");
  } else if (std::optional<QString> rank = ZiderPresentation::newRankAt(level)) {
    message = rank;
    setPriority(true);
  } else if (const ZiderChapter& chapter = ZiderPresentation::chapterAt(level); chapter.firstLevel == level) {
    message = chapter.intro;
  }
  // Without a message the countdown stays 0, so advance has nothing to clear later.
  if (message) feedbackFrames = kFeedbackFrames;
  ++revision;
}

void ZiderPresentationState::advance() {
  priorityFrames = std::max(priorityFrames - 1, 0);
  priority = priorityFrames > 0;
  openingFrames = std::max(openingFrames - 1, 0);
  // Testing for above zero first makes the clearing happen once, on the frame where the count
  // reaches 0. A worried or delighted mood then falls back to focused, while victorious and
  // resting stay until another event replaces them.
  if (feedbackFrames > 0 && --feedbackFrames == 0) {
    clearFeedback();
    if (mood != ZiderMood::victorious && mood != ZiderMood::resting) mood = ZiderMood::focused;
  }
  ++revision;
}

void ZiderPresentationState::recordHit(const QPointF& point) {
  mood = ZiderMood::worried;
  deflectionPoint.reset();
  pointsText.reset();
  hitPoint = point;
  message = QStringLiteral("Combo reset");
  setPriority(true);
  feedbackFrames = kFeedbackFrames;
  ++revision;
}

void ZiderPresentationState::recordDeflection(const QPointF& point, int points, int multiplier, bool flag,
                                              bool newBest) {
  mood = ZiderMood::delighted;
  deflectionPoint = point;
  hitPoint.reset();
  pointsText = QStringLiteral("+%1").arg(points);
  // Passing false also ends a priority still running from an earlier event.
  setPriority(flag);
  QString text = flag ? QStringLiteral("Love shield ×%1").arg(multiplier) : QStringLiteral("Nice save");
  if (newBest) text += QStringLiteral(" · New best!");
  message = text;
  feedbackFrames = kFeedbackFrames;
  ++revision;
}

void ZiderPresentationState::recordCompletion(int level) {
  // A delighted mood means the winning save's feedback is still showing. Its text is kept and
  // appended, and its point and score text stay visible; in other moods these are removed. Level 3
  // may thus read "Level 3 protected · Nice save".
  std::optional<QString> remembered;
  if (mood == ZiderMood::delighted) {
    remembered = message;
  } else {
    deflectionPoint.reset();
    pointsText.reset();
  }
  mood = ZiderMood::victorious;
  hitPoint.reset();
  QString text = level < ZiderLevel::kLast ? QStringLiteral("Level %1 protected").arg(level)
                                           : QStringLiteral("All 100 levels complete · Eternal Guardian");
  if (remembered) text += QStringLiteral(" · ") + *remembered;
  message = text;
  setPriority(true);
  feedbackFrames = kFeedbackFrames;
  ++revision;
}

void ZiderPresentationState::recordLevelUnlocked(int level) {
  const QString text = QStringLiteral("Level %1 unlocked").arg(ZiderLevel::clamp(level));
  // Appends to the completion text while that is still shown, so the player loses neither;
  // otherwise the unlock text stands alone. The mood is not changed here.
  message = mood == ZiderMood::victorious && message ? *message + QStringLiteral(" · ") + text : text;
  setPriority(true);
  feedbackFrames = kFeedbackFrames;
  ++revision;
}

// Removes the marks of the last hit or save, which would otherwise stay beside the closing text.
// Resting survives the end of the feedback.
void ZiderPresentationState::recordGameOver() {
  mood = ZiderMood::resting;
  hitPoint.reset();
  deflectionPoint.reset();
  pointsText.reset();
  message = QStringLiteral("Zider is ready when you are, Guardian.");
  setPriority(true);
  feedbackFrames = kFeedbackFrames;
  ++revision;
}

// Ends feedback early with the same mood rule as advance. The opening countdown keeps running.
void ZiderPresentationState::dismissFeedback() {
  clearFeedback();
  feedbackFrames = 0;
  if (mood != ZiderMood::victorious && mood != ZiderMood::resting) mood = ZiderMood::focused;
  ++revision;
}

ZiderBoardController::ZiderBoardController(QObject* parent) : QObject(parent) {}

// Here as in the methods below, the state changes before the signal, so a directly connected slot
// reads the new values.
void ZiderBoardController::begin(int level) {
  state_.begin(level);
  Q_EMIT changed();
}
void ZiderBoardController::advanceFrame() {
  state_.advance();
  Q_EMIT changed();
}
void ZiderBoardController::recordHit(const QPointF& point) {
  state_.recordHit(point);
  Q_EMIT changed();
}
void ZiderBoardController::recordDeflection(const QPointF& point, int points, int multiplier, bool priority,
                                            bool newBest) {
  state_.recordDeflection(point, points, multiplier, priority, newBest);
  Q_EMIT changed();
}
void ZiderBoardController::recordCompletion(int level) {
  state_.recordCompletion(level);
  Q_EMIT changed();
}
void ZiderBoardController::recordLevelUnlocked(int level) {
  state_.recordLevelUnlocked(level);
  Q_EMIT changed();
}
void ZiderBoardController::recordGameOver() {
  state_.recordGameOver();
  Q_EMIT changed();
}
void ZiderBoardController::dismissFeedback() {
  state_.dismissFeedback();
  Q_EMIT changed();
}

// Takes level values from the clamped descriptor and running counts from the round. The caller
// supplies bestScore and incoming, as the rules hold neither.
ZiderStatus ZiderStatus::fromGame(const ZiderRules& rules, int bestScore, int incoming) {
  const ZiderLevel& level = rules.rules();
  const int multiplier = ZiderPresentation::multiplierFor(rules.combo);
  ZiderStatus status;
  status.level = QStringLiteral("Level %1").arg(level.number);
  status.lives = QStringLiteral("Lives %1").arg(rules.lives);
  status.score = QStringLiteral("Level score %1").arg(rules.score);
  status.progress = QStringLiteral("Deflected %1 of %2").arg(rules.deflected).arg(level.target);
  status.multiplier = QStringLiteral("Love shield ×%1").arg(multiplier);
  status.nextMultiplier = ZiderPresentation::nextMultiplierFor(rules.combo);
  status.bestCombo = QStringLiteral("Best combo %1").arg(rules.bestCombo);
  status.bestScore = QStringLiteral("Best level score %1").arg(bestScore);
  status.incoming = QStringLiteral("Incoming %1 of %2").arg(incoming).arg(level.maxActive);
  // One sentence carrying the main values together. The arg calls fill %1 to %7 in order, so a
  // reordered chain would put numbers beside the wrong words.
  status.semantics = QStringLiteral("Level %1, %2 lives, level score %3, %4 of %5 deflected, multiplier %6, %7 incoming")
                         .arg(level.number)
                         .arg(rules.lives)
                         .arg(rules.score)
                         .arg(rules.deflected)
                         .arg(level.target)
                         .arg(multiplier)
                         .arg(incoming);
  return status;
}
