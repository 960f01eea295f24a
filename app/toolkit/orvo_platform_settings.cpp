/*
 * Brings the desktop's animation and contrast preferences to the widgets. PortalDesktopSettings
 * asks for them over D-Bus without waiting, keeps the answers in values_ and emits changed();
 * OrvoPlatformSettings turns them into plain flags and emits settingsChanged(); OrvoMediaScope
 * copies the flags and emits its own changed(). Answers arrive after construction, so code that
 * reads a flag once at start sees the default and has to follow the signals. The text scale
 * belongs to the scope itself, which applies it as a font its children inherit.
 */
#include "app/toolkit/orvo_platform_settings.h"

#include <QtCore/QEvent>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusVariant>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>

#include "app/toolkit/orvo_theme_scope.h"

namespace {

constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kPortalSettings[] = "org.freedesktop.portal.Settings";

// The portal keys that answer the two questions, per desktop.
struct PortalKey {
  const char* group;
  const char* key;
};
constexpr PortalKey kGnomeAnimations{"org.gnome.desktop.interface", "enable-animations"};
constexpr PortalKey kKdeAnimationFactor{"org.kde.kdeglobals.KDE", "AnimationDurationFactor"};
constexpr PortalKey kContrast{"org.freedesktop.appearance", "contrast"};
constexpr PortalKey kGnomeHighContrast{"org.gnome.desktop.a11y.interface", "high-contrast"};
// Both the first reads and the change signal go through this list; a key left out of it is neither
// asked for nor stored.
constexpr PortalKey kKeys[] = {kGnomeAnimations, kKdeAnimationFactor, kContrast, kGnomeHighContrast};

// The joined name, such as "org.freedesktop.appearance/contrast", is the key into values_.
QString keyName(const QString& group, const QString& key) { return group + QLatin1Char('/') + key; }
QString keyName(const PortalKey& k) { return keyName(QLatin1String(k.group), QLatin1String(k.key)); }

// The portal's Read answers a variant inside a variant.
QVariant unwrap(QVariant value) {
  // Peels up to four layers, so a read's reply and a signal's value come out alike whatever their
  // nesting.
  for (int depth = 0; depth < 4 && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth) {
    value = value.value<QDBusVariant>().variant();
  }
  return value;
}

class PortalDesktopSettings : public OrvoDesktopSettings {
  Q_OBJECT
 public:
  explicit PortalDesktopSettings(const QDBusConnection& bus) : bus_(bus) {
    // Without a connection values_ stays empty, and both questions are answered with nullopt.
    if (!bus_.isConnected()) return;
    // Subscribed before the reads are sent, so a change made in between is not missed. The SLOT()
    // signature is matched as text at run time and has to agree with settingChanged().
    bus_.connect(QLatin1String(kPortalService), QLatin1String(kPortalPath), QLatin1String(kPortalSettings),
                 QStringLiteral("SettingChanged"), this, SLOT(settingChanged(QString, QString, QDBusVariant)));
    for (const PortalKey& k : kKeys) {
      QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kPortalService), QLatin1String(kPortalPath),
                                                         QLatin1String(kPortalSettings), QStringLiteral("Read"));
      call << QLatin1String(k.group) << QLatin1String(k.key);
      // Owned by this object, so a reply still pending when it is destroyed finds no handler.
      auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
      const QString name = keyName(k);
      connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, name](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        // A key the desktop does not have is an error reply: it stays unknown.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
        // A change signalled while the read was under way is newer than the read.
        if (!values_.contains(name)) store(name, unwrap(reply.arguments().first()));
      });
    }
  }

  // The GNOME switch decides when it holds a real bool; the type is checked because a missing
  // value would convert to false and read as animations off. Otherwise the KDE factor decides: 0
  // means off, 0.5 means on. With neither known the answer stays open.
  std::optional<bool> animationsEnabled() const override {
    if (const QVariant v = values_.value(keyName(kGnomeAnimations)); v.typeId() == QMetaType::Bool) return v.toBool();
    const QVariant factor = values_.value(keyName(kKdeAnimationFactor));
    bool ok = false;
    const double f = factor.toDouble(&ok);
    if (factor.isValid() && ok) return f > 0;
    return std::nullopt;
  }

  std::optional<bool> highContrast() const override {
    const QVariant contrast = values_.value(keyName(kContrast));
    bool ok = false;
    const uint level = contrast.toUInt(&ok);
    // Once this key is known it settles the question: 1 is high contrast, any other number is not.
    // The GNOME key is asked only when this one is missing or not a number.
    if (contrast.isValid() && ok) return level == 1;
    if (const QVariant v = values_.value(keyName(kGnomeHighContrast)); v.typeId() == QMetaType::Bool) return v.toBool();
    return std::nullopt;
  }

 private Q_SLOTS:
  // The portal signals changes of settings in general, so only names listed in kKeys are kept.
  void settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    const QString name = keyName(group, key);
    for (const PortalKey& k : kKeys) {
      if (keyName(k) == name) store(name, unwrap(value.variant()));
    }
  }

 private:
  void store(const QString& name, const QVariant& value) {
    // A value signalled again unchanged does not wake the listeners.
    if (values_.contains(name) && values_.value(name) == value) return;
    values_.insert(name, value);
    Q_EMIT changed();
  }

  QDBusConnection bus_;
  QHash<QString, QVariant> values_;
};

