// The speech recognizer a chat composer's voice input drives. This build has only the recognizer
// that reports itself unavailable; a working one must report through the three callbacks and
// leave every guard against late work to the voice input controller.
#pragma once

#include <QtCore/QString>
#include <functional>

#include <qcoro/qcorotask.h>

struct OrvoSpeechResult {
  QString words;
  bool isFinal = false;
};

class OrvoSpeechRecognizer {
 public:
  using TextCallback = std::function<void(const QString&)>;
  using ResultCallback = std::function<void(const OrvoSpeechResult&)>;

  virtual ~OrvoSpeechRecognizer();
  // Whether recognition is available. onError gets the recognizer's error text, onStatus its
  // status ("listening", "notListening", "done", "doneNoResult", ...).
  virtual QCoro::Task<bool> initialize(TextCallback onError, TextCallback onStatus) = 0;
  // Starts listening; onResult gets every result. Afterwards isListening() tells whether it started.
  virtual QCoro::Task<void> listen(ResultCallback onResult) = 0;
  virtual bool isListening() const = 0;
  // Ends listening; a final result may still arrive.
  virtual QCoro::Task<void> stop() = 0;
  // Ends listening and drops what was heard.
  virtual QCoro::Task<void> cancel() = 0;
};

class OrvoUnavailableSpeechRecognizer : public OrvoSpeechRecognizer {
 public:
  QCoro::Task<bool> initialize(TextCallback onError, TextCallback onStatus) override;
  QCoro::Task<void> listen(ResultCallback onResult) override;
  bool isListening() const override { return false; }
  QCoro::Task<void> stop() override;
  QCoro::Task<void> cancel() override;
};
