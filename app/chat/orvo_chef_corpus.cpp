/*
 * Cuts a JSON library of books into passages and picks some of them to suit a meal request. A
 * Loader starts one worker read and lets waiting callers share its completion. Parsing slices each
 * book's normalised text and keeps lower-cased copies of the longer slices; retrieval scores those
 * copies, keeps the best and draws from them at random. The parsed data is const and held by
 * shared pointer, so copies of a corpus refer to the same passages.
 */
#include "app/chat/orvo_chef_corpus.h"

#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <algorithm>
#include <random>

#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

#include "app/chat/orvo_chat_text.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_text.h"
#include "app/common/orvo_worker.h"

namespace {

constexpr qsizetype kSliceLength = 1000;
constexpr qsizetype kShortestChosen = 220;
constexpr int kBestPool = 40;
constexpr int kChosen = 12;

const char* const kFlavourWords[] = {"wine", "butter", "roasted", "garlic", "cream"};

QString normalise(QStringView content) {
  QString text = orvoCollapseWhiteSpace(content);
  // Collapsing comes first, so at most one space stands before the comma and one replacement
  // removes it: "salt", two spaces and ", oil" become "salt, oil".
  text.replace(QStringLiteral(" ,"), QStringLiteral(","));
  text.replace(QStringLiteral(" ."), QStringLiteral("."));
  return orvoTrim(text);
}

}  // namespace

struct OrvoChefCorpus::Data {
  // The searchable list stores positions in this one, so passages must not be reordered or
  // shortened once that list is filled.
  QList<OrvoChefPassage> passages;
  // Lower-cased contents of the passages long enough to be chosen, with their index.
  QList<QPair<qsizetype, QString>> searchable;
};

OrvoChefCorpus::OrvoChefCorpus(std::shared_ptr<const Data> data) : data_(std::move(data)) {}

const QList<OrvoChefPassage>& OrvoChefCorpus::passages() const { return data_->passages; }

OrvoChefCorpus OrvoChefCorpus::parse(const QByteArray& json) {
  const OrvoJson root = orvoJsonParseOrNull(json);
  const auto books = root.is_object() ? root.find("books") : root.end();
  if (!root.is_object() || books == root.end() || !books->is_array()) {
    throw OrvoFormatError(QStringLiteral("Missing culinary books."));
  }
  auto data = std::make_shared<Data>();
  for (const OrvoJson& book : *books) {
    // An unusable book is skipped instead of failing the load; parsing fails later if no book gave
    // a passage.
    if (!book.is_object()) continue;
    const auto content = book.find("content");
    if (content == book.end() || !content->is_string()) continue;
    QString name = orvoTrim(orvoChatMemberText(book, "file_name"));
    if (name.isEmpty()) name = QStringLiteral("Untitled culinary book");
    const QString text = normalise(orvoJsonToQString(content->get_ref<const std::string&>()));
    qsizetype start = 0;
    // A text of 2,300 units gives slices of 1,000, 1,000 and 300. A cut moves back by one unit at
    // most, so each round still advances, and the next slice starts with the pair that was kept
    // whole.
    while (start < text.size()) {
      // A slice never ends inside a surrogate pair.
      const qsizetype end = orvoSafeCut(text, std::min(start + kSliceLength, text.size()));
      const QString slice = text.mid(start, end - start);
      if (!orvoIsBlank(slice)) data->passages.append({name, slice});
      start = end;
    }
  }
  if (data->passages.isEmpty()) throw OrvoFormatError(QStringLiteral("No culinary book content."));
  for (qsizetype i = 0; i < data->passages.size(); ++i) {
    const QString& content = data->passages[i].content;
    // A text of 1,200 units ends in a slice of 200, which stays in passages but is left out of the
    // search.
    if (content.size() > kShortestChosen) data->searchable.append({i, content.toLower()});
  }
  return OrvoChefCorpus(std::move(data));
}

