/*
 * Follows the desktop's light or dark preference over D-Bus and hands windows a matching title-bar
 * hint. A single shared object holds the preference: the first read subscribes to the settings
 * portal and sends one asynchronous query, then returns without waiting for the answer. Query
 * answer and change signals meet in one update step, which sends a theme-change event to the
 * top-level widgets when the value differs. An override takes the portal value's place and
 * silences those events. The title-bar functions work apart from this: they record the request on
 * the widget and, on X11, also write a window property.
 */
#include "host/windows/platform/desktop_theme.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusVariant>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>
#include <xcb/xcb.h>

namespace orvo::host::platform {
namespace {

const char kPortalService[] = "org.freedesktop.portal.Desktop";
const char kPortalPath[] = "/org/freedesktop/portal/desktop";
const char kSettingsInterface[] = "org.freedesktop.portal.Settings";
const char kAppearance[] = "org.freedesktop.appearance";
const char kColorScheme[] = "color-scheme";
const char kDarkProperty[] = "orvoDarkTitleBar";

// The portal's color-scheme: 0 no preference, 1 dark, 2 light.
std::optional<std::uint32_t> lightThemeFromColorScheme(const QVariant& value) {
  // The value can arrive wrapped in more than one D-Bus variant, so unwrapping repeats until a
  // plain value is left; toUInt on a wrapper would fail.
  QVariant inner = value;
  while (inner.canConvert<QDBusVariant>() && inner.userType() == qMetaTypeId<QDBusVariant>()) {
    inner = inner.value<QDBusVariant>().variant();
  }
  bool ok = false;
  uint scheme = inner.toUInt(&ok);
  if (!ok) return std::nullopt;
  // The meaning flips here, because the result answers "is it light": scheme 1 becomes 0 and
  // scheme 2 becomes 1. Scheme 0 and unknown numbers fall through to no value.
  if (scheme == 1) return 0u;
  if (scheme == 2) return 1u;
  return std::nullopt;
}

// Holds the portal's value and the override side by side. No lock guards the fields, so calls
// belong on the GUI thread, where the widgets are notified too.
class DesktopTheme : public QObject {
  Q_OBJECT
 public:
  static DesktopTheme& instance() {
    // Never deleted, so no destructor runs during static destruction, when the application object
    // may already be gone.
    static DesktopTheme* theme = new DesktopTheme;
    return *theme;
  }

  std::optional<std::uint32_t> value() {
    start();
    return overridden_ ? override_ : value_;
  }

  // A separate flag marks the override because nullopt is itself a valid override. Set before the
  // first read, it also keeps start() from contacting the bus.
  void setOverride(std::optional<std::uint32_t> value) {
    overridden_ = true;
    override_ = value;
  }

 private:
  void start() {
    if (started_ || overridden_) return;
    // Set before the bus is checked, so a missing session bus is not tried again and the value
    // stays nullopt.
    started_ = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // Subscribing comes before the read, so a change made in between is not lost. The slot is
    // looked up by its text at run time: renaming settingChanged or altering its argument types
    // breaks this without a compile error.
    bus.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                QString::fromLatin1(kSettingsInterface), QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService),
                                                       QString::fromLatin1(kPortalPath),
                                                       QString::fromLatin1(kSettingsInterface), QStringLiteral("Read"));
    read << QString::fromLatin1(kAppearance) << QString::fromLatin1(kColorScheme);
    // Asynchronous: the window must not wait for a desktop that has no portal.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
      QDBusPendingReply<QVariant> reply = *call;
      call->deleteLater();
      if (reply.isError()) return;
      update(lightThemeFromColorScheme(reply.value()));
    });
  }

  void update(std::optional<std::uint32_t> value) {
    if (value == value_) return;
    // Stored before the events go out, since sendEvent runs the handlers at once and they may read
    // the value again. It is also kept current under an override, but then nobody is notified.
    value_ = value;
    if (overridden_) return;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      QEvent change(QEvent::ThemeChange);
      QCoreApplication::sendEvent(window, &change);
    }
  }


 private Q_SLOTS:
  void settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    // The signal covers all of the portal's settings, so other groups and keys are dropped here.
    if (group == QLatin1String(kAppearance) && key == QLatin1String(kColorScheme)) {
      update(lightThemeFromColorScheme(value.variant()));
    }
  }

 private:
  bool started_ = false;
  bool overridden_ = false;
  std::optional<std::uint32_t> value_;
  std::optional<std::uint32_t> override_;
};

// On X11 the window manager draws the title bar; it reads the GTK theme variant of the window.
void setX11ThemeVariant(QWidget* window, bool dark) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* connection = x11->connection();
  const char name[] = "_GTK_THEME_VARIANT";
  const char type[] = "UTF8_STRING";
  // Both requests go out before either reply is awaited, which costs one round trip instead of
  // two. The length leaves out the terminating zero.
  xcb_intern_atom_cookie_t nameCookie = xcb_intern_atom(connection, 0, sizeof(name) - 1, name);
  xcb_intern_atom_cookie_t typeCookie = xcb_intern_atom(connection, 0, sizeof(type) - 1, type);
  xcb_intern_atom_reply_t* nameReply = xcb_intern_atom_reply(connection, nameCookie, nullptr);
  xcb_intern_atom_reply_t* typeReply = xcb_intern_atom_reply(connection, typeCookie, nullptr);
  if (nameReply && typeReply) {
    QByteArray variant = dark ? QByteArrayLiteral("dark") : QByteArrayLiteral("light");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), nameReply->atom,
                        typeReply->atom, 8, static_cast<uint32_t>(variant.size()), variant.constData());
    // Requests sit in a client-side buffer; without the flush the new title bar could wait for
    // some later X11 traffic.
    xcb_flush(connection);
  }
  free(nameReply);
  free(typeReply);
}

}  // namespace

std::optional<std::uint32_t> readAppsUseLightTheme() { return DesktopTheme::instance().value(); }

void overrideAppsUseLightTheme(std::optional<std::uint32_t> value) { DesktopTheme::instance().setOverride(value); }

void setImmersiveDarkMode(QWidget* window, bool dark) {
  if (!window) return;
  window->setProperty(kDarkProperty, dark);
  if (QGuiApplication::platformName() == QLatin1String("xcb")) setX11ThemeVariant(window, dark);
}

std::optional<bool> immersiveDarkMode(const QWidget* window) {
  if (!window) return std::nullopt;
  QVariant value = window->property(kDarkProperty);
  // A property that was never set reads as an invalid variant, which keeps "never asked" apart
  // from "asked for light".
  if (!value.isValid()) return std::nullopt;
  return value.toBool();
}

}  // namespace orvo::host::platform

#include "desktop_theme.moc"
