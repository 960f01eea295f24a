/*
 * Shows one of two views, the account form or the signed-in identity, and runs the form's actions
 * through the auth controller. The constructor builds the widgets once; after that layoutForm()
 * arranges the form for a mode, rebuild() copies mode and controller state into the widgets, and
 * restyle() applies palette, fonts and field theme. A mode change runs layoutForm() and then
 * rebuild(), which itself ends in restyle(). submit() checks the input, awaits the controller and
 * reports the outcome, allowing for a page that is destroyed in the meantime.
 */
#include "app/account/pages/orvo_account_page.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProxyStyle>

#include "app/account/orvo_auth_controller.h"
#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/common/orvo_text.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/tamberlo_material.h"

namespace {

// Compared with the width of the whole window, not of the page.
constexpr double kTabletWidth = 760;
// The colours used when no presentation scope supplies a palette.
const QColor kFallbackPrimary = QColor::fromRgba(0xFFFFD700);
const QColor kFallbackBackground = QColor::fromRgba(0xFF05070A);
const QColor kFallbackMuted = QColor::fromRgbF(1, 1, 1, 0.7);

// Hidden text shows "•" for each character.
class BulletStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* data) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return 0x2022;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

// A field of the form: one line, a leading icon, help text; an end button where the page needs one.
class AccountField : public OrvoTextField {
 public:
  AccountField(const QString& label, const QString& icon, const QString& help, const char* key = nullptr) : OrvoTextField(label) {
    if (key) setObjectName(QString::fromUtf8(key));
    setPrefixIcon(icon);
    setHelperText(help);
    setVariant(OrvoFieldVariant::outlined);
    lineEdit()->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
  }
  // Passwords and recovery answers: never suggested, corrected or read by the writing layer.
  void markSensitive() {
    // Setting hints replaces the whole set, so the two flags from the constructor are repeated
    // here.
    lineEdit()->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
  }
  void setTextHidden(bool hidden) {
    lineEdit()->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    Qt::InputMethodHints hints = lineEdit()->inputMethodHints();
    hints.setFlag(Qt::ImhHiddenText, hidden);
    lineEdit()->setInputMethodHints(hints);
  }
  OrvoButton* addEndButton(const QString& icon, const QString& name) { return addSuffixAction(icon, name); }
};

// The cast is unchecked: pass only fields that were created as AccountField, as the constructor
// below does for all of them.
AccountField* asField(OrvoTextField* field) { return static_cast<AccountField*>(field); }

// The fields' look: radius 24 (16 without a palette), one 18-pixel line in a box at least 70 high,
// help text of up to 8 lines. Built once per theme object.
OrvoTheme fieldTheme(const OrvoTheme& base, bool branded) {
  // The radius depends on the look, so each look is stored under its own name; with a shared name,
  // whichever was built first would serve both.
  const QString name = branded ? QStringLiteral("orvo-account-fields-branded") : QStringLiteral("orvo-account-fields");
  auto built = base->derived(name, [&base, branded]() -> std::shared_ptr<const void> {
    auto theme = std::make_shared<OrvoThemeData>(*base);
    const double radius = branded ? 24 : 16;
    auto& in = theme->inputDecoration;
    for (auto* border : {&in.border, &in.enabledBorder, &in.focusedBorder, &in.errorBorder}) {
      // A border the base theme leaves out stays out here; only the plain border gets a default,
      // below.
      if (*border) (*border)->radius = radius;
    }
    if (!in.border) in.border = OrvoInputBorder{radius, OrvoBorderSide{theme->colorScheme.outline, 1.0}};
    in.helperMaxLines = 8;
    theme->textTheme.bodyLarge.size = 18;
    // Read after the size is set to 18, because the padding below is worked out from this height.
    const double line = theme->textTheme.bodyLarge.lineHeight();
    const OrvoInsets pad = in.contentPadding.value_or(OrvoInsets::symmetric(12, 14));
    // Padding grows only where it is too small for the 70-pixel box. With a line height of 24 the
    // minimum is (70 - 24) / 2 = 23, and 23 + 24 + 23 = 70; a padding of 14 becomes 23, one of 30
    // stays.
    in.contentPadding = OrvoInsets{pad.left, std::max(pad.top, (70 - line) / 2), pad.right, std::max(pad.bottom, (70 - line) / 2)};
    return std::make_shared<OrvoTheme>(theme);
  });
  // The cache holds untyped pointers, so this type must match the one the builder returns; the
  // compiler cannot check it.
  return *std::static_pointer_cast<const OrvoTheme>(built);
}

