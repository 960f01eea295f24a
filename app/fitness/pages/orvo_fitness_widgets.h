// The Fitness page's own controls: plan buttons, level buttons, tinted cards, the prescription
// form, the complete-set bar and the cross-fading count line. Each reads its colours from the
// theme in force when it paints.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QMetaType>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include "app/fitness/orvo_daily_workout_plan.h"
#include "app/fitness/orvo_exercise_catalog.h"
#include "app/fitness/orvo_fitness_state.h"
#include "app/toolkit/orvo_control.h"

class OrvoButton;
class OrvoListRow;
class OrvoDropdown;
class OrvoText;
class OrvoTextField;
class QVariantAnimation;

namespace orvo::fitness {

// An icon button with its tooltip as its accessible name; `craft` gives it the Italian craft finish.
OrvoButton* fitnessIconButton(const QString& icon, const QString& tooltip, bool craft);
// The most lines an exercise row's subtitle (its kinds and its source) wraps to.
inline constexpr int kFitnessSubtitleLines = 4;

// The heights of the catalog's exercise rows: each as tall as its subtitle's lines at the list's
// width, measured once for a width, text size and theme.
class FitnessRowHeights {
 public:
  // Measures with a hidden row under `context`, which gives it the theme and text size.
  explicit FitnessRowHeights(QWidget* context);
  // Drops what was measured when the width, the text size or the theme is another now.
  void checkLook(int width);
  // The height of the exercise's row, its subtitle asked for only when not measured yet (with the
  // look last checked).
  int height(const OrvoExercise* exercise, const std::function<QString()>& subtitle);

 private:
  QPointer<OrvoListRow> probe_;
  QHash<const OrvoExercise*, int> known_;
  QHash<QString, int> bySubtitle_;  // rows share few subtitles
  int width_ = -1;
  double scale_ = 0;
  OrvoTheme theme_;
};

// Whether motion should be skipped at `context`.
bool fitnessReduceMotion(const QWidget* context);

enum class FitnessTint { surface, secondaryContainer, primaryContainer };

class FitnessTintedCard : public QWidget {
  Q_OBJECT
 public:
  explicit FitnessTintedCard(FitnessTint tint, double radius = 16, QWidget* parent = nullptr);
  void setTint(FitnessTint tint);
  FitnessTint tint() const { return tint_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  FitnessTint tint_;
  double radius_;
};

// The palette's accent on its soft tile colour (the tablet header's icon).
class FitnessIconTile : public QWidget {
  Q_OBJECT
 public:
  explicit FitnessIconTile(QString icon, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {52, 52}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString icon_;
};

class FitnessPlanButton : public OrvoControl {
  Q_OBJECT
 public:
  FitnessPlanButton(const QString& subtitle, const QString& icon, const QString& id, const QString& title,
                    std::function<void()> action, QWidget* parent = nullptr);
  void activate() override;
  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
  QString accessibleLabel() const override { return title_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool enterActivates() const override { return true; }

 private:
  QString title_;
  std::function<void()> action_;
};

class FitnessLevelButton : public OrvoControl {
  Q_OBJECT
 public:
  FitnessLevelButton(OrvoWorkoutLevel level, const QString& note, int index, QWidget* parent = nullptr);
  void activate() override;
  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
  QString accessibleLabel() const override;
  // The level's accent under a dark or a light theme.
  static QColor accent(OrvoWorkoutLevel level, bool dark);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void themeChanged() override;
  bool enterActivates() const override { return true; }

 private:
  void restyle();
  OrvoWorkoutLevel level_;
  int index_;
  QList<OrvoText*> lines_;
};

struct FitnessPrescriptionChoice {
  OrvoPrescriptionKind kind = OrvoPrescriptionKind::repetitions;
  qint64 value = 0;
  qint64 sets = 0;
  OrvoPrescription prescription() const;
};

// The fields and buttons of the prescription dialog. The confirming button closes the dialog only
// with whole numbers in range; otherwise it does nothing.
class FitnessPrescriptionForm : public QWidget {
  Q_OBJECT
 public:
  FitnessPrescriptionForm(const OrvoExercise& exercise, const std::optional<OrvoWorkoutItem>& item, QWidget* parent = nullptr);
  // The choice the fields hold now, or none when they do not pass.
  std::optional<FitnessPrescriptionChoice> choice() const;

 private:
  void relabel();
  QList<OrvoPrescriptionKind> kinds_;
  OrvoTextField* sets_;
  OrvoDropdown* measurement_;
  OrvoTextField* value_;
};

// The complete-set bar: a fill that shrinks with each completed set over "All sets complete".
class FitnessSetBar : public OrvoControl {
  Q_OBJECT
 public:
  static constexpr int kAnimationMs = 240;
  FitnessSetBar(const QString& exerciseId, QWidget* parent = nullptr);
  void setProgress(const QString& name, qint64 sets, qint64 completed, bool animate);
  void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }
  // The fill's share of the bar now (it moves while animating) and where it is heading.
  double fraction() const { return fraction_; }
  double targetFraction() const { return target_; }
  // max(52, 1.3 × the 16-point size after text scaling + 24).
  static int barHeight(double textScale);

  void activate() override;
  QSize sizeHint() const override;
  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
  QString accessibleLabel() const override;
  QString accessibleValue() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  class Label;
  class Fill;
  void placeFill();
  QString name_;
  qint64 sets_ = 0, completed_ = 0;
  double fraction_ = 1, target_ = 1;
  std::function<void()> onTap_;
  Label* label_;
  Fill* fill_;
  QVariantAnimation* animation_;
};

// "<completed> / <sets> sets complete", cross-faded when it changes and read out when it does.
class FitnessCountLine : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kFadeMs = 180;
  FitnessCountLine(const QString& exerciseId, QWidget* parent = nullptr);
  void setCounts(qint64 completed, qint64 sets, bool animate);
  QString text() const { return text_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString exerciseId_;
  QString text_, previous_;
  double progress_ = 1;
  QVariantAnimation* fade_;
};

}  // namespace orvo::fitness

Q_DECLARE_METATYPE(orvo::fitness::FitnessPrescriptionChoice)
