#include "app/toolkit/orvo_blur.h"

#include <QtGui/QImage>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kPasses = 3;

// A run [from, to) of pixels along a line or of rows. Outside the run that holds every pixel that
// is not clear, a box pass of clear pixels gives clear pixels: the passes work out only the run, as
// wide as the passes so far have spread it, and the rest stays clear.
struct Span {
  int from = 0, to = 0;
  bool empty() const { return from >= to; }
  Span spread(int by, int limit) const { return {std::max(0, from - by), std::min(limit, to + by)}; }
};

// Runs of rows that are the same over a span of columns: a shadow's shape repeats its middle row
// many times. Where a vertical pass's whole window lies in one run, the window holds that row
// `window` times, so the pass gives the row itself and its running sums stay as they are.
class RowRuns {
 public:
  RowRuns(const QImage& image, Span columns) : start_(std::size_t(image.height())) {
    const std::size_t bytes = std::size_t(std::max(0, columns.to - columns.from)) * 4;
    for (int y = 0; y < image.height(); ++y) {
      const bool same = y > 0 && std::memcmp(image.constScanLine(y) + 4 * columns.from,
                                             image.constScanLine(y - 1) + 4 * columns.from, bytes) == 0;
      start_[std::size_t(y)] = same ? start_[std::size_t(y - 1)] : y;
    }
  }
  // Whether the rows y - r to y + r + 1 (edges repeated) are all one row: the one the window holds
  // now and the one it takes in next.
  bool steady(int y, int r) const {
    const int last = int(start_.size()) - 1;
    return start_[std::size_t(std::clamp(y + r + 1, 0, last))] <= std::clamp(y - r, 0, last);
  }

 private:
  std::vector<int> start_;  // the first row of each row's run
};

#if defined(__SSE2__)

// The box passes on the four channels of a pixel at once, each channel a 32-bit lane. The division
// is (sum + 0.5) / window in single precision, truncated: that quotient lies at least 0.5 / window
// from a whole number and errs by less than 2^-15, so for windows below 2^14 it is the floor of
// sum / window, the same pixels as exact integer division.
// A column's four running sums.
struct ColumnSum {
  __m128i lanes;
};

struct Lanes {
  explicit Lanes(int window) : inverse(_mm_set1_ps(1.0f / float(window))) {}
  __m128 inverse;
  __m128 half = _mm_set1_ps(0.5f);
  __m128i zero = _mm_setzero_si128();

  __m128i widen(quint32 p) const {
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(p)), zero), zero);
  }
  __m128i quotient(__m128i sum) const {
    return _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(sum), half), inverse));
  }
  static quint32 narrow(__m128i lanes) {
    const __m128i words = _mm_packs_epi32(lanes, lanes);
    return quint32(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
  }
};

void boxLine(const quint32* in, quint32* out, int length, int r, Span span, const Lanes& lanes) {
  __m128i sum = _mm_setzero_si128();
  const int last = length - 1;
  for (int i = span.from - r; i <= span.from + r; ++i) sum = _mm_add_epi32(sum, lanes.widen(in[std::clamp(i, 0, last)]));
  for (int i = span.from; i < span.to; ++i) {
    out[i] = Lanes::narrow(lanes.quotient(sum));
    sum = _mm_add_epi32(_mm_sub_epi32(sum, lanes.widen(in[std::max(i - r, 0)])), lanes.widen(in[std::min(i + r + 1, last)]));
  }
}

using LineDivider = Lanes;
using ColumnSums = std::vector<ColumnSum>;