// Sets size and weight only. For the headings and the muted texts restyle() later puts a complete
// style in place of this one, so their sizes have to be changed there as well.
OrvoText* text(const QString& value, double size, int weight = 400) {
  auto* label = new OrvoText(value);
  OrvoTextStyle style;
  style.size = size;
  style.weight = weight;
  label->setStyleOverride(style);
  label->setWordWrap(true);
  return label;
}

}  // namespace

const OrvoTamberloPalette* orvoAccountTamberloPalette(const QWidget* context) {
  auto* scope = OrvoTamberloPresentation::maybeOf(context);
  return scope ? &scope->palette() : nullptr;
}

const OrvoTamberloPalette* orvoAccountTabletPalette(const QWidget* context) {
  // A narrow page inside a wide window still counts as tablet.
  if (!context || context->window()->width() < kTabletWidth) return nullptr;
  if (auto* palette = orvoAccountTamberloPalette(context)) return palette;
  auto look = OrvoThemeScope::of(context)->extension<OrvoTamberloThemeData>();
  return look ? &look->palette() : nullptr;
}

std::optional<OrvoButtonStyle> orvoAccountTamberloIconStyle(const QWidget* context) {
  const OrvoTamberloPalette* palette = orvoAccountTamberloPalette(context);
  if (!palette) return std::nullopt;
  // The scope is known to have a palette here, so this call only tells wide windows from narrow
  // ones: 760 and up takes the action colour, below that the primary one.
  const QColor ink = orvoAccountTabletPalette(context) ? palette->action : palette->primary;
  OrvoButtonStyle style;
  style.backgroundColor = orvoAllStates(palette->softAccent);
  style.foregroundColor = orvoAllStates(ink);
  style.iconColor = orvoAllStates(ink);
  style.side = orvoAllStates(std::optional<OrvoBorderSide>(OrvoBorderSide{palette->border, 1.0}));
  style.shape = orvoAllStates(OrvoShape{OrvoCornerRadii::all(18), std::nullopt});
  return style;
}

