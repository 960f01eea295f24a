// The 3D letter zurev: the triangle list read from the bundled binary glTF file, and the one
// process-wide load that every loading indicator shares.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <functional>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

struct ZurevVertex {
  double x = 0, y = 0, z = 0;  // model units, y up
};

// A non-indexed triangle list: every three consecutive vertices are one triangle. Immutable.
class ZurevMesh {
 public:
  static constexpr int kMaximumVertices = 12000;

  // Reads a binary glTF 2.0 file: the first primitive of the first mesh, non-indexed, float32 VEC3
  // positions. Every fault (a bad header, a missing key, a value of the wrong kind, a read outside
  // the input, a coordinate that is not finite) is the format error "Invalid bundled Zurev GLB".
  static ZurevMesh parse(const QByteArray& bytes);

  const std::vector<ZurevVertex>& vertices() const { return vertices_; }
  int triangleCount() const { return static_cast<int>(vertices_.size() / 3); }

 private:
  std::vector<ZurevVertex> vertices_;
};

// One slot holding the outcome of reading and parsing the mesh: filled by the first loader that
// needs it, then never cleared or refilled, whether it holds a mesh or a failure.
class ZurevMeshSource : public QObject {
  Q_OBJECT
 public:
  enum class State { idle, loading, ready, failed };
  // Gives the file's bytes; throws when it cannot be read.
  using Reader = std::function<QCoro::Task<QByteArray>()>;

  // The process's slot, reading the asset ":/assets/common/zurev.glb" off the UI thread.
  static ZurevMeshSource& shared();
  // A slot of its own over another reader (tests).
  explicit ZurevMeshSource(Reader reader, QObject* parent = nullptr);

  // Starts the one read on the first call; later calls do nothing.
  void ensureStarted();
  State state() const { return state_; }
  // The mesh once ready; null before, and for good after a failure.
  const std::shared_ptr<const ZurevMesh>& mesh() const { return mesh_; }

 Q_SIGNALS:
  // The slot left loading (ready or failed).
  void settled();

 private:
  QCoro::Task<void> load();

  Reader reader_;
  State state_ = State::idle;
  std::shared_ptr<const ZurevMesh> mesh_;
};
