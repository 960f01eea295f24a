/*
 * Defines hashing that covers the same fields as equality, and the surrogate check that guards
 * edit and selection offsets.
 */
#include "app/writing/orvo_vavu_ruvez_text_engine.h"

size_t qHash(const OrvoVavuRuvezEdit& edit, size_t seed) noexcept {
  return qHashMulti(seed, edit.start, edit.end, edit.replacement);
}

size_t qHash(const OrvoVavuRuvezResult& result, size_t seed) noexcept {
  return qHashMulti(seed, result.textLength, result.hasPendingWork, result.available,
                    qHashRange(result.edits.cbegin(), result.edits.cend()));
}

bool orvoVavuRuvezIsUtf16Boundary(const QString& text, qsizetype position) {
  if (position < 0 || position > text.size()) return false;
  if (position == 0 || position == text.size()) return true;
  // For "a", an emoji of two units and "b", positions 0, 1, 3 and 4 pass, while 2 would split the
  // pair.
  return !(text[position - 1].isHighSurrogate() && text[position].isLowSurrogate());
}

OrvoVavuRuvezTextEngine::~OrvoVavuRuvezTextEngine() = default;
