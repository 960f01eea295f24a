/*
 * Switches a device page between its plain arrangement and a tablet one, where the content sits on
 * a bordered surface over a backdrop. orvoDeviceTabletChrome() wraps the content and attaches a
 * follower to the page. Show and resize events and look changes all lead to follow(), which
 * updates the chrome and then, if needed, calls the page's restyle function.
 */
#include "app/device/pages/orvo_device_tablet.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtWidgets/QGridLayout>

#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_button.h"

namespace {

// Re-decides the arrangement whenever the page is shown or resized, or the look changes.
class DeviceTabletFollower : public QObject {
 public:
  // Being a child of the page, the follower is deleted with it, so page_ can be a plain pointer.
  DeviceTabletFollower(QWidget* page, OrvoTamberloResponsiveChrome* chrome, std::function<void()> restyle)
      : QObject(page), page_(page), chrome_(chrome), restyle_(std::move(restyle)) {
    page->installEventFilter(this);
  }
  // `lookChanged`: restyle even when the arrangement stays.
  void follow(bool lookChanged) {
    const bool tablet = orvoDeviceTablet(page_);
    if (chrome_) chrome_->setTablet(tablet);
    // tablet_ starts false, matching the false given to the chrome, so a first show that is not
    // tablet triggers no restyle. The page has to set its initial style itself.
    const bool changed = tablet != tablet_;
    tablet_ = tablet;
    if ((changed || lookChanged) && restyle_) restyle_();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == page_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) follow(false);
    // Returning false lets the page go on to handle the event itself.
    return false;
  }

 private:
  QWidget* page_;
  QPointer<OrvoTamberloResponsiveChrome> chrome_;
  std::function<void()> restyle_;
  bool tablet_ = false;
};

}  // namespace

bool orvoDeviceTablet(const QWidget* page) { return tabletZurev(page); }

void orvoDeviceTabletButton(OrvoButton* button, bool tablet) {
  // Starts from the present override so that fields other than the five below survive. Those five
  // are replaced in both directions: with tablet false they return to their unset defaults.
  OrvoButtonStyle style = button->styleOverride().value_or(OrvoButtonStyle{});
  const OrvoButtonStyle board = tablet ? orvoTamberloTabletButtonStyle(orvoTamberloLookAt(button).palette()) : OrvoButtonStyle{};
  style.backgroundColor = board.backgroundColor;
  style.iconColor = board.iconColor;
  style.overlayColor = board.overlayColor;
  style.side = board.side;
  style.shape = board.shape;
  button->setStyleOverride(style);
}

OrvoTamberloResponsiveChrome* orvoDeviceTabletChrome(QWidget* page, QWidget* content, QSize limit,
                                                     std::function<void()> restyle) {
  auto* chrome = new OrvoTamberloResponsiveChrome(false, content, [limit](QWidget* inner) -> QWidget* {
    auto* surface = new OrvoTamberloSurface(inner);
    surface->setObjectName(QStringLiteral("device-tablet-surface"));
    surface->setBorderRadius(OrvoCornerRadii::all(24));
    surface->setPadding(OrvoInsets::all(16));
    // The surface expands up to the limit and no further. With 800 × 620, a larger grid cell
    // leaves it at that size in the middle, and a smaller cell shrinks it.
    surface->setMaximumSize(limit);
    surface->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* holder = new QWidget;
    auto* centre = new QGridLayout(holder);
    centre->setContentsMargins(24, 24, 24, 24);
    centre->addWidget(surface, 0, 0);
    return new OrvoTamberloBackdrop(holder);
  });
  auto* follower = new DeviceTabletFollower(page, chrome, std::move(restyle));
  // The look watcher gets a guarded pointer, so a call after the follower is gone does nothing.
  const QPointer<DeviceTabletFollower> guard(follower);
  orvoWatchTamberloLook(page, [guard] {
    if (guard) guard->follow(true);
  });
  return chrome;
}
