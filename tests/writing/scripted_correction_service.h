// The native correction service's side of "orvo/vavu_ruvez" for tests: a script decides each
// call's answer (any codec value, an error, not-implemented, or silence), silent calls can be
// answered late, and the handler can be taken away altogether.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/writing/orvo_vavu_ruvez_text_engine.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

namespace orvo::test {

class ScriptedCorrectionService {
 public:
  struct Call {
    QString text;
    std::optional<int64_t> contextFlags;
  };

  struct Answer {
    enum Kind { Value, Error, NotImplemented, Silence } kind = Value;
    engine::EncodableValue value;

    static Answer of(engine::EncodableValue value) { return {Value, std::move(value)}; }
    static Answer error() { return {Error, {}}; }
    static Answer notImplemented() { return {NotImplemented, {}}; }
    static Answer silence() { return {Silence, {}}; }
  };
  using Script = std::function<Answer(const Call& call)>;

  // Installed at once, answering every text with no edits.
  ScriptedCorrectionService() : channel_(messenger_.hostEnd(), QStringLiteral("orvo/vavu_ruvez")) {
    script_ = [](const Call& call) { return Answer::of(reply(call.text.size(), {})); };
    install();
  }
  ScriptedCorrectionService(const ScriptedCorrectionService&) = delete;
  ScriptedCorrectionService& operator=(const ScriptedCorrectionService&) = delete;

  engine::MessengerEnd& appEnd() { return messenger_.appEnd(); }

  void setScript(Script script) { script_ = std::move(script); }
  // Nobody answers the channel any more.
  void removeHandler() { channel_.setMethodCallHandler({}); }

  qsizetype heldCount() const { return static_cast<qsizetype>(held_.size()); }
  // Answers every silent call now.
  void answerHeld(const engine::EncodableValue& value) {
    auto held = std::move(held_);
    held_.clear();
    for (auto& result : held) result->success(value);
  }
  // Silent calls answered not-implemented, so nothing is left waiting when a test ends.
  void releaseHeld() {
    auto held = std::move(held_);
    held_.clear();
    for (auto& result : held) result->notImplemented();
  }

  // A well-formed reply; pending none leaves "hasPendingWork" out.
  static engine::EncodableValue reply(qsizetype textLength, const QList<OrvoVavuRuvezEdit>& edits,
                                      std::optional<bool> pending = false) {
    engine::EncodableList list;
    for (const OrvoVavuRuvezEdit& edit : edits) {
      engine::EncodableMap map;
      map.set("start", static_cast<int64_t>(edit.start));
      map.set("end", static_cast<int64_t>(edit.end));
      map.set("replacement", edit.replacement.toStdString());
      list.push_back(std::move(map));
    }
    engine::EncodableMap map;
    map.set("version", 1);
    map.set("textLength", static_cast<int64_t>(textLength));
    map.set("edits", std::move(list));
    if (pending) map.set("hasPendingWork", *pending);
    return map;
  }

  // Edits replacing every occurrence of each word by its correction.
  static QList<OrvoVavuRuvezEdit> editsReplacing(const QString& text, const QList<std::pair<QString, QString>>& words) {
    QList<OrvoVavuRuvezEdit> edits;
    for (const auto& [from, to] : words) {
      for (qsizetype at = text.indexOf(from); at >= 0; at = text.indexOf(from, at + from.size())) {
        edits.append({at, at + from.size(), to});
      }
    }
    return edits;
  }

  QList<Call> calls;

 private:
  void install() {
    channel_.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
      Call received;
      if (const engine::EncodableMap* arguments = call.arguments.asMap()) {
        if (const engine::EncodableValue* text = arguments->find(std::string("text")); text && text->asString()) {
          received.text = QString::fromStdString(*text->asString());
        }
        if (const engine::EncodableValue* flags = arguments->find(std::string("contextFlags"))) {
          received.contextFlags = flags->asInt();
        }
      }
      calls.append(received);
      if (call.method != "correct") {
        result->notImplemented();
        return;
      }
      Answer answer = script_(received);
      switch (answer.kind) {
        case Answer::Value:
          result->success(answer.value);
          break;
        case Answer::Error:
          result->error("vavu-ruvez", std::string("The correction engine failed."));
          break;
        case Answer::NotImplemented:
          result->notImplemented();
          break;
        case Answer::Silence:
          held_.push_back(std::move(result));
          break;
      }
    });
  }

  // Before the messenger: held calls outlive it, so dropping them at the end answers nobody.
  std::vector<std::unique_ptr<engine::MethodResult>> held_;
  engine::BinaryMessenger messenger_;
  engine::MethodChannel channel_;
  Script script_;
};

}  // namespace orvo::test
