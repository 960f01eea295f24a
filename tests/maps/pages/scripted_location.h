// A location service the test steers: reads answer the next scripted result (or the device's
// "no hardware" answer), and every watch it made can be told to deliver a result.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <memory>

#include "app/ports/orvo_home_ports.h"

namespace orvo::test {

class ScriptedLocationWatch : public OrvoLocationWatch {
  Q_OBJECT
 public:
  void listen() override { listening = true; }
  void pause() override {}
  void resume() override {}
  void cancel() override { cancelled = true; }
  void deliver(const OrvoLocationResult& r) { Q_EMIT result(r); }
  bool listening = false;
  bool cancelled = false;
};

class ScriptedLocationPort : public OrvoLocationServicePort {
 public:
  void setPermission(const QString& permissionId) override { granted.append(permissionId); }
  QCoro::Task<OrvoLocationResult> read(QString permissionId) override {
    reads.append(permissionId);
    OrvoLocationResult answer = next.isEmpty() ? OrvoLocationResult::withoutHardware() : next.takeFirst();
    co_return answer;
  }
  std::unique_ptr<OrvoLocationWatch> watch() override {
    auto made = std::make_unique<ScriptedLocationWatch>();
    watches.append(made.get());
    return made;
  }
  void dispose() override {}
  // The last watch made, while it lives.
  ScriptedLocationWatch* lastWatch() const { return watches.isEmpty() ? nullptr : watches.last().data(); }

  QStringList granted;
  QStringList reads;
  QList<OrvoLocationResult> next;
  QList<QPointer<ScriptedLocationWatch>> watches;
};

inline OrvoLocationResult readyAt(double latitude, double longitude, double accuracy,
                                  OrvoLocationSource source = OrvoLocationSource::gps) {
  return {OrvoLocationStatus::ready, std::nullopt, OrvoLocationFix{latitude, longitude, accuracy, 1767225600000000, source}};
}

inline OrvoLocationResult denied() {
  return {OrvoLocationStatus::permissionDenied, QStringLiteral("Location permission denied."), std::nullopt};
}

}  // namespace orvo::test
