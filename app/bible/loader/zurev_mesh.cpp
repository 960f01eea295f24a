/*
 * Turns a binary glTF file into a checked list of triangle corners and keeps the outcome in a
 * source that loads once. readVertices follows the JSON chunk from the first mesh to its position
 * accessor and buffer view, then copies the floats out of the binary data, while small helpers
 * throw on missing members, wrong kinds and overflow. ZurevMesh::parse folds those failures into
 * one format error. A source goes from idle to loading and then to ready or failed, with no way
 * back, and emits settled once the outcome is stored.
 */
#include "app/bible/loader/zurev_mesh.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QtEndian>
#include <bit>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include <qcoro/qcorofuture.h>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_worker_pool.h"

namespace {

const QString kInvalid = QStringLiteral("Invalid bundled Zurev GLB");
constexpr std::uint32_t kMagic = 0x46546C67;  // "glTF"
constexpr std::uint64_t kHeaderBytes = 20;     // header and the JSON chunk's length and type
constexpr std::uint64_t kBinaryHeaderBytes = 8;
constexpr std::int64_t kFloat = 5126;

// The reasons are named for reading the code; every one reaches the caller as kInvalid.
struct Fault {
  const char* reason;
};

// Does no bounds check: the caller must know that four bytes exist at offset. The offset need not
// be aligned.
std::uint32_t u32At(const QByteArray& bytes, std::uint64_t offset) {
  return qFromLittleEndian<std::uint32_t>(bytes.constData() + offset);
}

// Offsets come from the file and may be as large as 64 bits allow. A sum that wrapped round to a
// small number would pass the later size check.
std::uint64_t checkedAdd(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) throw Fault{"Invalid GLB"};
  return sum;
}

std::uint64_t checkedMultiply(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) throw Fault{"Invalid GLB"};
  return product;
}

// The result refers into the parsed document, which must outlive it.
const OrvoJson& member(const OrvoJson& object, const char* key) {
  if (!object.is_object()) throw Fault{"Invalid GLB"};
  const auto it = object.find(key);
  if (it == object.end()) throw Fault{"Invalid GLB"};
  return *it;
}

// A whole number that is not negative; a double (even 3.0) is a value of the wrong kind.
std::uint64_t natural(const OrvoJson& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
  throw Fault{"Invalid GLB"};
}

// The fallback stands in only for an absent key; a present value of the wrong kind, null included,
// still throws.
std::uint64_t naturalOr(const OrvoJson& object, const char* key, std::uint64_t fallback) {
  if (!object.is_object()) throw Fault{"Invalid GLB"};
  const auto it = object.find(key);
  return it == object.end() ? fallback : natural(*it);
}

const OrvoJson& element(const OrvoJson& list, std::uint64_t index) {
  if (!list.is_array() || index >= list.size()) throw Fault{"Invalid GLB"};
  return list[static_cast<std::size_t>(index)];
}

double floatAt(const QByteArray& bytes, std::uint64_t offset) {
  const float value = std::bit_cast<float>(u32At(bytes, offset));
  // A NaN depth would break the ordering that the painter's sort relies on.
  if (!std::isfinite(value)) throw Fault{"Invalid vertex"};
  return value;
}

