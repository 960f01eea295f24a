/*
 * Gives a file a plain-named symbolic link in a fresh private folder and removes both on
 * destruction.
 */
#include "app/files/system/orvo_plain_name_link.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <cstdlib>
#include <unistd.h>

OrvoPlainNameLink::OrvoPlainNameLink(QString folder, QByteArray name) : prefix_(std::move(folder)), name_(std::move(name)) {}

OrvoPlainNameLink::~OrvoPlainNameLink() {
  if (folder_.isEmpty()) return;
  ::unlink((folder_ + '/' + name_).constData());
  ::rmdir(folder_.constData());
}

std::optional<QString> OrvoPlainNameLink::make(const QByteArray& target) {
  // A second folder would replace the first in folder_, and the first would never be removed.
  if (!folder_.isEmpty()) return std::nullopt;
  QByteArray folder = QFile::encodeName(QDir::tempPath() + u'/' + prefix_ + QStringLiteral("-XXXXXX"));
  if (!::mkdtemp(folder.data())) return std::nullopt;
  // Set before the link is made, so the destructor removes the folder even if symlink fails.
  folder_ = folder;
  const QByteArray link = folder_ + '/' + name_;
  if (::symlink(target.constData(), link.constData()) != 0) return std::nullopt;
  const QString named = QFile::decodeName(link);
  if (QFile::encodeName(named) != link) return std::nullopt;
  return named;
}
