#include "app/writing/orvo_vavu_ruvez_editing_controller.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>
#include <algorithm>
#include <cmath>

#include "app/writing/orvo_vavu_ruvez_host.h"

namespace {

constexpr const char* kControllerProperty = "orvoVavuRuvezEditingController";

QTextDocument* documentOf(QWidget* editor) {
  if (auto* plain = qobject_cast<QPlainTextEdit*>(editor)) return plain->document();
  if (auto* rich = qobject_cast<QTextEdit*>(editor)) return rich->document();
  return nullptr;
}

bool splitsPair(const QString& text, qsizetype position) {
  return position > 0 && position < text.size() && text.at(position).isLowSurrogate();
}

QList<OrvoVavuRuvezEdit> sortedByStart(QList<OrvoVavuRuvezEdit> edits) {
  std::stable_sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  return edits;
}

}  // namespace

OrvoVavuRuvezEditingController::OrvoVavuRuvezEditingController(QWidget* editor) : QObject(editor), editor_(editor) {
  editor->setProperty(kControllerProperty, QVariant::fromValue(static_cast<QObject*>(this)));
  if (QTextDocument* document = documentOf(editor)) {
    connect(document, &QTextDocument::contentsChanged, this, &OrvoVavuRuvezEditingController::render);
  }
}

OrvoVavuRuvezEditingController::~OrvoVavuRuvezEditingController() {
  if (editor_) editor_->setProperty(kControllerProperty, QVariant());
}

OrvoVavuRuvezEditingController* OrvoVavuRuvezEditingController::of(const QWidget* editor) {
  if (!editor) return nullptr;
  return qobject_cast<OrvoVavuRuvezEditingController*>(editor->property(kControllerProperty).value<QObject*>());
}

OrvoVavuRuvezEditingValue OrvoVavuRuvezEditingController::value() const { return OrvoVavuRuvezHost::valueOf(editor_); }

bool OrvoVavuRuvezEditingController::validHints(const QString& before, const QString& after,
                                                const QList<OrvoVavuRuvezEdit>& edits) {
  qsizetype oldCursor = 0, newCursor = 0;
  for (const OrvoVavuRuvezEdit& edit : edits) {
    if (edit.start < oldCursor || edit.end < edit.start || edit.end > before.size()) return false;
    if (splitsPair(before, edit.start) || splitsPair(before, edit.end)) return false;
    const qsizetype kept = edit.start - oldCursor;
    const qsizetype replaced = edit.replacement.size();
    if (newCursor + kept + replaced > after.size()) return false;
    if (QStringView(before).mid(oldCursor, kept) != QStringView(after).mid(newCursor, kept)) return false;
    newCursor += kept;
    if (QStringView(after).mid(newCursor, replaced) != edit.replacement) return false;
    oldCursor = edit.end;
    newCursor += replaced;
  }
  return before.size() - oldCursor == after.size() - newCursor &&
         QStringView(before).mid(oldCursor) == QStringView(after).mid(newCursor);
}

QList<OrvoVavuRuvezTransitionSpan> OrvoVavuRuvezEditingController::spansFor(
    const QString& before, const QString& after, const std::optional<QList<OrvoVavuRuvezEdit>>& hints) {
  if (hints && !hints->isEmpty()) {
    const QList<OrvoVavuRuvezEdit> edits = sortedByStart(*hints);
    if (validHints(before, after, edits)) {
      QList<OrvoVavuRuvezTransitionSpan> spans;
      qsizetype delta = 0;
      for (const OrvoVavuRuvezEdit& edit : edits) {
        const QStringView old = QStringView(before).mid(edit.start, edit.end - edit.start);
        const QStringView replacement(edit.replacement);
        qsizetype p = 0;
        while (p < old.size() && p < replacement.size() && old[p] == replacement[p]) ++p;
        if (p > 0 && p < old.size() && old[p].isLowSurrogate()) --p;
        qsizetype q = 0;
        while (q < old.size() - p && q < replacement.size() - p &&
               old[old.size() - 1 - q] == replacement[replacement.size() - 1 - q]) {
          ++q;
        }
        if (q > 0 && old[old.size() - q].isLowSurrogate()) --q;
        if (p + q < old.size() || p + q < replacement.size()) {
          spans.append({edit.start + p, edit.end - q, edit.start + p + delta, edit.start + delta + replacement.size() - q});
        }
        delta += replacement.size() - (edit.end - edit.start);
      }
      return spans;
    }
  }
  qsizetype j = 0;
  while (j < before.size() && j < after.size() && before[j] == after[j]) ++j;
  if (j > 0 && j < before.size() && before[j].isLowSurrogate()) --j;
  qsizetype oldEnd = before.size(), newEnd = after.size();
  while (oldEnd > j && newEnd > j && before[oldEnd - 1] == after[newEnd - 1]) --oldEnd, --newEnd;
  if (oldEnd < before.size() && before[oldEnd].isLowSurrogate()) ++oldEnd, ++newEnd;
  return {{j, oldEnd, j, newEnd}};
}

