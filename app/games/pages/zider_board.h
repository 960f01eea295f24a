// The Zider board: the arena with its two paint layers and overlays, the status around it, key and
// tap input and the accessible playfield. It owns no game state: the page hands it the round's
// rules and field, the board controller, its flags and callbacks on every rebuild, and the board
// follows the controller's notifications between rebuilds. Taps are taken at the window, so a
// finger and a mouse both work; keys are heard on the page's game-controls focus and never taken.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QPointF>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>
#include <functional>

class GameWrapRow;
class OrvoButton;
class OrvoPlatformSettings;
class OrvoRepaintLayer;
class OrvoText;
class QVariantAnimation;
class ZiderBoardController;
class ZiderField;
class ZiderRules;
class ZiderPlayfield;
namespace ZiderPanels {
class Pill;
class StatusChip;
}

struct ZiderBoardInputs {
  ZiderRules* rules = nullptr;
  const ZiderField* field = nullptr;
  ZiderBoardController* controller = nullptr;
  QWidget* focusNode = nullptr;
  bool active = false;
  bool paused = false;
  bool over = false;
  int bestScore = 0;
  bool showCoach = false;
  std::function<void(QPointF)> onTap;
  std::function<void()> onTogglePause;
  std::function<void()> onInformation;
  std::function<void()> onNextLevel;
  bool fillViewport = false;
  // The page's text colours for what lies around the arena.
  QColor ink = Qt::white;
  QColor muted = QColor(255, 255, 255, 178);
};

class ZiderBoard : public QWidget {
  Q_OBJECT
 public:
  ZiderBoard(ZiderBoardInputs inputs, OrvoPlatformSettings* platform, QWidget* parent = nullptr);
  ~ZiderBoard() override;

  // The page's inputs of this rebuild.
  void setInputs(ZiderBoardInputs inputs);
  const ZiderBoardInputs& inputs() const { return inputs_; }
  // Brings every part up to date now (the board also does so after each notification).
  void refresh();

  QWidget* arena() const;
  OrvoRepaintLayer* staticLayer() const;
  OrvoRepaintLayer* dynamicLayer() const;
  double endEffect() const;
  QString dangerGuidance() const;
  // Deflects the nearest visible sphere when the round is active.
  void deflectNearest();

 private:
  void build();
  void scheduleRefresh();
  void followEnded(bool wasOver);
  void startEndEffect();
  void handleKey(int key);
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool reduceMotion() const;
  bool highContrast() const;

  ZiderBoardInputs inputs_;
  QPointer<OrvoPlatformSettings> platform_;
  QPointer<QWidget> keys_;
  QPointer<ZiderBoardController> watched_;
  QVariantAnimation* endEffect_ = nullptr;
  bool refreshPending_ = false;
  int endGeneration_ = 0;

  ZiderPlayfield* playfield_ = nullptr;
  QWidget* arenaSlot_ = nullptr;
  ZiderPanels::Pill* rankPill_ = nullptr;
  OrvoText* chapterName_ = nullptr;
  OrvoText* chapterProgress_ = nullptr;
  OrvoText* rankChapter_ = nullptr;
  QList<ZiderPanels::StatusChip*> chips_;
  QWidget* progressBar_ = nullptr;
  OrvoText* nextMultiplier_ = nullptr;
  OrvoText* bestCombo_ = nullptr;
  OrvoText* bestScore_ = nullptr;
  QWidget* coachSlot_ = nullptr;
  int coachChapter_ = 0;
  OrvoText* guidance_ = nullptr;
  OrvoText* preview_ = nullptr;
  OrvoButton* nextLevel_ = nullptr;
  QWidget* resultSlot_ = nullptr;
  QString resultShown_;
  QString styled_;
};
