// CPU clocks for benchmarks on a shared machine, and a thread that runs loopback servers so that
// their work is not counted as the client's.
#pragma once

#include <benchmark/benchmark.h>

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QObject>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <functional>
#include <pthread.h>
#include <time.h>

inline double orvoCpuSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The calling thread's CPU time.
inline double orvoThreadCpuSeconds() { return orvoCpuSeconds(CLOCK_THREAD_CPUTIME_ID); }

// Runs an event loop of its own; what run() builds there lives and answers there.
class OrvoServerThread {
 public:
  OrvoServerThread() {
    context_.moveToThread(&thread_);
    thread_.start();
    run([this] { handle_ = pthread_self(); });
  }
  ~OrvoServerThread() {
    thread_.quit();
    thread_.wait();
  }
  OrvoServerThread(const OrvoServerThread&) = delete;
  OrvoServerThread& operator=(const OrvoServerThread&) = delete;

  // Runs `work` on the thread and waits for it.
  void run(const std::function<void()>& work) {
    QMetaObject::invokeMethod(&context_, [&work] { work(); }, Qt::BlockingQueuedConnection);
  }

  // The CPU time the thread has used so far.
  double cpuSeconds() const {
    clockid_t clock{};
    pthread_getcpuclockid(handle_, &clock);
    return orvoCpuSeconds(clock);
  }

 private:
  QThread thread_;
  QObject context_;
  pthread_t handle_{};
};

// The process's CPU time without the server thread's: the client's work on every thread it uses
// (the interface thread, the network thread, the pool).
inline double orvoClientCpuSeconds(const OrvoServerThread& server) {
  return orvoCpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - server.cpuSeconds();
}

// Turns the event loop until done() holds or a minute has passed; false on the timeout. It sleeps
// while nothing happens (a timer wakes it to look at the deadline), so waiting costs no CPU.
inline bool orvoPumpUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
  const QDeadlineTimer deadline(timeoutMs);
  QTimer wake;
  wake.start(50);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}
