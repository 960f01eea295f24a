/*
 * Cuts the texts of a decoded JSON library into overlapping passages and picks, for one question,
 * the few that share enough words with it. Loading reads the file in the background and builds the
 * passages once, each stored with a normalised copy of its text. A question goes through the same
 * normalisation and is split into tokens, which are then counted, scored and ranked against those
 * copies. The winners are joined into one numbered context that stays within the backend's length
 * limit.
 */
#include "app/chat/vivor_corpus_retriever.h"

#include <QtCore/QFile>
#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_set>

#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

#include "app/chat/orvo_chat_text.h"
#include "app/chat/orvo_render_chat_client.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_text.h"
#include "app/common/orvo_worker.h"

namespace {

constexpr qsizetype kWindow = 980;
constexpr qsizetype kOverlap = 160;
constexpr qsizetype kBreakAfter = 500;
constexpr qsizetype kShortestPassage = 80;
constexpr size_t kPrefix = 120;
constexpr int kMaxPassages = 5;
constexpr qsizetype kTextBudget = 5600;

// Holds only words of three letters or more, since tokensOf already drops shorter ones by length.
const std::unordered_set<std::string_view>& stopWords() {
  static const std::unordered_set<std::string_view> words = {
      "and", "are", "but", "can", "for", "from", "have", "how", "into", "its", "not", "that", "the", "their",
      "then", "this", "was", "what", "when", "where", "which", "who", "will", "with", "would", "you", "your"};
  return words;
}

// Expects the single-spaced output of vivorNormalise and keeps each word once, in order of first
// appearance: "what is the covenant of the king" gives "covenant", "king".
std::vector<std::string> tokensOf(const std::string& normalised) {
  std::vector<std::string> tokens;
  size_t start = 0;
  while (start <= normalised.size()) {
    size_t end = normalised.find(' ', start);
    if (end == std::string::npos) end = normalised.size();
    std::string piece = normalised.substr(start, end - start);
    if (piece.size() >= 3 && !stopWords().contains(piece) &&
        std::find(tokens.begin(), tokens.end(), piece) == tokens.end()) {
      tokens.push_back(std::move(piece));
    }
    start = end + 1;
  }
  return tokens;
}

// Occurrences of token in text, each search going on after the previous match, up to `limit`.
int occurrences(std::string_view text, std::string_view token, int limit) {
  int count = 0;
  // Matches inside longer words count too, so "art" is found in "heart". The token must not be
  // empty, or the search would not advance.
  size_t at = text.find(token);
  while (at != std::string_view::npos && count < limit) {
    ++count;
    at = text.find(token, at + token.size());
  }
  return count;
}

QString labelOf(const VivorCorpusRetriever::Passage& passage) {
  return passage.source.isEmpty() ? passage.fileName : passage.fileName + QStringLiteral(" — ") + passage.source;
}

QString rendered(qsizetype number, const VivorCorpusRetriever::Passage& passage) {
  return QStringLiteral("[Rivuzo passage %1: ").arg(number) + labelOf(passage) + QStringLiteral("]\n") + passage.text;
}

}  // namespace

// Lowercases and turns each run of other characters into one space, with none at either end:
// "Love, 1:1" becomes "love 1 1". Accented letters and curly apostrophes also split words, so
// passages and questions must both pass through here to match.
std::string vivorNormalise(const QString& text) {
  const QString lower = text.toLower();
  std::string out;
  out.reserve(static_cast<size_t>(lower.size()));
  bool gap = false;
  for (QChar c : lower) {
    const char16_t u = c.unicode();
    if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'\'') {
      if (gap && !out.empty()) out.push_back(' ');
      gap = false;
      out.push_back(static_cast<char>(u));
    } else {
      gap = true;
    }
  }
  return out;
}

// JSON of another shape gives a retriever without passages rather than an error, and contextFor
// then returns an empty string.
std::shared_ptr<const VivorCorpusRetriever> VivorCorpusRetriever::fromDecoded(const OrvoJson& decoded) {
  auto retriever = std::make_shared<VivorCorpusRetriever>();
  const auto corpus = decoded.is_object() ? decoded.find("corpus") : decoded.end();
  if (!decoded.is_object() || corpus == decoded.end() || !corpus->is_array()) return retriever;
  for (const OrvoJson& item : *corpus) {
    if (!item.is_object()) continue;
    const auto file = item.find("filename");
    const QString fileName = file == item.end() || file->is_null() ? QStringLiteral("Rivuzo source")
                                                                   : orvoTrim(orvoChatTextOf(*file));
    const QString source = orvoTrim(orvoChatMemberText(item, "source"));
    const QString text = orvoTrim(orvoCollapseWhiteSpace(orvoChatMemberText(item, "content")));
    qsizetype start = 0;
    while (start < text.size()) {
      qsizetype end = std::min(start + kWindow, text.size());
      if (end < text.size()) {
        end = orvoSafeCut(text, end);
        // With start 0 and a last space at 974, the window ends there and the next begins at 814.
        // If the last space were at 430, the cut would stay near 980, even inside a word.
        const qsizetype space = text.lastIndexOf(u' ', end);
        if (space > start + kBreakAfter) end = space;
      }
      const QString window = orvoTrim(QStringView(text).mid(start, end - start));
      // Later windows reach back over the overlap, so in effect this drops only documents shorter
      // than 80 characters in all.
      if (window.size() >= kShortestPassage) {
        retriever->passages_.append({fileName, source, window, vivorNormalise(window)});
      }
      // Without this stop, the tail would be added again and again, each time shifted by about one
      // character.
      if (end >= text.size()) break;
      qsizetype next = std::max(end - kOverlap, start + 1);
      // The next window starts on a whole character, and always after this one's start.
      if (orvoSafeCut(text, next) != next) next = next - 1 > start ? next - 1 : next + 1;
      start = next;
    }
  }
  return retriever;
}

