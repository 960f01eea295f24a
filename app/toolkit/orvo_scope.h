// Inherited scopes: a widget that holds a value for everything below it, found by walking up parents.
#pragma once

#include <QtWidgets/QWidget>

// A scope wraps one child that fills it. Dependents connect to changed() to rebuild.
class OrvoScopeWidget : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoScopeWidget(QWidget* parent = nullptr);

  // Takes ownership of the child and lays it over the whole scope; the previous child is deleted.
  void setChild(QWidget* child);
  QWidget* child() const { return child_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 Q_SIGNALS:
  void changed();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // A child moved elsewhere or deleted stops being the child, so it is never laid out or deleted here.
  void childEvent(QChildEvent* event) override;

 private:
  QWidget* child_ = nullptr;
};

// The nearest ancestor of `from` (itself included) that is a T, or null.
template <typename T>
T* orvoFindAncestor(const QWidget* from) {
  for (QWidget* w = const_cast<QWidget*>(from); w; w = w->parentWidget()) {
    if (auto* found = qobject_cast<T*>(w)) return found;
  }
  return nullptr;
}
