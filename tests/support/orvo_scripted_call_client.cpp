/*
 * Scripted calls and their client write what they are asked to do into one journal, held by the
 * client, so a test can check the order across both. Each call keeps a reference to its client,
 * which must outlive it. Flags set by the test make single steps throw. In the other direction,
 * the send methods build socket messages and pass them to deliverMessage(), and socketError()
 * passes its text to deliverError().
 */
#include "tests/support/orvo_scripted_call_client.h"

#include "app/common/orvo_error.h"

namespace orvo::test {

namespace {
QString idText(const std::optional<QString>& id) { return id.value_or(QStringLiteral("(none)")); }
}  // namespace

ScriptedCall::ScriptedCall(ScriptedCallClient& client, std::optional<QString> callId)
    : id(std::move(callId)), client_(client) {}

void ScriptedCall::sendDtmf(const QString& key) { client_.journal << QStringLiteral("tone ") + key; }

// The throw comes before the journal line, so a refused flip leaves no trace there; close() does
// it the other way round.
void ScriptedCall::toggleMute() {
  if (throwOnMute) throw OrvoStateError(QStringLiteral("no microphone track"));
  client_.journal << QStringLiteral("mute flip");
}

// As this is a coroutine, the exception is kept in the task and reaches the caller when it awaits
// the task, not at the call itself.
QCoro::Task<void> ScriptedCall::enableSpeaker(bool on) {
  if (throwOnSpeaker) throw OrvoStateError(QStringLiteral("no audio route"));
  client_.journal << QStringLiteral("speaker %1").arg(on ? "on" : "off");
  co_return;
}

void ScriptedCall::hangUp() { client_.journal << QStringLiteral("hang up ") + idText(id); }

void ScriptedCall::stopAudio() { client_.journal << QStringLiteral("stop audio ") + idText(id); }

void ScriptedCall::setStateDone() {
  // Written before the state is reported, so lines that the report sets off come after this one.
  client_.journal << QStringLiteral("done ") + idText(id);
  report(OrvoProviderCallState::done);
}

void ScriptedCall::muteLocalMicrophone() { client_.journal << QStringLiteral("mute track ") + idText(id); }

QCoro::Task<void> ScriptedCall::close() {
  // The attempt is recorded even when the close is set to fail.
  client_.journal << QStringLiteral("close ") + idText(id);
  if (failClose) throw OrvoStateError(QStringLiteral("close failed"));
  co_return;
}

void ScriptedCallClient::connectWith(const OrvoCallLogin& login) {
  connects.append({login.token, login.callerIdName, login.callerIdNumber, login.autoReconnect});
  journal << QStringLiteral("connect");
  connected = true;
}

void ScriptedCallClient::disconnect() {
  journal << QStringLiteral("disconnect");
  connected = false;
}

std::shared_ptr<OrvoProviderCall> ScriptedCallClient::newInvite(const OrvoCallInvite& invite) {
  // The invite and its line are kept even if the call is then refused; lastCall in that case still
  // points to the earlier call. nextCallId is not advanced here, so two invites share an id unless
  // the test changes it.
  invites.append(invite);
  journal << QStringLiteral("invite ") + invite.destination;
  if (throwOnInvite) throw OrvoStateError(QStringLiteral("invite refused"));
  lastCall = std::make_shared<ScriptedCall>(*this, nextCallId);
  return lastCall;
}

std::shared_ptr<OrvoProviderCall> ScriptedCallClient::acceptCall(const OrvoCallInvitation& invitation,
                                                                 const OrvoCallAnswer& answer) {
  accepts.append(answer);
  journal << QStringLiteral("accept ") + invitation.callId;
  if (throwOnAccept) throw OrvoStateError(QStringLiteral("accept refused"));
  // An empty id in the invitation becomes no id at all, which the call's journal lines show as
  // "(none)".
  lastCall = std::make_shared<ScriptedCall>(*this, invitation.callId.isEmpty() ? std::nullopt
                                                                              : std::optional<QString>(invitation.callId));
  return lastCall;
}

void ScriptedCallClient::rejectCall(const QString& callId) { journal << QStringLiteral("reject ") + callId; }

void ScriptedCallClient::sendReady() { sendMethod(QStringLiteral("telnyx_rtc.clientReady")); }

void ScriptedCallClient::sendInvite(const QString& callId, const QString& number, const QString& name) {
  OrvoCallSocketMessage message;
  message.method = QStringLiteral("telnyx_rtc.invite");
  message.invitation = OrvoCallInvitation{callId, number, name};
  deliverMessage(message);
}

// Sends the same method as sendInvite() but leaves the message's invitation at its default, for
// the case of an invite that carries no details.
void ScriptedCallClient::sendInviteWithoutRecord() { sendMethod(QStringLiteral("telnyx_rtc.invite")); }

void ScriptedCallClient::sendAnswer(const QString& callId) {
  OrvoCallSocketMessage message;
  message.method = QStringLiteral("telnyx_rtc.answer");
  message.callId = callId;
  deliverMessage(message);
}

// Codes that are not given stay unset in the message, so a bye without a cause differs from one
// with cause 0.
void ScriptedCallClient::sendBye(std::optional<QString> callId, std::optional<qint64> sip, std::optional<qint64> cause) {
  OrvoCallSocketMessage message;
  message.method = QStringLiteral("telnyx_rtc.bye");
  message.callId = std::move(callId);
  message.sipCode = sip;
  message.causeCode = cause;
  deliverMessage(message);
}

void ScriptedCallClient::sendMethod(const QString& method) {
  OrvoCallSocketMessage message;
  message.method = method;
  deliverMessage(message);
}

void ScriptedCallClient::socketError(const QString& error) {
  // Cleared before the error is delivered, so a handler that looks at the flag already finds the
  // client disconnected. Unlike disconnect(), this adds no journal line.
  connected = false;
  deliverError(error);
}

}  // namespace orvo::test
