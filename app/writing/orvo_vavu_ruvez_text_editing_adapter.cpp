/*
 * Carries engine answers into a field's value, moving the selection along with the text. A single
 * correction goes through correct and applyResult and falls back to the value it was given.
 * finalizeValue repeats that step, with the field's formatter after it, until a round changes no
 * text and leaves nothing pending, and it throws when it cannot get there.
 */
#include "app/writing/orvo_vavu_ruvez_text_editing_adapter.h"

#include <QtCore/QSet>
#include <algorithm>

#include "app/common/orvo_error.h"
#include "app/writing/orvo_vavu_ruvez_adaptive_text_engine.h"

QCoro::Task<OrvoVavuRuvezEditingValue> OrvoVavuRuvezTextEditingAdapter::correct(
    OrvoVavuRuvezEditingValue value, OrvoVavuRuvezTextEngine& engine, OrvoVavuRuvezContext context,
    std::function<void(const OrvoVavuRuvezResult&)> result) {
  // A composing field is left alone without asking the engine, so the result callback is not
  // called either.
  if (value.composing()) co_return value;
  try {
    const OrvoVavuRuvezResult answer = co_await engine.correct(value.text, std::move(context));
    if (result) result(answer);
    co_return applyResult(value, answer);
  } catch (...) {
    // This also covers a callback that throws: the field then keeps its value although the engine
    // answered.
    co_return value;
  }
}

// Walks the edits from the left, with delta holding the length change of those wholly before the
// offset. The edits must be sorted and must not overlap, since the walk stops at the first one
// that starts after the offset. With 2 to 6 replaced by "x", offset 8 becomes 5.
qsizetype OrvoVavuRuvezTextEditingAdapter::mapOffset(qsizetype offset, const QList<OrvoVavuRuvezEdit>& sortedEdits) {
  qsizetype delta = 0;
  for (const OrvoVavuRuvezEdit& edit : sortedEdits) {
    if (offset < edit.start) break;
    const qsizetype length = edit.replacement.size();
    // The caret moves behind text inserted exactly where it stands.
    if (edit.start == edit.end && edit.start == offset) return edit.start + delta + length;
    // Inside a replaced range the offset keeps its distance from the start, capped at the new
    // length: with 2 to 6 replaced by "x", offset 5 becomes 2 + min(3, 1) = 3.
    if (offset <= edit.end) return edit.start + delta + std::min(std::max<qsizetype>(offset - edit.start, 0), length);
    delta += length - (edit.end - edit.start);
  }
  return offset + delta;
}

OrvoVavuRuvezEditingValue OrvoVavuRuvezTextEditingAdapter::applyResult(const OrvoVavuRuvezEditingValue& value,
                                                                      const OrvoVavuRuvezResult& result) {
  const QString& text = value.text;
  if (value.composing() || result.edits.isEmpty() || !value.selectionValid() || result.textLength != text.size() ||
      !orvoVavuRuvezIsUtf16Boundary(text, value.base) || !orvoVavuRuvezIsUtf16Boundary(text, value.extent)) {
    return value;
  }
  QList<OrvoVavuRuvezEdit> edits = result.edits;
  std::stable_sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  // Every edit is checked before the text is touched, so one bad edit rejects the whole result and
  // no half-applied text can come out.
  for (qsizetype i = 0; i < edits.size(); ++i) {
    const OrvoVavuRuvezEdit& edit = edits[i];
    if (edit.start < 0 || edit.end < edit.start || edit.end > text.size()) return value;
    if (i > 0 && (edit.start < edits[i - 1].end || edit.start == edits[i - 1].start)) return value;
    if (!orvoVavuRuvezIsUtf16Boundary(text, edit.start) || !orvoVavuRuvezIsUtf16Boundary(text, edit.end)) return value;
  }
  QString corrected = text;
  for (auto edit = edits.crbegin(); edit != edits.crend(); ++edit) {
    corrected.replace(edit->start, edit->end - edit->start, edit->replacement);
  }
  // Both ends are mapped separately through the original offsets, so a selection made backwards
  // keeps its direction.
  const qsizetype base = mapOffset(value.base, edits);
  const qsizetype extent = mapOffset(value.extent, edits);
  if (base < 0 || extent < 0 || base > corrected.size() || extent > corrected.size()) return value;
  return {corrected, base, extent};
}

QCoro::Task<OrvoVavuRuvezEditingValue> OrvoVavuRuvezTextEditingAdapter::finalizeValue(
    OrvoVavuRuvezEditingValue value, OrvoVavuRuvezTextEngine& engine, OrvoVavuRuvezContext context,
    OrvoVavuRuvezFormatter formatter, std::function<bool()> current) {
  if (value.composing()) throw OrvoStateError(QStringLiteral("Writing is composing."));
  const OrvoVavuRuvezEditingValue original = value;
  const bool ownSelection = !value.selectionValid();
  // applyResult refuses a value without a selection, so a field that has none gets a caret at the
  // end for the duration of the loop.
  if (ownSelection) value = OrvoVavuRuvezEditingValue::caretAt(value.text, value.text.size());
  const OrvoVavuRuvezContext finalizing = context.copyWith(std::nullopt, true);
  // The document engine for long texts works on the adaptive engine, so with another engine a text
  // of any length goes to it in one piece.
  auto* adaptive = dynamic_cast<OrvoVavuRuvezAdaptiveTextEngine*>(&engine);
  QSet<QString> seen{value.text};
  bool pendingSeen = false;
  for (int round = 0; round < kMaxFinalizeRounds; ++round) {
    if (!current()) throw OrvoStateError(QStringLiteral("Writing changed."));
    OrvoVavuRuvezResult result;
    if (adaptive && value.text.size() > OrvoVavuRuvezDocumentEngine::kWindowUnits) {
      OrvoVavuRuvezDocumentEngine document(*adaptive, current);
      result = co_await document.correct(value.text, finalizing);
    } else {
      result = co_await engine.correct(value.text, finalizing);
    }
    if (!current()) throw OrvoStateError(QStringLiteral("Writing changed."));
    // An engine that is unavailable before any work was pending is accepted: the value stays as it
    // is, though the formatter still sees it.
    if (!result.available && pendingSeen) throw OrvoStateError(QStringLiteral("Pending correction is unavailable."));
    pendingSeen = pendingSeen || result.hasPendingWork;
    OrvoVavuRuvezEditingValue candidate = result.available ? applyResult(value, result) : value;
    if (formatter) candidate = formatter(value, candidate);
    // Changed text goes round again even when nothing is pending, so the engine and the formatter
    // both have to accept the final text. A formatter that keeps undoing an edit gives unchanged
    // text here, not a cycle.
    if (candidate.text != value.text) {
      if (seen.contains(candidate.text)) throw OrvoStateError(QStringLiteral("Correction did not settle."));
      seen.insert(candidate.text);
      value = candidate;
      continue;
    }
    if (!result.hasPendingWork) {
      // The caret was lent for the loop, so the field gets back the selection it came with.
      if (ownSelection) {
        candidate.base = original.base;
        candidate.extent = original.extent;
      }
      co_return candidate;
    }
  }
  throw OrvoStateError(QStringLiteral("Correction did not settle."));
}
