// What the calendar pages share: the colour of an appointment's origin (the user's own, or
// received from a friend's request), the label naming it, and the frame and icon-button look of
// the calendar pages in the wide presentation.
#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>
#include <optional>

#include "app/toolkit/orvo_theme_data.h"
#include "app/toolkit/orvo_wrap.h"

class OrvoIcon;
class OrvoText;

class OrvoCalendarOrigin {
 public:
  // The royal linen accent (received) or blue (own), of the night palette under a dark theme.
  static QColor color(const QWidget* context, bool received);
  // A presentation scope is present and the window is at least 760 wide.
  static bool isWide(const QWidget* context);
};

class OrvoCalendarOriginLabel : public QWidget {
  Q_OBJECT
 public:
  OrvoCalendarOriginLabel(bool received, std::optional<QString> fromName, QWidget* parent = nullptr);
  QString text() const;

 protected:
  bool event(QEvent* event) override;

 private:
  void restyle();
  bool received_;
  OrvoIcon* icon_;
  OrvoText* text_;
};

// The backdrop with, centred and at most 1120 wide, a frosted surface holding the child.
class OrvoTamberloCalendarFrame : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoTamberloCalendarFrame(QWidget* child, QWidget* parent = nullptr);
};

// A card tinted by an origin: the origin colour at 10 % over the surface, a 1.5 border in that
// colour, corners of 12.
OrvoBoxDecoration orvoCalendarOriginDecoration(const QWidget* context, bool received);

class OrvoTamberloResponsiveChrome;
// The page's list, framed in the wide presentation and shown alone otherwise; the page calls
// setTablet(OrvoCalendarOrigin::isWide(page)) again when its window changes.
OrvoTamberloResponsiveChrome* orvoCalendarTabletBody(const QWidget* context, QWidget* list);
// The given style outside the wide presentation; the palette's calendar action look inside it.
OrvoButtonStyle orvoCalendarTabletAction(const QWidget* context, const OrvoButtonStyle& style);

// The row for the six slot buttons of a day: wrapping into even lines, 4 between them both ways.
OrvoWrap* orvoCalendarSlotWrap();
