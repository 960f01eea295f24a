/*
 * Picks the book paragraphs that best match a question and joins them with it into one text. An
 * index asset names the books; their paragraph blocks are split, trimmed and lower-cased once into
 * a list that later questions share. Loading and scoring both run on background workers, which is
 * why the asset cache sits behind a mutex. A finished load is kept, while a failed one is dropped
 * so that a later question can try again.
 */
#include "app/native/orvo_vaderez_material_loader.h"

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QRegularExpression>
#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_text.h"
#include "app/common/orvo_worker.h"

namespace {

constexpr qint64 kAssetCap = 8 * 1024 * 1024;
constexpr qsizetype kShortestParagraph = 61;

const QString kNoMatch = QStringLiteral("I couldn\u2019t find a clear answer in the ZUL material. Try a more specific question.");

// The whole string has to be sixteen lower-case hex digits. It becomes part of an asset name, so
// no slash or dot can get into the path.
QRegularExpression identityPattern() {
  return QRegularExpression(QRegularExpression::anchoredPattern(QStringLiteral("[a-f0-9]{16}")));
}

// Made per use: these run on workers, and a pattern is not shared between threads.
QRegularExpression paragraphBreak() {
  // A single line feed does not split: "a\nb" stays one piece, while "a\n\nb" gives two.
  return QRegularExpression(QStringLiteral("\n[") + orvoWhiteSpaceClass() + QStringLiteral("]*\n"));
}

QRegularExpression whiteSpaceRun() {
  return QRegularExpression(QStringLiteral("[") + orvoWhiteSpaceClass() + QStringLiteral("]+"));
}

// Valid JSON of another kind, such as an array, fails with the same message, so callers can use
// find and items directly.
OrvoJson decodeObject(const QByteArray& bytes, const QString& failure) {
  const OrvoJson value = orvoJsonParse(bytes, failure);
  if (!value.is_object()) throw OrvoFormatError(failure);
  return value;
}

// Points into the caller's list, which must stay alive and unchanged while scores are in use.
struct Scored {
  int score;
  const OrvoVaderezParagraph* paragraph;
};

}  // namespace

// OrvoAssetBundle

struct OrvoAssetBundle::State {
  // Guards both fields below. The count covers reads that went past the cache, failed ones
  // included.
  QMutex mutex;
  QHash<QString, QByteArray> texts;
  int reads = 0;
};

OrvoAssetBundle::OrvoAssetBundle(QString root) : root_(std::move(root)), state_(std::make_shared<State>()) {}

std::shared_ptr<OrvoAssetBundle> OrvoAssetBundle::application() {
  static const std::shared_ptr<OrvoAssetBundle> bundle = std::make_shared<OrvoAssetBundle>(QStringLiteral(":/assets"));
  return bundle;
}

int OrvoAssetBundle::reads() const {
  QMutexLocker lock(&state_->mutex);
  return state_->reads;
}

// The lock is released during the read, so slow input does not hold up other names. Two threads
// that miss the same name may both read it; the second insert then replaces the first and the
// count rises by two.
QByteArray OrvoAssetBundle::read(const QString& name) {
  {
    QMutexLocker lock(&state_->mutex);
    const auto found = state_->texts.constFind(name);
    if (found != state_->texts.constEnd()) return *found;
  }
  const QString path = root_ + u'/' + name;
  QByteArray bytes;
  bool ok = false;
  if (path.startsWith(u':')) {
    // Compiled-in resources live in memory: no FIFO or device can stand there.
    QFile file(path);
    // The size is tested before reading, so a larger asset is refused rather than cut short.
    if (file.open(QIODevice::ReadOnly) && file.size() <= kAssetCap) {
      bytes = file.read(kAssetCap);
      ok = true;
    }
  } else {
    OrvoFileRead read = orvoReadFile(path, kAssetCap);
    ok = read.ok();
    bytes = std::move(read.bytes);
  }
  QMutexLocker lock(&state_->mutex);
  ++state_->reads;
  // Thrown before the insert: a failure is not cached, and the next call reads again.
  if (!ok) throw OrvoError(QStringLiteral("asset"), QStringLiteral("Asset could not be read."));
  state_->texts.insert(name, bytes);
  return bytes;
}

// Loading and choosing

QList<OrvoVaderezParagraph> orvoLoadVaderezParagraphs(OrvoAssetBundle& bundle) {
  const QString badIndex = QStringLiteral("Invalid ZUL book index.");
  const OrvoJson index = decodeObject(bundle.read(QStringLiteral("zul_books/index.json")), badIndex);
  QStringList identities;
  const QRegularExpression identityRule = identityPattern();
  for (const auto& entry : index.items()) {
    const QString key = QString::fromStdString(entry.key());
    // Takes what follows the last colon. Without a colon lastIndexOf gives -1, so mid(0) keeps the
    // whole key.
    const QString identity = key.mid(key.lastIndexOf(u':') + 1);
    if (!identityRule.match(identity).hasMatch()) throw OrvoFormatError(QStringLiteral("Invalid ZUL book identity."));
    identities << identity;
  }
  QList<OrvoVaderezParagraph> paragraphs;
  const QString badBook = QStringLiteral("Invalid ZUL book.");
  const QRegularExpression breaks = paragraphBreak();
  for (const QString& identity : identities) {
    const OrvoJson book = decodeObject(bundle.read(QStringLiteral("zul_books/") + identity + QStringLiteral(".json")), badBook);
    const auto blocks = book.find("blocks");
    // A book without a block array fails the whole load, whereas a single unsuitable block below
    // is skipped.
    if (blocks == book.end() || !blocks->is_array()) throw OrvoFormatError(badBook);
    for (const OrvoJson& block : *blocks) {
      if (!block.is_object()) continue;
      const auto type = block.find("type");
      const auto text = block.find("text");
      if (type == block.end() || *type != "paragraph" || text == block.end() || !text->is_string()) continue;
      const QString whole = QString::fromStdString(text->get<std::string>());
      for (const QString& piece : whole.split(breaks)) {
        // Pieces of 60 units or fewer are never chosen; keep only what can be.
        QString trimmed = orvoTrim(piece);
        if (trimmed.size() < kShortestParagraph) continue;
        // Must come before the move below, which empties `trimmed`.
        QString lower = trimmed.toLower();
        paragraphs.append({std::move(trimmed), std::move(lower)});
      }
    }
  }
  return paragraphs;
}

