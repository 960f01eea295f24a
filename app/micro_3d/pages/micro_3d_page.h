// The Dovoz 3I page: set up a scenario, watch the animated chamber while the Brain works, see the
// experience's steps revealed one by one (700 ms apart), read, rate and interview the report, ask
// the accumulated Brain and check the service. The page owns its session and shows every failure
// as the session's message; a closed session turns it into one sign-in sentence. The chamber moves
// only while it can be seen: phase chamber, the app in the foreground, the page shown and the
// platform not asking for animations to be off. Its controls give no press sound.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/micro_3d/micro_3d_models.h"
#include "app/micro_3d/micro_3d_session.h"
#include "app/toolkit/orvo_repaint_layer.h"

class OrvoButton;
class OrvoCheckbox;
class OrvoClock;
class OrvoClockTimer;
class OrvoDropdown;
class OrvoLinearProgress;
class OrvoPlatformSettings;
class OrvoSlider;
class OrvoSwitch;
class OrvoText;
class OrvoTextArea;
class QVBoxLayout;

// The chamber drawn from the motion's progress p (0..1) and one colour: four rings moving outwards
// as they fade, and 22 dots on four orbits. It asks for a repaint only when p or the colour changes.
class ChamberPainter : public OrvoRepaintPainter {
 public:
  ChamberPainter(double progress, QColor color) : progress_(progress), color_(color) {}
  void paint(QPainter& painter, const QSizeF& size) const override;
  bool shouldRepaint(const OrvoRepaintPainter& previous) const override;
  double progress() const { return progress_; }
  QColor color() const { return color_; }

 private:
  double progress_;
  QColor color_;
};

// A repeating run from 0 to 1 over 4 s on a clock, one value per display frame.
class Dovoz3iMotion : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kPeriodMicros = 4000000;
  static constexpr qint64 kFrameMicros = 16000;
  explicit Dovoz3iMotion(OrvoClock& clock, QObject* parent = nullptr);
  // Starts repeating from the current value; nothing when it runs already.
  void repeat();
  // Stops where it stands.
  void stop();
  bool isAnimating() const;
  double value() const { return value_; }

 Q_SIGNALS:
  void valueChanged(double value);

 private:
  void frame();
  OrvoClock& clock_;
  OrvoClockTimer* timer_;
  qint64 startedAt_ = 0;
  double startValue_ = 0;
  double value_ = 0;
};

struct Dovoz3iPageOptions {
  OrvoClock* clock = nullptr;                // the reveal timer and the motion run on it; null: the system clock
  OrvoPlatformSettings* platform = nullptr;  // lifecycle and disable-animations; null: the app's
};

class Dovoz3iPage : public QWidget {
  Q_OBJECT
 public:
  enum class Phase { setup, chamber, report };

  static constexpr qint64 kRevealMicros = 700000;
  static const QStringList& beneficialEntities();
  static const QStringList& harmfulEntities();
  static const QStringList& environments();

  // Takes the session; disposes of it when the page closes.
  explicit Dovoz3iPage(Dovoz3iSession* session, Dovoz3iPageOptions options = {}, QWidget* parent = nullptr);
  ~Dovoz3iPage() override;

  Dovoz3iSession* session() const { return session_; }
  Phase phase() const { return phase_; }
  int revealed() const { return revealed_; }
  qint64 runGeneration() const { return runGeneration_; }
  bool isEnabledForWork() const;
  bool isAppActive() const { return appActive_; }
  // The controls' scenario.
  Dovoz3iScenario scenario() const;
  const Dovoz3iMotion* motion() const { return motion_; }
  OrvoRepaintLayer* chamber() const { return chamberLayer_; }
  bool isRevealing() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QWidget* buildContent();
  QWidget* buildSetupPanel();
  QWidget* buildChamberPanel();
  QWidget* buildReportPanel();
  QWidget* buildInterviewPanel();
  QWidget* buildBrainPanel();
  QWidget* buildConnectionPanel();

