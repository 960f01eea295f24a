// The frame every personal program is drawn in, and the blocks its screens are made of: the
// program list, sections, the status notice, the adapter boundary, stat tiles, wallet meters, the
// two button kinds and the text fields.
//
// Every block reads the community palette when it is shown and whenever the presentation above it
// or the window's width changes; without a palette it takes the fixed colours of the dream look.
// The wide layout applies when a palette is present and the window is at least 760 wide.
#pragma once

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include "app/native/kit/orvo_native_kit.h"

class QBoxLayout;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;
class OrvoButton;
class OrvoDropdown;
class OrvoIcon;
class OrvoPhoneScaffold;
class OrvoScrollView;
class OrvoTamberloPalette;
class OrvoTamberloSurface;
class OrvoText;
class OrvoTextArea;
class OrvoTextField;
class OrvoThemeScope;
struct OrvoButtonStyle;

// The colour roles of the personal programs at one place.
struct PersonalColors {
  bool palette = false;
  bool wide = false;
  QColor background, surface, panel, primary, action, onPrimary, ink, muted, border, accent, softAccent;
};
PersonalColors personalColorsAt(const QWidget* context);
// Wide when a palette is present and the window is at least 760 wide (759.9 is not).
bool personalWideLayout(double windowWidth, bool palettePresent);

// The filled and outlined styles: as wide as the column and 52 high.
OrvoButtonStyle primaryButtonStyle(const QWidget* context);
OrvoButtonStyle secondaryButtonStyle(const QWidget* context);

// A widget that takes its colours again whenever they may have changed.
class PersonalBlock : public QWidget {
  Q_OBJECT
 public:
  explicit PersonalBlock(QWidget* parent = nullptr);
  ~PersonalBlock() override;
  const PersonalColors& colors() const { return colors_; }
  void refreshColors();

 protected:
  virtual void restyle() {}
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watchWindow();
  PersonalColors colors_;
  const OrvoTamberloPalette* seenPalette_ = nullptr;
  bool seenWide_ = false;
  bool styled_ = false;
  QPointer<QWidget> window_;
};

class NativeProgramFrame : public PersonalBlock {
  Q_OBJECT
 public:
  struct Fields {
    QString program;  // the slug
    QString title;
    QString subtitle;
    QString icon;
    std::function<void()> onBack;
    std::function<void()> onHome;
    QWidget* body = nullptr;  // taken over
    QList<QWidget*> actions;  // taken over; none ends the header after the title column
  };
  explicit NativeProgramFrame(Fields fields, QWidget* parent = nullptr);

  void setTitle(const QString& title);
  QString title() const;
  QWidget* body() const { return body_; }
  QWidget* header() const { return header_; }
  QWidget* actionsRow() const { return actionsRow_; }
  OrvoText* titleText() const { return title_; }
  OrvoText* subtitleText() const { return subtitle_; }
  OrvoPhoneScaffold* scaffold() const { return scaffold_; }
  bool isWide() const { return colors().wide; }

 protected:
  void restyle() override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void elideTitle();
  // The theme the fields' theme was last made from.
  std::shared_ptr<const void> fieldBase_;
  Fields fields_;
  OrvoPhoneScaffold* scaffold_;
  OrvoThemeScope* fieldTheme_;
  QWidget* header_;
  QWidget* iconTile_;
  OrvoIcon* icon_;
  OrvoText* title_;
  OrvoText* subtitle_;
  QWidget* actionsRow_ = nullptr;
  QWidget* divider_;
  QWidget* body_;
};

// A vertical scrolling list of blocks; dragging it takes the focus from the fields.
class ProgramList : public QWidget {
  Q_OBJECT
 public:
  explicit ProgramList(QString listKey, QList<QWidget*> children = {}, QWidget* parent = nullptr);
  QVBoxLayout* column() const { return column_; }
  OrvoScrollView* scroll() const { return scroll_; }
  // Adds a block before the closing stretch.
  void add(QWidget* block);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  OrvoScrollView* scroll_;
  QVBoxLayout* column_;
};

class Section : public PersonalBlock {
  Q_OBJECT
 public:
  Section(QString title, std::optional<QString> description, QWidget* child, QString sectionKey = {},
          QWidget* parent = nullptr);
  void setTitle(const QString& title);
  void setDescription(const std::optional<QString>& description);
  OrvoText* titleText() const { return title_; }
  OrvoText* descriptionText() const { return description_; }
  QWidget* child() const { return child_; }
  OrvoTamberloSurface* surface() const { return surface_; }