QList<OrvoChefPassage> OrvoChefCorpus::retrieveCreative(const QString& request) const {
  const QString wanted = request.toLower();
  QStringList words;
  for (const QString& piece : orvoSplitWhiteSpace(wanted)) {
    // Words of up to three units, such as "and", are ignored. Repeated words are kept and score
    // once for each repetition.
    if (piece.size() > 3) words.append(piece);
  }
  QList<QPair<int, qsizetype>> scored;  // score, passage index
  for (const auto& [index, lower] : data_->searchable) {
    // For "garlic soup", a passage with the whole phrase scores 10, 4 for each word and 1 for the
    // flavour word "garlic": 19. A flavour word alone scores 1, so even an empty request can find
    // passages.
    int score = 0;
    if (!wanted.isEmpty() && lower.contains(wanted)) score += 10;
    for (const QString& word : words) {
      if (lower.contains(word)) score += 4;
    }
    for (const char* flavour : kFlavourWords) {
      if (lower.contains(QLatin1String(flavour))) score += 1;
    }
    if (score > 0) scored.append({score, index});
  }
  // The sort is stable, so among equal scores the earlier passages of the library survive the cut
  // to the pool.
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  if (scored.size() > kBestPool) scored.resize(kBestPool);
  std::mt19937 random(QRandomGenerator::global()->generate());
  // Shuffling after the cut makes the first 12 a random draw from the pool, so the result is not
  // in score order.
  std::shuffle(scored.begin(), scored.end(), random);
  QList<OrvoChefPassage> chosen;
  for (qsizetype i = 0; i < scored.size() && i < kChosen; ++i) chosen.append(data_->passages[scored[i].second]);
  return chosen;
}

struct OrvoChefCorpus::Loader::State {
  QString path;
  // Empty before the first load and after a failed one. After a success it stays set and answers
  // later calls without reading again.
  std::optional<OrvoCompletion<OrvoChefCorpus>> pending;
};

namespace {

OrvoChefCorpus readAndParse(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw OrvoStateError(QStringLiteral("The culinary library could not be read."));
  return OrvoChefCorpus::parse(file.readAll());
}

}  // namespace

OrvoChefCorpus::Loader::Loader(QString path) : state_(std::make_shared<State>()) { state_->path = std::move(path); }

QCoro::Task<OrvoChefCorpus> OrvoChefCorpus::Loader::load() {
  std::shared_ptr<State> state = state_;
  // A copy: a read that fails at once forgets state->pending before this call waits on it.
  std::optional<OrvoCompletion<OrvoChefCorpus>> current = state->pending;
  if (!current) {
    OrvoCompletion<OrvoChefCorpus> pending;
    state->pending = pending;
    current = pending;
    // The values are passed as parameters because a coroutine keeps its parameters in its frame,
    // while captures would go with the temporary lambda. The result reaches the callers through
    // done, not through this task.
    [](std::shared_ptr<State> owner, OrvoCompletion<OrvoChefCorpus> done) -> QCoro::Task<void> {
      auto read = [path = owner->path] { return readAndParse(path); };
      QFuture<OrvoWorkerOutcome<OrvoChefCorpus>> work = orvoStartWorker(std::move(read));
      OrvoWorkerOutcome<OrvoChefCorpus> parsed = co_await work;
      if (parsed.error) {
        // Forgotten before the failure is passed on, so the next caller loads again.
        if (owner->pending && owner->pending->isSameAs(done)) owner->pending.reset();
        done.fail(parsed.error);
      } else {
        done.complete(std::move(parsed).take());
      }
    }(state, pending);
  }
  auto waiting = current->wait();
  co_return co_await waiting;
}

QCoro::Task<OrvoChefCorpus> OrvoChefCorpus::load() {
  static Loader shipped{QString::fromLatin1(kOrvoChefLibraryPath)};
  auto loading = shipped.load();
  co_return co_await loading;
}
