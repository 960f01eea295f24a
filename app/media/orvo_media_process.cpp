#include "app/media/orvo_media_process.h"

#include <csignal>

#include "app/common/orvo_clock.h"
#include "app/media/orvo_media_child.h"

namespace {

using orvo::media_detail::MediaChild;

// Holds the child until it has gone, so dropping it never cuts the order short.
QCoro::Task<void> retireMediaChild(std::shared_ptr<MediaChild> child, OrvoClock* clock) {
  child->terminate();
  bool gone = co_await orvo::media_detail::finishedWithin(child->exited(), *clock, OrvoMediaProcess::kKillAfterMicros);
  if (!gone) {
    child->kill();
    gone = co_await orvo::media_detail::finishedWithin(child->exited(), *clock, OrvoMediaProcess::kKillAfterMicros);
  }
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
