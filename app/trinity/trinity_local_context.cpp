/*
 * Asks a local Python program for corpus context, one JSON line out and one back per query, while
 * one account stays signed in. selectRadevu() queues the calls, so one at a time reaches
 * localSelect(), which starts the child when there is none and waits on state.waiting. The child's
 * output passes through localFeed() and localLine(), which complete that wait. The coroutines
 * share State and may keep it beyond the context object, while the process signals hold it weakly.
 * localClose() ends everything, and a closed context is not reopened.
 */
#include "app/trinity/trinity_local_context.h"

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_network.h"
#include "app/common/orvo_process.h"
#include "app/common/orvo_text.h"

using Json = nlohmann::ordered_json;

struct TrinityLocalContext::State {
  AccountFunction currentAccount;
  QString owner;
  OrvoClock* clock = nullptr;
  std::optional<OrvoEnvironmentMap> environment;
  // Null when no child is in use. The signal handlers compare it with their own process, so a
  // child already let go cannot affect the context.
  QPointer<QProcess> process;
  // Completes when the latest queued query has ended; the next caller waits on it.
  OrvoCompletion<void> tail = OrvoCompletion<void>::completed();
  // The reply now awaited. At most one exists, because the queue admits one query at a time.
  std::optional<OrvoCompletion<Json>> waiting;
  QByteArray buffer;
  qsizetype lineLimit = kIdleLineLimit;
  bool closed = false;
};

namespace {

using TrinityLocalState = TrinityLocalContext::State;

const char* const kLocalEnded = "Local corpus session ended.";
const char* const kLocalUnavailable = "Local corpus is unavailable.";
const char* const kLocalPython = "/usr/bin/python3";

OrvoStateError localEnded() { return OrvoStateError(QString::fromUtf8(kLocalEnded)); }

// Asks for the current account on each call, so a sign-out or a change of account ends the context
// at the next check. An empty owner is never live.
bool localIsLive(const TrinityLocalState& state) {
  return !state.closed && !state.owner.isEmpty() && state.currentAccount && state.currentAccount() == state.owner;
}

// Lets a killed child go: it is reaped when it has ended, never waited for here.
void localLetGo(QProcess* process) {
  if (!process) return;
  if (process->state() == QProcess::NotRunning) {
    process->deleteLater();
    return;
  }
  QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
  // A child that failed to start emits no finished signal, so it is deleted from here.
  QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) process->deleteLater();
  });
  process->kill();  // SIGKILL
}

// Can be called again: the process is null by then and the waiting reply done. closed and process
// are changed before the kill, so signals from the dying child are ignored. The waiting query is
// failed last, when it can only find the closed state.
void localClose(TrinityLocalState& state) {
  state.closed = true;
  QProcess* process = state.process;
  state.process = nullptr;
  localLetGo(process);
  state.buffer.clear();
  if (state.waiting && !state.waiting->isDone()) state.waiting->fail(std::make_exception_ptr(localEnded()));
}

void localEnsureLive(TrinityLocalState& state) {
  if (localIsLive(state)) return;
  localClose(state);
  throw localEnded();
}

// One complete line from the child: the waiting query's reply, or the end of the context.
void localLine(TrinityLocalState& state, const QByteArray& line) {
  // A line nobody asked for ends the context: the request carries no identifier by which a reply
  // could be matched to a later query.
  if (!state.waiting || state.waiting->isDone()) {
    localClose(state);
    return;
  }
  Json reply;
  try {
    reply = orvoJsonParseObject(line, QString::fromUtf8(kLocalEnded));
  } catch (const OrvoFormatError&) {
    localClose(state);
    return;
  }
  if (reply.contains("error")) {
    localClose(state);
    return;
  }
  state.lineLimit = TrinityLocalContext::kIdleLineLimit;  // answered: back to waiting for nothing
  // Comes after the limit is lowered, because completing may resume the query at once, and the
  // next query raises the limit again.
  state.waiting->complete(std::move(reply));
}

