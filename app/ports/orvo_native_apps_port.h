// The native side's "orvo/native_apps" events as the root and the programs hear them. The media
// library's bridge (OrvoMethodChannelNativeAppsBridge) is the one implementation; this header
// needs no widgets, so libraries without any can implement it.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <optional>

// One event from the host: kind is "" when the host sent none; value and detail are the host's
// values as text when present.
struct OrvoNativeAppsState {
  QString kind;
  std::optional<QString> value;
  std::optional<QString> detail;
};

// The process-wide native-apps bridge: its state stream, as a signal. A listener hears only events
// sent after it connected.
class OrvoNativeAppsStatesPort : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~OrvoNativeAppsStatesPort() override;

 Q_SIGNALS:
  void states(const OrvoNativeAppsState& event);
};
