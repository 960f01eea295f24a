// One artifact's 3D model. The page draws an app bar, a placeholder area and status texts; the
// model itself is drawn by a native viewer that the page drives over "orvo/native_model": it
// resolves the model to a verified local file, reports the placeholder's global rectangle, keeps
// the native view's place and visibility in step with the page, forwards gestures, reset and
// rotation, and waits for the viewer to report the model ready. Every message carries the page's
// owner token, renewed on Retry, so answers for an earlier attempt or page are dropped. Where no
// viewer answers the channel the page ends in its "unavailable" sentence with Retry.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_clock.h"
#include "engine/encodable_value.h"

class OrvoButton;
class OrvoCodexModelCache;
class OrvoNavigator;
class OrvoText;
class OrvoThemeScope;
class QStackedLayout;
enum class OrvoLifecycleState;

namespace orvo::engine {
class MessengerEnd;
}

// The app's end of "orvo/native_model". No delivered program answers it: calls then fail with the
// engine's MissingHandlerError.
class OrvoCodexModelChannel {
 public:
  static constexpr char kChannelName[] = "orvo/native_model";
  using CallHandler = std::function<void(const std::string& method, const orvo::engine::EncodableValue& arguments)>;

  // The host's messenger, given once at start-up (null: no native side).
  static void setMessenger(orvo::engine::MessengerEnd* messenger);
  // Completes when the native side answered; throws PlatformError, MissingHandlerError or
  // NotImplementedError.
  static QCoro::Task<void> invoke(std::string method, orvo::engine::EncodableValue arguments);
  // The receiver of the native side's calls (answered at once); an empty one removes it.
  static void setCallHandler(CallHandler handler);
};

class OrvoCodexModelScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMinimumSide = 200;

  // The page's cache is the process's one (made on first use) and its clock the system's, unless
  // given.
  OrvoCodexModelScreen(QString modelUrl, QString title, QWidget* parent = nullptr);
  OrvoCodexModelScreen(QString modelUrl, QString title, std::shared_ptr<OrvoCodexModelCache> cache,
                       OrvoClock* clock, QWidget* parent = nullptr);
  ~OrvoCodexModelScreen() override;

  static std::shared_ptr<OrvoCodexModelCache> sharedCache();

  int owner() const { return owner_; }
  const QString& status() const { return status_; }
  bool isOpened() const { return opened_; }
  bool isReady() const { return ready_; }
  bool hasFailed() const { return failed_; }
  bool isSpinning() const { return spinning_; }

  void retry();
  void resetView();
  void rotate();

 Q_SIGNALS:
  void stateChanged();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using Self = QPointer<OrvoCodexModelScreen>;
  class Viewport;
  friend class Viewport;

  static QCoro::Task<void> synchronise(Self self);
  static QCoro::Task<void> sendSequence(int owner, bool opened);

  bool presentable() const { return appResumed_ && tickersEnabled_ && routeVisible_; }
  bool animationsDisabled() const;
  void requestSync();
  void installHandler();
  void receive(const std::string& method, const orvo::engine::EncodableValue& arguments);
  void fail(const QString& message);
  void closeNative();
  void startReadinessTimer();
  void cancelTimer(std::optional<OrvoClock::TimerId>& timer);
  void endSpin();
  void setStatus(const QString& status);
  void followPresentation();
  void followSettings();
  void followLook();
  void lifecycleChanged(OrvoLifecycleState state);
  void watchAncestors();
  void rebuild();
  void logCode(const QString& code, bool native);
  // The gestures on the placeholder.
  void gestureStarted();
  void gestureUpdated(int pointers, QPointF focalMovement, double scale);

  QString url_;
  QString title_;
  bool validUrl_;
  std::shared_ptr<OrvoCodexModelCache> cache_;
  OrvoClock* clock_;

  int owner_;
  std::optional<QString> path_;
  std::optional<QRectF> lastRect_;
  std::optional<bool> lastVisibility_;
  bool opened_ = false;
  bool ready_ = false;
  bool failed_ = false;
  bool disposed_ = false;
  bool nativeClosed_ = false;
  bool syncing_ = false;
  bool syncPending_ = false;
  bool syncScheduled_ = false;
  bool resolving_ = false;
  bool appResumed_ = true;
  bool tickersEnabled_ = true;
  bool routeVisible_ = true;
  bool reduceMotion_ = false;
  bool spinning_ = false;
  double lastScale_ = 1.0;
  QString status_;
  std::optional<OrvoClock::TimerId> readinessTimer_;
  std::optional<OrvoClock::TimerId> spinTimer_;

  QWidget* page_ = nullptr;
  OrvoThemeScope* barScope_ = nullptr;
  QStackedLayout* body_ = nullptr;
  Viewport* viewport_ = nullptr;
  OrvoText* message_ = nullptr;
  OrvoButton* retryButton_ = nullptr;
  OrvoButton* resetButton_ = nullptr;
  OrvoButton* rotateButton_ = nullptr;
  QPointer<OrvoNavigator> navigator_;
  QList<QPointer<QWidget>> watched_;
};