// Joins pieces into lines: '{"a":' stays in the buffer until '1}' and a newline arrive, then
// '{"a":1}' goes on without the newline. closed is tested on each round, since a line may have
// ended the context.
void localFeed(TrinityLocalState& state, const QByteArray& bytes) {
  qsizetype from = 0;
  while (from < bytes.size() && !state.closed) {
    const qsizetype newline = bytes.indexOf('\n', from);
    const qsizetype end = newline < 0 ? bytes.size() : newline;
    state.buffer.append(bytes.constData() + from, end - from);
    // Also measures an unfinished line, so output without a newline cannot pile up.
    if (state.buffer.size() > state.lineLimit) {
      localClose(state);
      return;
    }
    if (newline < 0) return;
    const QByteArray line = std::move(state.buffer);
    // The buffer is emptied before the line is handled, because handling it may close the context
    // or resume a query.
    state.buffer = QByteArray();
    localLine(state, line);
    from = newline + 1;
  }
}

// The program's file and its folder must be the user's own and writable by nobody else: the
// folder sits in the data folder, where another account's file would run as this user.
bool localTrusted(const QString& path, bool folder) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return false;
  if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) return false;
  // Mode 0755 passes, while 0775 fails on its group write bit.
  return info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

QCoro::Task<void> localStart(std::shared_ptr<TrinityLocalState> state) {
  const OrvoEnvironmentMap environment = state->environment ? *state->environment : orvoProcessEnvironment();
  const QString home = environment.value(QStringLiteral("HOME"));
  // A missing HOME gives an empty text and is refused too. This refusal and the next leave the
  // context open, so a later query tries again.
  if (!home.startsWith(QLatin1Char('/'))) throw OrvoStateError(QString::fromUtf8(kLocalUnavailable));
  const QString folder = TrinityLocalContext::corpusFolder(home);
  const QString script = folder + QStringLiteral("/trinity_local_context.py");
  if (!localTrusted(folder, true) || !localTrusted(script, false)) {
    throw OrvoStateError(QString::fromUtf8(kLocalUnavailable));
  }

  auto* process = new QProcess();
  process->setProgram(QString::fromLatin1(kLocalPython));
  // With -u Python does not hold its output back; on a pipe a short reply line could otherwise
  // stay in its buffer.
  process->setArguments({QStringLiteral("-u"), script, QStringLiteral("--serve")});
  QProcessEnvironment childEnvironment = orvoCleanProcessEnvironment();
  childEnvironment.insert(QStringLiteral("PYTHONPATH"), folder + QStringLiteral("/runtime"));
  process->setProcessEnvironment(childEnvironment);
  // What the program says on standard error is of no use here; the null device keeps it from
  // ever filling the pipe and stopping the child.
  process->setStandardErrorFile(QProcess::nullDevice());

  const std::weak_ptr<TrinityLocalState> weak = state;
  OrvoCompletion<bool> started;
  QObject::connect(process, &QProcess::started, process, [started]() mutable { started.complete(true); });
  // Wakes the wait below if the child is let go and deleted while it is still starting.
  QObject::connect(process, &QProcess::destroyed, [started]() mutable { started.complete(false); });
  QObject::connect(process, &QProcess::errorOccurred, process,
                   [started, weak, process](QProcess::ProcessError error) mutable {
                     if (error == QProcess::FailedToStart) {
                       started.complete(false);
                       return;
                     }
                     // A broken pipe or a crash: the stream is gone (finished follows a crash).
                     auto s = weak.lock();
                     if (s && !s->closed && s->process == process && error != QProcess::Crashed) localClose(*s);
                   });
  QObject::connect(process, &QProcess::readyReadStandardOutput, process, [weak, process]() {
    auto s = weak.lock();
    if (!s || s->closed || s->process != process) return;
    localFeed(*s, process->readAllStandardOutput());
  });
  // Both signals below lead here, and the second finds the context closed. The remaining output is
  // read before the close; the child is not replaced within this context.
  const auto ended = [weak, process]() {
    auto s = weak.lock();
    if (!s || s->closed || s->process != process) return;
    localFeed(*s, process->readAllStandardOutput());
    if (!s->closed) localClose(*s);
  };
  QObject::connect(process, &QProcess::readChannelFinished, process, ended);
  QObject::connect(process, &QProcess::finished, process, ended);

  const QPointer<QProcess> guard(process);
  // Set before start(), because the handlers ignore a process that is not the state's own.
  state->process = process;
  state->buffer.clear();
  process->start(QIODevice::ReadWrite);
  auto starting = started.wait();
  const bool running = co_await std::move(starting);
  if (!running) {
    // A start that failed leaves the context as it was, without a process. A context closed
    // meanwhile has already let the child go.
    if (guard && state->process == guard) {
      state->process = nullptr;
      guard->deleteLater();
    }
    // If the context was closed or the account changed meanwhile, that error takes precedence over
    // the failed start.
    localEnsureLive(*state);
    throw OrvoStateError(QStringLiteral("Local corpus program could not be started."));
  }
  // Closed or another account signed in while it started: the new child goes too.
  localEnsureLive(*state);
}

