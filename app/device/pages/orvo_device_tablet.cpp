#include "app/device/pages/orvo_device_tablet.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtWidgets/QGridLayout>

#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/theme/tamberlo_material.h"

namespace {

// Re-decides the arrangement whenever the page is shown or resized.
class DeviceTabletFollower : public QObject {
 public:
  DeviceTabletFollower(QWidget* page, OrvoTamberloResponsiveChrome* chrome) : QObject(page), page_(page), chrome_(chrome) {
    page->installEventFilter(this);
  }
  void follow() {
    if (chrome_) chrome_->setTablet(tabletZurev(page_));
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == page_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) follow();
    return false;
  }

 private:
  QWidget* page_;
  QPointer<OrvoTamberloResponsiveChrome> chrome_;
};

}  // namespace

OrvoTamberloResponsiveChrome* orvoDeviceTabletChrome(QWidget* page, QWidget* content, QSize limit) {
  auto* chrome = new OrvoTamberloResponsiveChrome(false, content, [limit](QWidget* inner) -> QWidget* {
    auto* surface = new OrvoTamberloSurface(inner);
    surface->setObjectName(QStringLiteral("device-tablet-surface"));
    surface->setBorderRadius(OrvoCornerRadii::all(24));
    surface->setPadding(OrvoInsets::all(16));
    surface->setMaximumSize(limit);
    surface->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* holder = new QWidget;
    auto* centre = new QGridLayout(holder);
    centre->setContentsMargins(24, 24, 24, 24);
    centre->addWidget(surface, 0, 0);
    return new OrvoTamberloBackdrop(holder);
  });
  auto* follower = new DeviceTabletFollower(page, chrome);
  const QPointer<DeviceTabletFollower> guard(follower);
  orvoWatchTamberloLook(page, [guard] {
    if (guard) guard->follow();
  });
  return chrome;
}
