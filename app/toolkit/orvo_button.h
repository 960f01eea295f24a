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

  // The style in force: the kind's defaults, then the theme's, then the override.
  OrvoButtonStyle effectiveStyle() const;
  OrvoStates states() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // The size the button asks for when it shows `shown` as its text.
  QSize sizeFor(const QString& shown) const;

  OrvoButtonKind kind_;
  QString iconName_;
  bool iconAfterText_ = false;
  std::optional<OrvoButtonStyle> override_;
  bool hovered_ = false;
  bool error_ = false;
  OrvoStates forced_;
  Qt::TextElideMode elide_ = Qt::ElideNone;
  // The policy before eliding made it shrinkable, and the one eliding set.
  std::optional<QSizePolicy> unshrunkPolicy_;
  QSizePolicy shrinkablePolicy_;
};

// The toolkit's defaults for a button kind under a theme.
OrvoButtonStyle orvoDefaultButtonStyle(OrvoButtonKind kind, const OrvoThemeData& theme);
const OrvoButtonStyle& orvoThemeButtonStyle(OrvoButtonKind kind, const OrvoThemeData& theme);
