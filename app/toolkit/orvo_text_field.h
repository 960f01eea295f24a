// Branded text input: single-line and multi-line fields and the search field. Each wraps a real
// QLineEdit or QPlainTextEdit (undo, selection, input method and validators stay Qt's) inside the
// theme's input decoration: label, hint, helper and error text, prefix and suffix icons, counter,
// and the enabled, hovered, focused, error and disabled borders.
#pragma once

#include "app/toolkit/orvo_control.h"

class QLineEdit;
class QPlainTextEdit;
class OrvoButton;

// filled: the theme's fill behind the border; outlined: border only, the label floats on it;
// themed: whichever the theme's input decoration asks for.
enum class OrvoFieldVariant { themed, filled, outlined };

// The decoration shared by every field; a subclass supplies the editor (or paints its own content).
class OrvoInputFrame : public OrvoControl {
  Q_OBJECT
 public:
  void setLabel(const QString& label);
  QString label() const { return label_; }
  void setHint(const QString& hint);
  QString hint() const { return hint_; }
  void setHelperText(const QString& text);
  QString helperText() const { return helper_; }
  // A non-empty error text puts the field in its error state and replaces the helper text.
  void setErrorText(const QString& text);
  QString errorText() const { return errorText_; }
  // Icons from the icon font, drawn before and after the content.
  void setPrefixIcon(const QString& name);
  void setSuffixIcon(const QString& name);
  void setVariant(OrvoFieldVariant variant);
  OrvoFieldVariant variant() const { return variant_; }
  bool isFilled() const;

  // The field box without the helper line, and the colour its border has now.
  QRectF boxRect() const;
  OrvoInputBorder currentBorder() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  QAccessible::Role accessibleRole() const override { return QAccessible::Grouping; }
  QString accessibleLabel() const override { return label_.isEmpty() ? hint_ : label_; }

 protected:
  explicit OrvoInputFrame(QWidget* parent = nullptr);
  // The editor fills the content area and takes the field's focus.
  void setEditor(QWidget* editor);
  QWidget* editor() const { return editor_; }
  // An icon button at the end of the field (reveal, clear); hidden ones take no room.
  OrvoButton* addSuffixAction(const QString& iconName, const QString& accessibleName);
  virtual QString counterText() const { return {}; }
  virtual bool hasContent() const { return false; }
  // Height of the content line(s) at the content's width, and whether the label sits at the top
  // (multi-line) or centred.
  virtual double contentHeight(double contentWidth) const;
  virtual bool labelAtTop() const { return false; }
  // Paints content for frames without an editor (drop-downs).
  virtual void paintContent(QPainter&, const QRectF&) {}
  QRectF contentRect() const;
  // The text style of the content, with the state's colour.
  OrvoTextStyle contentStyle() const;
  void relayout();

  void themeChanged() override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Layout;
  Layout computeLayout(double width) const;
  bool labelFloats() const;
  OrvoTextStyle labelStyle(bool floating) const;
  OrvoTextStyle subStyle(bool error) const;
  void restyleEditor();
  void updateEditorTexts();

  QString label_, hint_, helper_, errorText_, prefixIcon_, suffixIcon_;
  OrvoFieldVariant variant_ = OrvoFieldVariant::themed;
  QWidget* editor_ = nullptr;
  QList<OrvoButton*> actions_;
};

// A single-line field.
class OrvoTextField : public OrvoInputFrame {
  Q_OBJECT
 public:
  explicit OrvoTextField(const QString& label = QString(), QWidget* parent = nullptr);
  ~OrvoTextField() override;
  // The editor itself: undo, selection, validators, input masks and the input method.
  QLineEdit* lineEdit() const { return edit_; }
  QString text() const;
  void setText(const QString& text);
  // At most `length` UTF-16 units; a counter "n/length" shows below the field (0: no limit).
  void setMaxLength(int length);
  // Obscured text shows dots, with a toggle at the end that reveals it.
  void setObscured(bool obscured);
  bool isObscured() const { return obscured_; }
  bool isRevealed() const { return revealed_; }
  void setReadOnly(bool readOnly);

 Q_SIGNALS:
  void textChanged(const QString& text);
  void editingFinished();
  void submitted();

 protected:
  QString counterText() const override;
  bool hasContent() const override;
  OrvoButton* revealButton() const { return reveal_; }

 private:
  void applyEcho();
  QLineEdit* edit_;
  OrvoButton* reveal_ = nullptr;
  int maxLength_ = 0;
  bool shownEmpty_ = true;  // whether the decoration was last laid out for an empty text
  bool obscured_ = false;
  bool revealed_ = false;
};

// A multi-line field that grows from `minLines` to `maxLines` and scrolls beyond.
class OrvoTextArea : public OrvoInputFrame {
  Q_OBJECT
 public:
  explicit OrvoTextArea(const QString& label = QString(), QWidget* parent = nullptr);
  QPlainTextEdit* textEdit() const { return edit_; }
  QString text() const;
  void setText(const QString& text);
  void setLines(int minLines, int maxLines);
  // At most `length` UTF-16 units (longer input is cut, never inside a surrogate pair), with a counter.
  void setMaxLength(int length);
  void setReadOnly(bool readOnly);

 Q_SIGNALS:
  void textChanged();

 protected:
  QString counterText() const override;
  bool hasContent() const override;
  double contentHeight(double contentWidth) const override;
  bool labelAtTop() const override { return true; }

 private:
  void enforceMaxLength();
  int hintLines(double width) const;
  QPlainTextEdit* edit_;
  int minLines_ = 3, maxLines_ = 6, maxLength_ = 0;
  mutable QString hintLinesKey_;
  mutable double hintLinesWidth_ = -1;
  mutable int hintLines_ = 0;
};

// A search field: a search icon before the text and a clear action after it (Escape clears too).
class OrvoSearchField : public OrvoTextField {
  Q_OBJECT
 public:
  explicit OrvoSearchField(const QString& hint = QString(), QWidget* parent = nullptr);
  void clear();

 Q_SIGNALS:
  void cleared();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  OrvoButton* clear_;
};
