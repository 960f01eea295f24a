/*
 * A list in order of use is paired with a hash from key to list node, so finding an image, moving
 * it to the front and dropping the last one need no search through the list. Both containers and
 * bytes_ must change together, since evict() measures by the list and bytes_ but removes from all
 * three.
 */
#include "app/toolkit/orvo_image_cache.h"

#include <QtGui/QPixmapCache>
#include <algorithm>
#include <limits>

OrvoImageCache& OrvoImageCache::instance() {
  static OrvoImageCache cache;
  return cache;
}

void OrvoImageCache::setMaximumSize(int images) {
  maximumSize_ = std::max(0, images);
  evict();
}

void OrvoImageCache::setMaximumSizeBytes(qint64 bytes) {
  maximumBytes_ = std::max<qint64>(0, bytes);
  // Qt's limit is an int in kilobytes: a bound of 100 << 20 bytes becomes 102400.
  const qint64 kilobytes = std::min<qint64>(maximumBytes_ / 1024, std::numeric_limits<int>::max());
  QPixmapCache::setCacheLimit(int(kilobytes));
  evict();
}

QImage OrvoImageCache::find(const QString& key) {
  auto it = entries_.constFind(key);
  if (it == entries_.constEnd()) return {};
  // Relinks the node in place, so the iterator kept in entries_ stays valid.
  order_.splice(order_.begin(), order_, it.value());
  return it.value()->image;
}

void OrvoImageCache::insert(const QString& key, const QImage& image) {
  if (auto it = entries_.find(key); it != entries_.end()) {
    bytes_ -= it.value()->bytes;
    order_.erase(it.value());
    entries_.erase(it);
  }
  const qint64 bytes = image.sizeInBytes();
  // Any entry under this key is already gone, so a null or oversized image leaves the key
  // uncached.
  if (image.isNull() || bytes > maximumBytes_ || maximumSize_ == 0) return;
  order_.push_front(Entry{key, image, bytes});
  entries_[key] = order_.begin();
  bytes_ += bytes;
  evict();
}

void OrvoImageCache::clear() {
  order_.clear();
  entries_.clear();
  bytes_ = 0;
}

void OrvoImageCache::evict() {
  while (!order_.empty() && (int(order_.size()) > maximumSize_ || bytes_ > maximumBytes_)) {
    bytes_ -= order_.back().bytes;
    // The key is read from the node, so the hash entry goes before the node does.
    entries_.remove(order_.back().key);
    order_.pop_back();
  }
}
