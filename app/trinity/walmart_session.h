// The live Walmart workflow: one remote browser session in the Walmart mode, driven by workflow
// actions ("observe", "search", "loginIdentifier", ...) through TrinityWalmartApi. The session
// connects once, keeps the host told whether its surface is visible, runs one action at a time and
// applies a reply only while its generation still holds: hiding the surface, an account change or
// closing raises the generation, so late replies change nothing.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_completion.h"
#include "app/common/orvo_json.h"
#include "app/trinity/walmart_workspace.h"

class TrinityBrowserController;

enum class WalmartStage { browsing, signInNeeded, verificationNeeded, unavailable };
enum class WalmartCheckpoint { code, captcha, emailLink, deviceApproval, unknown };
// The shopping step a section's guidance line belongs to.
enum class WalmartStep { search, cart, tracking };

QString walmartStageName(WalmartStage stage);
std::optional<WalmartStage> walmartStageNamed(const QString& name);
QString walmartCheckpointName(WalmartCheckpoint checkpoint);
std::optional<WalmartCheckpoint> walmartCheckpointNamed(const QString& name);
WalmartStep walmartStepOf(WalmartTab tab);

// The adapter to one Walmart-mode browser controller.
class TrinityWalmartApi {
 public:
  explicit TrinityWalmartApi(TrinityBrowserController* browser);
  virtual ~TrinityWalmartApi();

  TrinityBrowserController* browser() const { return browser_; }
  // Opens the retailer's session (action "account", remembered login when the host keeps one)
  // unless one is open.
  virtual QCoro::Task<void> connect();
  // One workflow action with a fresh UUID v4 as its id; the checked reply.
  virtual QCoro::Task<OrvoJson> command(QString kind, OrvoJson payload);
  virtual QCoro::Task<void> close();

 private:
  QPointer<TrinityBrowserController> browser_;
};

class WalmartSession : public QObject {
  Q_OBJECT
 public:
  // `currentAccount` answers the current account's scope; the session is owned while it equals `owner`.
  WalmartSession(QString owner, std::function<QString()> currentAccount, std::unique_ptr<TrinityWalmartApi> api,
                 QObject* parent = nullptr);
  ~WalmartSession() override;

  TrinityWalmartApi& api() const { return *api_; }
  TrinityBrowserController* browser() const { return api_->browser(); }

  WalmartStage stage() const { return stage_; }
  const std::optional<WalmartCheckpoint>& checkpoint() const { return checkpoint_; }
  const std::optional<OrvoJson>& observation() const { return observation_; }
  // The observation's "kind" text, or empty.
  QString observationKind() const;
  const std::optional<QString>& message() const { return message_; }
  bool isBusy() const { return busy_; }
  bool isClosed() const { return closed_; }
  bool isOwned() const;
  bool isVisible() const { return visible_; }
  bool isConnecting() const { return connection_.has_value(); }
  quint64 generation() const { return generation_; }

  // The one connection attempt; later calls wait for the same one. Never fails: a failure becomes
  // the message and the unavailable stage.
  QCoro::Task<void> connect();
  // Tells the host whether the surface can be seen, after the connection and earlier changes.
  QCoro::Task<void> setVisible(bool visible);
  // One action while owned, connected and not busy; otherwise nothing happens.
  QCoro::Task<void> act(QString kind, OrvoJson payload = OrvoJson::object());
  QCoro::Task<void> resume();
  QCoro::Task<void> search(QString query);
  QCoro::Task<void> navigate(WalmartTab tab);
  QCoro::Task<void> rememberSession();
  // The account changed: a session no longer owned drops its state, says so and closes.
  void identityChanged();
  // Once; later calls wait for the first.
  QCoro::Task<void> close();

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<void> connectWork();
  QCoro::Task<void> visibilityLink(OrvoCompletion<void> previous, bool visible);
  void apply(const OrvoJson& reply, quint64 generation);
  bool current(quint64 generation) const { return isOwned() && generation == generation_; }
  void notify();

  QString owner_;
  std::function<QString()> currentAccount_;
  std::unique_ptr<TrinityWalmartApi> api_;
  WalmartStage stage_ = WalmartStage::browsing;
  std::optional<WalmartCheckpoint> checkpoint_;
  std::optional<OrvoJson> observation_;
  std::optional<QString> message_;
  bool busy_ = false;
  bool closed_ = false;
  bool visible_ = true;
  quint64 generation_ = 0;
  std::optional<OrvoCompletion<void>> connection_;
  std::optional<OrvoCompletion<void>> closing_;
  OrvoCompletion<void> visibilityChain_ = OrvoCompletion<void>::completed();
};
