// Orders one chat pane's history writes around its chat requests: each request asks at once, but
// the copies of the user's message and of the answer are written one step after another across
// requests, so the saved conversation reads user, answer, user, answer even when requests overlap.
//
// request() answers the answer while the caller's turn is current, none when the turn has moved
// on, and fails with the request's own error. No failure of a history write or of the background
// work reaches the caller; the writers report their own. Steps already chained run to their end
// after the pipeline is gone (their isCurrent checks then answer false). One event loop only.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_completion.h"

class OrvoChatPipeline {
 public:
  template <typename T>
  struct Request {
    std::function<QCoro::Task<T>()> request;                  // gives the answer
    std::function<bool()> isCurrent;                           // the caller's turn is still current
    std::function<QCoro::Task<void>()> persistUser;            // may be empty
    std::function<QCoro::Task<void>(const T&)> persistAnswer;  // may be empty
    std::function<QCoro::Task<void>(const T&)> afterAnswer;    // background work, never awaited; may be empty
  };

  template <typename T>
  QCoro::Task<std::optional<T>> request(Request<T> parts) {
    OrvoCompletion<T> answer;
    OrvoCompletion<void> previous = tail_;
    OrvoCompletion<void> step;
    tail_ = step;
    chain(previous, answer, step, parts.isCurrent, parts.persistUser, parts.persistAnswer);

    std::optional<T> value;
    std::exception_ptr failure;
    try {
      auto asked = start(parts.request);
      T got = co_await asked;
      value.emplace(std::move(got));
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      answer.fail(failure);
      std::rethrow_exception(failure);
    }
    answer.complete(*value);
    if (parts.afterAnswer) background(parts.afterAnswer, *value);
    if (current(parts.isCurrent)) co_return value;
    co_return std::nullopt;
  }

 private:
  // A failing check counts as "no longer current".
  static bool current(const std::function<bool()>& isCurrent) {
    try {
      return isCurrent && isCurrent();
    } catch (...) {
      return false;
    }
  }

  template <typename T>
  static QCoro::Task<T> start(const std::function<QCoro::Task<T>()>& request) {
    return request();
  }

  // Runs a history write; its failure is the writer's own business.
  static QCoro::Task<void> quietly(std::function<QCoro::Task<void>()> write) {
    try {
      auto running = write();
      co_await running;
    } catch (...) {
    }
  }

  template <typename T>
  static QCoro::Task<void> background(std::function<QCoro::Task<void>(const T&)> work, T value) {
    try {
      auto running = work(value);
      co_await running;
    } catch (...) {
    }
  }

  // One chained step; it never fails. Everything it needs is held by value, not by the pipeline.
  template <typename T>
  static QCoro::Task<void> chain(OrvoCompletion<void> previous, OrvoCompletion<T> answer, OrvoCompletion<void> step,
                                 std::function<bool()> isCurrent, std::function<QCoro::Task<void>()> persistUser,
                                 std::function<QCoro::Task<void>(const T&)> persistAnswer) {
    auto before = previous.wait();
    co_await before;
    if (persistUser && current(isCurrent)) {
      auto user = quietly(persistUser);
      co_await user;
    }
    std::optional<T> value;
    try {
      auto answered = answer.wait();
      T got = co_await answered;
      value.emplace(std::move(got));
    } catch (...) {
    }
    if (value && persistAnswer && current(isCurrent)) {
      auto write = quietly([&persistAnswer, &value]() { return persistAnswer(*value); });
      co_await write;
    }
    step.complete();
  }

  OrvoCompletion<void> tail_ = OrvoCompletion<void>::completed();
};
