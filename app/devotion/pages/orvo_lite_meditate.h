// The guided breath-and-prayer meditation: a rhythm of breaths (in, hold, out), a timed prayer and
// completion, a verse to rest on from each of three modes, practice time counted into the device's
// meditation log while the application is in the foreground, and the log's totals. Its settings
// sheet and notes page live only as long as the page.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>
#include <utility>

class OrvoButton;
class OrvoClock;
class OrvoClockTimer;
class OrvoIcon;
class OrvoMeditationLog;
class OrvoPlatformSettings;
class OrvoText;
class QHBoxLayout;
class QVBoxLayout;
enum class OrvoLifecycleState;

enum class OrvoLiteMeditationMode { regular, fire, golden };
enum class OrvoLiteMeditationPhase { idle, inhale, hold, exhale, pray, complete };

struct OrvoLiteVerse {
  QString text;
  QString reference;
};

// "regular", "fire", "golden".
QString orvoLiteMeditationModeName(OrvoLiteMeditationMode mode);
std::optional<OrvoLiteMeditationMode> orvoLiteMeditationModeNamed(const QString& name);
// "PRAYER MODE", "FIRE", "GOLDEN".
QString orvoLiteMeditationTitle(OrvoLiteMeditationMode mode);
QString orvoLiteMeditationInvitation(OrvoLiteMeditationMode mode);
QColor orvoLiteMeditationAccent(OrvoLiteMeditationMode mode);
const QList<OrvoLiteVerse>& orvoLiteMeditationVerses(OrvoLiteMeditationMode mode);

// The rhythm's five settings, with their defaults.
struct OrvoMeditationSettings {
  int breaths = 4;
  int inhaleSeconds = 4;
  int holdSeconds = 4;
  int exhaleSeconds = 6;
  int prayerSeconds = 30;
  bool operator==(const OrvoMeditationSettings&) const = default;
};

// What the page runs on; each falls back to the application's own.
struct OrvoLiteMeditateServices {
  OrvoClock* clock = nullptr;             // the timers and the stopwatch
  OrvoMeditationLog* log = nullptr;       // OrvoMeditationLog::shared()
  OrvoPlatformSettings* platform = nullptr;  // the lifecycle source
};

// The header of the meditation page and its notes page: a back control and the title over the
// subtitle, with trailing controls in a row of their own (compact) or at the row's end (wide:
// a branded palette and at least 760 wide).
class OrvoMeditationHeader : public QWidget {
  Q_OBJECT
 public:
  OrvoMeditationHeader(QString title, QString subtitle, std::function<void()> back, QList<QWidget*> trailing,
                       QWidget* parent = nullptr);
  void setTitle(const QString& title);
  void setInk(const QColor& ink, const QColor& accent);
  bool isWide() const { return wide_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void arrange();

  OrvoButton* back_;
  OrvoText* title_;
  OrvoText* subtitle_;
  QList<QWidget*> trailing_;
  QWidget* titles_;
  QWidget* row_ = nullptr;
  QWidget* trailingRow_ = nullptr;
  std::optional<bool> arranged_;
  bool wide_ = false;
  // The inks last given: a change between the wide and the narrow layout restyles the titles.
  std::optional<std::pair<QColor, QColor>> inks_;
};

// A full-width panel: the icon on a 38-point tile in the accent, the title in bold over the message.
class OrvoLiteNotice : public QWidget {
  Q_OBJECT
 public:
  OrvoLiteNotice(const QString& icon, const QString& title, const QString& message, QWidget* parent = nullptr);
  void setMessage(const QString& message);
  QString message() const;
  void setColors(const QColor& accent, const QColor& ink, const QColor& panel);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* tile_;
  OrvoIcon* icon_;
  OrvoText* title_;
  OrvoText* message_;
  QColor accent_, panel_;
};

class OrvoLiteMeditate : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoLiteMeditate(OrvoLiteMeditationMode initialMode, OrvoLiteMeditateServices services = {},
                            QWidget* parent = nullptr);
  ~OrvoLiteMeditate() override;

  OrvoLiteMeditationMode mode() const { return mode_; }
  OrvoLiteMeditationPhase phase() const { return phase_; }
  int breath() const { return breath_; }
  int remaining() const { return remaining_; }
  bool isRunning() const { return running_; }
  int verseIndex() const { return verseIndex_; }
  const OrvoLiteVerse& verse() const;
  const OrvoMeditationSettings& settings() const { return settings_; }
  const QStringList& notes() const { return notes_; }
  // The stage label and the hint line as shown.
  QString stageLabel() const;
  QString hintLine() const;
  // The accent in force: the palette's under a presentation scope, else the mode's.
  QColor accent() const;
  // Practice time counted and not yet recorded, in microseconds.
  qint64 uncountedMicros() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  friend class OrvoMeditationSettingsSheet;

  void build();
  void refresh();
  void startMeditation();
  void beginPhase(OrvoLiteMeditationPhase phase, int seconds);
  void phaseTick();
  void advanceAutomaticPhase();
  void finishPractice();
  void checkpointTime();
  void endSession();
  void selectMode(OrvoLiteMeditationMode mode);
  void nextVerse();
  void openFullMeditation();
  void back();
  void openSettings();
  void openNotes();
  void lifecycleChanged(OrvoLifecycleState state);
  void startStopwatch();
  void stopStopwatch();

  OrvoClock& clock_;
  OrvoMeditationLog& log_;
  OrvoPlatformSettings& platform_;

  OrvoLiteMeditationMode mode_;
  OrvoLiteMeditationPhase phase_ = OrvoLiteMeditationPhase::idle;
  int verseIndex_ = 0;
  OrvoMeditationSettings settings_;
  int breath_ = 0;
  int remaining_ = 0;
  bool running_ = false;
  bool foreground_ = true;
  // The stopwatch: time gathered while stopped plus the run since `stopwatchStart_`.
  qint64 stopwatchGathered_ = 0;
  std::optional<qint64> stopwatchStart_;
  OrvoClockTimer* phaseTimer_ = nullptr;
  OrvoClockTimer* checkpointTimer_ = nullptr;
  QStringList notes_;
  bool settingsOpen_ = false;

  OrvoMeditationHeader* header_ = nullptr;
  QList<QWidget*> modeButtons_;
  OrvoText* invitation_ = nullptr;
  QWidget* verseCard_ = nullptr;
  OrvoText* verseText_ = nullptr;
  OrvoText* verseReference_ = nullptr;
  OrvoButton* newVerse_ = nullptr;
  QWidget* stage_ = nullptr;
  OrvoIcon* stageIcon_ = nullptr;
  OrvoText* stageLabel_ = nullptr;
  OrvoText* hint_ = nullptr;
  OrvoButton* advance_ = nullptr;
  OrvoButton* end_ = nullptr;
  QWidget* totalsPanel_ = nullptr;
  OrvoText* totalsHeading_ = nullptr;
  QList<OrvoText*> totalLines_;
  OrvoText* totalsError_ = nullptr;
  OrvoLiteNotice* notice_ = nullptr;
  OrvoButton* fullServices_ = nullptr;
  QList<OrvoButton*> headerControls_;
};
