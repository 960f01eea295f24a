// The controller a composer puts on its QPlainTextEdit or QTextEdit when it wants corrections shown:
// each applied correction is kept as a transition with its changed spans, and while one is on show
// the spans are drawn at a reveal opacity the host animates. Other fields take corrections plainly.
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <optional>

#include "app/writing/orvo_vavu_ruvez_context.h"
#include "app/writing/orvo_vavu_ruvez_text_editing_adapter.h"

class QWidget;

// Offsets into the text before the correction (old) and after it (new); start <= end.
struct OrvoVavuRuvezTransitionSpan {
  qsizetype oldStart = 0;
  qsizetype oldEnd = 0;
  qsizetype newStart = 0;
  qsizetype newEnd = 0;
  bool operator==(const OrvoVavuRuvezTransitionSpan&) const = default;
};

struct OrvoVavuRuvezTextTransition {
  OrvoVavuRuvezEditingValue before;
  OrvoVavuRuvezEditingValue after;
  QList<OrvoVavuRuvezTransitionSpan> spans;  // in text order
};

class OrvoVavuRuvezEditingController : public QObject {
  Q_OBJECT
 public:
  // Binds editor (a QPlainTextEdit or QTextEdit) and lives as its child.
  explicit OrvoVavuRuvezEditingController(QWidget* editor);
  ~OrvoVavuRuvezEditingController() override;

  // The controller bound to editor, or none.
  static OrvoVavuRuvezEditingController* of(const QWidget* editor);

  QWidget* editor() const { return editor_; }
  OrvoVavuRuvezEditingValue value() const;

  const OrvoVavuRuvezContext& correctionContext() const { return correctionContext_; }
  void setCorrectionContext(OrvoVavuRuvezContext context) { correctionContext_ = std::move(context); }
  bool motionEnabled() const { return motionEnabled_; }
  void setMotionEnabled(bool enabled) { motionEnabled_ = enabled; }

  // The transition on show, or none.
  const std::optional<OrvoVavuRuvezTextTransition>& transition() const { return transition_; }
  // The last one committed, shown or not.
  const std::optional<OrvoVavuRuvezTextTransition>& lastTransition() const { return lastTransition_; }
  double reveal() const { return reveal_; }
  bool disposed() const { return disposed_; }

  // Takes a corrected value (one undoable edit). hints: the engine's edits that produced it, used to
  // narrow the changed spans. Ignored while composing, once disposed, or when nothing changes.
  void commitCorrection(const OrvoVavuRuvezEditingValue& value, const std::optional<QList<OrvoVavuRuvezEdit>>& hints);
  void finishTransition();
  void setReveal(double reveal);
  // Owners call it with their page; every later correction is ignored.
  void dispose();

  // The changed spans of a correction: narrowed by valid hints, else the differing middle.
  static QList<OrvoVavuRuvezTransitionSpan> spansFor(const QString& before, const QString& after,
                                                     const std::optional<QList<OrvoVavuRuvezEdit>>& hints);
  static bool validHints(const QString& before, const QString& after, const QList<OrvoVavuRuvezEdit>& edits);

 Q_SIGNALS:
  // The transition on show changed. When one starts it fires before the field takes the corrected
  // text, so the field still shows the old one.
  void transitionChanged();

 private:
  // Draws the spans of the transition on show at the reveal opacity, or the field plainly.
  void render();
  void clearFormats();

  QPointer<QWidget> editor_;
  OrvoVavuRuvezContext correctionContext_ = OrvoVavuRuvezContext::defaults();
  bool motionEnabled_ = false;
  bool disposed_ = false;
  std::optional<OrvoVavuRuvezTextTransition> transition_;
  std::optional<OrvoVavuRuvezTextTransition> lastTransition_;
  double reveal_ = 1.0;
  QList<int> formattedBlocks_;
};
