// The client of one remote browser session: checks the host's capabilities, opens the session,
// follows its stream of frames, validates every message, sends the user's input as numbered
// control messages with flow control (one scroll in flight, one resize at a time, input gated
// until the frame the user sees is current), and ends with a cleanup bounded in time. Every step is
// tied to one account: the signed-in account is compared before and after each wait, and a change
// ends the session. Screens rebuild from its state on changed().
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_json.h"
#include "app/ports/orvo_browser_oauth.h"
#include "app/trinity/trinity_browser_failure.h"
#include "app/trinity/trinity_browser_frame.h"
#include "app/trinity/trinity_browser_protocol.h"
#include "app/trinity/trinity_browser_transport.h"
#include "app/trinity/trinity_browser_viewport.h"
#include "app/trinity/trinity_retail_observations.h"

namespace orvo::engine {
class MessengerEnd;
}

// How a controller is built; the defaults make the cloud transport.
struct TrinityBrowserControllerOptions {
  // Carries the session; by default a cloud transport that renews with the checked token.
  std::shared_ptr<TrinityBrowserTransport> transport;
  // Makes a fresh transport for account-level calls; by default a cloud transport.
  std::function<std::shared_ptr<TrinityBrowserTransport>()> accountTransportFactory;
  bool genericBrowser = false;
  std::optional<OrvoBrowserOAuthRedirect> oauthRedirect;
  OrvoClock* clock = nullptr;  // the system clock when none
  // Where the default cloud transport's device signer is asked; none: the device is unverified.
  orvo::engine::MessengerEnd* messenger = nullptr;
};

class TrinityBrowserController : public QObject {
  Q_OBJECT
 public:
  using AccountFunction = std::function<QString()>;             // the signed-in uid, empty when none
  using TokenFunction = std::function<QCoro::Task<QString>()>;  // an ID token for the controller's account
  using TransportFactory = std::function<std::shared_ptr<TrinityBrowserTransport>()>;

  using Options = TrinityBrowserControllerOptions;

  // Throws OrvoFormatError "Secure browser service required", "OAuth requires the general
  // browser." or "Invalid OAuth handoff.".
  TrinityBrowserController(QUrl service, AccountFunction currentAccount, QString account, TokenFunction idToken,
                           Options options = {}, QObject* parent = nullptr);
  ~TrinityBrowserController() override;

  // ---- Session ----
  // The viewport the session opens with; only before open(). Throws OrvoFormatError "Invalid
  // browser viewport" outside the host's range.
  void setViewport(int width, int height);
  // Completes when the session is open and its stream is followed; throws on any refusal.
  QCoro::Task<void> open(QString action, bool remember, std::optional<QString> query = std::nullopt);
  // Sends one control message or drops it by the gating rules; throws on invalid input.
  void control(const QString& type, const OrvoJson& arguments = OrvoJson());
  void startPress(qint64 x, qint64 y);
  void endPress();
  void cancelPendingScroll();
  // The memoised cleanup; every call answers the first one's outcome.
  QCoro::Task<void> close();
  void dispose();

  // Walmart mode.
  QCoro::Task<bool> remembered();
  QCoro::Task<void> forget();
  QCoro::Task<OrvoJson> walmartAction(QString actionId, QString kind, OrvoJson payload);

  // ---- Shop cart (Walmart mode) ----
  // Observations of the item and the cart the page shows live 30 s, for the session they were
  // read in, and go with any input, frame of another origin, failure or account change. A cart
  // change is verified against the very item the user reviewed; one whose outcome is unknown stays
  // pending, and no other change is accepted until a reconcile verifies it.
  QCoro::Task<std::shared_ptr<const TrinityProductSnapshot>> reviewProduct();
  QCoro::Task<std::shared_ptr<const TrinityCartSnapshot>> reviewCart();
  // `offer` must be the object productSnapshot() answers now.
  QCoro::Task<TrinityCartResult> setCartQuantity(std::shared_ptr<const TrinityProductSnapshot> offer, int quantity);
  QCoro::Task<TrinityCartResult> reconcileCart();
  std::shared_ptr<const TrinityProductSnapshot> productSnapshot() const;
  std::shared_ptr<const TrinityCartSnapshot> cartSnapshot() const;
  std::optional<QString> pendingCartOperationId() const;
  bool cartPreparationAvailable() const;
  // Not closed, and the signed-in account is still the controller's.
  bool isOwnedByCurrentAccount() const;
  static constexpr qint64 kObservationMicros = 30000000;
  static constexpr int kMaxCartQuantity = 99;
  // General browser.
  QCoro::Task<OrvoJson> applicationAction(OrvoJson request);
  std::function<QCoro::Task<OrvoJson>(OrvoJson)> applicationActionFunction();