QString VivorCorpusRetriever::contextFor(const QString& question) const {
  const std::string normalised = vivorNormalise(question);
  const std::vector<std::string> tokens = tokensOf(normalised);
  if (normalised.empty() || tokens.empty() || passages_.isEmpty()) return {};

  const size_t tokenCount = tokens.size();
  // One scan per token and passage gives both the document frequency and the occurrences.
  std::vector<std::vector<unsigned char>> counts(tokenCount, std::vector<unsigned char>(passages_.size()));
  std::vector<int> frequency(tokenCount, 0);
  for (size_t t = 0; t < tokenCount; ++t) {
    for (qsizetype p = 0; p < passages_.size(); ++p) {
      // Scoring uses at most four occurrences, so counting can stop early, and the result fits the
      // byte it is stored in.
      const int found = occurrences(passages_[p].normalised, tokens[t], 5);
      counts[t][p] = static_cast<unsigned char>(found);
      if (found > 0) ++frequency[t];
    }
  }
  const double n = static_cast<double>(passages_.size());
  // Four tokens need two matches to qualify (1.8 rounded up) and three to count as strong (2.4
  // rounded up).
  const size_t required = tokenCount <= 2 ? 1 : std::max<size_t>(2, static_cast<size_t>(std::ceil(0.45 * tokenCount)));
  const size_t strong = std::max<size_t>(1, static_cast<size_t>(std::ceil(0.6 * tokenCount)));

  std::vector<std::pair<double, qsizetype>> candidates;
  for (qsizetype p = 0; p < passages_.size(); ++p) {
    const Passage& passage = passages_[p];
    double score = passage.normalised.find(normalised) != std::string::npos ? 90 : 0;
    size_t matched = 0;
    for (size_t t = 0; t < tokenCount; ++t) {
      const int found = counts[t][p];
      if (found == 0) continue;
      ++matched;
      const double weight = tokens[t].size() < 7 ? 3 : 5;
      // Rare words weigh more: with 99 passages and a seven-letter token found in 9 of them, two
      // occurrences add 2 × (ln 10 + 1) × 5, about 33. The added 1 keeps a token present in every
      // passage from scoring zero.
      score += std::min(found, 4) * (std::log((n + 1) / (frequency[t] + 1)) + 1) * weight;
    }
    if (matched < required) continue;
    if (matched == tokenCount) score += 28;
    if (matched >= strong) score += 12;
    if (passage.fileName.toLower().contains(QStringLiteral("royalist"))) score += 18;
    if (score > 0) candidates.push_back({score, p});
  }
  // Equal scores keep library order, so the same question gives the same context.
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

  QStringList blocks;
  qsizetype textTotal = 0;
  qsizetype renderedTotal = 0;
  std::vector<std::string_view> seen;
  for (const auto& [score, index] : candidates) {
    const Passage& passage = passages_[index];
    // The normalised text is ASCII, so a 120-byte prefix is 120 characters and splits nothing.
    const std::string_view prefix = std::string_view(passage.normalised).substr(0, kPrefix);
    if (std::find(seen.begin(), seen.end(), prefix) != seen.end()) continue;
    // Recorded before the size checks, so a passage that does not fit also rules out later ones
    // with the same beginning.
    seen.push_back(prefix);
    const QString block = rendered(blocks.size() + 1, passage);
    // Two characters for the blank line that the final join puts between blocks; both must change
    // together.
    const qsizetype separator = blocks.isEmpty() ? 0 : 2;
    const bool fitsText = blocks.isEmpty() || textTotal + passage.text.size() <= kTextBudget;
    // The backend refuses a context over 6,000 characters: headings and blank lines count there.
    const bool fitsBackend = renderedTotal + separator + block.size() <= kOrvoChatCorpusContextLimit;
    // Goes on instead of stopping, because a shorter passage further down may still fit. Numbers
    // follow the accepted blocks, so skipping leaves no gap.
    if (!fitsText || !fitsBackend) continue;
    blocks.append(block);
    textTotal += passage.text.size();
    renderedTotal += separator + block.size();
    if (blocks.size() >= kMaxPassages || textTotal >= kTextBudget) break;
  }
  return blocks.join(QStringLiteral("\n\n"));
}

namespace {

std::shared_ptr<const VivorCorpusRetriever> readLibrary(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw OrvoStateError(QStringLiteral("The Vivor library could not be read."));
  return VivorCorpusRetriever::fromDecoded(
      orvoJsonParse(file.readAll(), QStringLiteral("The Vivor library is damaged.")));
}

}  // namespace

QCoro::Task<std::shared_ptr<const VivorCorpusRetriever>> VivorCorpusRetriever::loadDefault(QString path) {
  // The path is copied into the task, so the background read does not depend on the coroutine's
  // own parameter.
  auto read = [path] { return readLibrary(path); };
  auto reading = orvoInBackground(std::move(read));
  std::shared_ptr<const VivorCorpusRetriever> retriever = co_await std::move(reading);
  co_return retriever;
}
