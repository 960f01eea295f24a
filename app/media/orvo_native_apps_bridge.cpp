/*
 * Carries app calls out to the host and host events back in over one named method channel.
 * Outgoing calls pass a name check and then use a short-lived channel object, while a long-lived
 * channel holds the handler that turns "state" calls into a Qt signal with their values flattened
 * to text. setMessenger both stores the file-level pointer and attaches the shared bridge, so it
 * works whether or not that bridge was already in use. A lease wraps a bridge and stamps its own
 * owner token into the arguments.
 */
#include "app/media/orvo_native_apps_bridge.h"

#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <atomic>
#include <cmath>

#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "engine/method_channel.h"

using orvo::engine::EncodableMap;
using orvo::engine::EncodableValue;

OrvoNativeAppsBridge::~OrvoNativeAppsBridge() = default;

namespace {

// Not owned. The shared bridge reads it once, when instance() first builds it; later changes reach
// the bridge through attach().
orvo::engine::MessengerEnd* gMessenger = nullptr;
// Atomic, so leases made on different threads get different numbers. fetch_add returns the old
// value, which makes the first token "orvo-media-1".
std::atomic<quint64> gNextLease{1};

// Uses the shortest digits that read back as the same double. Magnitudes from 1e-6 to below 1e21,
// and zero, are written plainly; the rest take an exponent, so 1e21 gives "1e+21".
QString doubleText(double value) {
  if (std::isnan(value)) return QStringLiteral("NaN");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  const double magnitude = std::fabs(value);
  if (magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21)) {
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    // A whole double keeps a decimal part, so 3.0 prints as "3.0" and stays distinct from the
    // integer "3".
    if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    // Negative zero equals zero in comparisons, so only signbit can tell it apart; it comes out as
    // "-0.0" even if the number text lost its sign.
    if (std::signbit(value) && !text.startsWith(QLatin1Char('-'))) text.prepend(QLatin1Char('-'));
    return text;
  }
  QString text = QString::number(value, 'e', QLocale::FloatingPointShortest);
  // "1.5e-07" is written "1.5e-7".
  const qsizetype e = text.indexOf(QLatin1Char('e'));
  // Steps over the "e" and the exponent's sign. In "1.5e-07" the "e" is at 3, so the "0" at 5 is
  // removed; the loop bound keeps the last digit even if it is zero.
  qsizetype digits = e + 2;
  while (digits < text.size() - 1 && text[digits] == QLatin1Char('0')) text.remove(digits, 1);
  return text;
}

// Declared ahead because valueText and listText call each other for nested lists.
template <typename List>
QString listText(const List& list);

// The host's value as text, the way the values print: "3", "1.5", "true", "[1, 2]", "{a: 1}".
QString valueText(const EncodableValue& value) {
  return std::visit(
      [](const auto& v) -> QString {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          return QStringLiteral("null");
        } else if constexpr (std::is_same_v<V, bool>) {
          return v ? QStringLiteral("true") : QStringLiteral("false");
        } else if constexpr (std::is_same_v<V, int32_t> || std::is_same_v<V, int64_t>) {
          return QString::number(v);
        } else if constexpr (std::is_same_v<V, double>) {
          return doubleText(v);
        } else if constexpr (std::is_same_v<V, std::string>) {
          // Strings go in without quotes, also inside lists and maps, so the string "3" and the
          // integer 3 give the same text.
          return QString::fromStdString(v);
        } else if constexpr (std::is_same_v<V, EncodableMap>) {
          QStringList parts;
          for (const auto& entry : v.entries) parts << valueText(entry.key) + QStringLiteral(": ") + valueText(entry.value);
          return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
        } else {
          // Every alternative not named above lands here and must be iterable; a new variant type
          // that is not a list needs its own branch.
          return listText(v);
        }
      },
      static_cast<const orvo::engine::EncodableVariant&>(value));
}

template <typename List>
QString listText(const List& list) {
  QStringList parts;
  for (const auto& item : list) {
    // A list of EncodableValue recurses, while a typed list holds plain numbers: the doubles 1 and
    // 2.5 become "[1.0, 2.5]".
    if constexpr (std::is_same_v<std::decay_t<decltype(item)>, EncodableValue>) {
      parts << valueText(item);
    } else if constexpr (std::is_floating_point_v<std::decay_t<decltype(item)>>) {
      parts << doubleText(item);
    } else {
      parts << QString::number(item);
    }
  }
  return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// A missing key and an explicit null both give nullopt, but an empty string counts as present.
std::optional<QString> presentText(const EncodableMap& map, const char* key) {
  const EncodableValue* value = map.find(std::string(key));
  if (!value || value->isNull()) return std::nullopt;
  return valueText(*value);
}

}  // namespace

