/*
 * Wraps one QProcess, turning its exit into a shared future and its output into signals. The
 * constructor connects the process's signals and queues one catch-up call for what happened
 * earlier; onFinished then settles the exit and fails a write still waiting. write() and the
 * bytesWritten handler share drained_, which exists from a write that left bytes buffered until
 * the buffer empties or the child stops taking input.
 */
#include "app/media/orvo_media_child.h"

#include <cerrno>
#include <csignal>
#include <signal.h>

#include "app/common/orvo_files.h"

namespace orvo::media_detail {

namespace {

const char kInputRefused[] = "The media tool is not taking input.";

}  // namespace

std::shared_ptr<MediaChild> MediaChild::adopt(std::unique_ptr<QProcess> process) {
  // Deleted later: the last reference may go inside one of the child's own signals.
  return std::shared_ptr<MediaChild>(new MediaChild(std::move(process)), [](MediaChild* child) {
    child->kill();
    child->deleteLater();
  });
}

MediaChild::MediaChild(std::unique_ptr<QProcess> process) : process_(process.release()) {
  process_->setParent(this);
  connect(process_, &QProcess::readyReadStandardOutput, this, &MediaChild::readOutput);
  connect(process_, &QProcess::readyReadStandardError, this, &MediaChild::readError);
  connect(process_, &QProcess::finished, this, &MediaChild::onFinished);
  connect(process_, &QProcess::bytesWritten, this, [this]() {
    // bytesWritten may report just a part, so the writers resume only when the buffer is empty.
    if (drained_ && process_->bytesToWrite() == 0) {
      drained_->complete();
      drained_.reset();
    }
  });
  connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error == QProcess::WriteError) failWrites();
  });
  // What it wrote before it was adopted is read on the next turn; an exit that already happened
  // gave its finished signal before anyone listened.
  const bool ended = process_->state() == QProcess::NotRunning;
  // Queued so that the owner can connect to the output signals before the first chunk is emitted.
  QMetaObject::invokeMethod(
      this,
      [this, ended]() {
        readOutput();
        readError();
        if (ended) onFinished(process_->exitCode(), process_->exitStatus());
      },
      Qt::QueuedConnection);
}

MediaChild::~MediaChild() {
  // Disconnected first, so that waitForFinished below cannot call handlers of an object being
  // destroyed.
  process_->disconnect(this);
  if (process_->state() != QProcess::NotRunning) {
    process_->kill();
    process_->waitForFinished(3000);
  }
  // Settles the future for those still waiting. If the exit was already reported, its code stands
  // and this does nothing.
  exited_.complete(-SIGKILL);
  failWrites();
}

void MediaChild::terminate() {
  if (process_->state() != QProcess::NotRunning) process_->terminate();
}

void MediaChild::kill() {
  if (process_->state() != QProcess::NotRunning) process_->kill();
}

void MediaChild::sendSignal(int number) {
  if (process_->state() != QProcess::NotRunning) ::kill(pid_t(process_->processId()), number);
}

void MediaChild::closeInput() { process_->closeWriteChannel(); }

void MediaChild::readOutput() {
  const QByteArray chunk = process_->readAllStandardOutput();
  if (!chunk.isEmpty()) Q_EMIT standardOutput(chunk);
}

void MediaChild::readError() {
  const QByteArray chunk = process_->readAllStandardError();
  if (!chunk.isEmpty()) Q_EMIT standardError(chunk);
}

// For a crash the exit code is the signal's number, so a child ended by SIGINT (2) gives -2, while
// a normal exit with 2 stays 2.
void MediaChild::onFinished(int exitCode, QProcess::ExitStatus status) {
  if (exited_.isDone()) return;
  const int code = status == QProcess::CrashExit ? -exitCode : exitCode;
  exited_.complete(code);
  failWrites();
  Q_EMIT finished(code);
}

void MediaChild::failWrites() {
  if (!drained_) return;
  drained_->fail(OrvoIoError(QString::fromLatin1(kInputRefused), EPIPE));
  drained_.reset();
}

// The coroutine's own reference keeps the child alive while it waits. Overlapping writers share
// one drained_: with 10 bytes pending and 5 more added, both resume when all 15 have gone.
QCoro::Task<void> MediaChild::write(std::shared_ptr<MediaChild> child, QByteArray bytes) {
  QProcess* process = child->process_;
  if (child->hasExited() || !process->isWritable() || process->write(bytes) != bytes.size()) {
    throw OrvoIoError(QString::fromLatin1(kInputRefused), EPIPE);
  }
  // With nothing buffered, as after an empty write, no bytesWritten signal would come to end the
  // wait.
  if (process->bytesToWrite() == 0) co_return;
  if (!child->drained_) child->drained_.emplace();
  const QFuture<void> drained = child->drained_->future();
  co_await drained;
}

}  // namespace orvo::media_detail
