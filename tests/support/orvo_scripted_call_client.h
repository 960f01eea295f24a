// The telephony provider's calling client, scripted by a test: it records every connect (with its
// token), invite, accept, rejection, keypad tone and hang-up in one journal, sends the provider's
// signalling messages when told (clientReady late or never, invite, answer, bye with SIP and cause
// codes), drives the state of each call it made, and throws or reports socket errors on request.
#pragma once

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <memory>
#include <optional>

#include "app/phone/orvo_call_client.h"

namespace orvo::test {

class ScriptedCallClient;

class ScriptedCall : public OrvoProviderCall, public OrvoCallPeerConnection {
 public:
  ScriptedCall(ScriptedCallClient& client, std::optional<QString> id);

  std::optional<QString> callId() const override { return id; }
  StateCallback stateCallback() const override { return callback_; }
  void setStateCallback(StateCallback callback) override { callback_ = std::move(callback); }
  void sendDtmf(const QString& key) override;
  void toggleMute() override;
  QCoro::Task<void> enableSpeaker(bool on) override;
  void hangUp() override;
  void stopAudio() override;
  OrvoCallPeerConnection* peerConnection() override { return hasPeerConnection ? this : nullptr; }
  void setStateDone() override;
  void muteLocalMicrophone() override;
  QCoro::Task<void> close() override;

  // Reports a state as the provider would.
  void report(OrvoProviderCallState state) {
    if (callback_) callback_(state);
  }

  std::optional<QString> id;
  bool hasPeerConnection = true;
  bool throwOnMute = false;
  bool throwOnSpeaker = false;
  bool failClose = false;

 private:
  ScriptedCallClient& client_;
  StateCallback callback_;
};

class ScriptedCallClient : public OrvoCallClient {
 public:
  struct Connect {
    QString token;
    QString callerIdName;
    QString callerIdNumber;
    bool autoReconnect = false;
  };

  bool isConnected() const override { return connected; }
  void connectWith(const OrvoCallLogin& login) override;
  void disconnect() override;
  std::shared_ptr<OrvoProviderCall> newInvite(const OrvoCallInvite& invite) override;
  std::shared_ptr<OrvoProviderCall> acceptCall(const OrvoCallInvitation& invitation,
                                               const OrvoCallAnswer& answer) override;
  void rejectCall(const QString& callId) override;

  // Signalling, delivered at once.
  void sendReady();
  void sendInvite(const QString& callId, const QString& number, const QString& name = {});
  void sendInviteWithoutRecord();
  void sendAnswer(const QString& callId);
  void sendBye(std::optional<QString> callId, std::optional<qint64> sip, std::optional<qint64> cause = std::nullopt);
  void sendMethod(const QString& method);
  void socketError(const QString& error = QStringLiteral("connection lost"));

  bool connected = false;
  bool throwOnInvite = false;
  bool throwOnAccept = false;
  // The id of the next call made (none: the call has none).
  std::optional<QString> nextCallId = QStringLiteral("call-1");

  QList<Connect> connects;
  QList<OrvoCallInvite> invites;
  QList<OrvoCallAnswer> accepts;
  QStringList journal;  // "connect", "disconnect", "invite +1…", "accept id", "reject id", "tone 5", "hang up id", ...
  std::shared_ptr<ScriptedCall> lastCall;
};

}  // namespace orvo::test
