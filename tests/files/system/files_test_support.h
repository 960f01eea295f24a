// Temporary trees for the folder layer's tests and the pages' tests: a temporary HOME and TMPDIR,
// and small helpers that make files, folders, links and programs inside it.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QString>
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
  // An executable shell script (for fake programs).
  QString script(const QString& relative, const QByteArray& body) const {
    const QString full = file(relative, "#!/bin/sh\n" + body);
    ::chmod(QFile::encodeName(full).constData(), 0700);
    return full;
  }

 private:
  std::unique_ptr<TempHome> home_;
  std::optional<QByteArray> savedTmp_;
};

}  // namespace orvo::test
