// The holder of one Rozezorir report run for the signed-in account, so the run goes on while the
// page is closed: it records the run as pending in the store, runs the client, puts the finished
// report at the head of the stored reports and tells its listeners (changed()) when a run starts,
// at each progress sentence and when it ends, never after it was closed.
//
// A job closes when another account signs in, when the home ends and when the page closes it; a
// closed job refuses new runs and its run under way ends with "Rozezorir session ended." or the
// client's session sentence. UI thread only.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/ports/orvo_home_ports.h"
#include "app/trinity/orvo_rozezorir_store.h"

class OrvoAuthController;
class OrvoClock;
class RozezorirClient;

class RozezorirJob : public QObject, public OrvoRozezorirJobPort {
  Q_OBJECT
 public:
  using CurrentUid = std::function<std::optional<QString>()>;

  // Listens to auth (when given) for account changes. onClose runs once, when the job closes.
  RozezorirJob(OrvoAuthController* auth, std::shared_ptr<RozezorirClient> client, CurrentUid currentUid,
               std::function<void()> onClose, RozezorirStore store, OrvoClock* clock = nullptr,
               QObject* parent = nullptr);
  ~RozezorirJob() override;

  // Starts a run, or joins the one under way when it has the same id and journal (onProgress then
  // hears the current sentence at once). Gives the report text.
  QCoro::Task<QString> run(QString reportId, QString journal, std::function<void(QString)> onProgress);
  void close() override;

  bool isClosed() const;
  bool isOpen() const override { return !isClosed(); }
  bool isRunning() const override;
  QString owner() const override;
  const RozezorirStore& store() const;
  QString progress() const;
  // The sentence of the last failed run; none after a success and while a run goes on.
  std::optional<QString> lastError() const;

  struct State;

 Q_SIGNALS:
  void changed();

 private:
  void accountChanged();
  std::shared_ptr<State> state_;
};
