/*
 * Builds a scrollable page around one centred station card and keeps the card's icon, status,
 * notes and button in step with the radio controller. A press on the button asks the controller to
 * play or pause and changes no widget directly; the controller's changed signal then runs refresh,
 * which reads the state afresh. Shows, resizes and look changes go through followLayout, which
 * switches both frames between phone and tablet and ends in refresh. The controller sits behind a
 * guarded pointer, so with none at hand refresh shows Paused and disables the button.
 */
#include "app/media/pages/orvo_radio_screen.h"

#include <QtWidgets/QBoxLayout>
#include <algorithm>

#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/media/orvo_radio_controller.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_appearance.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/tamberlo_material.h"

namespace {

const QString kRadioTitle = QStringLiteral("Velmor Radio");

OrvoText* centredNote(const QString& text, const char* name) {
  auto* note = new OrvoText(text);
  note->setObjectName(QLatin1String(name));
  note->setAlignment(Qt::AlignHCenter);
  note->setWordWrap(true);
  return note;
}

// The station card's frame: its hint's height, or more where the card's wrapped notes need more
// at the width it is given (the hint measures them at another width, and at a larger text size
// would cut the last line).
class StationChrome : public OrvoTamberloResponsiveChrome {
 public:
  using OrvoTamberloResponsiveChrome::OrvoTamberloResponsiveChrome;
  bool hasHeightForWidth() const override {
    // Both height queries accept a frame with nothing to show yet: this one then answers false and
    // heightForWidth answers -1, which is Qt's value for "no preference".
    const QWidget* w = shown();
    return w && w->hasHeightForWidth();
  }
  int heightForWidth(int width) const override {
    const QWidget* w = shown();
    // The hint acts as a floor. With a hint of 300, a wrapped height of 340 gives 340, while one
    // of 260 still gives 300.
    return w ? std::max(w->sizeHint().height(), w->heightForWidth(width)) : -1;
  }

 private:
  const QWidget* shown() const { return arrangement() ? arrangement() : child(); }
};

}  // namespace

OrvoRadioScreen::OrvoRadioScreen(OrvoRadioController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("native-radio-screen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* barTitle = new OrvoText(kRadioTitle);
  barTitle->setRole(&OrvoTextTheme::titleLarge);
  OrvoAppBarConfig bar;
  bar.title = barTitle;
  outer->addWidget(new OrvoAppBar(bar));

  auto* card = new QWidget;
  card->setObjectName(QStringLiteral("radio-station"));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The glyph takes the box's size up to 104: 80 in the phone layout, 104 in the tablet one.
  icon_ = new OrvoIcon(QStringLiteral("radio"), 104);
  icon_->setObjectName(QStringLiteral("radio-status-icon"));
  column->addWidget(icon_, 0, Qt::AlignHCenter);
  column->addSpacing(24);
  title_ = new OrvoText(kRadioTitle);
  title_->setObjectName(QStringLiteral("radio-title"));
  title_->setRole(&OrvoTextTheme::headlineSmall);
  title_->setAlignment(Qt::AlignHCenter);
  column->addWidget(title_);
  column->addSpacing(12);
  status_ = new OrvoText;
  status_->setObjectName(QStringLiteral("radio-status"));
  status_->setAlignment(Qt::AlignHCenter);
  status_->setAccessibleDescription(QStringLiteral("live"));
  column->addWidget(status_);
  callNote_ = centredNote(QStringLiteral("Playback is unavailable during your phone call."), "radio-call-note");
  column->addWidget(callNote_);
  reconnectNote_ = centredNote(QStringLiteral("The station is reconnecting automatically. You can pause while waiting."),
                               "radio-reconnect-note");
  column->addWidget(reconnectNote_);
  column->addSpacing(32);
  toggle_ = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Play"));
  toggle_->setObjectName(QStringLiteral("radio-toggle"));
  toggle_->setIconName(QStringLiteral("play_arrow"));
  // The press handler holds a guarded pointer instead of this, so a press that arrives after the
  // page is gone returns early. controller_ is guarded too and is tested separately, since either
  // can go first.
  QPointer<OrvoRadioScreen> self(this);
  orvoConnectPress(toggle_, [self] {
    if (!self || !self->controller_) return;
    OrvoRadioController* radio = self->controller_;
    // The controller runs the change on by itself; the page only reflects it.
    if (radio->playing()) {
      radio->pause();
    } else {
      radio->play();
    }
  });
  column->addWidget(toggle_, 0, Qt::AlignHCenter);

  station_ = new StationChrome(false, card, [](QWidget* content) -> QWidget* {
    auto* surface = new OrvoTamberloSurface(content);
    surface->setBorderRadius(OrvoCornerRadii::all(24));
    surface->setPadding(OrvoInsets::all(44));
    surface->setMaximumWidth(720);
    surface->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    // The surface takes nearly all the width until it reaches its maximum of 720; what is left is
    // split evenly between the two stretches. In a row 1000 wide that leaves 140 on each side.
    row->addWidget(surface, 1000);
    row->addStretch(1);
    return holder;
  });

  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("radio-body"));
  auto* centring = new QVBoxLayout(page);
  centring->setContentsMargins(24, 24, 24, 24);
  // Equal stretches above and below keep the card in the vertical middle when the page is taller
  // than the card needs.
  centring->addStretch(1);
  centring->addWidget(station_);
  centring->addStretch(1);
  auto* scroll = new OrvoScrollView(page);
  scroll->setObjectName(QStringLiteral("radio-scroll"));
  // The page grows with the viewport. Without this it would keep its own size and the stretches
  // around the card would have no spare room to share.
  scroll->setWidgetResizable(true);
  // Neither the viewport nor the page paints a background of its own, so the backdrop behind them
  // stays visible.
  scroll->viewport()->setAutoFillBackground(false);
  page->setAutoFillBackground(false);
  window_ = new OrvoTamberloResponsiveChrome(false, scroll,
                                             [](QWidget* content) -> QWidget* { return new OrvoTamberloBackdrop(content); });
  outer->addWidget(window_, 1);

  if (controller_) {
    // Connected before play is called, so a change signalled during that call already reaches
    // refresh.
    connect(controller_, &OrvoRadioController::changed, this, &OrvoRadioScreen::refresh);
    // Only the first page of a run turns the station on.
    if (!controller_->hasStarted()) controller_->play();
  }
  // The tablet heading carries the palette's ink: a new look brings a new one.
  orvoWatchTamberloLook(this, [this] { followLayout(); });
  refresh();
}

