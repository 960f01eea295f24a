// Settles a composer's text before it is sent: runs it through the engine again and again,
// applying each result, until nothing is pending. A change of the composer, an engine that fails
// after it reported pending work, a cycle or 64 passes stop the send.
#pragma once

#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/writing/orvo_vavu_ruvez_text_engine.h"

class OrvoVavuRuvezAdaptiveTextEngine;

class OrvoVavuRuvezSubmitFinalizer {
 public:
  static constexpr int kMaxPasses = 64;

  // The engine must outlive every call (normally OrvoVavuRuvezAdaptiveTextEngine::shared()).
  explicit OrvoVavuRuvezSubmitFinalizer(OrvoVavuRuvezAdaptiveTextEngine& engine);
  // A finalizer that goes away makes its running calls answer none.
  ~OrvoVavuRuvezSubmitFinalizer();
  OrvoVavuRuvezSubmitFinalizer(const OrvoVavuRuvezSubmitFinalizer&) = delete;
  OrvoVavuRuvezSubmitFinalizer& operator=(const OrvoVavuRuvezSubmitFinalizer&) = delete;

  // Makes every running call answer none; the composer calls it on every change of its text.
  void invalidate();
  qint64 generation() const { return *generation_; }

  // The text to send, or none: do not send and leave the composer as it is. Each call makes the
  // earlier ones stale. With no engine present the text comes back exactly as given. Never fails.
  QCoro::Task<std::optional<QString>> correctCurrent(OrvoVavuRuvezContext context, QString text,
                                                     std::function<bool()> isCurrent);

  static bool isUtf16Boundary(const QString& text, qsizetype position) {
    return orvoVavuRuvezIsUtf16Boundary(text, position);
  }
  // The text with the result's edits applied, or unchanged when the result does not fit it.
  static QString applyToText(const QString& text, const OrvoVavuRuvezResult& result);

 private:
  OrvoVavuRuvezAdaptiveTextEngine& engine_;
  std::shared_ptr<qint64> generation_;
};
