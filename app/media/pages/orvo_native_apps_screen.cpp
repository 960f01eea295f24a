/*
 * Shows the catalog of built-in media apps as a column of cards and opens the chosen one on the
 * navigator. The constructor makes one AppCard per catalog entry; a press runs open(), which asks
 * pageFor() for a new page and pushes it in a route. followLayout() reads the module frame's
 * arrangement after a resize or a show and passes it to the cards and the margins.
 */
#include "app/media/pages/orvo_native_apps_screen.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>

#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_error.h"
#include "app/media/orvo_native_apps_bridge.h"
#include "app/media/orvo_radio_playback.h"
#include "app/media/orvo_youtube_search.h"
#include "app/media/pages/orvo_media_page.h"
#include "app/media/pages/orvo_native_media_player_screen.h"
#include "app/media/pages/orvo_youtube_screen.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"

namespace {

// One tappable card of the list: icon, title over description, chevron.
class AppCard : public OrvoControl {
 public:
  AppCard(const OrvoNativeApp& entry, std::function<void()> open) : open_(std::move(open)) {
    setObjectName(entry.id);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(16);
    // Only the media player has an icon of its own; any other id gets the video icon.
    const QString icon = entry.id == QStringLiteral("orvo.media-player") ? QStringLiteral("play_circle_outline")
                                                                         : QStringLiteral("video_library_outlined");
    row->addWidget(new OrvoIcon(icon, 32), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    title_ = new OrvoText(entry.title);
    title_->setObjectName(QStringLiteral("native-app-title"));
    title_->setRole(&OrvoTextTheme::titleMedium);
    title_->setWordWrap(true);
    title_->setBreaksLongWords(true);
    texts->addWidget(title_);
    auto* description = new OrvoText(entry.description);
    description->setObjectName(QStringLiteral("native-app-description"));
    description->setWordWrap(true);
    description->setBreaksLongWords(true);
    texts->addWidget(description);
    row->addLayout(texts, 1);
    row->addWidget(new OrvoIcon(QStringLiteral("chevron_right"), 24), 0, Qt::AlignVCenter);
    setAccessibleName(entry.title);
    // Runs after title_ has been created, since setWide() writes to it, and gives the card its
    // narrow minimum height of 80 to start with.
    setWide(false);
  }

  void setWide(bool wide) {
    setMinimumHeight(wide ? 104 : 80);
    // The style override is written in the narrow form too, as an empty one. Otherwise the display
    // font would stay on the title after leaving the wide arrangement.
    OrvoTextStyle display;
    if (wide) display.family = QString::fromLatin1(kOrvoDisplayFamily);
    title_->setRole(wide ? &OrvoTextTheme::headlineSmall : &OrvoTextTheme::titleMedium);
    title_->setStyleOverride(display);
  }

  void activate() override {
    if (open_) open_();
  }
  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
  QString accessibleLabel() const override { return accessibleName(); }

 protected:
  bool enterActivates() const override { return true; }
  void paintEvent(QPaintEvent*) override {
    const OrvoTheme theme = OrvoThemeScope::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Half a pixel of inset puts the centre of the 1-pixel outline in the middle of a pixel row,
    // so that it is neither blurred nor cut at the edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(shape, theme->colorScheme.surfaceContainerHighest);
    const OrvoStates now = states();
    if (now & (OrvoState::hovered | OrvoState::pressed | OrvoState::focused)) {
      QColor overlay = theme->colorScheme.onSurface;
      // A press wins over hover and focus: a card that is hovered and pressed gets 0.12, one
      // merely hovered or focused 0.08.
      overlay.setAlphaF(now & OrvoState::pressed ? 0.12 : 0.08);
      painter.fillPath(shape, overlay);
    }
    painter.setPen(QPen(theme->colorScheme.outlineVariant, 1));
    painter.drawPath(shape);
  }

 private:
  std::function<void()> open_;
  OrvoText* title_ = nullptr;
};

}  // namespace

OrvoNativeAppsScreen::OrvoNativeAppsScreen(OrvoAuthController* auth, QWidget* parent) : QWidget(parent), auth_(auth) {
  setObjectName(QStringLiteral("native-apps"));
  auto* body = new QWidget;
  list_ = new QVBoxLayout(body);
  list_->setContentsMargins(16, 16, 16, 16);
  list_->setSpacing(12);
  // The cards' handlers hold this guarded pointer, so a press that reaches its action after the
  // screen has gone does nothing.
  QPointer<OrvoNativeAppsScreen> self(this);
  for (const OrvoNativeApp& entry : orvoNativeAppsCatalog()) {
    auto* card = new AppCard(entry, OrvoOsSoundControls::press(this, [self, entry] {
      if (self) self->open(entry);
    }));
    cards_.append(card);
    list_->addWidget(card);
  }
  list_->addStretch(1);
  auto* scroll = new OrvoScrollView(body);
  scroll->setObjectName(QStringLiteral("native-apps-list"));
  scroll->setWidgetResizable(true);
  frame_ = orvo::media::buildMediaPage(this, QStringLiteral("Apps"), scroll, 1160, 0);
  // Reads the options back and changes the padding alone, so whatever else buildMediaPage() has
  // set in them stays.
  OrvoTamberloModuleFrameOptions options = frame_->options();
  options.padding = OrvoInsets{24, 20, 24, 24};
  frame_->setOptions(options);
}

// Builds a new page without a parent on each call; the caller has to take it over, as open() does
// by giving it to a route.
QWidget* OrvoNativeAppsScreen::pageFor(const OrvoNativeApp& entry) const {
  if (entry.id == QStringLiteral("orvo.media-player")) {
    OrvoNativeMediaPlayerInputs player;
    // Calls and events must come from the same host object, so both fields name the one shared
    // instance.
    player.bridge = &OrvoMethodChannelNativeAppsBridge::instance();
    player.states = &OrvoMethodChannelNativeAppsBridge::instance();
    player.auth = auth_;
    player.streamStarter = [](std::shared_ptr<OrvoRadioByteSource> source) {
      return startOrvoRadioStream(std::move(source));
    };
    player.title = QStringLiteral("ORVO Media Player");
    return new OrvoNativeMediaPlayerScreen(std::move(player));
  }
  if (entry.id == QStringLiteral("orvo.youtube")) {
    // The search lives on inside the pushed page, so it holds the controller through a guarded
    // pointer. Once the controller has gone, a call fails with the sign-in error and does not
    // reach a dead object.
    QPointer<OrvoAuthController> auth = auth_;
    OrvoYoutubeSearch search([auth](QString name, nlohmann::ordered_json data) -> QCoro::Task<nlohmann::ordered_json> {
      if (!auth) throw OrvoStateError(QStringLiteral("Sign in first."));
      auto calling = auth->callAuthenticated(std::move(name), std::move(data));
      co_return co_await calling;
    });
    return new OrvoYoutubeScreen(std::move(search));
  }
  throw OrvoStateError(QStringLiteral("Unknown native app ") + entry.id + u'.');
}

void OrvoNativeAppsScreen::open(const OrvoNativeApp& entry) {
  // The lookup starts at the parent; a screen without one starts at itself.
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(parentWidget() ? parentWidget() : this);
  if (!navigator) return;
  // pageFor() runs before the push, so an unknown id throws while the navigator is still
  // unchanged.
  navigator->push(new OrvoRoute(pageFor(entry)));
}

void OrvoNativeAppsScreen::followLayout() {
  const bool wide = frame_->isWide();
  // wide_ starts as false, which matches the margins of 16 and the narrow cards of the
  // constructor; the layout is touched only when the arrangement changes.
  if (wide == wide_) return;
  wide_ = wide;
  const int padding = wide ? 28 : 16;
  list_->setContentsMargins(padding, padding, padding, padding);
  // cards_ is filled only with AppCard objects, in the constructor, and the cast relies on that.
  for (QWidget* card : cards_) static_cast<AppCard*>(card)->setWide(wide);
}

void OrvoNativeAppsScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  followLayout();
}

void OrvoNativeAppsScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Checked on show as well as on resize, so the cards match the frame's arrangement when the
  // screen appears.
  followLayout();
}
