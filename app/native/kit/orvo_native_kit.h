// The page kit of the native programs (Boost tools, the report pipeline, Vedodivo, Missionaries,
// the personal and profile programs, zirazovi): one set of components with two looks, a compact
// phone look in fixed colours and, on a window at least 760 wide under a branded palette, a tablet
// look in the palette's roles inside the branded module frame.
//
// Every component resolves its look when it is shown, whenever the presentation or theme above it
// changes and whenever its window crosses the 760 line; nothing is taken once at construction.
// Controls run their action through the press feedback (awaited when asynchronous); a control
// without an action is disabled and makes no sound.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QAbstractButton;
class QVBoxLayout;
class OrvoButton;
class OrvoColoredBox;
class OrvoIcon;
class OrvoScrollView;
class OrvoTamberloModuleFrame;
class OrvoTamberloPalette;
class OrvoTamberloSurface;
class OrvoText;
class OrvoTextArea;
class OrvoThemeScope;

// One phase of a report pipeline: the short id used in messages ("1", "ABC") and its list line.
struct OrvoNativePipelinePhase {
  QString id;
  QString label;
  bool operator==(const OrvoNativePipelinePhase&) const = default;
};

// What a control runs; may finish later. An empty one disables its control.
using NativeAction = std::function<QCoro::Task<void>()>;
// A synchronous step as an action (empty stays empty).
NativeAction nativeAction(std::function<void()> step);

// The window is at least 760 wide and a branded palette applies: the tablet look's palette, else null.
const OrvoTamberloPalette* nativeTamberlo(const QWidget* context);
// The same rule on given values (a width that is not a number is never tablet).
bool nativeTamberlo(double windowWidth, bool palettePresent);
// Wraps a page body in the branded module frame: at most 1120 wide, insets 28, 20, 28, 24,
// centred, the body's own background cleared while the card shows. Takes ownership of `body`.
OrvoTamberloModuleFrame* nativeTabletFrame(QWidget* body);

// The colours of the look in force at one place.
struct NativeLook {
  bool tablet = false;
  QColor pageBackground, header, surface, panel, ink, muted, action, border, noticeIcon, noticeBorder;
  bool operator==(const NativeLook&) const = default;
};
NativeLook nativeLookAt(const QWidget* context);
// The colour of a text standing on the page itself: `light` in the tablet look and on the phone
// look's dark ground, the craft navy where the refined presentation gives the page a light ground.
QColor nativeInkOnPage(const NativeLook& look, const QColor& light);

// Wires a button to an action through the press feedback: disabled without one; a failure of the
// action ends that press (logged by type) and the control stays usable.
void nativeConnectAction(QAbstractButton* button, NativeAction action);

// The base of the pieces whose colours follow where they stand: lookChanged() runs when the widget
// is polished, shown or moved, whenever the presentation or theme above it changes and whenever
// its window is resized (the 760 line, narrow headers).
class NativeLookWatcher : public QWidget {
  Q_OBJECT
 public:
  explicit NativeLookWatcher(QWidget* parent = nullptr);
  ~NativeLookWatcher() override;

 protected:
  virtual void lookChanged() = 0;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watchWindow();
  QPointer<QWidget> window_;
};

// The base of every component: keeps the look current and calls restyle() with it.
class NativeKitWidget : public NativeLookWatcher {
  Q_OBJECT
 public:
  explicit NativeKitWidget(QWidget* parent = nullptr);
  const NativeLook& look() const { return look_; }
  bool isTablet() const { return look_.tablet; }
  // Re-reads the look now (tests, and callers that moved the widget).
  void refreshLook();

 protected:
  virtual void restyle() = 0;
  void lookChanged() override { refreshLook(); }

 private:
  NativeLook look_;
  bool styled_ = false;
};

// A page: header band with title, subtitle and an information button (only with an about text),
// then the children in one vertical scrolling list.
class NativePage : public NativeKitWidget {
  Q_OBJECT
 public:
  struct Fields {
    QString title;
    QString subtitle;
    QList<QWidget*> children;  // taken over
    QString listKey;           // object names for automation
    QString infoKey;
    std::optional<QString> aboutTitle;
    std::optional<QString> aboutText;
  };
  explicit NativePage(Fields fields, QWidget* parent = nullptr);

  // The list's column: callers that change their children later add or remove them here.
  QVBoxLayout* column() const { return column_; }
  OrvoScrollView* list() const { return list_; }
  OrvoButton* infoButton() const { return info_; }
  OrvoTamberloModuleFrame* frame() const { return frame_; }
  // Opens the about dialog (what the information button does).
  void showAbout();
  // A new title and subtitle in the header band.
  void setHeading(const QString& title, const QString& subtitle);

 protected:
  void restyle() override;

