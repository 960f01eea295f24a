// The Apps screen: the launcher of the two built-in media apps, each opened as a new page on the
// nearest navigator.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "app/media/orvo_native_apps_catalog.h"

class OrvoAuthController;
class OrvoTamberloModuleFrame;
class QVBoxLayout;

class OrvoNativeAppsScreen : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoNativeAppsScreen(OrvoAuthController* auth, QWidget* parent = nullptr);

  // The page of an entry; an id outside the catalog throws OrvoStateError "Unknown native app
  // <id>.".
  QWidget* pageFor(const OrvoNativeApp& entry) const;
  // Pushes the entry's page on the nearest navigator.
  void open(const OrvoNativeApp& entry);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void followLayout();

  QPointer<OrvoAuthController> auth_;
  OrvoTamberloModuleFrame* frame_ = nullptr;
  QVBoxLayout* list_ = nullptr;
  QList<QWidget*> cards_;
  bool wide_ = false;
};
