/*
 * Turns a draft into the text to send by looping in settle: ask the engine, apply its edits, and
 * repeat on the new text while work is pending. One counter, shared by the finalizer and its
 * running coroutines, decides which call still counts. A new call, invalidate and the destructor
 * each raise it, and a call that finds a different number gives up with none.
 */
#include "app/writing/orvo_vavu_ruvez_submit_finalizer.h"

#include <QtCore/QSet>
#include <algorithm>

#include "app/writing/orvo_vavu_ruvez_adaptive_text_engine.h"

namespace {

// Everything but the engine is taken by value, because the coroutine can outlive its caller's
// arguments. Its own shared_ptr keeps the counter readable after the finalizer is destroyed.
QCoro::Task<std::optional<QString>> settle(OrvoVavuRuvezAdaptiveTextEngine& engine, std::shared_ptr<qint64> generation,
                                           OrvoVavuRuvezContext context, QString text,
                                           std::function<bool()> isCurrent) {
  const qint64 g = ++*generation;
  const OrvoVavuRuvezContext finalizing = context.copyWith(std::nullopt, true);
  // Seeded with the given text, so a return to it counts as a cycle: A to B to A stops on the
  // second pass.
  QSet<QString> seen{text};
  QString current = text;
  bool pendingSeen = false;
  try {
    for (int pass = 0; pass < OrvoVavuRuvezSubmitFinalizer::kMaxPasses && *generation == g; ++pass) {
      if (!isCurrent()) break;
      OrvoVavuRuvezResult result;
      if (current.size() > OrvoVavuRuvezDocumentEngine::kWindowUnits) {
        OrvoVavuRuvezDocumentEngine document(engine, [generation, g, isCurrent]() {
          return *generation == g && isCurrent();
        });
        result = co_await document.correct(current, finalizing);
      } else {
        result = co_await engine.correct(current, finalizing);
      }
      // The draft may have changed during the wait, so a stale answer is dropped before it is
      // applied or learned from.
      if (*generation != g || !isCurrent()) co_return std::nullopt;
      if (!result.available) {
        if (pendingSeen) co_return std::nullopt;
        co_return current;  // no engine, and nothing was pending
      }
      const QString next = OrvoVavuRuvezSubmitFinalizer::applyToText(current, result);
      pendingSeen = pendingSeen || result.hasPendingWork;
      if (!result.hasPendingWork) {
        // Learning runs on its own and never holds up or fails the send.
        engine.observeCommitted(finalizing, next, text);
        co_return next;
      }
      // The same text with work still pending is no cycle; asking again just uses up a pass.
      if (next == current) continue;
      if (seen.contains(next)) co_return std::nullopt;  // the corrections go round in a cycle
      seen.insert(next);
      current = next;
    }
  } catch (...) {
    co_return std::nullopt;
  }
  co_return std::nullopt;
}

}  // namespace

OrvoVavuRuvezSubmitFinalizer::OrvoVavuRuvezSubmitFinalizer(OrvoVavuRuvezAdaptiveTextEngine& engine)
    : engine_(engine), generation_(std::make_shared<qint64>(0)) {}

OrvoVavuRuvezSubmitFinalizer::~OrvoVavuRuvezSubmitFinalizer() { ++*generation_; }

void OrvoVavuRuvezSubmitFinalizer::invalidate() { ++*generation_; }

QCoro::Task<std::optional<QString>> OrvoVavuRuvezSubmitFinalizer::correctCurrent(OrvoVavuRuvezContext context,
                                                                                  QString text,
                                                                                  std::function<bool()> isCurrent) {
  return settle(engine_, generation_, std::move(context), std::move(text), std::move(isCurrent));
}

QString OrvoVavuRuvezSubmitFinalizer::applyToText(const QString& text, const OrvoVavuRuvezResult& result) {
  const qsizetype n = text.size();
  if (result.textLength != n) return text;
  QList<OrvoVavuRuvezEdit> edits = result.edits;
  std::stable_sort(edits.begin(), edits.end(),
                   [](const OrvoVavuRuvezEdit& a, const OrvoVavuRuvezEdit& b) { return a.start < b.start; });
  for (qsizetype k = 0; k < edits.size(); ++k) {
    const OrvoVavuRuvezEdit& edit = edits[k];
    if (edit.start < 0 || edit.start > edit.end || edit.end > n) return text;
    // Touching edits are fine: an insertion at 3 may follow a replacement of 1 to 3. Two edits
    // that both start at 3 are refused, along with the whole result.
    if (k > 0 && (edit.start < edits[k - 1].end || edit.start == edits[k - 1].start)) return text;
    if (!isUtf16Boundary(text, edit.start) || !isUtf16Boundary(text, edit.end)) return text;
  }
  QString applied = text;
  // Goes from the back so earlier offsets stay valid: in "dont go", replacing 0 to 4 with "don't"
  // first would move "go" from 5 to 6.
  for (qsizetype k = edits.size() - 1; k >= 0; --k) {
    applied.replace(edits[k].start, edits[k].end - edits[k].start, edits[k].replacement);
  }
  return applied;
}