 protected:
  void restyle() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* content_;
  OrvoText* title_;
  OrvoText* description_;
  QWidget* child_;
  OrvoTamberloSurface* surface_ = nullptr;
};

class StatusNotice : public PersonalBlock {
  Q_OBJECT
 public:
  StatusNotice(QString message, QString noticeKey, QWidget* parent = nullptr);
  QString message() const;
  void setMessage(const QString& message);
  // Shows the message, or hides the notice without one.
  void show(const std::optional<QString>& message);

 protected:
  void restyle() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  OrvoIcon* icon_;
  OrvoText* text_;
};

class AdapterBoundary : public PersonalBlock {
  Q_OBJECT
 public:
  AdapterBoundary(QString title, QString body, QString boundaryKey = {}, QWidget* parent = nullptr);

 protected:
  void restyle() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  OrvoIcon* icon_;
  OrvoText* title_;
  OrvoText* body_;
};

class ProfileStat : public PersonalBlock {
  Q_OBJECT
 public:
  ProfileStat(QString label, QString value, QWidget* parent = nullptr);
  QString value() const;
  void setValue(const QString& value);

 protected:
  void restyle() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  OrvoText* label_;
  OrvoText* value_;
};

// Always "Not loaded" over an empty bar.
class WalletMeter : public PersonalBlock {
  Q_OBJECT
 public:
  explicit WalletMeter(QString label, QWidget* parent = nullptr);

 protected:
  void restyle() override;

 private:
  OrvoText* label_;
  OrvoText* value_;
};

// A filled (primary) or outlined (secondary) button with press feedback; disabled without an action.
class PersonalButton : public PersonalBlock {
  Q_OBJECT
 public:
  enum class Kind { primary, secondary };
  PersonalButton(Kind kind, QString label, QString icon, QString key, std::function<void()> action,
                 QWidget* parent = nullptr);
  OrvoButton* button() const { return button_; }
  void setLabel(const QString& label);
  void setKind(Kind kind);
  Kind kind() const { return kind_; }
  // Disables the control whatever its action.
  void setBusy(bool busy);

 protected:
  void restyle() override;

 private:
  Kind kind_;
  bool hasAction_;
  OrvoButton* button_;
};

// The two-state choice of Velmor Paint and Ruzediv: filled in the primary style while selected,
// outlined in the secondary style otherwise; pressing a selected one runs its action again.
class AccentModeButton : public PersonalButton {
  Q_OBJECT
 public:
  AccentModeButton(QString key, QString label, bool selected, std::function<void()> action, QWidget* parent = nullptr);
  void setSelected(bool selected);
  bool isSelected() const { return selected_; }

 private:
  bool selected_;
};

// Lays children out left to right, wrapping to further rows, `gap` apart both ways.
class WrapRow : public QWidget {
  Q_OBJECT
 public:
  explicit WrapRow(QList<QWidget*> children, int gap = 8, QWidget* parent = nullptr);
  QList<QWidget*> items() const { return items_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int place(int width, bool apply) const;
  QList<QWidget*> items_;
  int gap_;
};

// What Enter does in a one-line field.
enum class FieldAction { next, done, send, search };

// A one-line field keyed `key`; Enter runs `onSubmit` (done, send, search) or moves the focus on.
OrvoTextField* personalLineField(const QString& label, const QString& key, FieldAction action,
                                 std::function<void()> onSubmit = {}, const QString& hint = {});
// A multi-line field from `minLines` to `maxLines` high; Enter is a line break.
OrvoTextArea* personalTextArea(const QString& label, const QString& key, int minLines, int maxLines);
// Body text in the ink or the muted colour (always plain text).
class PersonalLabel : public PersonalBlock {
  Q_OBJECT
 public:
  enum class Tone { ink, muted };
  PersonalLabel(QString text, Tone tone, QString key = {}, QWidget* parent = nullptr);
  QString text() const;
  void setText(const QString& text);
  OrvoText* label() const { return text_; }

 protected:
  void restyle() override;

 private:
  Tone tone_;
  OrvoText* text_;
};
// A column of widgets `spacing` apart.
QWidget* personalColumn(QList<QWidget*> children, int spacing = 12);
// A row of widgets in equal shares, 8 apart.
QWidget* personalRow(QList<QWidget*> children);
// Takes the keyboard focus away from the fields under `page`.
void personalUnfocus(QWidget* page);
