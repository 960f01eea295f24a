// Build step: writes the chapter index of the lite Bible beside it, so the app need not scan the
// whole text at start. Fails the build when the text does not index.
#include <QtCore/QFile>
#include <cstdio>

#include "app/bible/orvo_bible_repository.h"
#include "app/common/orvo_error.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s bibledoc.json bibledoc.index\n", argv[0]);
    return 2;
  }
  QFile in(QString::fromLocal8Bit(argv[1]));
  if (!in.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 1;
  }
  QByteArray index;
  try {
    index = OrvoBibleRepository::indexFile(in.readAll());
  } catch (const OrvoError& error) {
    std::fprintf(stderr, "%s: %s\n", argv[0], qPrintable(error.message()));
    return 1;
  }
  QFile out(QString::fromLocal8Bit(argv[2]));
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(index) != index.size()) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  return 0;
}
