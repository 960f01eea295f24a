/*
 * Sends a text over a method channel and turns whatever comes back into a correction result. Each
 * call to correct() has one shared PendingReply that both a timer and a detached callService() can
 * settle; the first to do so wakes the waiting coroutine. resultOf() then parses the reply
 * strictly, so one bad entry discards the whole list. The timer must be armed before the service
 * is called, because settling cancels it by its stored id.
 */
#include "app/writing/orvo_method_channel_vavu_ruvez_text_engine.h"

#include <coroutine>
#include <memory>
#include <utility>

#include "app/common/orvo_clock.h"
#include "engine/method_channel.h"

using orvo::engine::EncodableList;
using orvo::engine::EncodableMap;
using orvo::engine::EncodableValue;

namespace {

// One call raced against its time-out: whichever ends first settles it, the other is ignored.
struct PendingReply {
  OrvoClock* clock = nullptr;
  std::weak_ptr<const void> clockAlive;  // the call outlives its caller, and may outlive the clock
  OrvoClock::TimerId timer = 0;
  bool settled = false;
  std::optional<EncodableValue> reply;  // none: the call failed or timed out
  std::coroutine_handle<> waiter;

  // The timer and the service may both call this, so the flag is set before anything else runs.
  // Resuming comes last because the waiter runs inside that call and reads the reply; taking the
  // handle out first means it is resumed at most once.
  void settle(std::optional<EncodableValue> value) {
    if (settled) return;
    settled = true;
    reply = std::move(value);
    if (!clockAlive.expired()) clock->cancel(timer);
    if (auto handle = std::exchange(waiter, {})) handle.resume();
  }
};

// If the call settles before the caller starts waiting, await_ready() is true and the coroutine
// goes on without suspending. Suspending then would hang, since settle() has already run and found
// no waiter.
struct PendingReplyAwaiter {
  std::shared_ptr<PendingReply> pending;
  bool await_ready() const noexcept { return pending->settled; }
  void await_suspend(std::coroutine_handle<> handle) { pending->waiter = handle; }
  std::optional<EncodableValue> await_resume() { return std::move(pending->reply); }
};

// Runs on its own: it keeps the call alive even after the time-out gave up on it.
QCoro::Task<void> callService(std::shared_ptr<PendingReply> pending, orvo::engine::MessengerEnd* messenger,
                              EncodableValue arguments) {
  std::optional<EncodableValue> reply;
  try {
    orvo::engine::MethodChannel channel(*messenger,
                                        QString::fromLatin1(OrvoMethodChannelVavuRuvezTextEngine::kChannelName));
    reply = co_await channel.invokeMethod("correct", std::move(arguments));
  } catch (...) {
    reply.reset();
  }
  pending->settle(std::move(reply));
}

const EncodableValue* field(const EncodableMap& map, const char* key) { return map.find(std::string(key)); }

OrvoVavuRuvezResult resultOf(const std::optional<EncodableValue>& reply, qsizetype n) {
  const OrvoVavuRuvezResult fallback = OrvoVavuRuvezResult::fallback(n);
  const EncodableMap* map = reply ? reply->asMap() : nullptr;
  if (!map) return fallback;
  const EncodableValue* version = field(*map, "version");
  if (!version || version->asInt() != 1) return fallback;
  // Lengths count UTF-16 units although the text travels as UTF-8: for "é" the reply must say 1,
  // not 2.
  const EncodableValue* textLength = field(*map, "textLength");
  if (!textLength || textLength->asInt() != static_cast<int64_t>(n)) return fallback;
  // A missing or null flag means no pending work; any other value that is not a boolean rejects
  // the reply.
  const EncodableValue* pending = field(*map, "hasPendingWork");
  if (pending && !pending->isNull() && !std::holds_alternative<bool>(*pending)) return fallback;
  const EncodableValue* editsValue = field(*map, "edits");
  const EncodableList* edits = editsValue ? editsValue->asList() : nullptr;
  if (!edits) return fallback;

  OrvoVavuRuvezResult result{n, {}, pending && !pending->isNull() && std::get<bool>(*pending), true};
  result.edits.reserve(static_cast<qsizetype>(edits->size()));
  for (const EncodableValue& item : *edits) {
    const EncodableMap* edit = item.asMap();
    if (!edit) return fallback;
    const EncodableValue* start = field(*edit, "start");
    const EncodableValue* end = field(*edit, "end");
    const EncodableValue* replacement = field(*edit, "replacement");
    // -1 stands for "not an integer": it fails the range check either way.
    const int64_t from = start ? start->asInt().value_or(-1) : -1;
    const int64_t to = end ? end->asInt().value_or(-1) : -1;
    const std::string* text = replacement ? replacement->asString() : nullptr;
    // Equal ends are an insertion, allowed even at the end of the text: with n = 5, 5 to 5 passes,
    // but 5 to 6 rejects the whole reply. Order and overlap are not checked here.
    if (!text || from < 0 || from > to || to > static_cast<int64_t>(n)) return fallback;
    result.edits.append({static_cast<qsizetype>(from), static_cast<qsizetype>(to), QString::fromStdString(*text)});
  }
  return result;
}

}  // namespace

OrvoMethodChannelVavuRuvezTextEngine::OrvoMethodChannelVavuRuvezTextEngine(orvo::engine::MessengerEnd* messenger,
                                                                           OrvoClock& clock)
    : messenger_(messenger), clock_(clock) {}

OrvoMethodChannelVavuRuvezTextEngine& OrvoMethodChannelVavuRuvezTextEngine::instance() {
  static OrvoMethodChannelVavuRuvezTextEngine* engine =
      new OrvoMethodChannelVavuRuvezTextEngine(nullptr, OrvoClock::system());  // calls may outlive exit
  return *engine;
}

QCoro::Task<OrvoVavuRuvezResult> OrvoMethodChannelVavuRuvezTextEngine::correct(QString text,
                                                                               OrvoVavuRuvezContext context) {
  const qsizetype n = text.size();
  if (!messenger_) co_return OrvoVavuRuvezResult::fallback(n);

  EncodableMap arguments;
  arguments.set("text", text.toStdString());
  arguments.set("contextFlags", context.conversational ? kConversationalFlag : 0);

  auto pending = std::make_shared<PendingReply>();
  pending->clock = &clock_;
  pending->clockAlive = clock_.liveness();
  std::weak_ptr<PendingReply> weak = pending;
  // The callback holds a weak reference, so a timer still waiting in the clock does not keep a
  // finished call's state alive.
  pending->timer = clock_.schedule(kReplyTimeoutMicros, [weak]() {
    if (auto call = weak.lock()) call->settle(std::nullopt);
  });
  // A QCoro task starts at once and runs on after its Task is dropped, so the call may already be
  // settled when the awaiter below is built.
  callService(pending, messenger_, EncodableValue(std::move(arguments)));
  PendingReplyAwaiter awaiter{pending};  // named: GCC 12 can destroy a temporary awaiter twice
  const std::optional<EncodableValue> reply = co_await awaiter;
  co_return resultOf(reply, n);
}
