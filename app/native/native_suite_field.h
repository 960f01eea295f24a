// Pieces shared by the desktop tools and the throne workspaces: their labelled text field, a tappable
// row, the palette they read, and the keyboard rules of their scrolling lists.
#pragma once

#include <QtCore/QString>
#include <functional>

#include "app/native/kit/orvo_native_kit.h"
#include "app/toolkit/orvo_control.h"

class QAbstractScrollArea;
class QHBoxLayout;
class QVBoxLayout;
class OrvoInputFrame;
class OrvoTamberloPalette;
class OrvoThemeScope;

// The palette of the nearest presentation scope, or null without one.
const OrvoTamberloPalette* nativePresentationPalette(const QWidget* context);
// That palette, else linen by day.
const OrvoTamberloPalette& nativeSuitePalette(const QWidget* context);
OrvoTextStyle nativeTextStyle(double size, const QColor& color, int weight = 400);

// A labelled field in the palette's surface colour with its border, the action colour while
// focused: one line, or an area growing from minLines to maxLines. The widget carries the key.
class NativeSuiteField : public NativeLookWatcher {
  Q_OBJECT
 public:
  struct Fields {
    QString key;
    QString label;
    QString hint;
    int minLines = 1;
    int maxLines = 1;
  };
  explicit NativeSuiteField(Fields fields, QWidget* parent = nullptr);

  QString text() const;
  void setText(const QString& text);
  // The QLineEdit or QPlainTextEdit that takes the focus.
  QWidget* editor() const { return editor_; }
  OrvoInputFrame* frame() const { return frame_; }

 Q_SIGNALS:
  void textChanged(const QString& text);

 protected:
  void lookChanged() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  OrvoThemeScope* scope_;
  OrvoInputFrame* frame_;
  QWidget* editor_;
  bool multiLine_;
};

// A row that runs its action when clicked or operated by key, without press feedback. The action
// runs after the event, since it may replace the row.
class NativeTapRow : public OrvoControl {
  Q_OBJECT
 public:
  NativeTapRow(QString key, std::function<void()> onTap, QWidget* parent = nullptr);
  QHBoxLayout* row() const { return row_; }
  void activate() override;
  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }

 protected:
  bool enterActivates() const override { return true; }

 private:
  std::function<void()> onTap_;
  QHBoxLayout* row_;
};

// What a suite box paints: a rounded fill and border (an invalid colour paints nothing).
struct NativeBoxColors {
  QColor fill;
  QColor border;
  double borderWidth = 1;
};

// A box whose colours follow the palette where it stands (null: no presentation scope): it paints
// them and tells every look follower, so the texts inside restyle with it.
class NativeSuiteBox : public NativeLookWatcher {
  Q_OBJECT
 public:
  using Palette = const OrvoTamberloPalette*;
  explicit NativeSuiteBox(double radius = 18, QWidget* parent = nullptr);
  void setColors(std::function<NativeBoxColors(Palette)> colors);
  void onLook(std::function<void(Palette)> follower);
  // The box's column; its margins are the inner padding.
  QVBoxLayout* column() const { return column_; }

 protected:
  void lookChanged() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  double radius_;
  std::function<NativeBoxColors(Palette)> colors_;
  QList<std::function<void(Palette)>> followers_;
  NativeBoxColors shown_;
  QVBoxLayout* column_;
};

// A filled or outlined button at least 56 high that runs `action` through the press feedback (the
// button carries the key), coloured from the palette where it stands, else linen by day.
NativeSuiteBox* nativeSuiteButton(bool filled, const QString& key, const QString& text, const QString& icon,
                                  NativeAction action);

// A drag across the list's viewport takes the keyboard focus away from the field that has it.
void nativeDismissKeyboardOnDrag(QAbstractScrollArea* list);
// A press on `area` that no control inside took (text, cards, the gaps) takes the keyboard focus
// away from the field that has it.
void nativeUnfocusOnTap(QWidget* area);
// Removes the keyboard focus from whatever has it in `context`'s window.
void nativeClearFocus(const QWidget* context);