 private:
  Fields fields_;
  OrvoTamberloModuleFrame* frame_;
  OrvoColoredBox* background_;
  QWidget* header_;
  OrvoText* title_;
  OrvoText* subtitle_;
  OrvoButton* info_ = nullptr;
  QWidget* divider_;
  OrvoScrollView* list_;
  QVBoxLayout* column_;
};

// A tappable tile (no press sound of its own): a panel card on the phone, a branded surface card
// on the tablet.
class NativeRouteTile : public NativeKitWidget {
  Q_OBJECT
 public:
  NativeRouteTile(QString title, QString subtitle, QString icon, NativeAction onTap, QWidget* parent = nullptr);
  // Runs the tap action (what a click anywhere on the tile does).
  void tap();
  OrvoTamberloSurface* surface() const { return surface_; }

 protected:
  void restyle() override;
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  NativeAction onTap_;
  QWidget* content_;
  OrvoText* title_;
  OrvoText* subtitle_;
  OrvoIcon* icon_;
  OrvoTamberloSurface* surface_ = nullptr;
};

class NativeNotice : public NativeKitWidget {
  Q_OBJECT
 public:
  explicit NativeNotice(QString text, QWidget* parent = nullptr);
  QString text() const;

 protected:
  void restyle() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  OrvoIcon* icon_;
  OrvoText* text_;
};

// A multi-line field in the panel colour. The caller reads and writes the text through area().
class NativeTextField : public NativeKitWidget {
  Q_OBJECT
 public:
  NativeTextField(QString label, QString hint, int minLines, int maxLines, QWidget* parent = nullptr);
  OrvoTextArea* area() const { return area_; }
  QString text() const;
  void setText(const QString& text);

 protected:
  void restyle() override;

 private:
  OrvoThemeScope* scope_;
  OrvoTextArea* area_;
};

// A filled (or outlined) button 56 high with an icon and a one-line label.
class NativeButton : public NativeKitWidget {
  Q_OBJECT
 public:
  NativeButton(QString label, QString icon, NativeAction onPressed, QWidget* parent = nullptr);
  OrvoButton* button() const { return button_; }
  void setLabel(const QString& label);
  // Disables the control whatever its action (a request running).
  void setBusy(bool busy);

 protected:
  NativeButton(bool outlined, QString label, QString icon, NativeAction onPressed, QWidget* parent);
  void restyle() override;

 private:
  bool outlined_;
  bool hasAction_;
  OrvoButton* button_;
};

class NativeOutlinedButton : public NativeButton {
  Q_OBJECT
 public:
  NativeOutlinedButton(QString label, QString icon, NativeAction onPressed, QWidget* parent = nullptr);
};

// Children side by side in equal shares, 8 apart; one under another where a share is narrower
// than a child's whole label (a phone at a large text size), so no label is cut.
class NativeActionRow : public QWidget {
  Q_OBJECT
 public:
  explicit NativeActionRow(QList<QWidget*> children, QWidget* parent = nullptr);
  bool stacked() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool stacksAt(int width) const;
  QList<QWidget*> children_;
};

// An outlined button 60 high with a centred label of up to two lines.
class SmallNativeButton : public NativeKitWidget {
  Q_OBJECT
 public:
  SmallNativeButton(QString label, NativeAction onPressed, QWidget* parent = nullptr);
  OrvoButton* button() const { return button_; }
  void setBusy(bool busy);

 protected:
  void restyle() override;

 private:
  bool hasAction_;
  OrvoButton* button_;
};

// Selectable text in a surface-coloured box.
class NativeOutput : public NativeKitWidget {
  Q_OBJECT
 public:
  explicit NativeOutput(QString text, QWidget* parent = nullptr);
  QString text() const;
  void setText(const QString& text);

 protected:
  void restyle() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  OrvoText* text_;
};

class NativeSectionTitle : public NativeKitWidget {
  Q_OBJECT
 public:
  explicit NativeSectionTitle(QString text, QWidget* parent = nullptr);

 protected:
  void restyle() override;

 private:
  OrvoText* text_;
};

// One phase of a pipeline: its label, and with a report the first three lines and copy and save.
class PhaseRow : public NativeKitWidget {
  Q_OBJECT
 public:
  PhaseRow(OrvoNativePipelinePhase phase, std::optional<QString> report, NativeAction onCopy, NativeAction onSave,
           QWidget* parent = nullptr);
  // Null without a report.
  OrvoButton* copyButton() const { return copy_; }
  OrvoButton* saveButton() const { return save_; }
  OrvoText* reportLines() const { return report_; }

 protected:
  void restyle() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  OrvoText* label_;
  OrvoText* report_ = nullptr;
  OrvoButton* copy_ = nullptr;
  OrvoButton* save_ = nullptr;
};

class InfoBlock : public NativeKitWidget {
  Q_OBJECT
 public:
  InfoBlock(QString title, QString text, QWidget* parent = nullptr);

 protected:
  void restyle() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  OrvoText* title_;
  OrvoText* text_;
};