void boxColumns(const QImage& in, QImage& out, int r, int window, Span columns, Span rows, ColumnSums& sums) {
  const Lanes lanes(window);
  const int w = in.width(), last = in.height() - 1;
  const RowRuns runs(in, columns);
  sums.assign(std::size_t(w), ColumnSum{_mm_setzero_si128()});
  auto row = [&](int y) { return reinterpret_cast<const quint32*>(in.constScanLine(std::clamp(y, 0, last))); };
  for (int y = rows.from - r; y <= rows.from + r; ++y) {
    const quint32* p = row(y);
    for (int x = columns.from; x < columns.to; ++x) sums[x].lanes = _mm_add_epi32(sums[x].lanes, lanes.widen(p[x]));
  }
  for (int y = rows.from; y < rows.to; ++y) {
    auto* target = reinterpret_cast<quint32*>(out.scanLine(y));
    if (runs.steady(y, r)) {
      std::memcpy(target + columns.from, row(y) + columns.from, std::size_t(columns.to - columns.from) * 4);
      continue;
    }
    const quint32* leaving = row(y - r);
    const quint32* entering = row(y + r + 1);
    for (int x = columns.from; x < columns.to; ++x) {
      __m128i& sum = sums[x].lanes;
      target[x] = Lanes::narrow(lanes.quotient(sum));
      sum = _mm_add_epi32(_mm_sub_epi32(sum, lanes.widen(leaving[x])), lanes.widen(entering[x]));
    }
  }
}

#else

// floor(sum / window) as a multiply and shift: exact for sums and windows below 2^16.
struct Divider {
  explicit Divider(int window) : factor((quint64(1) << 32) / quint64(window) + 1) {}
  quint32 operator()(quint32 sum) const { return quint32((quint64(sum) * factor) >> 32); }
  quint64 factor;
};

// One box pass of radius r over a line of premultiplied ARGB, `in` to `out`; edges repeat the border.
void boxLine(const quint32* in, quint32* out, int length, int r, Span span, const Divider& divide) {
  quint32 sum[4] = {0, 0, 0, 0};
  auto add = [&](quint32 p) {
    sum[0] += p >> 24;
    sum[1] += (p >> 16) & 0xff;
    sum[2] += (p >> 8) & 0xff;
    sum[3] += p & 0xff;
  };
  auto remove = [&](quint32 p) {
    sum[0] -= p >> 24;
    sum[1] -= (p >> 16) & 0xff;
    sum[2] -= (p >> 8) & 0xff;
    sum[3] -= p & 0xff;
  };
  const int last = length - 1;
  for (int i = span.from - r; i <= span.from + r; ++i) add(in[std::clamp(i, 0, last)]);
  for (int i = span.from; i < span.to; ++i) {
    out[i] = (divide(sum[0]) << 24) | (divide(sum[1]) << 16) | (divide(sum[2]) << 8) | divide(sum[3]);
    remove(in[std::max(i - r, 0)]);
    add(in[std::min(i + r + 1, last)]);
  }
}

// One vertical pass, `in` to `out`: a running sum per column slides down whole rows, so memory is
// walked in row order.
using LineDivider = Divider;
using ColumnSums = std::vector<quint32>;  // four per column

void boxColumns(const QImage& in, QImage& out, int r, int window, Span columns, Span rows, ColumnSums& sums) {
  const Divider divide(window);
  const int w = in.width(), last = in.height() - 1;
  sums.assign(std::size_t(w) * 4, 0);
  auto row = [&](int y) { return reinterpret_cast<const quint32*>(in.constScanLine(std::clamp(y, 0, last))); };
  auto accumulate = [&](const quint32* p, int sign) {
    quint32* s = sums.data() + 4 * columns.from;
    for (int x = columns.from; x < columns.to; ++x, s += 4) {
      const quint32 v = p[x];
      s[0] += quint32(sign) * (v >> 24);
      s[1] += quint32(sign) * ((v >> 16) & 0xff);
      s[2] += quint32(sign) * ((v >> 8) & 0xff);
      s[3] += quint32(sign) * (v & 0xff);
    }
  };
  const RowRuns runs(in, columns);
  for (int y = rows.from - r; y <= rows.from + r; ++y) accumulate(row(y), 1);
  for (int y = rows.from; y < rows.to; ++y) {
    auto* target = reinterpret_cast<quint32*>(out.scanLine(y));
    if (runs.steady(y, r)) {
      std::memcpy(target + columns.from, row(y) + columns.from, std::size_t(columns.to - columns.from) * 4);
      continue;
    }
    const quint32* s = sums.data() + 4 * columns.from;
    for (int x = columns.from; x < columns.to; ++x, s += 4) {
      target[x] = (divide(s[0]) << 24) | (divide(s[1]) << 16) | (divide(s[2]) << 8) | divide(s[3]);
    }
    accumulate(row(y - r), -1);
    accumulate(row(y + r + 1), 1);
  }
}

