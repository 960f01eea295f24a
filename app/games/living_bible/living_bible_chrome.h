// What the Living Bible pages share: the page theme, the four colours their texts use, the tablet
// body around their content, the frame every page is built in (theme, background, app bar slot,
// body) and the small text and button makers.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QPointer>
#include <QtCore/QVariant>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>
#include <functional>

#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_theme_data.h"

class OrvoColoredBox;
class OrvoTamberloResponsiveChrome;
class OrvoText;
class OrvoThemeScope;
class QVBoxLayout;

inline constexpr QRgb kLivingBibleSeed = 0xFFCFAE67;
inline constexpr QRgb kLivingBibleNight = 0xFF0B1424;

// The presentation's theme for its look when a presentation scope is above `context`; otherwise the
// dark theme seeded from gold on the night-blue page.
OrvoTheme livingBibleTheme(const QWidget* context);
// A theme from a seed colour on a page background (also the reader's own parchment and night themes).
OrvoTheme livingBibleSeededTheme(QRgb seed, OrvoBrightness brightness, QRgb background);

// The palette's accent, muted, panel and border colours, or gold, half-white, dark blue and faint gold.
struct LivingBibleColors {
  QColor accent, muted, panel, border;
};
LivingBibleColors livingBibleColors(const QWidget* context);

// The count with a thousands separator ("1,189").
QString livingBibleCount(qsizetype count);

// The tablet layout: on a branded surface (radius 24, no blur) 20 pixels inside the backdrop when a
// presentation scope is present and the window is at least 760 wide; otherwise the content alone.
// The content keeps its state across the change.
class LivingBibleTabletBody : public QWidget {
  Q_OBJECT
 public:
  explicit LivingBibleTabletBody(QWidget* content, QWidget* parent = nullptr);
  bool isTablet() const;
  // Checks the rule again (the window or the presentation changed).
  void follow();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  OrvoTamberloResponsiveChrome* chrome_;
};

// The frame of a Living Bible page: a theme scope, the page background, a slot for the app bar
// (replaced with setBar) and the body below it. `themeFor` picks the theme from the page each time
// the look above it changes; `onLook` runs after that.
class LivingBibleFrame : public QWidget {
  Q_OBJECT
 public:
  using ThemeFor = std::function<OrvoTheme(const QWidget* page)>;
  LivingBibleFrame(QWidget* page, ThemeFor themeFor, std::function<void()> onLook);

  // Takes ownership; deletes the previous bar.
  void setBar(QWidget* bar);
  QVBoxLayout* body() const { return body_; }
  // Picks the theme again (a setting the theme depends on changed).
  void refreshTheme();

 private:
  QWidget* page_;
  ThemeFor themeFor_;
  OrvoThemeScope* scope_;
  OrvoColoredBox* background_;
  QVBoxLayout* barSlot_;
  QVBoxLayout* body_;
  QPointer<QWidget> bar_;
};

// A bar's title: one line that ends with an ellipsis where the bar's actions leave it less room
// than it needs (a phone at a large text size), spoken and shown whole on a hover.
OrvoText* livingBibleBarTitle(const QString& text, const QString& name = {});
// A word-wrapped plain text in a role with a style laid over it.
OrvoText* livingBibleText(const QString& text, OrvoTextStyle OrvoTextTheme::*role, const OrvoTextStyle& style = {},
                          const QString& name = {});
OrvoTextStyle livingBibleStyle(std::optional<double> size, std::optional<double> height = {},
                               std::optional<QColor> color = {});
// A button wired through press feedback.
OrvoButton* livingBibleButton(OrvoButtonKind kind, const QString& text, const QString& icon, std::function<void()> action,
                              const QString& name = {});
// An icon button for an app bar with its tooltip (also its accessible name).
OrvoButton* livingBibleIconAction(const QString& icon, const QString& tooltip, std::function<void()> action,
                                  const QString& name = {});
// A centred column holding the widgets (loading and failure views).
QWidget* livingBibleCentred(const QList<QWidget*>& widgets);

// Pushes `page` on the navigator above `from` and answers what it is closed with (an empty value
// without a navigator).
QFuture<QVariant> livingBiblePush(QWidget* from, QWidget* page);
// Closes the page route that holds `page` with `result`.
void livingBibleClose(QWidget* page, const QVariant& result = {});
// Opens `content` as a bottom sheet over `context` in `theme`, on the theme's surface, `fraction`
// of the window's height (0: as high as the content asks).
QFuture<QVariant> livingBibleSheet(const QWidget* context, QWidget* content, const OrvoTheme& theme,
                                   const QString& name, double fraction = 0);
// Restyles the texts below `root` for the theme in force there (texts built apart and moved in
// take the theme only when told).
void livingBibleRestyle(QWidget* root);
// Shows a plain snack bar above `context` (nothing without a messenger).
void livingBibleNotice(const QWidget* context, const QString& sentence);

// One row of the Living Bible's lists: an optional round badge or icon at the start, a title, a
// subtitle of at most `subtitleLines` lines cut with an ellipsis, an optional icon at the end.
// Click, Space or Enter emit clicked().
class LivingBibleRow : public OrvoControl {
  Q_OBJECT
 public:
  LivingBibleRow(QString title, QString subtitle, int subtitleLines = 1, QWidget* parent = nullptr);
  // The height of a row with that many subtitle lines (every row of a list is that high).
  static int heightFor(int subtitleLines);

  void setBadge(const QString& text);
  void setLeadingIcon(const QString& icon);
  void setTrailingIcon(const QString& icon);
  const QString& title() const { return title_; }
  const QString& subtitle() const { return subtitle_; }
  const QString& leadingIcon() const { return leadingIcon_; }
  // The subtitle as it is drawn at the row's width.
  QStringList subtitleLines() const;

  void activate() override;
  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
  QString accessibleLabel() const override { return title_; }
  QSize sizeHint() const override { return {320, heightFor(lines_)}; }

 Q_SIGNALS:
  void clicked();

 protected:
  bool enterActivates() const override { return true; }
  void paintEvent(QPaintEvent* event) override;

 private:
  QRectF textArea() const;
  QString title_, subtitle_, badge_, leadingIcon_, trailingIcon_;
  int lines_;
};
