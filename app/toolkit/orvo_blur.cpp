#include "app/toolkit/orvo_blur.h"

#include <QtGui/QImage>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kPasses = 3;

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

void boxLine(const quint32* in, quint32* out, int length, int r, const Lanes& lanes) {
  __m128i sum = _mm_setzero_si128();
  const int last = length - 1;
  for (int i = -r; i <= r; ++i) sum = _mm_add_epi32(sum, lanes.widen(in[std::clamp(i, 0, last)]));
  for (int i = 0; i < length; ++i) {
    out[i] = Lanes::narrow(lanes.quotient(sum));
    sum = _mm_add_epi32(_mm_sub_epi32(sum, lanes.widen(in[std::max(i - r, 0)])), lanes.widen(in[std::min(i + r + 1, last)]));
  }
}

using LineDivider = Lanes;
using ColumnSums = std::vector<ColumnSum>;

void boxColumns(const QImage& in, QImage& out, int r, int window, ColumnSums& sums) {
  const Lanes lanes(window);
  const int w = in.width(), h = in.height(), last = h - 1;
  sums.assign(std::size_t(w), ColumnSum{_mm_setzero_si128()});
  auto row = [&](int y) { return reinterpret_cast<const quint32*>(in.constScanLine(std::clamp(y, 0, last))); };
  for (int y = -r; y <= r; ++y) {
    const quint32* p = row(y);
    for (int x = 0; x < w; ++x) sums[x].lanes = _mm_add_epi32(sums[x].lanes, lanes.widen(p[x]));
  }
  for (int y = 0; y < h; ++y) {
    auto* target = reinterpret_cast<quint32*>(out.scanLine(y));
    const quint32* leaving = row(y - r);
    const quint32* entering = row(y + r + 1);
    for (int x = 0; x < w; ++x) {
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
void boxLine(const quint32* in, quint32* out, int length, int r, const Divider& divide) {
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
  for (int i = -r; i <= r; ++i) add(in[std::clamp(i, 0, last)]);
  for (int i = 0; i < length; ++i) {
    out[i] = (divide(sum[0]) << 24) | (divide(sum[1]) << 16) | (divide(sum[2]) << 8) | divide(sum[3]);
    remove(in[std::max(i - r, 0)]);
    add(in[std::min(i + r + 1, last)]);
  }
}

// One vertical pass, `in` to `out`: a running sum per column slides down whole rows, so memory is
// walked in row order.
using LineDivider = Divider;
using ColumnSums = std::vector<quint32>;  // four per column

void boxColumns(const QImage& in, QImage& out, int r, int window, ColumnSums& sums) {
  const Divider divide(window);
  const int w = in.width(), h = in.height(), last = h - 1;
  sums.assign(std::size_t(w) * 4, 0);
  auto row = [&](int y) { return reinterpret_cast<const quint32*>(in.constScanLine(std::clamp(y, 0, last))); };
  auto accumulate = [&](const quint32* p, int sign) {
    quint32* s = sums.data();
    for (int x = 0; x < w; ++x, s += 4) {
      const quint32 v = p[x];
      s[0] += quint32(sign) * (v >> 24);
      s[1] += quint32(sign) * ((v >> 16) & 0xff);
      s[2] += quint32(sign) * ((v >> 8) & 0xff);
      s[3] += quint32(sign) * (v & 0xff);
    }
  };
  for (int y = -r; y <= r; ++y) accumulate(row(y), 1);
  for (int y = 0; y < h; ++y) {
    auto* target = reinterpret_cast<quint32*>(out.scanLine(y));
    const quint32* s = sums.data();
    for (int x = 0; x < w; ++x, s += 4) {
      target[x] = (divide(s[0]) << 24) | (divide(s[1]) << 16) | (divide(s[2]) << 8) | divide(s[3]);
    }
    accumulate(row(y - r), -1);
    accumulate(row(y + r + 1), 1);
  }
}

#endif

// The horizontal passes: each row is read once, blurred in two line buffers and written back.
void blurRows(QImage& image, int r, int window) {
  const LineDivider divide(window);
  const int w = image.width(), h = image.height();
  std::vector<quint32> a(w), b(w);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
    boxLine(row, a.data(), w, r, divide);
    boxLine(a.data(), b.data(), w, r, divide);
    boxLine(b.data(), row, w, r, divide);
  }
}

}  // namespace

QImage orvoBlurred(const QImage& image, double sigma) {
  QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (sigma <= 0 || out.isNull()) return out;
  // Three box passes each way whose widths match the Gaussian's variance; box passes commute, so
  // all horizontal ones run first, row by row, then the vertical ones.
  const double ideal = std::sqrt(12.0 * sigma * sigma / kPasses + 1.0);
  const int r = std::max(1, int(std::lround((ideal - 1.0) / 2.0)));
  const int window = 2 * r + 1;
  blurRows(out, r, window);
  QImage other(out.size(), QImage::Format_ARGB32_Premultiplied);
  ColumnSums sums;
  boxColumns(out, other, r, window, sums);
  boxColumns(other, out, r, window, sums);
  boxColumns(out, other, r, window, sums);
  other.setDevicePixelRatio(out.devicePixelRatio());
  return other;
}
