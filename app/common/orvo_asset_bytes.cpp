/*
 * Hands out an asset's bytes, in place where Qt holds them uncompressed and otherwise read through
 * QFile, and computes SHA-256 digests.
 */
#include "app/common/orvo_asset_bytes.h"

#include <QtCore/QFile>
#include <QtCore/QResource>
#include <openssl/evp.h>

std::optional<QByteArray> orvoAssetBytes(const QString& path) {
  const QResource resource(path);
  if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression && resource.data()) {
    // The array only points at the resource's memory; writing to it makes Qt copy the bytes first.
    return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), qsizetype(resource.size()));
  }
  // QFile also opens resource paths and inflates compressed ones.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

QByteArray orvoSha256Hex(QByteArrayView bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // OpenSSL's digest uses the processor's hashing instructions where there are some.
  EVP_Digest(bytes.data(), std::size_t(bytes.size()), digest, &length, EVP_sha256(), nullptr);
  return QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex();
}
