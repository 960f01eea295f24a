/*
 * Shows one application's launch and its outcome. The constructor builds the widgets, connects to
 * the controller and asks it to launch; after that each change signal runs render(), which takes
 * the loader's visibility and the message from the controller's current state. restyle() is
 * separate: it depends only on the arrangement and the look, and the tablet chrome calls it when
 * either changes.
 */
#include "app/device/pages/orvo_app_session_screen.h"

#include <QtWidgets/QBoxLayout>

#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/device/pages/orvo_device_tablet.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_text.h"

OrvoAppSessionScreen::OrvoAppSessionScreen(OrvoAppsController* controller, OrvoLinuxApp app, QWidget* parent)
    : QWidget(parent), controller_(controller), app_(std::move(app)) {
  setObjectName(QStringLiteral("app-session"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  OrvoAppBarConfig bar;
  auto* title = new OrvoText(app_.title);
  // The title is data, so plain text keeps anything in it that looks like a tag from being read as
  // rich text.
  title->setTextFormat(Qt::PlainText);
  bar.title = title;
  outer->addWidget(new OrvoAppBar(bar));

  auto* column = new QVBoxLayout;
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);
  column->addStretch(1);
  // Only on the tablet surface: the apps icon and the app's title as a headline.
  icon_ = new OrvoIcon(QStringLiteral("apps"), 56);
  icon_->setObjectName(QStringLiteral("app-session-icon"));
  column->addWidget(icon_, 0, Qt::AlignHCenter);
  headline_ = new OrvoText(app_.title);
  headline_->setObjectName(QStringLiteral("app-session-headline"));
  headline_->setTextFormat(Qt::PlainText);
  headline_->setWordWrap(true);
  headline_->setBreaksLongWords(true);  // the app's own name
  headline_->setAlignment(Qt::AlignHCenter);
  headline_->setRole(&OrvoTextTheme::headlineMedium);
  column->addWidget(headline_);
  OrvoZurevLoaderOptions spinner;
  spinner.size = 88;
  spinner.turnPeriodMs = 5000;
  spinner.color = QColor(0xD4, 0xAF, 0x37);
  spinner.label = QStringLiteral("Loading");
  loader_ = new OrvoZurevLoader(spinner);
  loader_->setObjectName(QStringLiteral("app-session-loader"));
  column->addWidget(loader_, 0, Qt::AlignHCenter);
  message_ = new OrvoText;
  message_->setObjectName(QStringLiteral("app-session-message"));
  message_->setTextFormat(Qt::PlainText);
  message_->setWordWrap(true);
  message_->setBreaksLongWords(true);
  message_->setAlignment(Qt::AlignHCenter);
  column->addWidget(message_);
  auto* back = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Back to Apps"));
  back->setObjectName(QStringLiteral("app-session-back"));
  connect(back, &OrvoButton::clicked, this, [this] {
    if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(this)) navigator->maybePop();
  });
  column->addWidget(back, 0, Qt::AlignHCenter);
  column->addStretch(1);
  auto* body = new QWidget;
  body->setLayout(column);
  outer->addWidget(orvoDeviceTabletChrome(this, body, QSize(800, 620), [this] { restyle(); }), 1);

  if (controller_) {
    // Connected before launch() so that a change signalled during that call already reaches
    // render(), whose widgets all exist by now.
    connect(controller_, &OrvoAppsController::changed, this, &OrvoAppSessionScreen::render);
    controller_->launch(app_);
  }
  // The chrome calls restyle() only when the arrangement or look changes, and it starts out as not
  // tablet. Without this call the icon and headline would stay visible on a page that never
  // becomes tablet.
  restyle();
  render();
}

void OrvoAppSessionScreen::restyle() {
  const bool tablet = orvoDeviceTablet(this);
  icon_->setVisible(tablet);
  headline_->setVisible(tablet);
  // Hidden widgets keep their old colour and font; a later switch to tablet runs restyle() again
  // and sets them from the look of that moment.
  if (!tablet) return;
  icon_->setColor(orvoTamberloLookAt(this).palette().accent);
  OrvoTextStyle display;
  display.family = QString::fromLatin1(kOrvoDisplayFamily);
  headline_->setStyleOverride(display);
}

void OrvoAppSessionScreen::render() {
  // The QPointer turns null if the controller is destroyed; the loader then hides and the closing
  // sentence below is shown.
  const bool launching = controller_ && controller_->launching();
  loader_->setVisible(launching);
  const std::optional<QString> message = controller_ ? controller_->message() : std::nullopt;
  message_->setText(message.value_or(QStringLiteral("App closed. Return to Apps.")));
}
