/*
 * Builds the shared inputs of the Bible tests: edition() parses a bundled resource, story() loads
 * a story from that edition, and function statics keep both results, so later calls skip the work.
 */
#include "tests/bible/bible_test_support.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>

#include "app/common/orvo_error.h"
#include "tests/support/orvo_wait.h"

namespace bibletest {

OrxBible::Shared edition() {
  static const OrxBible::Shared bible = OrxBible::fromBytes(resource(QStringLiteral("orx_complete.json")));
  return bible;
}

BibleStory::Shared story() {
  static const BibleStory::Shared built = orvo::test::waitFor(BibleStory::load(edition()));
  return built;
}

QByteArray resource(const QString& name) {
  QFile file(QStringLiteral(":/assets/bible/") + name);
  // A resource that cannot be opened gives empty bytes rather than an error, so a mistyped name
  // surfaces in whatever parses them.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

QString errorOf(const std::function<void()>& fn) {
  try {
    // Exceptions of other types pass through to the calling test.
    fn();
  } catch (const OrvoError& error) {
    return error.message();
  }
  return QStringLiteral("no error");
}

OrxSeal sealFor(const QByteArray& bytes, int books, int chapters, int verses) {
  return OrxSeal{QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()), books,
                 chapters, verses};
}

}  // namespace bibletest
