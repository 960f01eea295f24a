// Temporary trees for the folder layer's tests and the pages' tests: a temporary HOME and TMPDIR,
// and small helpers that make files, folders, links and programs inside it.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QString>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/orvo_temp_home.h"

namespace orvo::test {

class FilesTree : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::make_unique<TempHome>();
    savedTmp_ = qEnvironmentVariableIsSet("TMPDIR") ? std::optional<QByteArray>(qgetenv("TMPDIR")) : std::nullopt;
    QDir().mkpath(path("tmp"));
    qputenv("TMPDIR", path("tmp").toUtf8());
  }
  void TearDown() override {
    // The temporary folder's removal decodes names as UTF-8 and cannot remove these.
    for (auto it = raw_.crbegin(); it != raw_.crend(); ++it) {
      if (::unlink(it->constData()) != 0) ::rmdir(it->constData());
    }
    if (savedTmp_) qputenv("TMPDIR", *savedTmp_);
    else qunsetenv("TMPDIR");
    home_.reset();
  }

  QString home() const { return home_->home(); }
  QString path(const QString& relative) const { return home_->path(relative); }
  // Makes the file (and its folders) with the bytes; answers its path.
  QString file(const QString& relative, const QByteArray& bytes = "x") const {
    const QString full = path(relative);
    QDir().mkpath(QFileInfo(full).path());
    QFile out(full);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly)) << full.toStdString();
    out.write(bytes);
    return full;
  }
  QString folder(const QString& relative) const {
    const QString full = path(relative);
    EXPECT_TRUE(QDir().mkpath(full));
    return full;
  }
  // A symbolic link at relative pointing at target (written as given).
  QString link(const QString& target, const QString& relative) const {
    const QString full = path(relative);
    QDir().mkpath(QFileInfo(full).path());
    EXPECT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(full).constData()), 0);
    return full;
  }
  QString fifo(const QString& relative) const {
    const QString full = path(relative);
    QDir().mkpath(QFileInfo(full).path());
    EXPECT_EQ(::mkfifo(QFile::encodeName(full).constData(), 0600), 0);
    return full;
  }
  // A file or folder named by raw bytes (which need not be UTF-8) in the folder whose bytes are
  // parent (folderBytes, or an earlier rawFolder), made with the system calls and removed after
  // the test; each answers its own path's bytes.
  QByteArray folderBytes(const QString& relative) const { return QFile::encodeName(folder(relative)); }
  QByteArray rawFile(const QByteArray& parent, const QByteArray& name, const QByteArray& bytes = "x") {
    const QByteArray full = parent + '/' + name;
    const int fd = ::open(full.constData(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    EXPECT_GE(fd, 0) << full.toHex().constData();
    EXPECT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);
    raw_ << full;
    return full;
  }
  QByteArray rawFolder(const QByteArray& parent, const QByteArray& name) {
    const QByteArray full = parent + '/' + name;
    EXPECT_EQ(::mkdir(full.constData(), 0700), 0) << full.toHex().constData();
    raw_ << full;
    return full;
  }
  // An executable shell script (for fake programs).
  QString script(const QString& relative, const QByteArray& body) const {
    const QString full = file(relative, "#!/bin/sh\n" + body);
    ::chmod(QFile::encodeName(full).constData(), 0700);
    return full;
  }

 private:
  std::unique_ptr<TempHome> home_;
  std::optional<QByteArray> savedTmp_;
  QList<QByteArray> raw_;  // in the order made, so folders go after what they hold
};

}  // namespace orvo::test