// Builds both views up front; later changes only show, hide, reorder or relabel these widgets. The
// two calls at the end touch nearly all of them, so new widgets must be created before that point.
OrvoAccountPage::OrvoAccountPage(OrvoAuthController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("orvo-account-page"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // The bar gives the title its style and follows the window's width itself.
  title_ = new OrvoText;
  OrvoAppBarConfig bar;
  bar.title = title_;
  appBar_ = new OrvoAppBar(bar);
  column->addWidget(appBar_);

  // The form.
  form_ = new QWidget;
  form_->setObjectName(QStringLiteral("orvo-account-form"));
  formLayout_ = new QVBoxLayout(form_);
  formLayout_->setContentsMargins(24, 20, 24, 30);
  formLayout_->setSpacing(0);
  // The form's items start without a parent. layoutForm() gives each of them to form_, including
  // those the current mode hides, and so settles their ownership.
  formIcon_ = new OrvoIcon(QStringLiteral("account_circle"), 74);
  heading_ = text({}, 27, 600);
  heading_->setAlignment(Qt::AlignHCenter);
  subtitle_ = text(QStringLiteral("One username and Firebase UID for ORVO services across devices."), 14);
  subtitle_->setAlignment(Qt::AlignHCenter);
  mutedTexts_ << subtitle_;
  localBackend_ = text(QStringLiteral("Local backend: accounts and records stay on this computer."), 14);
  localBackend_->setObjectName(QStringLiteral("orvo-account-local-backend"));
  localBackend_->setAlignment(Qt::AlignHCenter);
  mutedTexts_ << localBackend_;
  name_ = new AccountField(QStringLiteral("Your name"), QStringLiteral("badge"), {});
  // Drops the ban on automatic capitals that the other fields keep, since a person's name usually
  // starts with one.
  name_->lineEdit()->setInputMethodHints(Qt::ImhNoPredictiveText);
  username_ = new AccountField(QStringLiteral("Username"), QStringLiteral("person"), {}, "orvo-account-username");
  password_ = new AccountField(QStringLiteral("Password"), QStringLiteral("lock"), QStringLiteral("At least 6 characters."),
                               "orvo-account-password");
  confirm_ = new AccountField(QStringLiteral("Confirm password"), QStringLiteral("lock_reset"),
                              QStringLiteral("Enter the same password again."));
  recoveryHeading_ = text(QStringLiteral("Recovery questions"), 16, 600);
  firstPet_ = new AccountField(QStringLiteral("First pet"), QStringLiteral("pets"),
                               QStringLiteral("What was the name of your first pet?"));
  firstJob_ = new AccountField(QStringLiteral("First job"), QStringLiteral("work"), QStringLiteral("What was your first job?"));
  auto* bullets = new BulletStyle;
  // A widget does not take ownership of the style set on it, so the page owns this one, which both
  // password fields share.
  bullets->setParent(this);
  for (OrvoTextField* field : {password_, confirm_, firstPet_, firstJob_}) asField(field)->markSensitive();
  for (OrvoTextField* field : {password_, confirm_}) {
    field->lineEdit()->setStyle(bullets);
    asField(field)->setTextHidden(true);
  }
  eye_ = asField(password_)->addEndButton(QStringLiteral("visibility"), QStringLiteral("Show password"));
  eye_->setObjectName(QStringLiteral("orvo-account-password-visibility"));
  OrvoTooltip::install(eye_, QStringLiteral("Show password"));
  // Only the flag changes here; rebuild() carries it to both password fields and to the button's
  // icon, tooltip and accessible name.
  orvoConnectPress(eye_, [this] {
    hidePassword_ = !hidePassword_;
    rebuild();
  });
  // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
  // handle. That is why submit() does its own checks for a page that has gone.
  connect(password_, &OrvoTextField::submitted, this, [this] { submit(); });

  submit_ = new OrvoButton(OrvoButtonKind::filled, QString());
  submit_->setObjectName(QStringLiteral("orvo-account-submit"));
  OrvoButtonStyle tall;
  tall.minimumSize = QSizeF(0, 62);
  tall.padding = OrvoInsets::all(16);
  submit_->setStyleOverride(tall);
  orvoConnectPress(submit_, [this] { submit(); });
  // A child laid over the button rather than part of its layout, so its geometry has to be set by
  // hand, in eventFilter() and rebuild().
  busyContent_ = new QWidget(submit_);
  busyContent_->setObjectName(QStringLiteral("orvo-account-busy"));
  busyContent_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* busyColumn = new QVBoxLayout(busyContent_);
  busyColumn->setContentsMargins(0, 6, 0, 6);
  busyColumn->setSpacing(4);
  busyColumn->addWidget(new OrvoZurevLoader({.size = 22, .turnPeriodMs = 5000, .color = QColor::fromRgba(0xFFD8B560),
                                             .label = QStringLiteral("Loading")}),
                        0, Qt::AlignHCenter);
  busyText_ = text({}, 13);
  busyText_->setAlignment(Qt::AlignHCenter);
  busyColumn->addWidget(busyText_);
  busyContent_->hide();
  // Installed after busyContent_ exists, because the filter uses it on the button's first resize.
  submit_->installEventFilter(this);
  switchMode_ = new OrvoButton(OrvoButtonKind::text, QString());
  switchMode_->setObjectName(QStringLiteral("orvo-account-switch-mode"));
  orvoConnectPress(switchMode_, [this] { setMode(mode_ == Mode::create ? Mode::signIn : Mode::create); });
  recoverMode_ = new OrvoButton(OrvoButtonKind::text, QString());
  recoverMode_->setObjectName(QStringLiteral("orvo-account-recover-mode"));
  // Leaving recovery leads to sign-in, whatever came before: create, then recover, then this
  // button again ends in sign-in, not in create.
  orvoConnectPress(recoverMode_, [this] { setMode(mode_ == Mode::recover ? Mode::signIn : Mode::recover); });
  formScroll_ = new OrvoScrollView(form_);
  // The form gets a scope of its own so that the taller field look stays inside it. It starts with
  // the surrounding theme, and restyle() sets the derived one.
  fieldTheme_ = new OrvoThemeScope(OrvoThemeScope::of(this));
  fieldTheme_->setObjectName(QStringLiteral("orvo-account-field-theme"));
  // Without a duration the derived theme applies at once when restyle() sets it.
  fieldTheme_->setAnimationDuration(0);
  fieldTheme_->setChild(formScroll_);

  // The signed-in view.
  auto* signedIn = new QWidget;
  signedIn->setObjectName(QStringLiteral("orvo-account-signed-in"));
  auto* signedInColumn = new QVBoxLayout(signedIn);
  signedInColumn->setContentsMargins(24, 24, 24, 24);
  signedInColumn->setSpacing(12);
  signedInColumn->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  signedInIcon_ = new OrvoIcon(QStringLiteral("verified_user"), 82);
  signedInColumn->addWidget(signedInIcon_, 0, Qt::AlignHCenter);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  signedInCheck_ = new OrvoIcon(QStringLiteral("check_circle"), 24);
  row->addStretch();
  row->addWidget(signedInCheck_);
  row->addWidget(text(QStringLiteral("Signed in"), 16, 600));
  row->addStretch();
  signedInColumn->addLayout(row);
  signedInName_ = text({}, 28, 600);
  signedInName_->setBreaksLongWords(true);  // the name the person chose
  signedInName_->setAlignment(Qt::AlignHCenter);
  signedInColumn->addWidget(signedInName_);
  signedInUsername_ = text({}, 18);
  signedInUsername_->setBreaksLongWords(true);
  signedInUsername_->setObjectName(QStringLiteral("orvo-account-signed-in-username"));
  signedInUsername_->setAlignment(Qt::AlignHCenter);
  // Lets the person select the username and copy it.
  signedInUsername_->setSelectable(true);
  mutedTexts_ << signedInUsername_;
  signedInColumn->addWidget(signedInUsername_);
  // Against the local emulators the shared directory is not what this account lives in.
  const bool local = controller_ && controller_->config().emulator.enabled;
  for (const QString& note : {local ? QStringLiteral("Connected to the local backend on this computer.")
                                    : QStringLiteral("Connected to the shared Velmor Firebase account directory."),
                              QStringLiteral("This phone restores your saved identity automatically at startup.")}) {
    auto* label = text(note, 14);
    label->setAlignment(Qt::AlignHCenter);
    signedInNotes_ << label;
    mutedTexts_ << label;
    signedInColumn->addWidget(label);
  }
  signedInView_ = new OrvoScrollView(signedIn);

  auto* body = new QWidget;
  auto* bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(0, 0, 0, 0);
  bodyColumn->addWidget(fieldTheme_);
  bodyColumn->addWidget(signedInView_);
  OrvoTamberloModuleFrameOptions frame;
  frame.maxWidth = 840;
  frame.padding = OrvoInsets{24, 20, 24, 24};
  frame.alignment = Qt::AlignTop | Qt::AlignHCenter;
  // The stretch gives the frame all the height the app bar leaves.
  column->addWidget(new OrvoTamberloModuleFrame(body, frame), 1);

  // Without a controller the page stays a plain form: it is never busy or signed in, and submit()
  // returns at once.
  if (controller_) connect(controller_, &OrvoAuthController::changed, this, &OrvoAccountPage::rebuild);
  layoutForm();
  rebuild();
}

OrvoAccountPage::~OrvoAccountPage() = default;

QString OrvoAccountPage::busySentence() const {
  // A restore comes from the controller and not from the form, so it is named whatever mode is
  // selected.
  if (controller_ && controller_->status() == OrvoAuthStatus::restoring) return QStringLiteral("Restoring identity…");
  switch (mode_) {
    case Mode::signIn: return QStringLiteral("Signing in…");
    case Mode::create: return QStringLiteral("Creating account…");
    case Mode::recover: return QStringLiteral("Resetting password…");
  }
  return {};
}

bool OrvoAccountPage::eventFilter(QObject* watched, QEvent* event) {
  // The event is only observed; the base call returns false, so the button still handles its own
  // resize.
  if (watched == submit_ && event->type() == QEvent::Resize) busyContent_->setGeometry(submit_->rect());
  return QWidget::eventFilter(watched, event);
}

bool OrvoAccountPage::busy() const {
  if (!controller_) return false;
  const OrvoAuthStatus status = controller_->status();
  return status == OrvoAuthStatus::restoring || status == OrvoAuthStatus::busy;
}

QString OrvoAccountPage::title() const {
  // Being signed in outranks the mode, which keeps its last value behind the signed-in view.
  if (controller_ && controller_->status() == OrvoAuthStatus::signedIn) return QStringLiteral("Your identity");
  switch (mode_) {
    case Mode::signIn: return QStringLiteral("Sign in");
    case Mode::create: return QStringLiteral("Create account");
    case Mode::recover: return QStringLiteral("Recover account");
  }
  return {};
}

void OrvoAccountPage::setMode(Mode mode) {
  // Selecting the current mode again does nothing, which spares a new layout.
  if (mode == mode_) return;
  mode_ = mode;
  layoutForm();
  rebuild();
}

// The form's items in the mode's order; the fields themselves persist, so what was typed stays.
void OrvoAccountPage::layoutForm() {
  while (QLayoutItem* item = formLayout_->takeAt(0)) delete item;
  // Deleting the items taken above frees the layout's slots only; the widgets remain children of
  // form_ and are added again below.
  const bool create = mode_ == Mode::create, recover = mode_ == Mode::recover;
  QList<QWidget*> shown;
  // The layout's own spacing is 0, so every gap is an explicit item, and the list records what
  // this mode shows for the visibility and tab-order steps.
  const auto add = [&](QWidget* widget, int spacingAfter) {
    formLayout_->addWidget(widget);
    formLayout_->addSpacing(spacingAfter);
    shown << widget;
  };
  add(formIcon_, 14);
  // Has to follow the add, because a layout can only align a widget it already holds.
  formLayout_->setAlignment(formIcon_, Qt::AlignHCenter);
  add(heading_, 8);
  const bool local = controller_ && controller_->config().emulator.enabled;
  // The wide gap before the fields moves behind the local note when there is one: 8 and then 16
  // around it, otherwise a single 24.
  add(subtitle_, local ? 8 : 24);
  if (local) add(localBackend_, 16);
  // When the note is not added to the layout, nothing else would give it a parent, and nobody
  // would own it.
  localBackend_->setParent(form_);
  localBackend_->setVisible(local);
  if (create) add(name_, 12);
  add(username_, 12);
  if (recover) {
    add(recoveryHeading_, 12);
    add(firstPet_, 12);
    add(firstJob_, 12);
  }
  add(password_, 12);
  // Recovery ends its fields here, so the gap before the submit button is 20; when creating, the
  // questions still follow and take over that 20 after the last one.
  if (create || recover) add(confirm_, create ? 12 : 20);
  if (create) {
    add(recoveryHeading_, 12);
    add(firstPet_, 12);
    add(firstJob_, 20);
  }
  if (!create && !recover) formLayout_->addSpacing(8);  // 20 before the submit button
  add(submit_, 12);
  // Recovery offers no switch to account creation; the button below, then labelled "Back to sign
  // in", is the way out.
  if (!recover) add(switchMode_, 12);
  add(recoverMode_, 0);
  formLayout_->addStretch();
  // Lists the widgets that some mode leaves out. A new mode-dependent widget belongs here too, or
  // it would stay visible at its old place after a mode change that drops it.
  for (QWidget* widget : {static_cast<QWidget*>(name_), static_cast<QWidget*>(recoveryHeading_),
                          static_cast<QWidget*>(firstPet_), static_cast<QWidget*>(firstJob_),
                          static_cast<QWidget*>(confirm_), static_cast<QWidget*>(switchMode_)}) {
    widget->setParent(form_);
    widget->setVisible(shown.contains(widget));
  }
  for (QWidget* widget : shown) widget->setVisible(true);
  // The focus chain keeps the order widgets joined the form in; Tab must walk the mode's order.
  QWidget* previous = nullptr;
  for (QWidget* widget : shown) {
    // Widgets that cannot take focus, directly or through a proxy, are passed over without
    // touching previous, so the chain runs from the last stop before them to the next one after
    // them.
    if (widget->focusPolicy() == Qt::NoFocus && !widget->focusProxy()) continue;
    if (previous) QWidget::setTabOrder(previous, widget);
    previous = widget;
  }
  // Applies the new arrangement now instead of waiting for the layout request to come through the
  // event loop.
  formLayout_->activate();
}

// Derives everything shown from the mode, the hidden flag and the controller, and never changes
// what was typed. It can therefore run after any change, in any number, as the controller's
// signal, setMode() and the eye button make it do.
void OrvoAccountPage::rebuild() {
  const bool signedIn = controller_ && controller_->status() == OrvoAuthStatus::signedIn;
  const bool isBusy = busy();
  title_->setText(title());
  // Opposite values, so exactly one of the two views is showing.
  fieldTheme_->setVisible(!signedIn);
  signedInView_->setVisible(signedIn);
  const bool create = mode_ == Mode::create, recover = mode_ == Mode::recover;
  formIcon_->setName(recover ? QStringLiteral("key") : QStringLiteral("account_circle"));
  heading_->setText(create ? QStringLiteral("Create your ORVO account")
                           : recover ? QStringLiteral("Recover your account") : QStringLiteral("Sign in to Velmor OS"));
  password_->setLabel(recover ? QStringLiteral("New password") : QStringLiteral("Password"));
  // One flag serves both fields, so the password and its confirmation are revealed and hidden
  // together.
  for (OrvoTextField* field : {password_, confirm_}) asField(field)->setTextHidden(hidePassword_);
  eye_->setIconName(hidePassword_ ? QStringLiteral("visibility") : QStringLiteral("visibility_off"));
  const QString eyeTip = hidePassword_ ? QStringLiteral("Show password") : QStringLiteral("Hide password");
  eye_->setAccessibleName(eyeTip);
  OrvoTooltip::install(eye_, eyeTip);
  // While busy the button shows the loader with the busy sentence under it instead of its label.
  busyText_->setText(busySentence());
  busyContent_->setVisible(isBusy);
  // The event filter reacts only to resizes, so the overlay is also fitted here, each time the
  // state is applied.
  busyContent_->setGeometry(submit_->rect());
  submit_->setText(isBusy ? QString()
                          : create ? QStringLiteral("Create account")
                                   : recover ? QStringLiteral("Verify and reset password") : QStringLiteral("Sign in"));
  // With an empty label a screen reader would have nothing to say, so the busy sentence stands in.
  // When idle the label is read back, which is why setText() comes first.
  submit_->setAccessibleName(isBusy ? busySentence() : submit_->text());
  switchMode_->setText(create ? QStringLiteral("I already have an account") : QStringLiteral("Create a new account"));
  recoverMode_->setText(recover ? QStringLiteral("Back to sign in") : QStringLiteral("I forgot my password"));
  // Locks the mode as well as the action while the controller works, so the busy sentence keeps
  // matching what was started.
  for (OrvoButton* button : {submit_, switchMode_, recoverMode_, eye_}) button->setEnabled(!isBusy);

  if (signedIn) {
    // The signed-in status implies a controller, so it is used without a check; the session itself
    // may still be empty.
    const auto& session = controller_->session();
    QString name;
    // The first non-empty value wins: an empty display name with the username "anna" shows "anna",
    // and with neither the general wording appears.
    if (session && session->identity.displayName && !session->identity.displayName->isEmpty()) name = *session->identity.displayName;
    else if (auto username = controller_->username(); username && !username->isEmpty()) name = *username;
    else name = QStringLiteral("ORVO member");
    signedInName_->setText(name);
    signedInUsername_->setText(QStringLiteral("@") + controller_->username().value_or(QString()));
  }
  restyle();
}

// Everything that depends on the palette, the theme or the window's width is set here. Each
// override replaces the previous one, so every style is built complete, sizes included.
void OrvoAccountPage::restyle() {
  const OrvoTamberloPalette* palette = orvoAccountTamberloPalette(this);
  // Can be true without a scope, when the theme carries a palette: the headings then use the
  // display font while the colours remain the fallback ones.
  const bool tablet = orvoAccountTabletPalette(this) != nullptr;
  const QColor primary = palette ? palette->primary : kFallbackPrimary;
  const QColor muted = palette ? palette->muted : kFallbackMuted;
  formIcon_->setColor(primary);
  signedInIcon_->setColor(primary);
  signedInCheck_->setColor(primary);
  const auto display = [tablet](OrvoText* label, double size, int weight, double spacing) {
    OrvoTextStyle style;
    style.size = size;
    style.weight = weight;
    style.letterSpacing = spacing;
    if (tablet) style.family = QString::fromUtf8(kOrvoDisplayFamily);
    label->setStyleOverride(style);
  };
  // The letter spacing is minus one hundredth of the size: 27 gives -0.27 and 28 gives -0.28.
  // Change both together.
  display(heading_, 27, 600, -0.27);
  display(signedInName_, 28, 600, -0.28);
  for (OrvoText* label : mutedTexts_) {
    OrvoTextStyle style;
    style.size = label == signedInUsername_ ? 18 : 14;
    style.color = muted;
    if (label == subtitle_) style.letterSpacing = 0.025;
    label->setStyleOverride(style);
  }
  if (auto icon = orvoAccountTamberloIconStyle(this)) eye_->setStyleOverride(*icon);
  const OrvoTheme theme = fieldTheme(OrvoThemeScope::of(this), palette != nullptr);
  // fieldTheme() hands back the same theme while the base and the look are unchanged, so a plain
  // resize does not set it again.
  if (fieldTheme_->targetTheme() != theme) fieldTheme_->setTheme(theme);
  update();
}

void OrvoAccountPage::showSentence(const QString& sentence) {
  // Takes down a sentence that is still showing, so the new one replaces it.
  if (auto* messenger = OrvoMessenger::maybeOf(this)) messenger->hideCurrentSnackBar();
  OrvoSnackBarRequest request;
  request.text = sentence;
  orvoShowSnackBar(this, request);
}

QCoro::Task<void> OrvoAccountPage::submit() {
  // Page and controller can both be destroyed while the action is awaited. These guards live in
  // the coroutine's frame and turn null then, whereas a member could no longer be read.
  QPointer<OrvoAccountPage> self(this);
  QPointer<OrvoAuthController> controller = controller_;
  if (!controller || busy()) co_return;
  // Mode and input are copied before the wait, so the outcome is reported for what was sent, even
  // if setMode() is called meanwhile.
  const Mode mode = mode_;
  const QString username = orvoTrim(username_->text());
  // Not trimmed, unlike the username: spaces at either end belong to the password.
  const QString password = password_->text();
  if (username.isEmpty() || password.size() < 6) {
    showSentence(QStringLiteral("Enter a username and a password of at least 6 characters."));
    co_return;
  }
  // Signing in skips this check, since the confirm field is hidden then but may still hold text
  // from another mode.
  if (mode != Mode::signIn && password != confirm_->text()) {
    showSentence(QStringLiteral("The two passwords do not match."));
    co_return;
  }
  if (mode == Mode::create && orvoTrim(name_->text()).isEmpty()) {
    showSentence(QStringLiteral("Enter your name."));
    co_return;
  }
  const QString pet = firstPet_->text(), job = firstJob_->text();
  // Only the length check trims: "  a " counts as 1 and is refused, " Rex " counts as 3 and is
  // passed on with its spaces.
  if (mode != Mode::signIn && (orvoTrim(pet).size() < 2 || orvoTrim(job).size() < 2)) {
    showSentence(QStringLiteral("Answer both recovery questions."));
    co_return;
  }
  // Creating an account signs it in, and the home then closes every page over it, this one
  // included: what the action has to say goes to the messenger that outlives it.
  QPointer<OrvoMessenger> messenger = OrvoMessenger::maybeOf(this);
  bool succeeded = false;
  try {
    switch (mode) {
      case Mode::signIn: succeeded = co_await controller->signIn(username, password); break;
      case Mode::create:
        succeeded = co_await controller->registerAccount(name_->text(), username, password, pet, job);
        break;
      case Mode::recover: succeeded = co_await controller->recover(username, password, pet, job); break;
    }
  } catch (...) {
    // An exception ends in the same failure report as a false result.
    succeeded = false;
  }
  // Kept in a local because both branches below need it, including the one where the page no
  // longer exists.
  const std::optional<QString> notice = succeeded && controller ? controller->message() : std::nullopt;
  if (!self) {
    // showSentence() needs a living page, so the messenger is used directly. After a failure
    // notice is empty, and a page that has gone then says nothing.
    if (notice && !notice->isEmpty() && messenger) {
      messenger->hideCurrentSnackBar();
      OrvoSnackBarRequest request;
      request.text = *notice;
      messenger->showSnackBar(request);
    }
    co_return;
  }
  if (succeeded) {
    // The controller's own message comes first; without one, creating an account shares the
    // sign-in sentence. It is shown before the pop, while the page is still in place to find its
    // messenger.
    showSentence(notice && !notice->isEmpty() ? *notice
                 : mode == Mode::recover      ? QStringLiteral("Password recovered. You are signed in.")
                                              : QStringLiteral("Firebase sign-in successful."));
    if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(this)) {
      for (OrvoRoute* route : navigator->routes()) {
        // The route may hold the page itself or a widget around it. Requiring it to be current
        // matters because pop() closes the top route, which could be another page opened over this
        // one.
        if (route->widget() && (route->widget() == this || route->widget()->isAncestorOf(this)) && route->isCurrent()) {
          navigator->pop(true);
          // Leaves the loop at once, because the pop may change the list being walked. Nothing
          // after it may use the page.
          break;
        }
      }
    }
    co_return;
  }
  OrvoOsSoundControls::emitSound(this, OrvoOsSoundEvents::byWireName("authentication_failed"));
  // The controller may have gone during the wait; the general sentence then takes the place of its
  // message.
  const std::optional<QString> message = controller ? controller->message() : std::nullopt;
  showSentence(message && !message->isEmpty() ? *message : QStringLiteral("Unable to complete sign-in."));
}

void OrvoAccountPage::paintEvent(QPaintEvent*) {
  const OrvoTamberloPalette* palette = orvoAccountTamberloPalette(this);
  QPainter painter(this);
  painter.fillRect(rect(), palette ? palette->background : kFallbackBackground);
}

void OrvoAccountPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A resize can cross the 760 limit, which changes the heading font and the icon colour.
  restyle();
}

bool OrvoAccountPage::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // Under a new parent a different scope or theme may apply, so the palette has to be looked up
  // again.
  if (event->type() == orvoThemeChangeEventType() || event->type() == QEvent::ParentChange) {
    // Events can arrive while the constructor is still running, before there is a heading to
    // style.
    if (heading_) restyle();
  }
  return handled;
}
