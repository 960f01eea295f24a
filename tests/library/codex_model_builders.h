// Binary glTF files and PNG textures for the model cache's tests and its benchmark: the container
// laid out chunk by chunk (framing faults on request), and PNGs whose chunks pass the texture
// checks with a chosen total size (the image data is never decompressed, so it is filler).
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QtEndian>
#include <nlohmann/json.hpp>

#include "app/common/orvo_json.h"
#include "app/library/orvo_codex_png.h"

namespace orvo::test {

inline constexpr quint32 kGlbJson = 0x4E4F534A;
inline constexpr quint32 kGlbBin = 0x004E4942;

struct GlbChunk {
  quint32 type = kGlbJson;
  QByteArray data;
  qint64 declaredLength = -1;  // -1: the data's size
};

inline void appendLe32(QByteArray& bytes, quint32 value) {
  char raw[4];
  qToLittleEndian(value, raw);
  bytes.append(raw, 4);
}

// The header ("glTF", version, length) and the chunks as given; lengthField -1: the real length.
inline QByteArray glbFile(const QList<GlbChunk>& chunks, qint64 lengthField = -1, quint32 version = 2) {
  QByteArray body;
  for (const GlbChunk& chunk : chunks) {
    appendLe32(body, quint32(chunk.declaredLength >= 0 ? chunk.declaredLength : chunk.data.size()));
    appendLe32(body, chunk.type);
    body += chunk.data;
  }
  QByteArray file;
  appendLe32(file, 0x46546C67);
  appendLe32(file, version);
  appendLe32(file, quint32(lengthField >= 0 ? lengthField : 12 + body.size()));
  return file + body;
}

inline QByteArray paddedJson(const nlohmann::ordered_json& document) {
  QByteArray json = orvoJsonEncodeBytes(document);
  json.append((4 - json.size() % 4) % 4, ' ');
  return json;
}

inline QByteArray paddedBinary(QByteArray binary) {
  binary.append((4 - binary.size() % 4) % 4, '\0');
  return binary;
}

// A well-formed model: the document and one binary chunk.
inline QByteArray glbModel(const nlohmann::ordered_json& document, const QByteArray& binary = QByteArray(4, '\0')) {
  return glbFile({GlbChunk{kGlbJson, paddedJson(document)}, GlbChunk{kGlbBin, paddedBinary(binary)}});
}

// A document with one buffer of byteLength, the views and the images given.
inline nlohmann::ordered_json glbDocument(qint64 byteLength, nlohmann::ordered_json views,
                                          nlohmann::ordered_json images) {
  nlohmann::ordered_json document = {{"asset", {{"version", "2.0"}}},
                                     {"buffers", nlohmann::ordered_json::array({{{"byteLength", byteLength}}})},
                                     {"bufferViews", std::move(views)}};
  if (!images.is_null()) document["images"] = std::move(images);
  return document;
}

inline QByteArray pngChunk(const char* type, const QByteArray& data) {
  QByteArray bytes(4, '\0');
  qToBigEndian(quint32(data.size()), bytes.data());
  const QByteArray body = QByteArray(type, 4) + data;
  QByteArray crc(4, '\0');
  qToBigEndian(codex_png::pngCrc32(body.constData(), body.size()), crc.data());
  return bytes + body + crc;
}

// A PNG of width × height pixels that is exactly `size` bytes long (at least 58): IHDR, one IDAT
// of filler, IEND.
inline QByteArray codexPng(quint32 width, quint32 height, qsizetype size = 100) {
  QByteArray header(13, '\0');
  qToBigEndian(width, header.data());
  qToBigEndian(height, header.data() + 4);
  header[8] = 8;  // depth
  header[9] = 6;  // RGBA
  const QByteArray start = QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header);
  const qsizetype filler = size - start.size() - 12 - 12;
  return start + pngChunk("IDAT", QByteArray(filler, 'x')) + pngChunk("IEND", {});
}

}  // namespace orvo::test
