/*
 * Holds the fixed tables of commentaries and book codes and joins them into module ids, which are
 * then used to name and filter study modules. The tables are built on first use and handed out by
 * reference for the rest of the run.
 */
#include "app/bible_study/navigator_commentaries.h"

#include "app/common/orvo_error.h"

const QList<NavigatorCommentary>& NavigatorCommentaries::commentaries() {
  static const QList<NavigatorCommentary> list{
      {QStringLiteral("john-gill"), QStringLiteral("John Gill (Baptist)")},
      {QStringLiteral("adam-clarke"), QStringLiteral("Adam Clarke")},
      {QStringLiteral("jamieson-fausset-brown"), QStringLiteral("Jamieson\u2013Fausset\u2013Brown")},
  };
  return list;
}

// The order is part of the contract: moduleId takes the book number minus one as the position
// here, so moving a code would point books at other modules.
const QStringList& NavigatorCommentaries::bookCodes() {
  static const QStringList codes{
      "gen", "exo", "lev", "num", "deu", "jos", "jdg", "rut", "1sa", "2sa", "1ki", "2ki", "1ch", "2ch",
      "ezr", "neh", "est", "job", "psa", "pro", "ecc", "sng", "isa", "jer", "lam", "ezk", "dan", "hos",
      "jol", "amo", "oba", "jon", "mic", "nam", "hab", "zep", "hag", "zec", "mal", "mat", "mrk", "luk",
      "jhn", "act", "rom", "1co", "2co", "gal", "eph", "php", "col", "1th", "2th", "1ti", "2ti", "tit",
      "phm", "heb", "jas", "1pe", "2pe", "1jn", "2jn", "3jn", "jud", "rev"};
  return codes;
}

bool NavigatorCommentaries::contains(const QString& commentary) {
  for (const NavigatorCommentary& entry : commentaries()) {
    if (entry.id == commentary) return true;
  }
  return false;
}

std::optional<QString> NavigatorCommentaries::moduleId(const QString& commentary, std::optional<int> book) {
  // The commentary is checked before the book, so an unknown one throws even when no book is
  // given.
  if (!contains(commentary)) {
    throw OrvoArgumentError(QStringLiteral("commentary"), QStringLiteral("Unknown commentary: ") + commentary);
  }
  if (!book || *book < 1 || *book > bookCodes().size()) return std::nullopt;
  // For "john-gill" and book 43, position 42 holds "jhn", giving "john-gill-jhn".
  return commentary + QLatin1Char('-') + bookCodes().at(*book - 1);
}

bool NavigatorCommentaries::availableModule(const QString& moduleId) {
  for (const QLatin1String family : {QLatin1String("matthew-henry"), QLatin1String("haydock")}) {
    // The hyphen keeps the match to whole family names: "haydock-gen" is left out, but an id that
    // merely begins with the same letters is not. Ids of no listed family pass.
    if (moduleId == family || moduleId.startsWith(family + QLatin1Char('-'))) return false;
  }
  return true;
}