  // ---- State ----
  const std::optional<QString>& sessionId() const { return sessionId_; }
  // The shown frame's bytes, shared read-only; none when no frame is shown.
  const std::optional<OrvoBrowserFramePayload>& frame() const { return frame_; }
  int width() const { return width_; }
  int height() const { return height_; }
  const QString& urlOrigin() const { return urlOrigin_; }
  const std::optional<QString>& title() const { return title_; }
  const std::optional<QUrl>& url() const { return url_; }
  bool loading() const { return loading_; }
  const std::optional<QString>& humanCheckpoint() const { return humanCheckpoint_; }
  const TrinityBrowserFailure* failure() const { return failure_.get(); }
  const std::optional<QString>& failureMessage() const { return failureMessage_; }
  const std::optional<QString>& serverDownloadStatus() const { return downloadStatus_; }
  std::optional<QString> serverDownloadNotice() const;
  std::optional<OrvoBrowserOAuthCallback> oauthCallback() const;
  bool isClosed() const { return closed_; }
  bool isDisposed() const { return disposed_; }
  bool genericBrowser() const { return generic_; }

  bool supportsScrollAnchor() const;
  bool supportsExtendedKeyboard() const;
  bool serverDownloadsAvailable() const;
  bool requiresHumanVerification() const;
  bool navigationFrameReady() const;
  bool resizePending() const { return pendingViewport_.has_value(); }
  // The seq of the frame shown last (-1 before the first).
  qint64 frameSeq() const { return frameSeq_; }
  // The identity of the frame on screen, none before the first.
  const TrinityBrowserFrameIdentityRef& shownFrameIdentity() const { return shownIdentity_; }

  // True only for the identity of a current frame the user may touch.
  bool canInteractWithFrame(const TrinityBrowserFrameIdentityRef& identity) const;

  // The fitted frame in a display box, cached for the last geometry.
  static TrinityBrowserViewportTransform viewportTransform(int frameWidth, int frameHeight, double boxWidth,
                                                           double boxHeight);
  // The frame pixel under a display point, or none.
  static std::optional<std::array<int, 2>> mapPoint(int frameWidth, int frameHeight, double x, double y,
                                                    double boxWidth, double boxHeight);

  // How long the cleanup may take, and the last full close of the transport.
  static constexpr qint64 kCleanupDeadlineMicros = 15000000;
  static constexpr qint64 kFinalCloseMicros = 5000000;
  static constexpr qint64 kTokenLimitMicros = 15000000;

 Q_SIGNALS:
  void changed();
  // The shown frame changed (the image view follows it).
  void frameChanged();

 private:
  struct ScrollTail {
    qint64 dx = 0;
    qint64 dy = 0;
    std::optional<std::pair<qint64, qint64>> anchor;
  };
  struct PendingHeader {
    TrinityBrowserFrameHeader header;
    TrinityBrowserFrameIdentityRef identity;
  };
  using ChromeState = std::tuple<QString, std::optional<QString>, std::optional<QUrl>, bool, bool, int, int, bool, bool,
                                 std::optional<QString>, bool>;

