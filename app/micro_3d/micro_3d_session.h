// The state behind one opening of the Dovoz 3I page: the current experience and what was learned
// about it, the last Brain answer, the service status, one message for the user and a busy flag.
// Each action runs as one guarded operation through the client; a failure becomes one of a few
// fixed sentences and leaves what was there. The session serves one account: when another one
// signs in it closes for good. Every change is published as changed(). UI thread only.
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/micro_3d/micro_3d_models.h"

class Dovoz3iClient;
class OrvoAuthController;

class Dovoz3iSession : public QObject {
  Q_OBJECT
 public:
  using UidGetter = std::function<std::optional<QString>()>;

  // Listens to the controller's changes; closed at once when uid is empty or not the one signed in.
  Dovoz3iSession(OrvoAuthController* auth, std::unique_ptr<Dovoz3iClient> client, UidGetter currentUid, QString uid,
                 QObject* parent = nullptr);
  ~Dovoz3iSession() override;

  // Each answers whether it completed; a refused or failed one leaves its sentence in message().
  // Runs the scenario only with the contribution choice.
  QCoro::Task<bool> run(Dovoz3iScenario scenario, bool contribute);
  // Reads the current experience back and compares it.
  QCoro::Task<bool> verifySave();
  // "useful" or "questionable".
  QCoro::Task<bool> rate(QString signal);
  QCoro::Task<bool> interview(QString question);
  QCoro::Task<bool> query(QString question, Dovoz3iScenario scenario);
  QCoro::Task<bool> loadStatus();
  // Abandons the running operation; its late outcome changes nothing.
  void cancel();
  // Ends the session: the client is closed and nothing is published any more.
  void dispose();

  bool isDisposed() const { return disposed_; }
  bool isClosed() const { return closed_; }
  bool isBusy() const { return busy_; }
  bool saveVerified() const { return saveVerified_; }
  bool duplicate() const { return duplicate_; }
  const std::optional<Dovoz3iExperience>& experience() const { return experience_; }
  const QStringList& recalledMemoryIds() const { return recalledMemoryIds_; }
  QList<Dovoz3iInterview> interviews() const { return interviews_; }
  const std::optional<Dovoz3iAnswer>& brainAnswer() const { return brainAnswer_; }
  const std::optional<Dovoz3iStatus>& status() const { return status_; }
  const std::optional<QString>& message() const { return message_; }
  const std::optional<QString>& responseId() const { return responseId_; }
  const QString& uid() const { return uid_; }
  Dovoz3iClient* client() const { return client_.get(); }

 Q_SIGNALS:
  void changed();

 private:
  using Job = std::function<QCoro::Task<void>(qint64 generation)>;

  bool boundUidSignedIn() const;
  bool current(qint64 generation) const;
  void check(qint64 generation) const;
  QCoro::Task<bool> perform(Job job);
  QCoro::Task<void> readBack(qint64 generation);
  static QString messageFor(const std::exception_ptr& failure);
  void accountChanged();
  void notify();

  QPointer<OrvoAuthController> auth_;
  std::unique_ptr<Dovoz3iClient> client_;
  UidGetter currentUid_;
  QString uid_;
  bool disposed_ = false;
  bool closed_ = false;
  bool busy_ = false;
  bool saveVerified_ = false;
  bool duplicate_ = false;
  qint64 generation_ = 0;
  std::optional<Dovoz3iExperience> experience_;
  QStringList recalledMemoryIds_;
  QList<Dovoz3iInterview> interviews_;
  std::optional<Dovoz3iAnswer> brainAnswer_;
  std::optional<Dovoz3iStatus> status_;
  std::optional<QString> message_;
  std::optional<QString> responseId_;
};
