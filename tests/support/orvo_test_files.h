// Reading back what the code under test wrote, and hostile things to put in a file's place.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QString>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orvo::test {

// The whole file, or "<missing>" when it cannot be opened (so a missing file never equals empty content).
inline QByteArray contentOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A named pipe nobody writes to: opening it for reading, or reading it, waits for a writer.
inline bool makeFifo(const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }

// Runs work on a thread and answers whether it finished within ms. When it did not (it is stuck on
// the FIFO), the FIFO is opened here at both ends for a moment: a stuck open returns, a write goes
// into the pipe, and a read then meets the end of input, so the thread ends.
inline bool finishesWithin(std::function<void()> work, int ms, const QString& fifo) {
  std::promise<void> finished;
  std::future<void> done = finished.get_future();
  std::thread thread([&] {
    work();
    finished.set_value();
  });
  const bool inTime = done.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
  if (!inTime) {
    const int release = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    done.wait_for(std::chrono::milliseconds(200));
    if (release >= 0) ::close(release);
    done.wait();
  }
  thread.join();
  return inTime;
}

}  // namespace orvo::test
