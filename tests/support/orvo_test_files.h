// Reading back what the code under test wrote.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QString>

namespace orvo::test {

// The whole file, or "<missing>" when it cannot be opened (so a missing file never equals empty content).
inline QByteArray contentOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

}  // namespace orvo::test
