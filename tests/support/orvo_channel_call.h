// Calls a method channel the way the app does and turns the answer into a value tests can compare.
#pragma once

#include <string>

#include "engine/method_channel.h"
#include "tests/support/orvo_wait.h"

namespace orvo::test {

struct ChannelAnswer {
  enum Kind { Success, Error, NotImplemented, NoHandler } kind = Success;
  orvo::engine::EncodableValue value;  // on success
  std::string code;                    // on error
  std::string message;                 // on error; empty when the error had none
  bool detailsNull = true;
};

inline ChannelAnswer callChannel(orvo::engine::MethodChannel& channel, const std::string& method,
                                 orvo::engine::EncodableValue arguments = {}) {
  ChannelAnswer answer;
  try {
    answer.value = orvo::test::waitFor(channel.invokeMethod(method, std::move(arguments)));
  } catch (const orvo::engine::PlatformError& e) {
    answer.kind = ChannelAnswer::Error;
    answer.code = e.code();
    answer.message = e.message().value_or("");
    answer.detailsNull = e.details().isNull();
  } catch (const orvo::engine::NotImplementedError&) {
    answer.kind = ChannelAnswer::NotImplemented;
  } catch (const orvo::engine::MissingHandlerError&) {
    answer.kind = ChannelAnswer::NoHandler;
  }
  return answer;
}

}  // namespace orvo::test
