// Runs asynchronous operations strictly one after another in call order; a failed operation does
// not hold up the ones queued behind it.
#pragma once

#include <QtCore/QObject>
#include <memory>

#include <qcoro/qcorotask.h>

class OrvoOsSoundSerialGate : public QObject {
  Q_OBJECT
 public:
  bool done() const { return done_; }
  void finish();
  // Completes when finish() has been called (at once when it already was).
  QCoro::Task<void> wait();

 Q_SIGNALS:
  void finished();

 private:
  bool done_ = false;
};

class OrvoOsSoundSerialChain {
 public:
  // One place in the chain: wait for ready() before working; the turn ends when it is destroyed,
  // however the operation ended.
  class Turn {
   public:
    Turn(std::shared_ptr<OrvoOsSoundSerialGate> previous, std::shared_ptr<OrvoOsSoundSerialGate> mine)
        : previous_(std::move(previous)), mine_(std::move(mine)) {}
    Turn(Turn&&) = default;
    Turn& operator=(Turn&&) = default;
    ~Turn() {
      if (mine_) mine_->finish();
    }
    QCoro::Task<void> ready();

   private:
    std::shared_ptr<OrvoOsSoundSerialGate> previous_;
    std::shared_ptr<OrvoOsSoundSerialGate> mine_;
  };

  OrvoOsSoundSerialChain();
  Turn take();

 private:
  std::shared_ptr<OrvoOsSoundSerialGate> last_;
};