OrvoLifecycleState fromQt(Qt::ApplicationState state) {
  switch (state) {
    case Qt::ApplicationActive: return OrvoLifecycleState::resumed;
    case Qt::ApplicationInactive: return OrvoLifecycleState::inactive;
    case Qt::ApplicationHidden: return OrvoLifecycleState::hidden;
    case Qt::ApplicationSuspended: return OrvoLifecycleState::paused;
  }
  return OrvoLifecycleState::resumed;
}
}  // namespace

std::unique_ptr<OrvoDesktopSettings> orvoPortalDesktopSettings(const QDBusConnection& bus) {
  return std::make_unique<PortalDesktopSettings>(bus);
}

OrvoPlatformSettings& OrvoPlatformSettings::instance() {
  // Never deleted, so it is not torn down among the static objects at exit. The first call belongs
  // after the application object exists, because the constructor looks for it once and otherwise
  // does not follow the lifecycle.
  static auto* settings = new OrvoPlatformSettings(orvoPortalDesktopSettings(QDBusConnection::sessionBus()));
  return *settings;
}

OrvoPlatformSettings::OrvoPlatformSettings(std::unique_ptr<OrvoDesktopSettings> desktop)
    : desktop_(std::move(desktop)) {
  if (desktop_) {
    connect(desktop_.get(), &OrvoDesktopSettings::changed, this, &OrvoPlatformSettings::followDesktop);
    // Takes over what `desktop` knows already; later answers come through changed().
    followDesktop();
  }
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    lifecycle_ = fromQt(app->applicationState());
    connect(app, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { setLifecycleState(fromQt(state)); });
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { setLifecycleState(OrvoLifecycleState::detached); });
  }
}

OrvoPlatformSettings::~OrvoPlatformSettings() = default;

// Overwrites both flags, so a value given to setHighContrast() or setDisableAnimations() lasts
// until the desktop next reports a change. reduceMotion_ has no desktop source and is left alone.
void OrvoPlatformSettings::followDesktop() {
  // What the desktop does not say stays off; one change of the desktop is one notice.
  const bool disable = !desktop_->animationsEnabled().value_or(true);
  const bool contrast = desktop_->highContrast().value_or(false);
  if (disable == disableAnimations_ && contrast == highContrast_) return;
  disableAnimations_ = disable;
  highContrast_ = contrast;
  Q_EMIT settingsChanged();
}

void OrvoPlatformSettings::setReduceMotion(bool on) {
  if (reduceMotion_ == on) return;
  reduceMotion_ = on;
  Q_EMIT settingsChanged();
}

void OrvoPlatformSettings::setHighContrast(bool on) {
  if (highContrast_ == on) return;
  highContrast_ = on;
  Q_EMIT settingsChanged();
}

void OrvoPlatformSettings::setDisableAnimations(bool on) {
  if (disableAnimations_ == on) return;
  disableAnimations_ = on;
  Q_EMIT settingsChanged();
}

void OrvoPlatformSettings::setLifecycleState(OrvoLifecycleState state) {
  if (lifecycle_ == state) return;
  lifecycle_ = state;
  Q_EMIT lifecycleStateChanged(state);
}