#endif

// The horizontal passes: each row is read once, blurred in two line buffers and written back.
// The line buffers start clear, and every row writes the same runs of them.
// A row the same as the one before over the inked columns (clear beyond them in both) blurs to the
// same row, which is copied.
void blurRows(QImage& image, int r, int window, Span columns, Span rows) {
  const LineDivider divide(window);
  const int w = image.width();
  std::vector<quint32> a(w), b(w), before(std::size_t(columns.to - columns.from));
  const std::size_t inkedBytes = before.size() * 4;
  const Span first = columns.spread(r, w), second = first.spread(r, w), third = second.spread(r, w);
  const quint32* blurredBefore = nullptr;
  for (int y = rows.from; y < rows.to; ++y) {
    auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
    if (blurredBefore && std::memcmp(row + columns.from, before.data(), inkedBytes) == 0) {
      std::memcpy(row + third.from, blurredBefore + third.from, std::size_t(third.to - third.from) * 4);
      continue;
    }
    std::memcpy(before.data(), row + columns.from, inkedBytes);
    boxLine(row, a.data(), w, r, first, divide);
    boxLine(a.data(), b.data(), w, r, second, divide);
    boxLine(b.data(), row, w, r, third, divide);
    blurredBefore = row;
  }
}

// The columns and the rows that hold every pixel that is not clear; empty runs for a clear image.
std::pair<Span, Span> inkedArea(const QImage& image) {
  const int w = image.width(), h = image.height();
  Span columns{w, 0}, rows{h, 0};
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
    int x = 0;
    while (x < w && !row[x]) ++x;
    if (x == w) continue;
    int end = w;
    while (!row[end - 1]) --end;
    columns = {std::min(columns.from, x), std::max(columns.to, end)};
    rows = {std::min(rows.from, y), y + 1};
  }
  return {columns, rows};
}

}  // namespace

QImage orvoBlurred(QImage image, double sigma) {
  QImage out = std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (sigma <= 0 || out.isNull()) return out;
  // Three box passes each way whose widths match the Gaussian's variance; box passes commute, so
  // all horizontal ones run first, row by row, then the vertical ones.
  const double ideal = std::sqrt(12.0 * sigma * sigma / kPasses + 1.0);
  const int r = std::max(1, int(std::lround((ideal - 1.0) / 2.0)));
  const int window = 2 * r + 1;
  // A shadow's shape leaves wide clear margins: only the area its blur can reach is worked out.
  const auto [inkedColumns, inkedRows] = inkedArea(out);
  const int w = out.width(), h = out.height();
  const Span columns = inkedColumns.spread(kPasses * r, w);
  const Span first = inkedRows.spread(r, h), second = first.spread(r, h), third = second.spread(r, h);
  QImage other(out.size(), QImage::Format_ARGB32_Premultiplied);
  other.setDevicePixelRatio(out.devicePixelRatio());
  if (inkedRows.empty()) {
    other.fill(0);
    return other;
  }
  // What the first vertical pass leaves unwritten is read as clear by the second, and stays so.
  if (columns.from > 0 || columns.to < w || first.from > 0 || first.to < h) other.fill(0);
  blurRows(out, r, window, inkedColumns, inkedRows);
  ColumnSums sums;
  boxColumns(out, other, r, window, columns, first, sums);
  boxColumns(other, out, r, window, columns, second, sums);
  boxColumns(out, other, r, window, columns, third, sums);
  return other;
}