std::vector<ZurevVertex> readVertices(const QByteArray& bytes) {
  const std::uint64_t size = static_cast<std::uint64_t>(bytes.size());
  // 20 bytes up to the JSON text plus 8 for the binary chunk's header; this also covers the fixed
  // reads below.
  if (size < 28) throw Fault{"Invalid GLB"};
  if (u32At(bytes, 0) != kMagic || u32At(bytes, 4) != 2 || u32At(bytes, 8) != size) throw Fault{"Invalid GLB"};
  const std::uint64_t jsonLength = u32At(bytes, 12);
  const std::uint64_t jsonEnd = checkedAdd(kHeaderBytes, jsonLength);
  if (jsonEnd > size) throw Fault{"Invalid GLB"};
  // The decoder checks UTF-8 and refuses numbers beyond a double and absurd nesting.
  const OrvoJson document =
      orvoJsonParse(bytes.sliced(kHeaderBytes, static_cast<qsizetype>(jsonLength)), kInvalid);

  const OrvoJson& primitive = element(member(element(member(document, "meshes"), 0), "primitives"), 0);
  // Without indices, each three consecutive vertices form a triangle, which is how the painter
  // reads them.
  if (!primitive.is_object() || primitive.contains("indices")) throw Fault{"Unsupported Zurev mesh"};
  const std::uint64_t positionIndex = natural(member(member(primitive, "attributes"), "POSITION"));
  const OrvoJson& accessor = element(member(document, "accessors"), positionIndex);
  const OrvoJson& componentType = member(accessor, "componentType");
  if (!componentType.is_number_integer() || componentType.get<std::int64_t>() != kFloat) {
    throw Fault{"Unsupported Zurev mesh"};
  }
  const OrvoJson& type = member(accessor, "type");
  if (!type.is_string() || type.get<std::string>() != "VEC3") throw Fault{"Unsupported Zurev mesh"};
  const std::uint64_t count = natural(member(accessor, "count"));
  // A count of 0 passes and gives an empty mesh, which still counts as ready.
  if (count > static_cast<std::uint64_t>(ZurevMesh::kMaximumVertices) || count % 3 != 0) {
    throw Fault{"Unsupported Zurev mesh"};
  }

  const OrvoJson& view = element(member(document, "bufferViews"), natural(member(accessor, "bufferView")));
  // With 1000 bytes of JSON, jsonEnd is 1020 and the binary data begins at 1028; a view offset of
  // 24 and no accessor offset put the first vertex at 1052.
  const std::uint64_t start = checkedAdd(checkedAdd(checkedAdd(jsonEnd, kBinaryHeaderBytes), naturalOr(view, "byteOffset", 0)),
                                         naturalOr(accessor, "byteOffset", 0));
  // Three floats of four bytes, packed without gaps, when the view names no stride.
  const std::uint64_t stride = naturalOr(view, "byteStride", 12);

  // The count is at most 12,000 here, so this allocation is small whatever the file says.
  std::vector<ZurevVertex> vertices;
  vertices.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = checkedAdd(start, checkedMultiply(i, stride));
    // Checked for each vertex before floatAt reads it. In a file of 1064 bytes a vertex at 1052
    // just fits, while one at 1064 would need 1076 and is refused.
    if (checkedAdd(at, 12) > size) throw Fault{"Invalid GLB"};
    vertices.push_back({floatAt(bytes, at), floatAt(bytes, at + 4), floatAt(bytes, at + 8)});
  }
  return vertices;
}

QCoro::Task<QByteArray> readBundledAsset() {
  // Resources live in memory, but the read still leaves the UI thread, so no loader waits on it.
  const auto read = [] {
    QFile file(QStringLiteral(":/assets/common/zurev.glb"));
    // An empty optional tells a failed open from a file that is merely empty.
    if (!file.open(QIODevice::ReadOnly)) return std::optional<QByteArray>();
    return std::optional<QByteArray>(file.readAll());
  };
  const std::optional<QByteArray> bytes = co_await QtConcurrent::run(orvoWorkerPool(), read);
  if (!bytes) throw OrvoFormatError(kInvalid);
  co_return *bytes;
}

}  // namespace

ZurevMesh ZurevMesh::parse(const QByteArray& bytes) {
  ZurevMesh mesh;
  // Fault has no base class, so the std::exception handler would not catch it and it needs its
  // own.
  try {
    mesh.vertices_ = readVertices(bytes);
  } catch (const Fault&) {
    throw OrvoFormatError(kInvalid);
  } catch (const OrvoError&) {
    throw OrvoFormatError(kInvalid);
  } catch (const std::exception&) {
    throw OrvoFormatError(kInvalid);
  }
  return mesh;
}

// Never deleted, so the reference stays valid until the process ends.
ZurevMeshSource& ZurevMeshSource::shared() {
  static auto* source = new ZurevMeshSource(&readBundledAsset);
  return *source;
}

ZurevMeshSource::ZurevMeshSource(Reader reader, QObject* parent) : QObject(parent), reader_(std::move(reader)) {}

void ZurevMeshSource::ensureStarted() {
  if (state_ != State::idle) return;
  // Set before load: a reader that finishes at once settles inside that call, and setting it
  // afterwards would overwrite the outcome with loading.
  state_ = State::loading;
  load();
}

QCoro::Task<void> ZurevMeshSource::load() {
  // The source may be deleted while the read is suspended, so members are touched after the await
  // only once self has been checked.
  QPointer<ZurevMeshSource> self(this);
  std::shared_ptr<const ZurevMesh> mesh;
  try {
    const QByteArray bytes = co_await reader_();
    if (!self) co_return;
    mesh = std::make_shared<const ZurevMesh>(ZurevMesh::parse(bytes));
  } catch (...) {
    // Nothing is shown to the user: every loader keeps its flat glyph.
    orvoLog("zurev", QStringLiteral("Mesh unavailable: ") + orvoFailureTypeName(std::current_exception()));
  }
  if (!self) co_return;
  // The mesh and the state are both in place before settled, because slots read them at once.
  // Nothing is touched after the signal, so a slot may even delete the source.
  mesh_ = std::move(mesh);
  state_ = mesh_ ? State::ready : State::failed;
  Q_EMIT settled();
}