void OrvoVavuRuvezEditingController::commitCorrection(const OrvoVavuRuvezEditingValue& value,
                                                      const std::optional<QList<OrvoVavuRuvezEdit>>& hints) {
  if (disposed_ || !editor_) return;
  const OrvoVavuRuvezEditingValue current = this->value();
  if (value == current || current.composing()) return;
  finishTransition();
  if (value.text != current.text) {
    OrvoVavuRuvezTextTransition transition{current, value, spansFor(current.text, value.text, hints)};
    lastTransition_ = transition;
    if (motionEnabled_) {
      reveal_ = 0;
      transition_ = std::move(transition);
      Q_EMIT transitionChanged();
      if (!editor_) return;
    }
  }
  OrvoVavuRuvezHost::writeValue(editor_, value);
}

void OrvoVavuRuvezEditingController::finishTransition() {
  if (disposed_ || !transition_) return;
  reveal_ = 1;
  transition_.reset();
  render();
  Q_EMIT transitionChanged();
}

void OrvoVavuRuvezEditingController::setReveal(double reveal) {
  if (disposed_ || !transition_ || !std::isfinite(reveal)) return;
  reveal = std::clamp(reveal, 0.0, 1.0);
  if (reveal == reveal_) return;
  reveal_ = reveal;
  render();
}

void OrvoVavuRuvezEditingController::dispose() {
  if (disposed_) return;
  transition_.reset();
  lastTransition_.reset();
  reveal_ = 1;
  render();
  disposed_ = true;
}

void OrvoVavuRuvezEditingController::clearFormats() {
  QTextDocument* document = documentOf(editor_);
  const QList<int> blocks = std::exchange(formattedBlocks_, {});
  if (!document) return;
  for (int number : blocks) {
    const QTextBlock block = document->findBlockByNumber(number);
    if (!block.isValid() || !block.layout() || block.layout()->formats().isEmpty()) continue;
    block.layout()->clearFormats();
    document->markContentsDirty(block.position(), block.length());
  }
}

void OrvoVavuRuvezEditingController::render() {
  QTextDocument* document = documentOf(editor_);
  if (!document) return;
  clearFormats();
  if (!transition_ || value().composing() || document->toPlainText() != transition_->after.text) return;
  const QColor fieldColour = editor_->palette().color(QPalette::Text);
  QMap<int, QList<QTextLayout::FormatRange>> ranges;
  for (const OrvoVavuRuvezTransitionSpan& span : transition_->spans) {
    for (QTextBlock block = document->findBlock(static_cast<int>(span.newStart));
         block.isValid() && block.position() < span.newEnd; block = block.next()) {
      const qsizetype from = std::max<qsizetype>(span.newStart, block.position());
      const qsizetype to = std::min<qsizetype>(span.newEnd, block.position() + block.length() - 1);
      if (to <= from) continue;
      QTextCursor at(document);
      at.setPosition(static_cast<int>(from + 1));
      const QBrush own = at.charFormat().foreground();
      QColor colour = own.style() == Qt::NoBrush ? fieldColour : own.color();
      colour.setAlphaF(colour.alphaF() * static_cast<float>(reveal_));
      QTextLayout::FormatRange range;
      range.start = static_cast<int>(from - block.position());
      range.length = static_cast<int>(to - from);
      range.format.setForeground(colour);
      ranges[block.blockNumber()].append(range);
    }
  }
  for (auto it = ranges.cbegin(); it != ranges.cend(); ++it) {
    const QTextBlock block = document->findBlockByNumber(it.key());
    block.layout()->setFormats(it.value());
    document->markContentsDirty(block.position(), block.length());
    formattedBlocks_.append(it.key());
  }
}
