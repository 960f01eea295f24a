// Method channels over the messenger with the standard method codec.
#pragma once

#include <QtCore/QString>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <qcoro/qcorotask.h>

#include "engine/binary_messenger.h"
#include "engine/standard_codec.h"

namespace orvo::engine {

// The other side answered with an error envelope.
class PlatformError : public std::runtime_error {
 public:
  PlatformError(std::string code, std::optional<std::string> message, EncodableValue details);
  const std::string& code() const { return code_; }
  const std::optional<std::string>& message() const { return message_; }
  const EncodableValue& details() const { return details_; }

 private:
  std::string code_;
  std::optional<std::string> message_;
  EncodableValue details_;
};

// Nobody handles the channel on the other side.
class MissingHandlerError : public std::runtime_error {
 public:
  explicit MissingHandlerError(const QString& channel);
};

// The handler exists but does not implement the method.
class NotImplementedError : public std::runtime_error {
 public:
  NotImplementedError(const QString& channel, const std::string& method);
};

// How a handler answers one call: exactly one of the three, once.
class MethodResult {
 public:
  struct State;
  explicit MethodResult(MessengerEnd::Reply reply);
  explicit MethodResult(std::shared_ptr<State> state);
  ~MethodResult();
  MethodResult(const MethodResult&) = delete;
  MethodResult& operator=(const MethodResult&) = delete;

  void success(const EncodableValue& value = {});
  void error(const std::string& code, const std::optional<std::string>& message = std::nullopt,
             const EncodableValue& details = {});
  void notImplemented();
  bool completed() const;

 private:
  std::shared_ptr<State> state_;
};

class MethodChannel {
 public:
  using Handler = std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;

  MethodChannel(MessengerEnd& messenger, QString name);
  ~MethodChannel();

  const QString& name() const { return name_; }

  // Returns the success value or throws PlatformError, MissingHandlerError or NotImplementedError.
  QCoro::Task<EncodableValue> invokeMethod(std::string method, EncodableValue arguments = {});
  // Sends a call without waiting for any answer (events from the host).
  void sendMethod(const std::string& method, const EncodableValue& arguments = {});

  // Installs the handler for calls arriving on this channel (an empty one removes it).
  // A handler that throws answers with an error envelope ("error", the exception's text).
  void setMethodCallHandler(Handler handler);

 private:
  MessengerEnd& messenger_;
  QString name_;
};

}  // namespace orvo::engine
