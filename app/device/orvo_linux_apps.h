// The phone's desktop applications, installed through the flatpak tool: the service lists and
// runs them, the controller keeps the list and the sentence the screens show. The list changes
// only through refresh, which runs after each launch.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/ports/orvo_home_ports.h"

class OrvoLinuxAppsService {
 public:
  static constexpr qint64 kOutputCap = 1024 * 1024;
  static constexpr qint64 kListTimeoutMs = 30'000;
  // A launch lasts as long as the application runs; the bound only keeps a wait from being endless.
  static constexpr qint64 kRunTimeoutMs = 7LL * 24 * 60 * 60 * 1000;

  // tool: the flatpak program's absolute path.
  explicit OrvoLinuxAppsService(QString tool = QStringLiteral("/usr/bin/flatpak"));
  virtual ~OrvoLinuxAppsService();

  static bool validId(const QString& id);
  static QStringList listArguments();
  static QStringList runArguments(const QString& id);
  // The tool's list output as apps: aarch64 lines with a valid id, the first line of an id, sorted
  // by title in lower case.
  static QList<OrvoLinuxApp> parse(const QString& output);

  QCoro::Task<QList<OrvoLinuxApp>> listInstalled();
  // Completes when the application has closed. OrvoArgumentError "Invalid Linux application
  // identifier" and OrvoStateError "This app is not installed on the phone." before running.
  QCoro::Task<void> launch(QString id);

 protected:
  // The tool's standard output; OrvoStateError "Linux Apps is available on the native Quorrel."
  // when the tool cannot be run, and a state error when it fails.
  virtual QCoro::Task<QString> command(QStringList arguments, qint64 timeoutMs);

 private:
  QString tool_;
};

class OrvoAppsController final : public OrvoAppsControllerPort {
  Q_OBJECT
 public:
  static constexpr const char kListFailed[] = "Could not read installed Linux apps.";

  explicit OrvoAppsController(std::shared_ptr<OrvoLinuxAppsService> service, QObject* parent = nullptr);

  const QList<OrvoLinuxApp>& apps() const { return apps_; }
  QList<OrvoLinuxApp> nativeApps() const override { return apps_; }
  // kListFailed after the last listing failed, none after one succeeded.
  std::optional<QString> inventoryError() const override { return inventoryError_; }
  const std::optional<QString>& message() const { return message_; }
  bool launching() const { return launching_; }
  bool disposed() const { return disposed_; }

  QCoro::Task<void> refresh();
  // Ignored while a launch runs or after dispose.
  QCoro::Task<void> launch(OrvoLinuxApp app);
  void dispose() override;

 private:
  void notify();

  std::shared_ptr<OrvoLinuxAppsService> service_;
  QList<OrvoLinuxApp> apps_;
  std::optional<QString> message_;
  std::optional<QString> inventoryError_;
  bool launching_ = false;
  bool disposed_ = false;
};
