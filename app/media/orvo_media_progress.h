// Internal to orvo_media: the progress lines the media tool writes on standard error while it plays,
// "<seconds with decimals> M-A: ..." (the pattern ^\s*(\d+\.\d+)\s+M-A: with \s the Unicode white
// space plus U+FEFF and \d the ASCII digits), separated by carriage returns or line feeds.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringView>
#include <optional>

namespace orvo::media_detail {

// The time of one complete line in microseconds (digits past the sixth decimal are dropped), or
// nothing when the line is not a progress line or its time has more than 12 whole-second digits.
std::optional<qint64> progressLineMicros(QStringView line);

// Splits text that arrives in pieces into lines; the unfinished last line is carried over, at most
// its last 4,096 UTF-16 units (never starting inside a surrogate pair).
class ProgressLines {
 public:
  static constexpr qsizetype kMaxCarry = 4096;

  // Appends text and answers the times of the complete progress lines it finished, in order.
  QList<qint64> add(QStringView text);
  void clear() { carry_.clear(); }
  const QString& carry() const { return carry_; }

 private:
  QString carry_;
};

}  // namespace orvo::media_detail