QCoro::Task<Json> localSelect(std::shared_ptr<TrinityLocalState> state, QString query) {
  localEnsureLive(*state);
  // A bad query is refused outside the try block, so it does not cost the running child.
  if (orvoTrim(query).isEmpty() || query.size() > TrinityLocalContext::kQueryMaxLength) {
    throw OrvoArgumentError(QStringLiteral("query"), QStringLiteral("Invalid corpus query."));
  }
  if (!state->process) {
    auto starting = localStart(state);
    co_await std::move(starting);
  }
  localEnsureLive(*state);

  OrvoCompletion<Json> reply;
  // In place before the request is written, so the reply finds its query and the larger line
  // limit.
  state->waiting = reply;
  state->lineLimit = TrinityLocalContext::kReplyLineLimit;
  const Json request = {{"owner", orvoJsonText(QStringLiteral("firebase:") + state->owner)},
                        {"message", orvoJsonText(query)},
                        {"include_interest_keywords", true},
                        {"context_mode", "radevu"}};
  const QByteArray line = orvoJsonEncodeBytes(request) + '\n';
  const auto forget = [&state, &reply]() {
    // Clears only this query's own reply, not one set since.
    if (state->waiting && state->waiting->isSameAs(reply)) state->waiting.reset();
  };
  try {
    // A request taken only in part counts as the end of the session.
    if (state->process->write(line) != line.size()) throw localEnded();
    auto waiting = orvoWithin(*state->clock, TrinityLocalContext::kReplyLimitMicros, reply);
    const bool inTime = co_await std::move(waiting);
    if (!inTime) {
      throw OrvoNetworkError(OrvoNetworkError::Kind::Timeout, QStringLiteral("Local corpus did not answer in time."));
    }
    // The account may have changed during the wait; an answer for the earlier owner is then
    // dropped.
    localEnsureLive(*state);
    auto answer = reply.wait();
    Json value = co_await std::move(answer);
    forget();
    co_return value;
  } catch (...) {
    // A failed query closes the whole context, timeouts included: a late reply would otherwise be
    // taken as the answer to the next query.
    localClose(*state);
    forget();
    throw;
  }
}

}  // namespace

TrinityLocalContext::TrinityLocalContext(AccountFunction currentAccount, QString owner,
                                         TrinityLocalContextOptions options)
    : state_(std::make_shared<State>()) {
  state_->currentAccount = std::move(currentAccount);
  state_->owner = std::move(owner);
  state_->clock = options.clock ? options.clock : &OrvoClock::system();
  state_->environment = std::move(options.environment);
}

// Queries still running hold State themselves and find it closed at their next check.
TrinityLocalContext::~TrinityLocalContext() { localClose(*state_); }

QCoro::Task<Json> TrinityLocalContext::selectRadevu(QString query) {
  const std::shared_ptr<State> state = state_;
  // Each call waits on the tail it finds and leaves its own. With A, B and C called in turn, B
  // waits for A and C for B. Nothing suspends between reading and replacing the tail, so queries
  // run in call order.
  const OrvoCompletion<void> previous = state->tail;
  OrvoCompletion<void> mine;
  state->tail = mine;
  // Whatever ends this query lets the next one go.
  struct Release {
    OrvoCompletion<void> done;
    ~Release() { done.complete(); }
  } release{mine};
  auto turn = previous.wait();
  // From here only the local state is used, since the context object may be gone after the wait.
  co_await std::move(turn);
  auto running = localSelect(state, std::move(query));
  Json value = co_await std::move(running);
  co_return value;
}

void TrinityLocalContext::close() { localClose(*state_); }

bool TrinityLocalContext::isClosed() const { return state_->closed; }

qint64 TrinityLocalContext::processId() const { return state_->process ? state_->process->processId() : 0; }

QString TrinityLocalContext::corpusFolder(const QString& home) {
  return home + QStringLiteral("/.local/share/orvo/trinity-corpus");
}
