// The general web browser: a page rendered by the paired Vovevi Host and streamed as frames, with
// an address bar, navigation, a page keyboard, bookmarks, the host pairing, full screen and Vovevi
// website suggestions. Every input leaves through one gate (send()), only while the page's account
// is the signed-in one, the session is ready and the user has seen the frame the input refers to.
// Scrolls are gathered and sent at most every 16 ms in whole page pixels, fractions carried.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_environment.h"
#include "app/common/orvo_json.h"
#include "app/ports/orvo_browser_application.h"
#include "app/ports/orvo_browser_oauth.h"
#include "app/trinity/radevu_client.h"
#include "app/trinity/radevu_site.h"
#include "app/trinity/trinity_browser_frame.h"
#include "app/trinity/trinity_local_context.h"

class OrvoAuthController;
class OrvoBrowserHostProfile;
class OrvoButton;
class OrvoCircularProgress;
class OrvoLinearProgress;
class OrvoPlatformSettings;
class OrvoPreferences;
class OrvoRemoteBrowserFrameArea;
class OrvoRemoteFrameImage;
class OrvoText;
class OrvoTextField;
class QKeyEvent;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class RadevuController;
class TrinityBrowserController;
class TrinityBrowserTransport;

struct OrvoRemoteBrowserPageInputs {
  OrvoAuthController* auth = nullptr;
  QString ownerUid;
  std::optional<QUrl> initialAddress;  // opened after the first frame
  std::optional<OrvoBrowserApplicationService> applicationService;  // shows "Fill application"
  std::optional<OrvoBrowserOAuthRedirect> oauthRedirect;            // OAuth mode
  std::function<void(OrvoBrowserOAuthCallback)> onOAuthCallback;    // called once
};

// Where a session for the paired host goes: by default the profile's origin over a LAN transport
// that trusts the profile's authority.
struct OrvoRemoteBrowserTarget {
  QUrl service;
  std::function<std::shared_ptr<TrinityBrowserTransport>()> transport;
};

struct OrvoRemoteBrowserPageOptions {
  OrvoPreferences* preferences = nullptr;  // the process's store when none
  OrvoPlatformSettings* platform = nullptr;  // lifecycle and announcements; the process's when none
  OrvoClock* clock = nullptr;  // scroll flushes, long presses, the Vovevi watchdog, sessions
  std::function<OrvoRemoteBrowserTarget(const OrvoBrowserHostProfile& profile)> target;
  std::optional<QString> searchHost;  // the build's search host when none
  RadevuClientOptions radevu;  // the research backend
  TrinityLocalContextOptions localContext;
  std::optional<OrvoEnvironmentMap> environment;  // where Vovevi's history lives; the process's when none
  std::function<QFuture<QImage>(const QByteArray& bytes)> frameDecoder;  // a worker's decode when none
};

class OrvoRemoteBrowserPage : public QWidget {
  Q_OBJECT
 public:
  using Inputs = OrvoRemoteBrowserPageInputs;
  using Options = OrvoRemoteBrowserPageOptions;

  static constexpr int kMaxBookmarks = 50;
  static constexpr int kMaxTypedText = 4096;
  static constexpr qint64 kScrollFlushMicros = 16000;
  static constexpr double kMaxPendingScroll = 1600;
  static constexpr qint64 kLongPressMicros = 500000;
  static constexpr qint64 kRadevuWatchdogMicros = 75000000;

  explicit OrvoRemoteBrowserPage(Inputs inputs, Options options = {}, QWidget* parent = nullptr);
  ~OrvoRemoteBrowserPage() override;

  // "orvo.browser.bookmarks." + uid.
  static QString bookmarkKey(const QString& uid);
  // The frame area's wanted viewport: rounded and clamped to 240..1280 × 240..1600.
  static QSize clampedViewport(double width, double height);

