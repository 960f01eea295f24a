// The Velmor Radio page: the home's one radio controller, shown and turned on or off. The first
// page opened in a run starts the station; closing a page never stops it.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "app/media/orvo_radio_controller.h"

class OrvoButton;
class OrvoIcon;
class OrvoTamberloResponsiveChrome;
class OrvoText;

class OrvoRadioScreen : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoRadioScreen(OrvoRadioController* controller, QWidget* parent = nullptr);

  OrvoRadioController* controller() const { return controller_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  bool tablet() const;
  void followLayout();
  void refresh();

  QPointer<OrvoRadioController> controller_;
  QString shownStatus_;
  OrvoTamberloResponsiveChrome* window_ = nullptr;
  OrvoTamberloResponsiveChrome* station_ = nullptr;
  OrvoIcon* icon_ = nullptr;
  OrvoText* title_ = nullptr;
  OrvoText* status_ = nullptr;
  OrvoText* callNote_ = nullptr;
  OrvoText* reconnectNote_ = nullptr;
  OrvoButton* toggle_ = nullptr;
};
