// Per-account Zizerod session state that goes with an OrvoTrinityTransport. Closing it cancels the
// transport's chat, conqueror and internet work, advances its generations and clears its lists.
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <functional>
#include <memory>

class TrinityPerformanceRegistry;

// Entries of the session's lists; other subsystems' request operations fill them.
struct OrvoTrinityActionRecord {};
struct OrvoTrinityAction {};
struct TrinityControlCapability {};
struct OrvoTrinityMessage {};

class OrvoTrinitySession : public QObject {
  Q_OBJECT

 public:
  OrvoTrinitySession(std::function<void()> cancelChat, std::function<void()> cancelConqueror,
                     std::function<void()> cancelInternet, const std::function<QString()>& uidSource,
                     std::shared_ptr<TrinityPerformanceRegistry> registry, QObject* parent = nullptr);
  ~OrvoTrinitySession() override;

  void close();

  bool isClosed() const { return closed_; }
  const QString& boundOwner() const { return boundOwner_; }
  qint64 internetGeneration() const { return internetGeneration_; }
  qint64 chatGeneration() const { return chatGeneration_; }
  const QList<OrvoTrinityActionRecord>& actionRecords() const { return actionRecords_; }
  const QList<OrvoTrinityAction>& actions() const { return actions_; }
  const QList<TrinityControlCapability>& controlCapabilities() const { return controlCapabilities_; }
  const QList<OrvoTrinityMessage>& messages() const { return messages_; }

 Q_SIGNALS:
  void changed();

 private:
  std::function<void()> cancelInternet_;
  std::function<void()> cancelChat_;
  std::function<void()> cancelConqueror_;
  qint64 internetGeneration_ = 0;
  qint64 chatGeneration_ = 0;
  QString boundOwner_;
  QList<OrvoTrinityActionRecord> actionRecords_;
  bool closed_ = false;
  QList<OrvoTrinityAction> actions_;
  QList<TrinityControlCapability> controlCapabilities_;
  QList<OrvoTrinityMessage> messages_;
  std::shared_ptr<TrinityPerformanceRegistry> registry_;
};
