// A button painted from the theme's style for its kind, with state-dependent colours and shapes.
#pragma once

#include <QtWidgets/QAbstractButton>
#include <optional>

#include "app/toolkit/orvo_theme_data.h"

enum class OrvoButtonKind { filled, elevated, outlined, text, icon };

class OrvoButton : public QAbstractButton {
  Q_OBJECT
 public:
  OrvoButton(OrvoButtonKind kind, const QString& text, QWidget* parent = nullptr);
  OrvoButtonKind kind() const { return kind_; }
  // An icon from the icon font, drawn before the text (or alone for icon buttons).
  void setIconName(const QString& name);
  // Draws the icon after the text instead (a trailing check mark on a choice).
  void setIconAfterText(bool after);
  // Laid over the theme's style for the kind (the craft action finish, a screen's own style).
  void setStyleOverride(const OrvoButtonStyle& style);
  const std::optional<OrvoButtonStyle>& styleOverride() const { return override_; }
  void setError(bool error);
  // Shown as if also in these states (galleries, previews).
  void setForcedStates(OrvoStates states);
  // With an elide mode other than none, text that does not fit is cut with an ellipsis, and the
  // button no longer asks for the width of its whole text as its minimum: its horizontal policy
  // takes the shrink flag where it lacks it.
  void setTextElideMode(Qt::TextElideMode mode);
  // A label that does not fit the button's width goes on as many lines as it needs (broken between
  // words, centred), and the button is as tall as they make it; a label that fits looks as before.
  // The button may then be as narrow as the label's widest word.
  void setWrapsText(bool wraps);
  // The label's lines as painted at the button's present width: one, cut with an ellipsis where
  // it elides, or several where it wraps.
  QStringList shownLines() const;

  // The style in force: the kind's defaults, then the theme's, then the override.
  OrvoButtonStyle effectiveStyle() const;
  OrvoStates states() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return wraps_; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // The size the button asks for when it shows `shown` as its text.
  QSize sizeFor(const QString& shown) const;
  // A wrapping button's lines at its width.
  QStringList wrappedLines(int width) const;
  // The font its label is drawn in, and the width the label may take beside the padding and icon.
  QFont labelFont() const;
  double labelRoom(int width) const;

  OrvoButtonKind kind_;
  QString iconName_;
  bool iconAfterText_ = false;
  std::optional<OrvoButtonStyle> override_;
  bool hovered_ = false;
  bool error_ = false;
  OrvoStates forced_;
  Qt::TextElideMode elide_ = Qt::ElideNone;
  bool wraps_ = false;
  // The policy before eliding made it shrinkable, and the one eliding set.
  std::optional<QSizePolicy> unshrunkPolicy_;
  QSizePolicy shrinkablePolicy_;
  // The theme and text scale its layout last heard of.
  OrvoTheme measuredWith_;
  double measuredScale_ = 1.0;
};

// The toolkit's defaults for a button kind under a theme.
OrvoButtonStyle orvoDefaultButtonStyle(OrvoButtonKind kind, const OrvoThemeData& theme);
const OrvoButtonStyle& orvoThemeButtonStyle(OrvoButtonKind kind, const OrvoThemeData& theme);