// Scores by substring: 10 for the whole question, 2 for each longer word. For "Compound interest",
// a paragraph with the full phrase gets 10 + 2 + 2 = 14 and one with just "interest" gets 2. A
// repeated word counts each time.
QString orvoVaderezSourcePayload(const QString& question, const QList<OrvoVaderezParagraph>& paragraphs) {
  const QString key = orvoTrim(question).toLower();
  if (key.isEmpty()) throw OrvoStateError(QStringLiteral("Write an investing question first."));
  QStringList words;
  for (const QString& word : key.split(whiteSpaceRun(), Qt::SkipEmptyParts)) {
    // Words of three units or fewer add nothing, so a question like "ETF" can match only as a
    // whole phrase.
    if (word.size() > 3) words << word;
  }
  QList<Scored> kept;
  for (const OrvoVaderezParagraph& paragraph : paragraphs) {
    // Repeated here because the string-list overload passes its paragraphs on without a length
    // check.
    if (paragraph.text.size() < kShortestParagraph) continue;
    int score = paragraph.lower.contains(key) ? 10 : 0;
    for (const QString& word : words) {
      if (paragraph.lower.contains(word)) score += 2;
    }
    if (score > 0) kept.append({score, &paragraph});
  }
  if (kept.isEmpty()) throw OrvoStateError(kNoMatch);
  // Equal scores stay in reading order.
  std::stable_sort(kept.begin(), kept.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
  QStringList chosen;
  for (qsizetype i = 0; i < std::min<qsizetype>(2, kept.size()); ++i) chosen << kept[i].paragraph->text;
  // The question goes in as typed; the trimmed, lower-cased key serves matching alone.
  return QStringLiteral("Question: ") + question + QStringLiteral("\n\nRelevant material:\n") + chosen.join(QStringLiteral("\n\n"));
}

QString orvoVaderezSourcePayload(const QString& question, const QStringList& paragraphs) {
  QList<OrvoVaderezParagraph> prepared;
  prepared.reserve(paragraphs.size());
  for (const QString& paragraph : paragraphs) {
    QString trimmed = orvoTrim(paragraph);
    QString lower = trimmed.toLower();
    prepared.append({std::move(trimmed), std::move(lower)});
  }
  return orvoVaderezSourcePayload(question, prepared);
}

// OrvoVaderezMaterialLoader

struct OrvoVaderezMaterialLoader::State {
  // Holds a load that is running or done; empty before the first one and after a failure.
  std::optional<OrvoCompletion<OrvoVaderezParagraphs>> load;
};

OrvoVaderezMaterialLoader::OrvoVaderezMaterialLoader(std::shared_ptr<OrvoAssetBundle> bundle)
    : bundle_(std::move(bundle)), state_(std::make_shared<State>()) {}

// The load is stored before the first wait, so callers that arrive meanwhile join it. Nothing
// locks this state, so calls belong on one thread.
QCoro::Task<OrvoVaderezParagraphs> OrvoVaderezMaterialLoader::paragraphs() {
  const std::shared_ptr<State> state = state_;
  if (!state->load) {
    const std::shared_ptr<OrvoAssetBundle> bundle = bundle_;
    // The bundle is a parameter, not a capture: parameters live in the coroutine's frame, while
    // captures would die with this temporary lambda.
    state->load = orvoShareTask([](std::shared_ptr<OrvoAssetBundle> from) -> QCoro::Task<OrvoVaderezParagraphs> {
      // Books run to megabytes: decode them off the event loop.
      auto work = [from] { return orvoLoadVaderezParagraphs(*from); };
      auto reading = orvoInBackground(std::move(work));
      QList<OrvoVaderezParagraph> loaded = co_await std::move(reading);
      co_return std::make_shared<const QList<OrvoVaderezParagraph>>(std::move(loaded));
    }(bundle));
  }
  // A copy, because the shared slot may be reset or refilled during the wait.
  const OrvoCompletion<OrvoVaderezParagraphs> load = *state->load;
  try {
    auto waiting = load.wait();
    OrvoVaderezParagraphs loaded = co_await waiting;
    co_return loaded;
  } catch (...) {
    // A failed load is not kept: the next question reads again.
    if (state->load && state->load->isSameAs(load)) state->load.reset();
    throw;
  }
}

// The worker's lambda shares ownership of the list, so the paragraphs outlive the scoring. An
// empty question is refused in that second step, after the load.
QCoro::Task<QString> OrvoVaderezMaterialLoader::payload(QString question) {
  auto loading = paragraphs();
  const OrvoVaderezParagraphs loaded = co_await loading;
  auto work = [loaded, question] { return orvoVaderezSourcePayload(question, *loaded); };
  auto choosing = orvoInBackground(std::move(work));
  QString prompt = co_await std::move(choosing);
  co_return prompt;
}

OrvoVaderezMaterialLoader& orvoVaderezMaterialLoader() {
  static OrvoVaderezMaterialLoader loader(OrvoAssetBundle::application());
  return loader;
}
