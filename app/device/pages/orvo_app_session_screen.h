// The waiting screen while one desktop application runs: it starts the launch when it opens and
// follows the apps controller until the application closes.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "app/device/orvo_linux_apps.h"

class OrvoButton;
class OrvoIcon;
class OrvoText;
class OrvoZurevLoader;

class OrvoAppSessionScreen : public QWidget {
  Q_OBJECT
 public:
  OrvoAppSessionScreen(OrvoAppsController* controller, OrvoLinuxApp app, QWidget* parent = nullptr);

 private:
  void render();
  void restyle();

  QPointer<OrvoAppsController> controller_;
  OrvoLinuxApp app_;
  OrvoIcon* icon_;
  OrvoText* headline_;
  OrvoZurevLoader* loader_;
  OrvoText* message_;
};
