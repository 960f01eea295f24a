// The "Dazirer Azizo" telephone engine: registers the member's number with the telephony
// provider through its calling client, places, answers, declines and ends calls, sends keypad
// tones, switches mute and the speaker route, and publishes every change as one OrvoCallSnapshot.
// One per home shell; it stays registered while the home runs. UI thread only.
#pragma once

#include <QtCore/QPointer>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/phone/orvo_phone_service.h"
#include "app/ports/orvo_home_ports.h"

class OrvoCallAudioRouter;
class OrvoCallClient;
class OrvoClock;
class OrvoProviderCall;
struct OrvoCallInvitation;
struct OrvoCallSocketMessage;
enum class OrvoProviderCallState;

// The registration did not finish in time.
class OrvoVoiceTimeoutError : public OrvoError {
 public:
  explicit OrvoVoiceTimeoutError(QString message);
  QString typeName() const override;
};

class OrvoVoiceService : public OrvoVoiceServicePort {
  Q_OBJECT
 public:
  using PrepareCallAudio = std::function<QCoro::Task<void>()>;

  // The phone service gives the calling tokens (not owned); prepareCallAudio frees the audio before
  // a call starts. The client is owned; nothing reaches the network until registerClient.
  OrvoVoiceService(std::shared_ptr<OrvoPhoneService> phone, PrepareCallAudio prepareCallAudio,
                   std::unique_ptr<OrvoCallClient> client, OrvoClock& clock);
  ~OrvoVoiceService() override;

  // The full service behind the port the home holds (null for another implementation).
  static OrvoVoiceService* from(OrvoVoiceServicePort* port) { return dynamic_cast<OrvoVoiceService*>(port); }

  OrvoCallSnapshot snapshot() const override { return current_; }
  bool isReady() const { return ready_; }
  const OrvoCallAudioRouter& audioRouter() const { return *router_; }

  // Registers the client (callers share one registration while it runs). Fails with the token
  // request's error, OrvoVoiceTimeoutError "The secure calling service did not finish
  // registering." after 18 s, or OrvoPhoneFailure "The call connection was interrupted.".
  QCoro::Task<void> registerClient(bool force = false);
  // `number` is already normalised (normalizeUsCallNumber).
  QCoro::Task<void> placeCall(QString number);
  QCoro::Task<void> answer() override;
  void decline() override;
  void hangUp();
  void toggleMute();
  QCoro::Task<void> toggleSpeaker();
  // Throws OrvoPhoneFailure for a key that is not one of 0-9, * and #, OrvoStateError when the
  // call cannot take tones now.
  void sendDtmf(const QString& key);
  void dispose() override;

 private:
  QCoro::Task<void> runRegistration(bool force);
  void handleSocketMessage(const OrvoCallSocketMessage& message);
  void handleSocketError();
  void observeCall(const std::shared_ptr<OrvoProviderCall>& call);
  void handleCallState(OrvoProviderCallState state);
  QCoro::Task<void> prepareAudio();
  void restoreAudio() { ++audioGeneration_; }
  void closeLocalCallMedia(const std::shared_ptr<OrvoProviderCall>& call);
  void emitSnapshot(const OrvoCallSnapshot& snapshot);
  struct Change;
  void copy(const Change& change);
  void end(OrvoCallStage stage, std::optional<QString> message = std::nullopt);
  bool stillCurrent(quint64 generation) const { return !disposed_ && audioGeneration_ == generation; }

  std::shared_ptr<OrvoPhoneService> phone_;
  std::unique_ptr<OrvoCallAudioRouter> router_;
  PrepareCallAudio prepareCallAudio_;
  OrvoClock& clock_;
  quint64 audioGeneration_ = 0;
  bool speakerChangeRunning_ = false;
  bool disposed_ = false;
  std::unique_ptr<OrvoCallClient> client_;
  bool streamClosed_ = false;
  OrvoCallSnapshot current_;
  std::optional<OrvoPhoneToken> token_;
  std::optional<OrvoCompletion<void>> readyWaiter_;
  std::unique_ptr<OrvoCallInvitation> pendingInvitation_;
  std::shared_ptr<OrvoProviderCall> call_;
  bool ready_ = false;
  std::optional<OrvoCompletion<void>> registration_;
};
