// The frosted panel over the calls page during a connected call: a keypad for tones (voicemail
// and automated menus) and a notes view whose note is saved to the productivity notebook. It
// covers the right 93 % of the page over a blurred picture of it, taken once and kept until the
// page repaints. It never talks to the call service: it uses the operations it is given.
#pragma once

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_velocity_tracker.h"

class OrvoButton;
class OrvoText;
class OrvoTextArea;
class OrvoZurevLoader;
class QHBoxLayout;
class QStackedLayout;
class QVariantAnimation;

struct OrvoInCallGlassPanelInputs {
  QString peer;
  std::function<void(QString)> sendTone;
  std::function<QCoro::Task<void>(QString)> saveNote;
  // Closes the panel; told whether a note was saved on the way.
  std::function<void(bool saved)> close;
  std::function<void()> endCall;
  // The page behind the panel, pictured for the glass (not owned).
  QWidget* backdrop = nullptr;
};

class OrvoInCallGlassPanel : public QWidget, public OrvoPopGuard {
  Q_OBJECT
 public:
  static constexpr double kWidthFraction = 0.93;
  static constexpr double kBlurSigma = 20;
  static constexpr double kFlingSpeed = 250;  // points per second to the right
  static constexpr int kTintMs = 180;

  explicit OrvoInCallGlassPanel(OrvoInCallGlassPanelInputs inputs, QWidget* parent = nullptr);
  ~OrvoInCallGlassPanel() override;

  void setPeer(const QString& peer);
  bool notesShown() const { return notesView_; }
  bool moreTransparent() const { return moreTransparent_; }
  bool isSaving() const { return saving_; }
  std::optional<QString> status() const { return status_; }
  // The tint's opacity now (0.78 at full strength, 0.38 more transparent).
  double tintOpacity() const { return tint_; }
  QString noteText() const;
  bool hasUnsavedNote() const { return !noteText().trimmed().isEmpty(); }
  // How many times the page behind was blurred.
  int blurCount() const { return blurCount_; }
  // The page behind changed: the picture is taken again at the next paint.
  void backdropChanged();

  // The call ended while a note waits: save it, then close (or stay with the failure sentence).
  void saveAtCallEnd();
  QCoro::Task<bool> saveDraft();
  QCoro::Task<void> saveAndReturnToKeypad();
  QCoro::Task<void> dismiss();
  bool pageWillPop() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildHeader();
  QWidget* buildKeypad();
  QWidget* buildNotes();
  void showNotes(bool notes);
  void setMoreTransparent(bool on);
  void refresh();
  void handleDismissDrag(double velocityX);
  void unfocus();
  void elidePeer();
  QRect glassRect() const;

  OrvoInCallGlassPanelInputs inputs_;
  bool notesView_ = false;
  bool moreTransparent_ = false;
  bool saving_ = false;
  bool endPending_ = false;
  bool savedOnTheWay_ = false;
  std::optional<QString> status_;
  double tint_ = 0.78;
  QVariantAnimation* tintAnimation_ = nullptr;
  QImage blurred_;
  bool backdropStale_ = true;
  int blurCount_ = 0;
  OrvoVelocityTracker tracker_;
  bool dragging_ = false;

  QWidget* surface_ = nullptr;
  QWidget* swipeHandle_ = nullptr;
  OrvoText* peer_ = nullptr;
  OrvoButton* transparency_ = nullptr;
  OrvoButton* dismissButton_ = nullptr;
  QStackedLayout* views_ = nullptr;
  OrvoTextArea* note_ = nullptr;
  OrvoButton* save_ = nullptr;
  OrvoZurevLoader* loader_ = nullptr;
  QHBoxLayout* saveRow_ = nullptr;
  OrvoText* status_text_ = nullptr;
};
