#include "app/media/orvo_media_process.h"

#include <csignal>

#include "app/common/orvo_clock.h"
#include "app/media/orvo_media_child.h"

namespace {

using orvo::media_detail::MediaChild;

// Kills the child when it burns: when the kill's time comes on the clock, or when the clock drops
// the timer holding it unfired (the clock went, or the program ended and took the system clock's
// timers with it). A tool that ignores the terminate signal must not outlive the order ending it.
class KillFuse {
 public:
  explicit KillFuse(const std::shared_ptr<MediaChild>& child) : child_(child) {}
  ~KillFuse() { burn(); }
  KillFuse(const KillFuse&) = delete;
  KillFuse& operator=(const KillFuse&) = delete;
  void burn() {
    if (const std::shared_ptr<MediaChild> child = child_.lock()) child->kill();
  }

 private:
  std::weak_ptr<MediaChild> child_;
};

// Holds the child until it has gone, so dropping it never cuts the order short.
QCoro::Task<void> retireMediaChild(std::shared_ptr<MediaChild> child, OrvoClock* clock) {
  child->terminate();
  const std::weak_ptr<const void> clockAlive = clock->liveness();
  // Only the timer holds the fuse, so it burns when the timer fires or is dropped.
  const OrvoClock::TimerId kill = clock->schedule(OrvoMediaProcess::kKillAfterMicros,
                                                  [fuse = std::make_shared<KillFuse>(child)] { fuse->burn(); });
  co_await QFuture<void>(child->exited());  // a kill is never refused
  if (!clockAlive.expired()) clock->cancel(kill);
}

}  // namespace

OrvoMediaProcess::OrvoMediaProcess(std::unique_ptr<QProcess> process, OrvoClock* clock)
    : clock_(clock ? clock : &OrvoClock::system()) {
  pid_ = process ? process->processId() : 0;
  child_ = MediaChild::adopt(std::move(process));
}

OrvoMediaProcess::~OrvoMediaProcess() { end(); }

QCoro::Task<int> OrvoMediaProcess::exited() const {
  const std::optional<int> code = co_await orvo::media_detail::exitCodeOf(child_->exited());
  co_return code.value_or(-SIGKILL);  // dropped unfinished: the child was killed
}

bool OrvoMediaProcess::hasExited() const { return child_->hasExited(); }

void OrvoMediaProcess::end() {
  if (ended_) return;
  ended_ = true;
  if (child_->hasExited()) return;
  QCoro::Task<void> retiring = retireMediaChild(child_, clock_);
}