const QStringList& OrvoMethodChannelNativeAppsBridge::allowedMethods() {
  static const QStringList kAllowed{QStringLiteral("mediaOpen"),    QStringLiteral("mediaToggle"),
                                    QStringLiteral("mediaStop"),    QStringLiteral("mediaSeek"),
                                    QStringLiteral("resize"),       QStringLiteral("nativeSurfaceSetVisible"),
                                    QStringLiteral("close"),        QStringLiteral("mediaPick"),
                                    QStringLiteral("mediaFullscreen")};
  return kAllowed;
}

void OrvoMethodChannelNativeAppsBridge::setMessenger(orvo::engine::MessengerEnd* messenger) {
  gMessenger = messenger;
  instance().attach(messenger);
}

OrvoMethodChannelNativeAppsBridge& OrvoMethodChannelNativeAppsBridge::instance() {
  // Held by a plain pointer that is not deleted, so the destructor does not run at exit and static
  // destruction order cannot leave callers with a dead bridge.
  static auto* bridge = new OrvoMethodChannelNativeAppsBridge(gMessenger);
  return *bridge;
}

OrvoMethodChannelNativeAppsBridge::OrvoMethodChannelNativeAppsBridge(orvo::engine::MessengerEnd* messenger,
                                                                     QObject* parent)
    : OrvoNativeAppsStatesPort(parent) {
  attach(messenger);
}

OrvoMethodChannelNativeAppsBridge::~OrvoMethodChannelNativeAppsBridge() { attach(nullptr); }

void OrvoMethodChannelNativeAppsBridge::attach(orvo::engine::MessengerEnd* messenger) {
  // Attaching the same messenger again keeps the live channel. The second half also lets a null
  // messenger return at once when none was attached.
  if (messenger == messenger_ && (channel_ || !messenger)) return;
  // The handler is withdrawn through the old channel before that channel is destroyed and the
  // messenger replaced.
  if (channel_) channel_->setMethodCallHandler({});
  channel_.reset();
  messenger_ = messenger;
  if (!messenger_) return;
  channel_ = std::make_unique<orvo::engine::MethodChannel>(*messenger_, QString::fromLatin1(kChannelName));
  // The pointer turns null when the bridge is destroyed, so a late call is still answered but no
  // longer delivered.
  QPointer<OrvoMethodChannelNativeAppsBridge> self(this);
  channel_->setMethodCallHandler([self](const orvo::engine::MethodCall& call,
                                        std::unique_ptr<orvo::engine::MethodResult> result) {
    if (self) self->receive(call.method, call.arguments);
    result->success();
  });
}

void OrvoMethodChannelNativeAppsBridge::receive(const std::string& method, const EncodableValue& arguments) {
  if (method != "state") return;
  const EncodableMap* map = arguments.asMap();
  if (!map) return;
  OrvoNativeAppsState state;
  state.kind = presentText(*map, "kind").value_or(QString());
  state.value = presentText(*map, "value");
  state.detail = presentText(*map, "detail");
  // Directly connected slots run inside the emit. An exception from one would otherwise leave
  // through the channel handler before it has sent its reply.
  try {
    Q_EMIT states(state);
  } catch (...) {
    orvoLog("NativeApps", QStringLiteral("a state listener failed: ") + orvoFailureTypeName(std::current_exception()));
  }
}

QCoro::Task<void> OrvoMethodChannelNativeAppsBridge::invoke(QString method, EncodableMap arguments) {
  // Checked before the messenger, so a name off the list gives "remote_required" even when no host
  // is attached.
  if (!allowedMethods().contains(method)) {
    throw orvo::engine::PlatformError("remote_required", "Open websites in Vovevi with your remote browser session.",
                                      EncodableValue());
  }
  if (!messenger_) throw orvo::engine::MissingHandlerError(QString::fromLatin1(kChannelName));
  // This channel lives in the coroutine's frame. Using channel_ instead would let an attach()
  // during the await destroy the object the call is running on.
  orvo::engine::MethodChannel channel(*messenger_, QString::fromLatin1(kChannelName));
  co_await channel.invokeMethod(method.toStdString(), EncodableValue(std::move(arguments)));
}

// The bridge is held by reference and must outlive the lease.
OrvoNativeSurfaceLease::OrvoNativeSurfaceLease(OrvoNativeAppsBridge& bridge)
    : bridge_(bridge), owner_(QStringLiteral("orvo-media-%1").arg(gNextLease.fetch_add(1))) {}

EncodableMap OrvoNativeSurfaceLease::arguments(const EncodableMap& map) const {
  EncodableMap result;
  result.entries.push_back({EncodableValue("owner"), EncodableValue(owner_.toStdString())});
  for (const auto& entry : map.entries) {
    // For lease 7, a map {owner: orvo-media-2, x: 5} becomes {owner: orvo-media-7, x: 5}.
    if (entry.key == EncodableValue("owner")) continue;
    result.entries.push_back(entry);
  }
  return result;
}

QCoro::Task<void> OrvoNativeSurfaceLease::invoke(QString method, EncodableMap map) const {
  // Not a coroutine itself: the arguments are complete before it returns, and the bridge's task
  // receives them by value without referring back to the lease.
  return bridge_.invoke(std::move(method), arguments(map));
}
