// The host's side of "orvo/session_vault" for tests: one stored text, the host's error answers,
// and failures on demand.
#pragma once

#include <QtCore/QStringList>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

namespace orvo::test {

// Plays the host's end of the session channel in memory, while the code under test talks to it
// through appEnd(). Save, load and clear share one optional text and note each call's method name
// in arrival order. The fail flags turn an answer into an error; the hold flags park it until the
// matching release call sends it.
class FakeSessionVault {
 public:
  FakeSessionVault() : channel_(messenger_.hostEnd(), QStringLiteral("orvo/session_vault")) {
    channel_.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
      calls.append(QString::fromStdString(call.method));
      if (call.method == "save") {
        const std::string* text = call.arguments.asString();
        // The format check comes before failSave, so bad text gets session-format even then. The
        // limit counts bytes: 2560 pass, 2561 do not.
        if (!text || text->empty() || text->size() > 2560) {
          result->error("session-format", std::string("Invalid session data."));
        } else if (failSave) {
          result->error("session-vault", std::string("Windows could not save the session."));
        } else {
          stored = *text;  // kept on receipt, as the host does; only the answer may wait
          if (holdSaves) {
            heldSaves.push_back(std::move(result));
          } else {
            result->success();
          }
        }
      } else if (call.method == "load") {
        // Holding outranks failLoad: a held load is later answered with success.
        if (holdLoads) {
          // Answered later with what was stored when the call came.
          heldLoads.push_back({std::move(result), stored});
        } else if (failLoad) {
          result->error("session-vault", std::string("Windows could not read the saved session."));
        } else {
          result->success(stored ? engine::EncodableValue(*stored) : engine::EncodableValue());
        }
      } else if (call.method == "clear") {
        if (failClear) {
          result->error("session-vault", std::string("Windows could not clear the session."));
        } else {
          stored.reset();
          result->success();
        }
      } else {
        result->notImplemented();
      }
    });
  }

  engine::MessengerEnd& appEnd() { return messenger_.appEnd(); }

  void releaseLoads() {
    // Dropped before the answers go out, so a load arriving meanwhile is not added to the vector
    // being walked.
    holdLoads = false;
    for (auto& [result, text] : heldLoads) result->success(text ? engine::EncodableValue(*text) : engine::EncodableValue());
    heldLoads.clear();
  }

  // Answers the saves held so far.
  void releaseSaves() {
    holdSaves = false;
    for (auto& result : heldSaves) result->success();
    heldSaves.clear();
  }

  std::optional<std::string> stored;
  bool failSave = false;
  bool failLoad = false;
  bool failClear = false;
  bool holdLoads = false;
  bool holdSaves = false;
  std::vector<std::pair<std::unique_ptr<engine::MethodResult>, std::optional<std::string>>> heldLoads;
  std::vector<std::unique_ptr<engine::MethodResult>> heldSaves;
  QStringList calls;

 private:
  // Declared before channel_, which is built on its host end and must be destroyed first.
  engine::BinaryMessenger messenger_;
  engine::MethodChannel channel_;
};

}  // namespace orvo::test
