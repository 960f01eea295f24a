// Calls a channel the way the app does and turns the answer into a value tests can compare.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <string>

#include "engine/method_channel.h"
#include "tests/support/orvo_wait.h"

namespace orvo::host::test {

struct Answer {
  enum Kind { Success, Error, NotImplemented, NoHandler } kind = Success;
  orvo::engine::EncodableValue value;
  std::string code;
  std::string message;
  bool detailsNull = true;
};

inline Answer call(orvo::engine::MethodChannel& channel, const std::string& method,
                   orvo::engine::EncodableValue arguments = {}) {
  Answer answer;
  try {
    answer.value = orvo::test::waitFor(channel.invokeMethod(method, std::move(arguments)));
  } catch (const orvo::engine::PlatformError& e) {
    answer.kind = Answer::Error;
    answer.code = e.code();
    answer.message = e.message().value_or("");
    answer.detailsNull = e.details().isNull();
  } catch (const orvo::engine::NotImplementedError&) {
    answer.kind = Answer::NotImplemented;
  } catch (const orvo::engine::MissingHandlerError&) {
    answer.kind = Answer::NoHandler;
  }
  return answer;
}

// Lets queued deliveries and posted events run.
inline void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace orvo::host::test
