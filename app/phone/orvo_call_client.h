// The seam between the call service and a telephony provider's calling client: what the service
// uses of the client and of a call, and the messages it reads from the provider's signalling.
// A provider client implements OrvoCallClient; builds without one ship OrvoUnavailableCallClient.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

// An incoming invitation as the provider sent it; missing texts are empty.
struct OrvoCallInvitation {
  QString callId;
  QString callerIdNumber;
  QString callerIdName;
};

// One message of the provider's signalling, with what the service reads of its payload.
struct OrvoCallSocketMessage {
  QString method;                                // "telnyx_rtc.clientReady", "telnyx_rtc.invite", ...
  std::optional<OrvoCallInvitation> invitation;  // telnyx_rtc.invite
  std::optional<QString> callId;                 // telnyx_rtc.answer (its dialog's), telnyx_rtc.bye
  std::optional<qint64> sipCode;                 // telnyx_rtc.bye
  std::optional<qint64> causeCode;               // telnyx_rtc.bye
};

// The states a call reports; the provider's other states arrive as `other`.
enum class OrvoProviderCallState { connecting, ringing, active, held, reconnecting, done, dropped, error, other };

// The media connection of a call.
class OrvoCallPeerConnection {
 public:
  virtual ~OrvoCallPeerConnection();
  virtual void muteLocalMicrophone() = 0;
  virtual QCoro::Task<void> close() = 0;
};

// One call at the provider. Every operation may throw.
class OrvoProviderCall {
 public:
  using StateCallback = std::function<void(OrvoProviderCallState)>;
  virtual ~OrvoProviderCall();
  virtual std::optional<QString> callId() const = 0;
  virtual StateCallback stateCallback() const = 0;
  virtual void setStateCallback(StateCallback callback) = 0;
  // One keypad key, sent as a DTMF information message of the call.
  virtual void sendDtmf(const QString& key) = 0;
  // Flips the local microphone track.
  virtual void toggleMute() = 0;
  virtual QCoro::Task<void> enableSpeaker(bool on) = 0;
  // Sends the hang-up to the provider.
  virtual void hangUp() = 0;
  virtual void stopAudio() = 0;
  // Null when the call has none (yet).
  virtual OrvoCallPeerConnection* peerConnection() = 0;
  // Marks the call done and reports done to the state callback.
  virtual void setStateDone() = 0;
};

struct OrvoCallLogin {
  QString token;  // never logged
  QString callerIdName;
  QString callerIdNumber;
  bool autoReconnect = true;
};

struct OrvoCallInvite {
  QString callerName;
  QString callerNumber;
  QString destination;
  QString clientState;  // a fresh random UUID per call
};

struct OrvoCallAnswer {
  QString callerName;
  QString callerNumber;
  QString clientState;
  bool trickleIce = true;
};

// The provider's calling client. Callbacks run on the UI event loop.
class OrvoCallClient {
 public:
  using MessageCallback = std::function<void(const OrvoCallSocketMessage&)>;
  // Any error on the signalling connection: an error reply, a lost connection, a failed reconnection.
  using ErrorCallback = std::function<void(const QString& error)>;

  virtual ~OrvoCallClient();
  void setSocketMessageCallback(MessageCallback callback) { onMessage_ = std::move(callback); }
  void setSocketErrorCallback(ErrorCallback callback) { onError_ = std::move(callback); }

  // True while the signalling connection is up.
  virtual bool isConnected() const = 0;
  // Opens the signalling connection and logs in; "telnyx_rtc.clientReady" announces success.
  virtual void connectWith(const OrvoCallLogin& login) = 0;
  virtual void disconnect() = 0;
  // The call object at once; the signalling goes on in the background. May throw.
  virtual std::shared_ptr<OrvoProviderCall> newInvite(const OrvoCallInvite& invite) = 0;
  // May throw.
  virtual std::shared_ptr<OrvoProviderCall> acceptCall(const OrvoCallInvitation& invitation,
                                                       const OrvoCallAnswer& answer) = 0;
  virtual void rejectCall(const QString& callId) = 0;

 protected:
  void deliverMessage(const OrvoCallSocketMessage& message) {
    if (onMessage_) onMessage_(message);
  }
  void deliverError(const QString& error) {
    if (onError_) onError_(error);
  }

 private:
  MessageCallback onMessage_;
  ErrorCallback onError_;
};

// The client of a build without a telephony provider: never connected, every connect ends in a
// socket error on the next turn of the event loop, and invites and answers throw.
class OrvoUnavailableCallClient : public QObject, public OrvoCallClient {
 public:
  OrvoUnavailableCallClient();
  ~OrvoUnavailableCallClient() override;
  bool isConnected() const override { return false; }
  void connectWith(const OrvoCallLogin& login) override;
  void disconnect() override {}
  std::shared_ptr<OrvoProviderCall> newInvite(const OrvoCallInvite& invite) override;
  std::shared_ptr<OrvoProviderCall> acceptCall(const OrvoCallInvitation& invitation,
                                               const OrvoCallAnswer& answer) override;
  void rejectCall(const QString&) override {}
};
