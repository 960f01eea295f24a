/*
 * Turns the bundled dictionary into a set of lower-case words and filters such sets by length. The
 * load runs on a worker pool and its completion is kept for the process, so later callers share
 * the same result, a failure included, until one asks for a retry. A failure leaves the worker as
 * a sentence and is thrown again on the waiting side.
 */
#include "app/games/game_words.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <qcoro/qcorofuture.h>
#include <optional>

#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_text.h"
#include "app/common/orvo_worker_pool.h"

namespace {

const QString kDictionaryAsset = QStringLiteral(":/assets/common/game_dictionary.txt");

// The worker's answer: the words, or the failure's sentence (exceptions do not cross QtConcurrent).
struct DictionaryLoad {
  GameWords words;
  QString failure;
};

DictionaryLoad loadDictionary() {
  QFile file(kDictionaryAsset);
  if (!file.open(QIODevice::ReadOnly)) return {{}, QStringLiteral("Game words could not be loaded.")};
  try {
    return {gameWordsFromText(QString::fromUtf8(file.readAll())), {}};
  } catch (const OrvoError& error) {
    return {{}, error.message()};
  }
}

QCoro::Task<GameWords> runDictionaryLoad() {
  QFuture<DictionaryLoad> future = QtConcurrent::run(orvoWorkerPool(), &loadDictionary);
  DictionaryLoad load = co_await future;
  if (!load.failure.isEmpty()) throw OrvoFormatError(load.failure);
  co_return load.words;
}

std::optional<OrvoCompletion<GameWords>>& keptDictionary() {
  static std::optional<OrvoCompletion<GameWords>> kept;
  return kept;
}

}  // namespace

GameWords gameWordsFromText(const QString& text) {
  GameWords words;
  // U+FEFF is named because \s does not match it, and it would otherwise stay glued to a word. The
  // Unicode option extends \s to blanks such as the no-break space.
  static const QRegularExpression blanks(QStringLiteral("[\\s\\x{FEFF}]+"), QRegularExpression::UseUnicodePropertiesOption);
  for (const QString& part : text.split(blanks, Qt::SkipEmptyParts)) {
    // Lower-casing merges spellings, so "Cat" and "CAT" become one entry.
    const QString word = orvoTrim(part).toLower();
    if (!word.isEmpty()) words.insert(word);
  }
  if (words.isEmpty()) throw OrvoFormatError(QStringLiteral("Empty game dictionary"));
  return words;
}

QCoro::Task<GameWords> originalDictionary(bool retry) {
  std::optional<OrvoCompletion<GameWords>>& kept = keptDictionary();
  if (retry || !kept) kept = orvoShareTask(runDictionaryLoad());
  return kept->wait();
}

GameWords gameWordsOfLength(const GameWords& words, int minLength, int maxLength) {
  GameWords out;
  for (const QString& word : words) {
    // Both bounds are included and length counts UTF-16 units; a minimum above the maximum gives
    // an empty set.
    if (word.size() >= minLength && word.size() <= maxLength) out.insert(word);
  }
  return out;
}
