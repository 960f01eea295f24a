// Text in one of the theme's text styles, always shown as plain text (outside text can never be
// read as markup), restyled whenever the theme in force changes.
#pragma once

#include <QtWidgets/QLabel>
#include <optional>

#include "app/toolkit/orvo_theme_data.h"

class OrvoText : public QLabel {
  Q_OBJECT
 public:
  using Role = OrvoTextStyle OrvoTextTheme::*;

  explicit OrvoText(const QString& text = QString(), QWidget* parent = nullptr);
  // The theme's style the text starts from (bodyMedium unless set).
  void setRole(Role role);
  // The style a container gives its text in place of the role's (an app bar's title style); none
  // goes back to the role.
  void setContainerStyle(std::optional<OrvoTextStyle> style);
  // The ink a container gives its text (a bar's foreground for the texts of its title block) in
  // place of the style's; an override's colour still wins. None goes back to the style's.
  void setContainerInk(std::optional<QColor> ink);
  // Laid over the role's style; a colour here wins over the theme's.
  void setStyleOverride(const OrvoTextStyle& style);
  // The style in force: the container's or the role's, the theme's family where it sets none, then
  // the override.
  OrvoTextStyle effectiveStyle() const;
  // Lets the user select and copy the text.
  void setSelectable(bool selectable);
  // Layouts ask a wrapped text for its height at the same widths again and again: the answer is
  // kept while nothing it depends on changed.
  int heightForWidth(int width) const override;

 protected:
  bool event(QEvent* event) override;

 private:
  // What a height depends on besides the width, and the heights known for it (a layout settling
  // asks at a few widths in turn: its minimum, its hint, the width it gives).
  struct Measured {
    QString text;
    QFont font;
    bool wordWrap = false;
    Qt::TextFormat format = Qt::AutoText;
    int margin = 0, indent = 0;
    QMargins contents;
    Qt::Alignment alignment;
    bool operator==(const Measured& other) const {
      return wordWrap == other.wordWrap && format == other.format && margin == other.margin &&
             indent == other.indent && contents == other.contents && alignment == other.alignment &&
             text == other.text && font == other.font;
    }
  };
  void restyle();
  mutable std::optional<Measured> measured_;
  mutable QList<std::pair<int, int>> heights_;  // width, height; the latest few
  Role role_ = &OrvoTextTheme::bodyMedium;
  std::optional<OrvoTextStyle> container_;
  std::optional<QColor> containerInk_;
  OrvoTextStyle override_;
};
