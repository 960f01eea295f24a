// Inherited scopes: a widget that holds a value for everything below it, found by walking up parents.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

// For a widget that shows one other filling it within its contents margins: the other's size hint
// with the margins, its height for a width inside them (-1 when it has none), and the size policy's
// height-for-width flag following the other's (a scroll area reads it from the policy).
QSize orvoHintWithin(const QWidget* holder, QSize inner);
int orvoHeightForWidthWithin(const QWidget* holder, const QWidget* inner, int width);
void orvoFollowHeightForWidth(QWidget* holder, const QWidget* inner);

// A scope wraps one child that fills it (within its contents margins), and asks for the child's
// size: wrapped text inside keeps its height for the width it is given. Dependents connect to
// changed() to rebuild.
class OrvoScopeWidget : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoScopeWidget(QWidget* parent = nullptr);

  // Takes ownership of the child and lays it over the whole scope; the previous child is deleted.
  // A scope that takes a child from a window it is not in, and joins that window after, puts the
  // child back where it stood in the window's focus chain.
  void setChild(QWidget* child);
  QWidget* child() const { return child_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 Q_SIGNALS:
  void changed();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // A child moved elsewhere or deleted stops being the child, so it is never laid out or deleted here.
  void childEvent(QChildEvent* event) override;

 private:
  friend class OrvoScopeWatch;
  // A scroll area reads whether a widget without a layout of its own has a height for its width
  // from its size policy: the scope's follows its child's.
  void followChildHeightForWidth();

  QWidget* child_ = nullptr;
  QPointer<QWidget> focusAnchor_;
};

// Qt puts a subtree that joins a window at the end of that window's focus chain. This moves the
// subtree, containers and all, back to right after `anchor` (and what follows it of its own), so Tab
// reaches its controls in reading order. Nothing happens when the two are in different windows.
void orvoPlaceInFocusChainAfter(QWidget* anchor, QWidget* subtree);
// The same, to right after its parent: first of the parent's own (a bar inserted above a page's
// body, a leading control made after the rest).
void orvoPlaceFirstInFocusChain(QWidget* subtree);

// The nearest ancestor of `from` (itself included) that is a T, or null.
template <typename T>
T* orvoFindAncestor(const QWidget* from) {
  for (QWidget* w = const_cast<QWidget*>(from); w; w = w->parentWidget()) {
    if (auto* found = qobject_cast<T*>(w)) return found;
  }
  return nullptr;
}