  bool isOwned() const;
  bool isReady() const;
  bool isFrameInputReady() const;
  // Ready, the frame input ready, no resize waiting and the latest navigation answered.
  bool isInputOpen() const;
  bool isOpening() const { return opening_; }
  bool isOAuthMode() const { return inputs_.oauthRedirect.has_value(); }
  bool isFullScreen() const { return fullScreen_; }
  bool isPageKeyboardShown() const { return pageKeyboard_; }
  const std::optional<QString>& pageError() const { return pageError_; }
  TrinityBrowserController* session() const;
  const QStringList& bookmarks() const { return bookmarks_; }
  // The identity of the frame last drawn on screen.
  const TrinityBrowserFrameIdentityRef& presentedFrame() const { return presented_; }
  OrvoRemoteBrowserFrameArea* frameArea() const { return frameArea_; }

  // Vovevi.
  RadevuController* radevu() const { return radevuController_.get(); }
  const std::optional<QString>& radevuMessage() const { return radevuMessage_; }
  bool isRadevuPanelShown() const { return panelShown_; }
  bool isFinding() const { return finding_; }
  bool isSurfing() const { return surfing_; }
  bool isMarkingOpened() const { return markingOpened_; }
  const std::optional<RadevuSite>& pendingRadevuSite() const { return pendingSite_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class OrvoRemoteBrowserFrameArea;

  // ---- Screen ----
  void build();
  QWidget* buildHeader();
  QWidget* buildNavigation();
  QWidget* buildPageKeyboard();
  QWidget* buildPanel();
  OrvoButton* navButton(const QString& icon, const QString& label, std::function<void()> action);
  void refresh();
  void refreshPanel();
  void refreshFrame();
  void placeFloating();
  void limitHeader();

  // ---- Page ----
  bool shownAndOwned() const;
  QCoro::Task<void> open(bool fromRadevu = false);
  void send(const QString& action);
  void send(const QString& action, OrvoJson payload);
  void changed();
  void identity();
  void lifecycleChanged(bool resumed);
  void toggleFullscreen();
  void focusAddress();
  void text();
  void goHome();
  std::unique_ptr<TrinityBrowserController> detach();
  static QCoro::Task<void> retire(std::unique_ptr<TrinityBrowserController> session, bool await);
  std::unique_ptr<TrinityBrowserController> build(const std::optional<OrvoBrowserHostProfile>& profile);

  // ---- Bookmarks and host ----
  void loadBookmarks();
  QCoro::Task<void> bookmark();
  QCoro::Task<void> showBookmarks();
  QCoro::Task<void> hostSettings();
  void applicationAssistant();

  // ---- Input ----
  void queueScroll(double dx, double dy, std::optional<std::array<int, 2>> anchor, bool immediate = false);
  void flushScroll();
  void cancelScroll();
  void clearPendingScroll();
  void semanticScroll(int directionX, int directionY);
  bool pageKey(QKeyEvent* event);
  void pageFocusChanged(bool focused);
  void resizeViewport(QSize size);
  void framePresented(QPointer<TrinityBrowserController> session, TrinityBrowserFrameIdentityRef identity);
  void tap(QPointF at);
  void pressStart(QPointF at);
  void pointerDown();
  void dragStart(QPointF at);
  void dragUpdate(QPointF movement);
  void dragEnd(bool cancelled);
  void wheel(QPointF at, QPointF delta);

  // ---- Vovevi ----
  QCoro::Task<void> recommend(bool nextBatch = false, std::optional<QString> skip = std::nullopt);
  QCoro::Task<void> surf(QString address);
  QCoro::Task<QPointer<RadevuController>> getRadevu();
  QCoro::Task<void> createRadevu(OrvoCompletion<void> creation);
  void initializeRadevu();
  void radevuChanged();
  void closeRadevu();
  void releaseRadevuNavigation();
  void observeRadevuNavigation();
  QCoro::Task<void> markRadevuOpened();
  void logRadevuBrowserFailure(const std::optional<QString>& code);
  void radevuWatchdog();
  bool radevuButtonEnabled() const;
  // A Vovevi step's result still counts: the page is shown and owned and no other step began.
  bool radevuCurrent(quint64 generation) const;

  Inputs inputs_;
  OrvoPreferences* preferences_;
  OrvoPlatformSettings* platform_;
  OrvoClock* clock_;
  Options options_;
  bool closing_ = false;
  bool started_ = false;

  QPointer<TrinityBrowserController> session_;
  std::unique_ptr<TrinityBrowserController> ownedSession_;
  TrinityBrowserFrameIdentityRef presented_;
  bool opening_ = false;
  bool oauthHandled_ = false;
  std::optional<QString> pageError_;
  std::optional<QUrl> lastAddressShown_;
  std::optional<QString> lastDownloadNotice_;
  bool pageKeyboard_ = false;
  bool typedHidden_ = false;
  bool fullScreen_ = false;
  QStringList bookmarks_;
  QSize areaSize_{400, 700};
  std::optional<QSize> lastRequested_;

  // Scroll accumulator.
  double pendingX_ = 0, pendingY_ = 0;
  double remainderX_ = 0, remainderY_ = 0;
  std::optional<std::array<int, 2>> anchor_;
  std::optional<std::array<int, 2>> dragAnchor_;
  bool dragActive_ = false;
  bool firstDragSent_ = false;
  OrvoClockTimer* flushTimer_ = nullptr;

  // Vovevi state.
  std::shared_ptr<TrinityLocalContext> localContext_;
  std::shared_ptr<RadevuClient> radevuClient_;
  std::unique_ptr<RadevuController> radevuController_;
  std::optional<OrvoCompletion<void>> radevuCreation_;
  quint64 radevuGeneration_ = 0;
  bool panelShown_ = false;
  bool finding_ = false;
  bool surfing_ = false;
  bool markingOpened_ = false;
  std::optional<RadevuSite> pendingSite_;
  std::optional<OrvoClock::TimerId> watchdog_;
  std::optional<QString> radevuMessage_;

  // Widgets.
  QWidget* appBar_ = nullptr;
  QScrollArea* headerScroll_ = nullptr;
  QWidget* header_ = nullptr;
  QWidget* body_ = nullptr;
  OrvoButton* homeAction_ = nullptr;
  OrvoButton* fillAction_ = nullptr;
  OrvoButton* connectionAction_ = nullptr;
  OrvoButton* bookmarksAction_ = nullptr;
  OrvoButton* fullScreenAction_ = nullptr;
  OrvoButton* surfer_ = nullptr;
  OrvoText* radevuLine_ = nullptr;
  OrvoTextField* address_ = nullptr;
  OrvoCircularProgress* addressSpinner_ = nullptr;
  OrvoButton* openButton_ = nullptr;
  QList<OrvoButton*> navButtons_;
  OrvoText* title_ = nullptr;
  OrvoButton* keyboardToggle_ = nullptr;
  OrvoText* downloadLine_ = nullptr;
  OrvoText* originLine_ = nullptr;
  OrvoLinearProgress* progress_ = nullptr;
  OrvoText* verificationLine_ = nullptr;
  OrvoText* errorLine_ = nullptr;
  QStackedLayout* frameStack_ = nullptr;
  QWidget* panel_ = nullptr;
  QVBoxLayout* panelRows_ = nullptr;
  OrvoText* placeholder_ = nullptr;
  OrvoRemoteBrowserFrameArea* frameArea_ = nullptr;
  QWidget* keyboardRow_ = nullptr;
  OrvoButton* typedToggle_ = nullptr;
  OrvoTextField* typed_ = nullptr;
  QList<OrvoButton*> keyboardButtons_;
  OrvoButton* floatingSurfer_ = nullptr;
  OrvoButton* exitFullScreen_ = nullptr;
};
