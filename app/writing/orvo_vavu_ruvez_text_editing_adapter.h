// Between the engine's answer and a text field: a result becomes a new editing value only when
// every edit fits the text exactly, and a field is settled completely before a send or save.
#pragma once

#include <QtCore/QString>
#include <functional>
#include <qcoro/qcorotask.h>

#include "app/writing/orvo_vavu_ruvez_text_engine.h"

// What a field shows: text, selection (base and extent; -1 when the field has none) and the range an
// input method is composing (-1 when none). Offsets are UTF-16 code units.
struct OrvoVavuRuvezEditingValue {
  QString text;
  qsizetype base = -1;
  qsizetype extent = -1;
  qsizetype composingStart = -1;
  qsizetype composingEnd = -1;

  bool composing() const { return composingStart >= 0 && composingEnd > composingStart; }
  bool selectionValid() const { return base >= 0 && extent >= 0; }
  bool collapsed() const { return selectionValid() && base == extent; }
  bool operator==(const OrvoVavuRuvezEditingValue&) const = default;

  static OrvoVavuRuvezEditingValue caretAt(QString text, qsizetype offset) { return {std::move(text), offset, offset}; }
};

// The field's own checks (validator, length limit): the value to keep given the old and new one.
using OrvoVavuRuvezFormatter = std::function<OrvoVavuRuvezEditingValue(const OrvoVavuRuvezEditingValue& oldValue,
                                                                       const OrvoVavuRuvezEditingValue& newValue)>;

class OrvoVavuRuvezTextEditingAdapter {
 public:
  static constexpr int kMaxFinalizeRounds = 64;

  // The corrected value, or the value unchanged (composing, or any failure). result, when given,
  // receives the engine's raw answer.
  static QCoro::Task<OrvoVavuRuvezEditingValue> correct(OrvoVavuRuvezEditingValue value, OrvoVavuRuvezTextEngine& engine,
                                                        OrvoVavuRuvezContext context,
                                                        std::function<void(const OrvoVavuRuvezResult&)> result = {});
  // The value with the result applied, or unchanged when anything about the result does not fit.
  static OrvoVavuRuvezEditingValue applyResult(const OrvoVavuRuvezEditingValue& value, const OrvoVavuRuvezResult& result);
  // Where an offset lands once the sorted edits are applied.
  static qsizetype mapOffset(qsizetype offset, const QList<OrvoVavuRuvezEdit>& sortedEdits);

  // Asks the engine until the text settles. Fails with OrvoStateError "Writing is composing.",
  // "Writing changed.", "Pending correction is unavailable." or "Correction did not settle.".
  // The engine (and what current reads) must outlive the call.
  static QCoro::Task<OrvoVavuRuvezEditingValue> finalizeValue(OrvoVavuRuvezEditingValue value,
                                                              OrvoVavuRuvezTextEngine& engine,
                                                              OrvoVavuRuvezContext context,
                                                              OrvoVavuRuvezFormatter formatter,
                                                              std::function<bool()> current);
};