  void check();
  bool accountUnchanged() const;
  QCoro::Task<QString> credential(bool forCleanup = false);
  QCoro::Task<OrvoJson> request(QByteArray method, QString operation, std::optional<OrvoJson> body = std::nullopt);
  QUrl operationUrl(const QString& operation) const;
  void listen(const std::shared_ptr<TrinityBrowserStream>& stream);
  void receiveText(const QString& text);
  void receivePayload(const OrvoBrowserFramePayload& payload);
  void receive(const std::function<void()>& step);
  void showFrame(const OrvoBrowserFramePayload& payload);
  void releaseViewportIfChecked();
  void sendControl(const QString& type, OrvoJson arguments);
  void fail(std::optional<TrinityBrowserFailure> failure = std::nullopt);
  QCoro::Task<void> closeWork();
  void recordCleanupFailure(const std::exception_ptr& error);
  void clearFrame();
  void forgetScroll();
  void dropShopObservations();
  void dropCartObservation();
  void requireShopMode() const;
  // Shop calls: the session must be open and no press held.
  void requireShopSession(const QString& refusal) const;
  bool observationFresh(qint64 startedMicros) const;
  void checkCartResult(const QString& sessionId, quint64 cartGeneration, qint64 startedMicros);
  QCoro::Task<OrvoJson> cartRequest(QByteArray method, QString operation, QString sessionId, quint64 cartGeneration,
                                    qint64 startedMicros, std::optional<OrvoJson> body = std::nullopt,
                                    std::function<void()> onDispatch = {});
  void publishCart(std::shared_ptr<const TrinityCartSnapshot> snapshot, QString sessionId, qint64 startedMicros);
  std::optional<OrvoClock::TimerId> armObservationTimer(qint64 startedMicros);
  void cancelTimer(std::optional<OrvoClock::TimerId>& timer);
  void notify();
  ChromeState chromeState() const;
  QString failureText(const TrinityBrowserFailure& failure) const;

  QUrl service_;
  AccountFunction currentAccount_;
  QString account_;
  TokenFunction idToken_;
  OrvoClock& clock_;
  bool generic_;
  std::optional<OrvoBrowserOAuthRedirect> oauthRedirect_;
  std::shared_ptr<TrinityBrowserTransport> transport_;
  TransportFactory accountTransportFactory_;

  std::optional<QString> sessionId_;
  std::optional<OrvoBrowserFramePayload> frame_;
  int width_ = kTrinityInitialViewportWidth;
  int height_ = kTrinityInitialViewportHeight;
  QString urlOrigin_;
  std::optional<QString> title_;
  std::optional<QUrl> url_;
  bool loading_ = false;
  std::optional<QString> humanCheckpoint_;
  std::shared_ptr<TrinityBrowserFailure> failure_;
  std::optional<QString> failureMessage_;
  std::optional<QString> downloadStatus_;
  std::optional<QString> downloadNotice_;
  std::optional<OrvoBrowserOAuthCallback> oauthCallback_;

  bool serverDownloads_ = false;
  bool extendedKeyboard_ = false;
  bool scrollAnchor_ = false;
  bool cartPreparation_ = false;
  bool closed_ = false;
  bool disposed_ = false;
  bool pressActive_ = false;
  qint64 lastControlSeq_ = 0;
  qint64 navigationSeq_ = 0;
  qint64 frameSeq_ = -1;
  qint64 frameControlSeq_ = 0;
  qint64 resizeSeq_ = 0;
  qint64 resizeCount_ = 0;
  qint64 originCount_ = 0;
  std::optional<QSize> pendingViewport_;
  qint64 pendingResizeSeq_ = 0;
  bool resizeAcked_ = false;
  qint64 frameSeqAtResize_ = -1;
  std::optional<qint64> scrollInFlight_;
  ScrollTail scrollTail_;
  std::optional<std::pair<QString, std::optional<QString>>> lastPair_;
  std::shared_ptr<const TrinityFrameGeneration> frameGeneration_;
  std::optional<PendingHeader> pendingHeader_;
  TrinityBrowserFrameIdentityRef shownIdentity_;
  std::shared_ptr<TrinityBrowserStream> stream_;
  std::optional<OrvoCompletion<void>> closeResult_;
  OrvoBrowserUrlSyntaxCache urlCache_;

  // The shop's observations and its one cart change at a time.
  template <typename Snapshot>
  struct Observation {
    std::shared_ptr<const Snapshot> snapshot;
    QString sessionId;
    qint64 startedMicros = 0;  // monotonic, when it was asked for
    std::optional<OrvoClock::TimerId> timer;
  };
  struct PendingCartOperation {
    QString operationId;
    QString sessionId;
    std::shared_ptr<const TrinityProductSnapshot> offer;
    int quantity = 0;
  };
  std::optional<Observation<TrinityProductSnapshot>> product_;
  std::optional<Observation<TrinityCartSnapshot>> cart_;
  quint64 checkoutGeneration_ = 0;
  quint64 cartGeneration_ = 0;
  bool cartOperationInFlight_ = false;
  std::optional<PendingCartOperation> pendingCart_;
  std::weak_ptr<const void> clockAlive_ = clock_.liveness();
};
