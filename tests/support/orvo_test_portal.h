// A private D-Bus session bus with a stand-in for the freedesktop settings portal, for tests of
// code that reads desktop settings. The bus daemon runs for the fixture's life only.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QProcess>
#include <QtCore/QVariant>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusContext>
#include <QtDBus/QDBusVariant>
#include <memory>

namespace orvo::test {

class FakeSettingsPortal : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
 public:
  FakeSettingsPortal();
  ~FakeSettingsPortal() override;

  // False when no bus daemon could be started here.
  bool isRunning() const;
  // A client connection to the private bus (what the code under test is given).
  QDBusConnection clientBus() const;
  // Sets a value before or after the client reads it; after, SettingChanged tells the client.
  void setValue(const QString& group, const QString& key, const QVariant& value, bool announce = true);
  void clear() { values_.clear(); }
  int readCount() const { return reads_; }

 public Q_SLOTS:
  // The portal's answer: a variant inside a variant, or an error for a key it does not have.
  QDBusVariant Read(const QString& group, const QString& key);

 Q_SIGNALS:
  void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 private:
  std::unique_ptr<QProcess> daemon_;
  QString address_;
  QString serverName_;
  QString clientName_;
  QHash<QString, QVariant> values_;
  int reads_ = 0;
};

}  // namespace orvo::test
