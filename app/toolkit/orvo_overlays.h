// Overlays every screen uses: snack bars, dialogs, modal bottom sheets and tooltips.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QQueue>
#include <QtCore/QVariant>
#include <functional>

#include "app/toolkit/orvo_scope.h"

class QLabel;
class OrvoText;
class QTimer;
class OrvoSnackBar;

inline constexpr int kOrvoSnackBarDefaultMs = 4000;

struct OrvoSnackBarRequest {
  QString text;  // shown as plain text
  int durationMs = kOrvoSnackBarDefaultMs;
  QString actionLabel;  // empty: no action
  std::function<void()> onAction;
};

// Shows snack bars over its child, one at a time in request order.
class OrvoMessenger : public OrvoScopeWidget {
  Q_OBJECT
 public:
  explicit OrvoMessenger(QWidget* parent = nullptr);
  static OrvoMessenger* maybeOf(const QWidget* widget);

  OrvoSnackBar* showSnackBar(const OrvoSnackBarRequest& request);
  OrvoSnackBar* currentSnackBar() const { return current_; }
  void hideCurrentSnackBar();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void showNext();
  void place();
  QPointer<OrvoSnackBar> current_;
  QQueue<QPointer<OrvoSnackBar>> queue_;
};

class OrvoSnackBar : public QWidget {
  Q_OBJECT
 public:
  OrvoSnackBar(const OrvoSnackBarRequest& request, QWidget* parent);
  QString text() const { return request_.text; }
  int durationMs() const { return request_.durationMs; }
  QSize sizeHint() const override;

 Q_SIGNALS:
  void closed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class OrvoMessenger;
  void start();
  QWidget* action_ = nullptr;
  OrvoSnackBarRequest request_;
  OrvoText* label_;
  QTimer* timer_;
};

// Shows a snack bar in the nearest messenger above `context`; null when there is none.
OrvoSnackBar* orvoShowSnackBar(const QWidget* context, const OrvoSnackBarRequest& request);

struct OrvoDialogAction {
  QString label;
  QVariant value;  // the dialog's result when chosen
  bool filled = false;
  std::function<QVariant()> result;  // when set, gives the result at the moment of choosing instead
};

// A dialog panel painted from the theme: title, message and a row of actions.
class OrvoDialogBox : public QWidget {
  Q_OBJECT
 public:
  OrvoDialogBox(const QString& title, const QString& message, const QList<OrvoDialogAction>& actions,
                QWidget* parent = nullptr);
  // Custom content between title and actions.
  OrvoDialogBox(const QString& title, QWidget* content, const QList<OrvoDialogAction>& actions,
                QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void build(const QString& title, QWidget* content, const QList<OrvoDialogAction>& actions);
  void restyle();
  OrvoText* title_ = nullptr;
  OrvoText* message_ = nullptr;
};

// Dialog content of a given width that narrows with a narrower window instead of running past
// the dialog's edge; lay its children out in a layout of its own.
class OrvoDialogColumn : public QWidget {
 public:
  explicit OrvoDialogColumn(int width, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 private:
  int width_;
};

struct OrvoModalOptions {
  QString name;                 // route name (keys such as "power-menu")
  bool barrierDismissible = true;
  bool showDragHandle = false;  // sheets
};

// Pushes the content as a dialog route on the outermost navigator above `context`; the future gets
// the value the route is popped with (empty when dismissed or when there is no navigator).
QFuture<QVariant> orvoShowDialog(const QWidget* context, QWidget* content, const OrvoModalOptions& options = {});
// The same as a modal bottom sheet, in a sheet frame with the theme's shape and drag handle.
QFuture<QVariant> orvoShowModalBottomSheet(const QWidget* context, QWidget* content,
                                           const OrvoModalOptions& options = {});
// Closes the modal route `content` belongs to with `result`.
void orvoCloseModal(const QWidget* content, const QVariant& result = {});

// A short message shown near a widget while the pointer rests on it.
class OrvoTooltip : public QObject {
  Q_OBJECT
 public:
  // Installs a tooltip on `target`; replaces an earlier one.
  static OrvoTooltip* install(QWidget* target, const QString& message);
  static OrvoTooltip* of(const QWidget* target);
  QString message() const { return message_; }
  bool isShowing() const { return bubble_; }
  void showNow();
  void hideNow();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  OrvoTooltip(QWidget* target, QString message);
  QPointer<QWidget> target_;
  QString message_;
  // Made when first needed: most targets are never hovered.
  QTimer* timer(QTimer*& slot, void (OrvoTooltip::*fire)());
  QTimer* wait_ = nullptr;
  QTimer* hide_ = nullptr;
  QPointer<QWidget> bubble_;
};
