// The records of the Rodoze Dizor's branded look: one destination (an action), one section of
// them and how a section is arranged. The Rodoze Dizor page builds them, the Temple hub regroups
// them and the category page draws them.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <functional>
#include <optional>

#include "app/toolkit/orvo_theme_data.h"

class OrvoButton;
class QColor;
class QPainter;
class QFont;
class QWidget;

// What a card shows as its title instead of the plain title: a styled text, or a live component
// (an unread badge) made anew for every card that shows it.
struct OrvoTamberloSuiteLabel {
  std::optional<QString> text;  // a plain text in `style`
  OrvoTextStyle style;
  std::function<QWidget*()> make;  // used when there is no text; may answer null

  static OrvoTamberloSuiteLabel plain(QString text, OrvoTextStyle style) {
    OrvoTamberloSuiteLabel label;
    label.text = std::move(text);
    label.style = std::move(style);
    return label;
  }
  static OrvoTamberloSuiteLabel live(std::function<QWidget*()> make) {
    OrvoTamberloSuiteLabel label;
    label.make = std::move(make);
    return label;
  }
  bool isPlainText() const { return text.has_value(); }
  // A new widget: the text in its style, or the live component (null when it makes none).
  QWidget* build() const;
};

struct OrvoTamberloSuiteAction {
  QString title;
  std::optional<OrvoTamberloSuiteLabel> label;
  QString category;  // the catalogue section it comes from
  QString icon;      // an icon-font name
  std::function<void()> onTap;
  QString key;  // the card's object name; empty for none
  std::optional<QString> about;
  // Wraps the finished card (taken) and answers what to show; null leaves the card itself.
  std::function<QWidget*(QWidget* card)> decorator;
};

enum class OrvoTamberloSuiteLayout { catalog, compact, featured, shelf };

// "OrvoTamberloSuiteLayout." + the value's name.
QString orvoTamberloSuiteLayoutText(OrvoTamberloSuiteLayout layout);

struct OrvoTamberloSuiteSection {
  QString title;
  QList<OrvoTamberloSuiteAction> actions;
  OrvoTamberloSuiteLayout layout = OrvoTamberloSuiteLayout::catalog;
  std::optional<QString> subtitle;
};

// The height of `text` laid out in `font` at most `maxWidth` wide, each line counted as `lineHeight`
// (the style's size × its line-height factor, not the font's own leading).
double orvoSuiteTextHeight(const QString& text, const QFont& font, double lineHeight, double maxWidth);
// Draws `text` in the painter's pen from the top of `box`, broken and spaced exactly as
// orvoSuiteTextHeight measures it for the box's width.
void orvoSuiteDrawText(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, double lineHeight);
// `font` as a painter on `widget` draws it: what it leaves unset (the letter spacing, say) comes
// from the widget's font. Texts are measured in it so that they break as they are drawn.
QFont orvoSuiteDrawnFont(const QWidget* widget, const QFont& font);
// Draws a card's title in the painter's pen from the top of `box`, broken as orvoSuiteTextHeight
// breaks it in `font` at the box's width, each line under the one before in the font's own
// spacing. Not clipped to the box: the measured lines are shorter than the glyphs, whose
// descenders may reach below them. Laid out once per text, font, width and direction.
void orvoSuiteDrawTitle(QPainter& painter, const QRectF& box, const QString& text, const QFont& font);
// Draws a card's hint in `font` (as the widget's font completes it) and the painter's pen: at most
// two bands of `lineHeight` from the top of `box`, each line centred in its band, the second ending
// in an ellipsis when the rest does not fit. The lines are broken as `font` measures them, or anew
// in the drawn font where a line's glyphs would reach past the box; they are laid out once per
// text, fonts and width.
void orvoSuiteDrawHint(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, double lineHeight);

// The About dialog of a destination: its title, the description in a scrollable area, and "Close".
void orvoShowSuiteAbout(const QWidget* context, const QString& title, const QString& about);

// The About icon button of a destination (tooltip "About " + title) that opens that dialog.
OrvoButton* orvoSuiteAboutButton(const QString& title, const QString& about, const QString& icon, const QColor& color);