  void runExperience();
  QCoro::Task<void> runFlow();
  void startReveal(qint64 generation);
  void revealTick();
  void stopReveal();
  void showReport();
  void cancelRequest();
  void setUpAnother();
  void send(OrvoTextArea* field, bool interview);
  QCoro::Task<void> sendFlow(OrvoTextArea* field, bool interview);
  void syncMotion();
  void lifecycleChanged();
  void sessionChanged();
  void paintChamber();
  bool disableAnimations() const;
  void render();
  void renderSetup(bool enabled);
  void renderChamber();
  void renderReport(bool enabled);
  void renderInterviews(bool enabled);
  void renderBrain(bool enabled);
  void renderConnection(bool enabled);

  QPointer<Dovoz3iSession> session_;
  OrvoClock& clock_;
  OrvoPlatformSettings& platform_;
  Dovoz3iMotion* motion_;
  OrvoClockTimer* reveal_ = nullptr;

  Phase phase_ = Phase::setup;
  QString entity_ = QStringLiteral("White blood cell");
  QString environment_ = QStringLiteral("Bloodstream");
  double temperature_ = 37;
  double ph_ = 7.4;
  double frequency_ = 40;
  bool qrMode_ = false;
  bool contribute_ = false;
  bool beneficial_ = true;
  bool appActive_ = true;
  bool wasClosed_ = false;
  qint64 revealGeneration_ = -1;
  int revealed_ = 0;
  qint64 runGeneration_ = 0;

  // The two bodies: the panels, or the sign-in sentence of a closed session.
  QWidget* panels_ = nullptr;
  OrvoText* closedText_ = nullptr;

  QWidget* messagePanel_ = nullptr;
  OrvoText* messageText_ = nullptr;
  QWidget* busyRow_ = nullptr;

  QWidget* setupPanel_ = nullptr;
  OrvoDropdown* group_ = nullptr;
  OrvoDropdown* entityChoice_ = nullptr;
  OrvoDropdown* environmentChoice_ = nullptr;
  OrvoSlider* temperatureSlider_ = nullptr;
  OrvoSlider* phSlider_ = nullptr;
  OrvoSlider* frequencySlider_ = nullptr;
  OrvoText* temperatureLabel_ = nullptr;
  OrvoText* phLabel_ = nullptr;
  OrvoText* frequencyLabel_ = nullptr;
  OrvoSwitch* qrSwitch_ = nullptr;
  OrvoCheckbox* consent_ = nullptr;
  OrvoButton* runButton_ = nullptr;

  QWidget* chamberPanel_ = nullptr;
  OrvoRepaintLayer* chamberLayer_ = nullptr;
  OrvoText* chamberCaption_ = nullptr;
  QWidget* chamberSteps_ = nullptr;
  OrvoLinearProgress* chamberProgress_ = nullptr;
  QVBoxLayout* stepList_ = nullptr;

  QWidget* reportPanel_ = nullptr;
  QVBoxLayout* reportBody_ = nullptr;     // the report, its energy line and research questions
  OrvoText* verifiedText_ = nullptr;
  OrvoButton* verifyButton_ = nullptr;
  QVBoxLayout* reportDetails_ = nullptr;  // experience, response, memories, source and ratings
  OrvoButton* questionable_ = nullptr;
  OrvoButton* useful_ = nullptr;
  QWidget* interviewPanel_ = nullptr;
  QVBoxLayout* interviewList_ = nullptr;
  OrvoTextArea* interviewField_ = nullptr;
  OrvoButton* interviewSend_ = nullptr;
  OrvoButton* setUpAnother_ = nullptr;

  OrvoTextArea* brainField_ = nullptr;
  OrvoButton* brainSend_ = nullptr;
  QVBoxLayout* brainAnswer_ = nullptr;

  QVBoxLayout* connectionBody_ = nullptr;
  OrvoButton* checkConnection_ = nullptr;
};