void OrvoPlatformSettings::announce(const QString& text) { Q_EMIT announced(text); }

OrvoMediaScope::OrvoMediaScope(QWidget* parent) : OrvoMediaScope(&OrvoPlatformSettings::instance(), parent) {}

OrvoMediaScope::OrvoMediaScope(OrvoPlatformSettings* settings, QWidget* parent)
    : OrvoScopeWidget(parent), settings_(settings) {
  if (settings_) connect(settings_, &OrvoPlatformSettings::settingsChanged, this, &OrvoMediaScope::followSettings);
  // The flags are copied during construction without a signal; followSettings() reports later
  // differences.
  disableAnimations_ = settings_ && settings_->disableAnimations();
  highContrast_ = settings_ && settings_->highContrast();
  watchTheme();
}

void OrvoMediaScope::followSettings() {
  const bool disable = settings_ && settings_->disableAnimations();
  const bool contrast = settings_ && settings_->highContrast();
  // settingsChanged() also covers reduce motion, which a scope does not carry, so that change ends
  // here.
  if (disable == disableAnimations_ && contrast == highContrast_) return;
  disableAnimations_ = disable;
  highContrast_ = contrast;
  Q_EMIT changed();
}

void OrvoMediaScope::setTextScale(double scale) {
  if (scale == textScale_) return;
  textScale_ = scale;
  // The font is set before anyone is told, so listeners that measure text do so at the new scale.
  applyFont();
  // Controls that set their own fonts (editors, painted texts) inherit nothing from applyFont().
  orvoNoticeLooksChanged(this);
  Q_EMIT changed();
}

OrvoMediaScope* OrvoMediaScope::maybeOf(const QWidget* widget) { return orvoFindAncestor<OrvoMediaScope>(widget); }

double OrvoMediaScope::textScaleOf(const QWidget* widget) {
  // One scope decides; the scales of nested scopes are not multiplied.
  auto* scope = maybeOf(widget);
  return scope ? scope->textScale() : 1.0;
}

bool OrvoMediaScope::disableAnimationsOf(const QWidget* widget) {
  auto* scope = maybeOf(widget);
  return scope && scope->disableAnimations();
}

bool OrvoMediaScope::highContrastOf(const QWidget* widget) {
  auto* scope = maybeOf(widget);
  return scope && scope->highContrast();
}

void OrvoMediaScope::changeEvent(QEvent* event) {
  OrvoScopeWidget::changeEvent(event);
  // Under a new parent another theme scope may be in force.
  if (event->type() == QEvent::ParentChange) watchTheme();
}

void OrvoMediaScope::watchTheme() {
  // The scaled font follows the body style of the theme above.
  auto* scope = OrvoThemeScope::maybeScopeOf(parentWidget());
  if (scope != watched_) {
    // Without this the font would go on following the theme of the place the scope has left.
    // watched_ is a QPointer, so a scope destroyed meanwhile reads as null and is skipped.
    if (watched_) disconnect(watched_, nullptr, this, nullptr);
    watched_ = scope;
    if (scope) connect(scope, &OrvoScopeWidget::changed, this, &OrvoMediaScope::applyFont);
  }
  applyFont();
}

void OrvoMediaScope::applyFont() {
  const OrvoTheme theme = OrvoThemeScope::of(parentWidget() ? parentWidget() : this);
  OrvoTextStyle body = theme->textTheme.bodyMedium;
  // The theme's family fills in only where the body style names none of its own.
  if (!theme->fontFamily.isEmpty() && !body.family) body.family = theme->fontFamily;
  // Qt passes the font on to child widgets. The font change it raises goes through changeEvent()
  // without leading back here, since only a new parent does that.
  setFont(body.font(textScale_));
}

QFont orvoFontFor(const QWidget* widget, const OrvoTextStyle& style) {
  const QFont font = style.font(OrvoMediaScope::textScaleOf(widget));
  // What the style leaves unset (family, letter spacing) a painter takes from the widget's font, so
  // metrics taken of this font must see the same; the set attributes stay the only ones claimed, and
  // a widget given this font still inherits the rest.
  return widget ? font.resolve(widget->font()) : font;
}

#include "orvo_platform_settings.moc"
