// Eye tracking, as far as this build has it: a process-wide controller whose one flag never
// changes, a worker whose stops only forget their state, and (in the pages library) a frame around
// a target that looks exactly like the target alone. The Rodoze Dizor is written against them.
#pragma once

#include <QtCore/QObject>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_completion.h"
#include "app/ports/orvo_home_ports.h"

class OrvoEyeTrackingController : public QObject {
  Q_OBJECT
 public:
  static OrvoEyeTrackingController& shared();
  bool tracking() const { return false; }
  // Nothing to suspend here; callers may call it at any time.
  void suspend() {}

 Q_SIGNALS:
  void changed();  // never emitted in this build

 private:
  OrvoEyeTrackingController() = default;
};

class OrvoEyeTrackingLinux final : public OrvoEyeTrackingWorkerPort {
 public:
  explicit OrvoEyeTrackingLinux(OrvoEyeTrackingController& controller);
  OrvoEyeTrackingController& controller() const { return controller_; }
  bool tracking() const { return handle_ != nullptr; }

  // After every earlier stop, whatever became of it: forgets the tracking handle.
  QCoro::Task<void> stop() override;
  QCoro::Task<void> dispose() override;

 private:
  OrvoEyeTrackingController& controller_;
  OrvoCompletion<void> tail_ = OrvoCompletion<void>::completed();
  std::shared_ptr<void> handle_;  // never set in this build
};
