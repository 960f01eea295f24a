// What writing surfaces exchange with the correction engines: one proposed edit, an engine's answer
// for one text, and the interface every engine implements. Offsets are UTF-16 code units.
#pragma once

#include <QtCore/QHashFunctions>
#include <QtCore/QList>
#include <QtCore/QString>
#include <qcoro/qcorotask.h>

#include "app/writing/orvo_vavu_ruvez_context.h"

struct OrvoVavuRuvezEdit {
  qsizetype start = 0;
  qsizetype end = 0;  // equal to start: a pure insertion
  QString replacement;

  bool operator==(const OrvoVavuRuvezEdit&) const = default;
};

size_t qHash(const OrvoVavuRuvezEdit& edit, size_t seed = 0) noexcept;

struct OrvoVavuRuvezResult {
  qsizetype textLength = 0;
  QList<OrvoVavuRuvezEdit> edits;  // in the order the engine gave them
  bool hasPendingWork = false;     // ask again for the same text
  bool available = false;          // false: unreachable, or the answer was malformed

  bool operator==(const OrvoVavuRuvezResult&) const = default;

  // Nothing to apply: no edits, no pending work, not available.
  static OrvoVavuRuvezResult fallback(qsizetype textLength) { return {textLength, {}, false, false}; }
  // Nothing to apply, but the engine did answer (or the answer no longer matters).
  static OrvoVavuRuvezResult settled(qsizetype textLength) { return {textLength, {}, false, true}; }
};

size_t qHash(const OrvoVavuRuvezResult& result, size_t seed = 0) noexcept;

// A position within 0..length that does not fall between a high surrogate and the low one after it.
bool orvoVavuRuvezIsUtf16Boundary(const QString& text, qsizetype position);

class OrvoVavuRuvezTextEngine {
 public:
  virtual ~OrvoVavuRuvezTextEngine();
  // A result for exactly this text.
  virtual QCoro::Task<OrvoVavuRuvezResult> correct(QString text, OrvoVavuRuvezContext context) = 0;
};