bool OrvoRadioScreen::tablet() const { return tabletZurev(this); }

// Applies the phone or tablet form to everything that depends on it. It runs on each show and
// resize and again when the look changes, so it must stay cheap and give the same result when
// repeated.
void OrvoRadioScreen::followLayout() {
  const bool wide = tablet();
  window_->setTablet(wide);
  station_->setTablet(wide);
  icon_->setFixedSize(wide ? 104 : 80, wide ? 104 : 80);
  // Left untouched for the phone layout, so going back from tablet replaces the earlier display
  // font, size and ink with an empty override.
  OrvoTextStyle heading;
  if (wide) {
    heading.family = QString::fromLatin1(kOrvoDisplayFamily);
    heading.size = 34;
    // With no presentation around the page the colour stays unset and only the family and size are
    // overridden.
    if (const OrvoTamberloPresentation* presentation = OrvoTamberloPresentation::maybeOf(this)) {
      heading.color = presentation->palette().ink;
    }
  }
  title_->setStyleOverride(heading);
  refresh();
}

// Rewrites the whole visible state from the controller rather than tracking single changes, so it
// can be called at any time and in any order with followLayout.
void OrvoRadioScreen::refresh() {
  OrvoRadioController* radio = controller_;
  const QString status = radio ? radio->status() : QStringLiteral("Paused");
  const bool playing = radio && radio->playing();
  const bool busy = radio && radio->callBusy();
  const bool refined = OrvoAppearanceScope::usesRefinedPresentation(this);

  QString icon = QStringLiteral("radio");
  // A phone call wins over the status text, so the icon shows the paused phone even if the status
  // still reads Playing. Unknown statuses, and the unrefined presentation as a whole, keep the
  // plain radio icon.
  if (refined) {
    if (busy) {
      icon = QStringLiteral("phone_paused");
    } else if (status == QStringLiteral("Playing")) {
      icon = QStringLiteral("equalizer");
    } else if (status == QStringLiteral("Paused")) {
      icon = QStringLiteral("pause_circle_outline");
    } else if (status == QStringLiteral("Connecting…") || status == QStringLiteral("Reconnecting…")) {
      icon = QStringLiteral("sync");
    }
  }
  icon_->setName(icon);
  icon_->setColor(OrvoThemeScope::of(this)->colorScheme.primary);
  status_->setText(status);
  if (status != shownStatus_) {
    // shownStatus_ is null until the first refresh, so opening the page does not announce the
    // status; later refreshes announce it when the text differs. The many refreshes caused by
    // resizing therefore stay silent.
    if (!shownStatus_.isNull()) OrvoPlatformSettings::instance().announce(status);
    shownStatus_ = status;
  }
  const bool showCallNote = refined && busy;
  const bool showReconnectNote = refined && status == QStringLiteral("Reconnecting…");
  callNote_->setVisible(showCallNote);
  reconnectNote_->setVisible(showReconnectNote);
  // The 12-pixel gap belongs to the note itself because the column has no spacing. A hidden note
  // gives its margin up, leaving no empty band in the card.
  callNote_->setContentsMargins(0, showCallNote ? 12 : 0, 0, 0);
  reconnectNote_->setContentsMargins(0, showReconnectNote ? 12 : 0, 0, 0);
  toggle_->setText(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
  toggle_->setIconName(playing ? QStringLiteral("pause") : QStringLiteral("play_arrow"));
  toggle_->setMinimumSize(refined ? QSize(112, 56) : QSize(0, 0));
  // During a call the button is disabled whichever label it carries, so playback cannot be
  // switched from here until the controller reports that the call is over.
  toggle_->setEnabled(radio && !busy);
}

void OrvoRadioScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  followLayout();
}

void OrvoRadioScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  followLayout();
}
