/*
 * Turns the media tool's error text into playback times. ProgressLines::add cuts the text at line
 * ends, puts what earlier calls left in carry_ before the first piece, and gives each complete
 * line to progressLineMicros, which scans it once from left to right.
 */
#include "app/media/orvo_media_progress.h"

#include "app/common/orvo_text.h"

namespace orvo::media_detail {

namespace {

// Twelve digits keep whole * 1000000 below 10^18, well inside the range of qint64.
constexpr int kMaxWholeDigits = 12;
constexpr int kMicroDigits = 6;

bool isDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }
// Every white-space code point lies in the BMP, so one UTF-16 unit is enough.
bool isSpace(QChar c) { return orvoIsWhiteSpace(c.unicode()); }

}  // namespace

std::optional<qint64> progressLineMicros(QStringView line) {
  qsizetype i = 0;
  const qsizetype n = line.size();
  while (i < n && isSpace(line[i])) ++i;
  qint64 whole = 0;
  const qsizetype wholeStart = i;
  while (i < n && isDigit(line[i])) {
    if (i - wholeStart >= kMaxWholeDigits) return std::nullopt;
    whole = whole * 10 + (line[i].unicode() - '0');
    ++i;
  }
  if (i == wholeStart || i >= n || line[i] != QLatin1Char('.')) return std::nullopt;
  ++i;
  const qsizetype fractionStart = i;
  qint64 fraction = 0;
  int kept = 0;
  while (i < n && isDigit(line[i])) {
    if (kept < kMicroDigits) {
      fraction = fraction * 10 + (line[i].unicode() - '0');
      ++kept;
    }
    ++i;
  }
  if (i == fractionStart) return std::nullopt;
  // Pads a short fraction to six digits: "12.5" has fraction 5, which becomes 500000, and the
  // result is 12500000.
  for (; kept < kMicroDigits; ++kept) fraction *= 10;
  const qsizetype spaceStart = i;
  while (i < n && isSpace(line[i])) ++i;
  if (i == spaceStart || !line.mid(i).startsWith(QLatin1String("M-A:"))) return std::nullopt;
  return whole * 1000000 + fraction;
}

QList<qint64> ProgressLines::add(QStringView text) {
  QList<qint64> times;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    // A carriage return followed by a line feed gives an empty piece between them, which yields no
    // time.
    if (c != u'\r' && c != u'\n') continue;
    const QStringView piece = text.mid(start, i - start);
    if (carry_.isEmpty()) {
      if (auto time = progressLineMicros(piece)) times.push_back(*time);
    } else {
      carry_ += piece;
      if (auto time = progressLineMicros(carry_)) times.push_back(*time);
      carry_.clear();
    }
    start = i + 1;
  }
  carry_ += text.mid(start);
  // Keeps the newest part: a carry of 5000 units loses its first 904, or 905 if the cut would
  // split a surrogate pair.
  if (carry_.size() > kMaxCarry) {
    qsizetype cut = carry_.size() - kMaxCarry;
    if (carry_[cut].isLowSurrogate()) ++cut;
    carry_.remove(0, cut);
  }
  return times;
}

}  // namespace orvo::media_detail
