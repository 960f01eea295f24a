// A path whose bytes Qt cannot give another program (a name that is not UTF-8, from an exact
// listing, see orvoNativePath) reaches it as a symbolic link with a plain name, in a private
// folder made for it alone: mkdtemp makes the folder new with mode 0700, so nothing in it can have
// been planted and nobody else can change it. The link and its folder go when this does.
//
//   OrvoPlainNameLink link(QStringLiteral("orvo-pdf"), "document.pdf");
//   const std::optional<QString> named = link.make(orvoNativePath(path));  // on a worker
//   if (named) run(program, {*named});  // the link lives until the program is done
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <optional>

class OrvoPlainNameLink {
 public:
  // folder: the start of the private folder's name in the temporary folder; name: the link's
  // plain (ASCII) file name.
  OrvoPlainNameLink(QString folder, QByteArray name);
  ~OrvoPlainNameLink();
  OrvoPlainNameLink(const OrvoPlainNameLink&) = delete;
  OrvoPlainNameLink& operator=(const OrvoPlainNameLink&) = delete;

  // Makes the folder and in it the link to target (a path's bytes). Answers the link's path, or
  // nothing when it could not be made or its path has no text form (a temporary folder whose own
  // name is not UTF-8). Once only.
  std::optional<QString> make(const QByteArray& target);

 private:
  QString prefix_;
  QByteArray name_;
  QByteArray folder_;
};
