// Page wrappers that keep one content across a wide and a narrow arrangement: the module frame
// (a branded card on wide windows, the plain content otherwise) and the responsive chrome (an
// arrangement of the screen's own for each). The content widget itself moves between the two, so
// what the user typed, scroll positions and focus survive a resize across the threshold.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include "app/toolkit/orvo_theme_data.h"

class OrvoTamberloBackdrop;
class OrvoTamberloSurface;

struct OrvoTamberloModuleFrameOptions {
  double maxWidth = 1240;
  OrvoInsets padding{24, 20, 24, 24};
  Qt::Alignment alignment = Qt::AlignTop | Qt::AlignHCenter;
  // In the wide layout the content's own background (a coloured or decorated box, or a widget
  // that fills its background) is dropped so the card shows through.
  bool clearChildBackground = false;
};

class OrvoTamberloModuleFrame : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kWideWidth = 760;

  using Options = OrvoTamberloModuleFrameOptions;

  // Takes ownership of `child`.
  explicit OrvoTamberloModuleFrame(QWidget* child, Options options = {}, QWidget* parent = nullptr);
  ~OrvoTamberloModuleFrame() override;

  // A new frame at the same place: the content and its state stay.
  void setOptions(const Options& options);
  const Options& options() const { return options_; }
  QWidget* child() const { return child_; }
  bool isWide() const { return wide_; }

  // The card applies under a branded look (a presentation scope, or a theme carrying the branded
  // extension) when the width is finite and at least 760.
  static bool usesWideLayout(bool branded, double width);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  class CardPlacer;

  bool branded() const;
  double availableWidth() const;
  void relayout();
  void showPlain();
  void showWide();
  void clearBackground(bool clear);

  QPointer<QWidget> child_;
  Options options_;
  bool wide_ = false;
  bool relayingOut_ = false;
  OrvoTamberloBackdrop* backdrop_ = nullptr;
  CardPlacer* placer_ = nullptr;
  OrvoTamberloSurface* surface_ = nullptr;
  std::optional<bool> savedAutoFill_;
};

class OrvoTamberloResponsiveChrome : public QWidget {
  Q_OBJECT
 public:
  // Builds an arrangement around the content it is given (and takes it in), or returns null for the
  // content alone.
  using Builder = std::function<QWidget*(QWidget* content)>;

  // Takes ownership of `child`. Callers decide `tablet` themselves: a presentation scope is present
  // and the window is at least 760 wide.
  OrvoTamberloResponsiveChrome(bool tablet, QWidget* child, Builder tabletBuilder, Builder phoneBuilder = {},
                               QWidget* parent = nullptr);
  ~OrvoTamberloResponsiveChrome() override;

  // Rebuilds the arrangement around the same content when the decision changes.
  void setTablet(bool tablet);
  bool tablet() const { return tablet_; }
  QWidget* child() const { return child_; }
  // The arrangement shown, or null when the content is shown alone.
  QWidget* arrangement() const { return arrangement_; }

  // What is shown, within the chrome's contents margins: wrapped text inside keeps its height for
  // the width the chrome is given.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  QWidget* shown() const;
  // A scroll area reads whether a widget without a layout of its own has a height for its width
  // from its size policy: the chrome's follows what it shows.
  void followShownHeightForWidth();

  bool tablet_;
  QPointer<QWidget> child_;
  Builder tabletBuilder_, phoneBuilder_;
  QPointer<QWidget> arrangement_;
};
