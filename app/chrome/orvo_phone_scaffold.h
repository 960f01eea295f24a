// The phone-form page of the native and tool programs: a full-width home bar above the body, and
// back requests handed to the program's own back handler instead of popping the page. Escape that
// nothing on the page took is this desktop's system back: it runs the same back handler.
#pragma once

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_theme_data.h"

class OrvoButton;

class OrvoPhoneScaffold : public QWidget, public OrvoPopGuard {
  Q_OBJECT
 public:
  struct Fields {
    QWidget* child = nullptr;
    std::function<void()> onBack;
    std::function<void()> onHome;
    // Used only when no presentation palette applies.
    std::optional<QColor> backgroundColor;
    std::optional<QColor> barColor;
    QString homeLabel = QStringLiteral("ORVO Home");
    bool showHome = true;
    QString homeSemanticLabel = QStringLiteral("Return to ORVO Home");
    OrvoInsets homePadding{12, 8, 12, 10};
  };

  // Takes ownership of the child.
  explicit OrvoPhoneScaffold(Fields fields, QWidget* parent = nullptr);
  ~OrvoPhoneScaffold() override;

  QWidget* child() const { return child_; }
  // The home button (object name "orvo-phone-home"), or null when the bar is not shown.
  OrvoButton* homeButton() const { return homeButton_; }
  QWidget* homeBar() const { return bar_; }

  // The colours in force at this place now.
  bool refined() const;
  QColor pageBackground() const;
  QColor barBackground() const;
  QColor barLine() const;

  // Refuses the pop; on the page on screen the program's back handler runs instead.
  bool pageWillPop() override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  class HomeBar;

  void restyle();
  // The scaffold on top with no scaffold on top inside it hears Escape.
  bool answersEscape() const;

  Fields fields_;
  QPointer<QWidget> child_;
  QWidget* bar_ = nullptr;
  OrvoButton* homeButton_ = nullptr;
  bool inBack_ = false;  // the back handler is running
};
