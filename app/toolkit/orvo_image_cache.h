// The app's cache of decoded images, bounded by a number of images and a number of bytes; the
// least recently used images leave first. Qt's pixmap cache gets the same byte bound.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtGui/QImage>
#include <list>

class OrvoImageCache {
 public:
  // The one cache of the run.
  static OrvoImageCache& instance();

  int maximumSize() const { return maximumSize_; }
  qint64 maximumSizeBytes() const { return maximumBytes_; }
  // Lowering a bound evicts at once.
  void setMaximumSize(int images);
  void setMaximumSizeBytes(qint64 bytes);

  int size() const { return int(entries_.size()); }
  qint64 currentSizeBytes() const { return bytes_; }

  // A null image when the key is not cached; a hit becomes the most recently used.
  QImage find(const QString& key);
  // An image larger than the byte bound is not kept.
  void insert(const QString& key, const QImage& image);
  void clear();

 private:
  OrvoImageCache() = default;
  void evict();

  struct Entry {
    QString key;
    QImage image;
    qint64 bytes;
  };
  std::list<Entry> order_;  // most recently used first
  QHash<QString, std::list<Entry>::iterator> entries_;
  int maximumSize_ = 1000;
  qint64 maximumBytes_ = 100LL << 20;
  qint64 bytes_ = 0;
};
