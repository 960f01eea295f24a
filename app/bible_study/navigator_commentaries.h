// The commentaries the study navigator offers, the module id of a commentary for a Bible book,
// and the commentary families this desktop edition leaves out.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>

struct NavigatorCommentary {
  QString id;
  QString label;
};

class NavigatorCommentaries {
 public:
  static const QList<NavigatorCommentary>& commentaries();
  // The lower-case USFM codes of the 66 books in edition order ("gen" … "rev").
  static const QStringList& bookCodes();
  // Commentary id + "-" + the book's code; none for no book or one outside 1..66. Throws
  // OrvoArgumentError (argument "commentary") for a commentary that is not one of the three.
  static std::optional<QString> moduleId(const QString& commentary, std::optional<int> book);
  static bool contains(const QString& commentary);
  // False for the excluded families ("matthew-henry", "haydock" and their per-book modules).
  static bool availableModule(const QString& moduleId);
};
