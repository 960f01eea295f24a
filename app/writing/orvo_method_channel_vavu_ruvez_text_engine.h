// The native correction service over the "orvo/vavu_ruvez" channel. Every fault — no messenger, no
// handler, a missing method, an error, a malformed reply, no answer within 2 s — gives the fallback
// result (no edits, not available); it never fails.
#pragma once

#include "app/writing/orvo_vavu_ruvez_text_engine.h"

class OrvoClock;

namespace orvo::engine {
class MessengerEnd;
}

class OrvoMethodChannelVavuRuvezTextEngine : public OrvoVavuRuvezTextEngine {
 public:
  static constexpr const char kChannelName[] = "orvo/vavu_ruvez";
  static constexpr qint64 kReplyTimeoutMicros = 2'000'000;
  // contextFlags bit 0: the text is conversational. No other bit is ever sent.
  static constexpr int kConversationalFlag = 1;

  // messenger: the app's end, or null (every call then falls back at once). Not owned.
  explicit OrvoMethodChannelVavuRuvezTextEngine(orvo::engine::MessengerEnd* messenger, OrvoClock& clock);

  // The process's engine on the system clock; it has no messenger until the root installs one.
  static OrvoMethodChannelVavuRuvezTextEngine& instance();
  // The root installs the app's messenger end at start, and null before that end goes away.
  void setMessenger(orvo::engine::MessengerEnd* messenger) { messenger_ = messenger; }

  QCoro::Task<OrvoVavuRuvezResult> correct(QString text, OrvoVavuRuvezContext context) override;

 private:
  orvo::engine::MessengerEnd* messenger_;
  OrvoClock& clock_;
};
