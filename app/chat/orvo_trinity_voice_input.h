// The voice input of a chat composer: drives a speech recognizer through a small state machine and
// publishes its phase and sentence. Overlapping taps, focus changes, account changes and the end of
// the screen never leave the microphone running: every transition remembers a generation number,
// and every wait is followed by a check that the controller is not disposed and the generation is
// unchanged, so late callbacks and superseded steps change nothing.
//
// With this build's recognizer a tap publishes `starting`, then `unavailable` with "Voice input is
// not available on this device.". Only cancel() passes a failure on (and toggle() when it cancels).
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/chat/orvo_speech_recognizer.h"
#include "app/common/orvo_completion.h"

enum class OrvoTrinityVoicePhase { idle, starting, listening, stopping, unavailable, error };

struct OrvoTrinityVoiceState {
  OrvoTrinityVoicePhase phase = OrvoTrinityVoicePhase::idle;
  std::optional<QString> message;  // the sentence for the user, shown as plain text
  bool operator==(const OrvoTrinityVoiceState& other) const = default;
};

class OrvoTrinityVoiceInput : public QObject {
  Q_OBJECT
 public:
  // Null: the unavailable recognizer.
  explicit OrvoTrinityVoiceInput(std::shared_ptr<OrvoSpeechRecognizer> recognizer = nullptr,
                                 QObject* parent = nullptr);
  ~OrvoTrinityVoiceInput() override;

  const OrvoTrinityVoiceState& state() const { return state_; }
  bool isDisposed() const { return disposed_; }

  // The microphone button: starts, stops or cancels; finished when that transition is.
  QCoro::Task<void> toggle();
  QCoro::Task<void> stop();
  QCoro::Task<void> cancel();
  // Ends the controller for good: no more changes, no listeners.
  void dispose();

 Q_SIGNALS:
  void changed();
  // A result of the current capture (while finishing, final ones only).
  void recognized(const OrvoSpeechResult& result);

 private:
  QCoro::Task<void> startCapture();
  QCoro::Task<void> stopTransition();
  QCoro::Task<void> cancelTransition();
  // Runs a transition as the shared operation in `slot`, forgotten when it ends.
  OrvoCompletion<void> share(std::optional<OrvoCompletion<void>> OrvoTrinityVoiceInput::*slot, QCoro::Task<void> run);
  void publish(OrvoTrinityVoicePhase phase, std::optional<QString> message = std::nullopt);
  bool superseded(quint64 generation) const { return disposed_ || generation_ != generation; }
  void cancelQuietly();
  void onError(quint64 generation, const QString& text);
  void onStatus(quint64 generation, const QString& status);
  void onResult(quint64 generation, const OrvoSpeechResult& result);

  std::shared_ptr<OrvoSpeechRecognizer> recognizer_;
  OrvoTrinityVoiceState state_;
  quint64 generation_ = 0;
  bool captureActive_ = false;
  bool finishing_ = false;
  bool busy_ = false;
  bool disposed_ = false;
  std::optional<OrvoCompletion<void>> pendingShutdown_;
  std::optional<OrvoCompletion<void>> startOp_;
  std::optional<OrvoCompletion<void>> stopOp_;
  std::optional<OrvoCompletion<void>> cancelOp_;
};
