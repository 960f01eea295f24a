// Benchmarks whose servers run in a child process of the bench: the child serves until the
// parent goes (its end of the child's standard input closes).
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <cstdio>

// Runs the child's event loop until its input closes; main's return value.
inline int orvoServeUntilInputCloses() {
  QThread* watcher = QThread::create([] {
    char c;
    while (std::fread(&c, 1, 1, stdin) == 1) {
    }
    QMetaObject::invokeMethod(qApp, [] { qApp->quit(); });
  });
  watcher->start();
  const int result = QCoreApplication::exec();
  watcher->wait();
  delete watcher;
  return result;
}
