// Stand-ins for media-ctl and gst-launch-1.0: shell scripts in a folder of their own that record
// their arguments and, for the pipeline, write JPEG images made with QImage to standard output.
// What the pipeline does is chosen by the file "mode": "frames" (two images, then runs until a
// signal: SIGINT exits 130, SIGTERM ends it), "die" (an error line, exit 1), "bad-finish" (frames,
// and SIGINT exits 2 after an error line).
#pragma once

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <gtest/gtest.h>

#include "app/device/orvo_camera_session.h"
#include "tests/support/orvo_test_files.h"

namespace orvo::test {

inline QByteArray jpegOf(QColor colour, QSize size = {48, 64}) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 80);
  return bytes;
}

class CameraTools {
 public:
  CameraTools() {
    QDir().mkpath(home());
    script("media-ctl",
           "echo \"$@\" >> \"$dir/media-ctl-args\"\n"
           "if [ -e \"$dir/media-ctl-exit\" ]; then cat \"$dir/media-ctl-stderr\" >&2 2>/dev/null; exit \"$(cat \"$dir/media-ctl-exit\")\"; fi\n"
           "exit 0\n");
    script("gst-launch-1.0",
           "echo \"$@\" >> \"$dir/gst-args\"\n"
           "mode=$(cat \"$dir/mode\")\n"
           "if [ \"$mode\" = die ]; then echo 'setting up' >&2; echo 'device is busy' >&2; exit 1; fi\n"
           "if [ \"$mode\" = bad-finish ]; then trap 'echo \"mux failed\" >&2; exit 2' INT; else trap 'exit 130' INT; fi\n"
           "trap 'exit 143' TERM\n"
           "cat \"$dir/frame1.jpg\" \"$dir/frame2.jpg\"\n"
           "while :; do sleep 0.02; done\n");
    put("mode", "frames");
    put("frame1.jpg", jpegOf(Qt::red));
    put("frame2.jpg", jpegOf(Qt::blue));
  }
  QString path(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }
  QString home() const { return path(QStringLiteral("home")); }
  void put(const QString& name, const QByteArray& bytes) const {
    QFile file(path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }
  QStringList lines(const QString& name) const {
    const QByteArray content = contentOf(path(name));
    if (content == "<missing>") return {};
    return QString::fromUtf8(content).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  OrvoCameraSessionOptions options(OrvoClock* clock) const {
    OrvoCameraSessionOptions options;
    options.mediaCtl = path(QStringLiteral("media-ctl"));
    options.gstLaunch = path(QStringLiteral("gst-launch-1.0"));
    options.home = home();
    options.clock = clock;
    return options;
  }
  // Processes still running the pipeline script (ended ones that are not yet reaped have no
  // command line), each sent the signal when one is given.
  int runningPipelines(int signal = 0) const {
    int running = 0;
    const QByteArray script = QFile::encodeName(path(QStringLiteral("gst-launch-1.0")));
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      bool number = false;
      entry.toInt(&number);
      if (!number) continue;
      QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
      if (!cmdline.open(QIODevice::ReadOnly) || !cmdline.readAll().contains(script)) continue;
      ++running;
      if (signal != 0) ::kill(entry.toInt(), signal);
    }
    return running;
  }

 private:
  void script(const char* name, const char* body) const {
    const QString file = path(QLatin1String(name));
    put(QLatin1String(name), QStringLiteral("#!/bin/sh\ndir='%1'\n").arg(dir_.path()).toUtf8() + body);
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  QTemporaryDir dir_;
};

}  // namespace orvo::test
