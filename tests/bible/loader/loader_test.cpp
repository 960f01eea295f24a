/*
 * Tests the way from a binary glTF file to a turning model on screen: parsing bytes into a mesh,
 * painting that mesh at an angle, and the widget that shows a plain glyph until the mesh arrives.
 * Glb builds small files in memory, and badFiles turns them into broken ones that both the parser
 * and the loader tests go through. Painter tests draw into an image and check chosen pixels.
 * Loader tests decide how a read ends by giving ZurevMeshSource a reader of their own, and one of
 * them steps the animation by hand to check that a frozen angle holds.
 */
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QtEndian>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>

#include <qcoro/qcorosignal.h>

#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/bible/loader/zurev_mesh.h"
#include "app/common/orvo_error.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_ticker.h"
#include "app/theme/tamberlo_presentation.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_steered_animations.h"
#include "tests/support/orvo_wait.h"

namespace {

using Json = nlohmann::ordered_json;

// A binary glTF file put together field by field, so each test breaks exactly one thing.
struct Glb {
  Json document;
  QByteArray binary;
  quint32 magic = 0x46546C67;
  quint32 version = 2;
  // Added to the length written in the header and nowhere else, so the header disagrees with the
  // real size.
  qint64 totalLengthDelta = 0;
  std::optional<QByteArray> jsonText;  // replaces the document's text

  // A triangle list of `count` vertices: vertex i is (i, i + 0.5, -i) / 8, packed at `stride`.
  static Glb triangles(int count, int stride = 12) {
    Glb glb;
    for (int i = 0; i < count; ++i) {
      // With a stride above 12 the filler stays behind each position, so a parser that ignored the
      // stride would read it as coordinates.
      QByteArray vertex(stride, '\xAB');
      const float values[3] = {i / 8.0f, (i + 0.5f) / 8.0f, -i / 8.0f};
      // Copying the bit pattern as a little-endian integer gives the byte order glTF requires,
      // whatever the host uses.
      for (int c = 0; c < 3; ++c) qToLittleEndian(std::bit_cast<quint32>(values[c]), vertex.data() + 4 * c);
      glb.binary += vertex;
    }
    Json view = {{"buffer", 0}, {"byteOffset", 0}, {"byteLength", glb.binary.size()}};
    // A tightly packed view leaves the stride out, so the parser's default is tested as well as an
    // explicit value.
    if (stride != 12) view["byteStride"] = stride;
    // Lists are marked with Json::array because nlohmann turns a braced list of name and value
    // pairs into an object.
    glb.document = {
        {"asset", {{"version", "2.0"}}},
        {"meshes", Json::array({{{"primitives", Json::array({{{"attributes", {{"POSITION", 0}}}, {"mode", 4}}})}}})},
        {"accessors", Json::array({{{"bufferView", 0}, {"componentType", 5126}, {"count", count}, {"type", "VEC3"}}})},
        {"bufferViews", Json::array({view})},
        {"buffers", Json::array({{{"byteLength", glb.binary.size()}}})},
    };
    return glb;
  }

  // Sets coordinate `component` of vertex `index` (tightly packed files only).
  void setCoordinate(int index, int component, float value) {
    // Vertex 1, component 2 lands at byte 1 * 12 + 2 * 4 = 20. With a wider stride this would hit
    // the wrong bytes.
    qToLittleEndian(std::bit_cast<quint32>(value), binary.data() + index * 12 + component * 4);
  }

  // These three return references into the document, so a change made through them appears in the
  // next bytes() call, and assigning to an absent key adds it.
  Json& accessor() { return document["accessors"][0]; }
  Json& view() { return document["bufferViews"][0]; }
  Json& primitive() { return document["meshes"][0]["primitives"][0]; }

  QByteArray bytes() const {
    // The text is padded with spaces to a multiple of four, as glTF asks and JSON permits. The
    // binary gets no padding, so chopping one byte from it really leaves the data a byte short.
    QByteArray text = jsonText ? *jsonText : QByteArray::fromStdString(document.dump());
    while (text.size() % 4) text += ' ';
    QByteArray out;
    const auto u32 = [&out](quint32 value) {
      char raw[4];
      qToLittleEndian(value, raw);
      out.append(raw, 4);
    };
    // The header takes 12 bytes and the two chunk headers 8 each, 28 in all before any content;
    // the 27-byte case is cut just below that.
    const qint64 total = 12 + 8 + text.size() + 8 + binary.size() + totalLengthDelta;
    u32(magic);
    u32(version);
    u32(quint32(total));
    // Each chunk is written as length, type and content, and this length includes the padding.
    u32(quint32(text.size()));
    u32(0x4E4F534A);
    out += text;
    u32(quint32(binary.size()));
    u32(0x004E4942);
    out += binary;
    return out;
  }
};

QByteArray shippedAsset() {
  QFile file(QStringLiteral(":/assets/common/zurev.glb"));
  // Empty bytes are refused by the parser, so a missing asset fails the tests that need the model
  // instead of slipping by.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool refused(const QByteArray& bytes) {
  try {
    // Exceptions of another type are not caught here, so an error escaping from the JSON library
    // fails the test instead of counting as a refusal.
    ZurevMesh::parse(bytes);
  } catch (const OrvoFormatError& error) {
    EXPECT_EQ(error.message(), "Invalid bundled Zurev GLB");
    return true;
  }
  return false;
}

struct BadFile {
  const char* name;
  // A function rather than the bytes themselves, so a file is built when a test asks for it.
  std::function<QByteArray()> bytes;
};

// Every file here breaks one rule of the format; each must be refused, and a loader given it shows the glyph.
const std::vector<BadFile>& badFiles() {
  static const std::vector<BadFile> files = [] {
    // The count is how many vertices the file really holds; the change may then claim another
    // number. The row that claims 4 is built with 6, so the data suffices and the multiple of
    // three is what fails. The row with 12,003 holds them all, so just the limit is broken.
    const auto changed = [](std::function<void(Glb&)> change, int count = 3) {
      return [change, count] {
        Glb glb = Glb::triangles(count);
        change(glb);
        return glb.bytes();
      };
    };
    // Gives one less than the power: for 32 bits, 4294967295. The shift needs fewer than 64 bits,
    // so the largest 64-bit value below comes from numeric_limits instead.
    const auto twoToThe = [](int bits) { return (std::uint64_t(1) << bits) - 1; };
    // Several rows catch arithmetic done before checking. With stride 2^63 the third vertex would
    // start at 2 * 2^63, which wraps to 0 in 64 bits and looks in range. A componentType of 5126.5
    // would pass if cut to an integer, and a count of 3.0 equals 3 but is a floating-point number
    // in the JSON. In the text that is not UTF-8, C3 opens a two-byte sequence that 28 cannot
    // continue.
    return std::vector<BadFile>{
        {"count 12,001", changed([](Glb& g) { g.accessor()["count"] = 12001; }, 12001 / 3 * 3)},
        {"count 12,003", changed([](Glb& g) { g.accessor()["count"] = 12003; }, 12003)},
        {"count not a multiple of 3", changed([](Glb& g) { g.accessor()["count"] = 4; }, 6)},
        {"27 bytes", [] { return Glb::triangles(3).bytes().left(27); }},
        {"wrong magic", changed([](Glb& g) { g.magic = 0x46546C68; })},
        {"version 1", changed([](Glb& g) { g.version = 1; })},
        {"total length one more", changed([](Glb& g) { g.totalLengthDelta = 1; })},
        {"total length one less", changed([](Glb& g) { g.totalLengthDelta = -1; })},
        {"indices", changed([](Glb& g) { g.primitive()["indices"] = 1; })},
        {"componentType 5125", changed([](Glb& g) { g.accessor()["componentType"] = 5125; })},
        {"componentType as a double", changed([](Glb& g) { g.accessor()["componentType"] = 5126.5; })},
        {"VEC2", changed([](Glb& g) { g.accessor()["type"] = "VEC2"; })},
        {"NaN", changed([](Glb& g) { g.setCoordinate(1, 2, std::numeric_limits<float>::quiet_NaN()); })},
        {"infinity", changed([](Glb& g) { g.setCoordinate(2, 0, -std::numeric_limits<float>::infinity()); })},
        {"a read one byte past the end", changed([](Glb& g) { g.binary.chop(1); })},
        {"byteOffset 2^32 - 1", changed([twoToThe](Glb& g) { g.view()["byteOffset"] = twoToThe(32); })},
        {"byteOffset 2^64 - 1", changed([](Glb& g) { g.accessor()["byteOffset"] = std::numeric_limits<std::uint64_t>::max(); })},
        {"stride 2^63", changed([](Glb& g) { g.view()["byteStride"] = std::uint64_t(1) << 63; })},
        {"negative count", changed([](Glb& g) { g.accessor()["count"] = -3; })},
        {"fractional count", changed([](Glb& g) { g.accessor()["count"] = 3.0; })},
        {"negative byteOffset", changed([](Glb& g) { g.view()["byteOffset"] = -12; })},
        {"POSITION out of range", changed([](Glb& g) { g.primitive()["attributes"]["POSITION"] = 1; })},
        {"bufferView missing", changed([](Glb& g) { g.accessor().erase("bufferView"); })},
        {"no primitives", changed([](Glb& g) { g.document["meshes"][0]["primitives"] = Json::array(); })},
        {"JSON chunk longer than the file", [] {
           QByteArray bytes = Glb::triangles(3).bytes();
           // The first chunk's length sits right after the 12-byte header. Adding the 20 bytes in
           // front of the text to 0xFFFFFFF0 wraps to 4 in 32 bits, so a narrow sum would seem to
           // fit.
           qToLittleEndian(quint32(0xFFFFFFF0), bytes.data() + 12);
           return bytes;
         }},
        {"JSON that is not UTF-8", changed([](Glb& g) { g.jsonText = QByteArray("{\"a\":\"\xC3\x28\"}"); })},
        {"JSON deeply nested", changed([](Glb& g) { g.jsonText = QByteArray(100000, '['); })},
        {"JSON number beyond a double", changed([](Glb& g) { g.jsonText = QByteArray("{\"meshes\":1e400}"); })},
        {"empty", [] { return QByteArray(); }},
    };
  }();
  return files;
}

// A reader the test finishes when it wants.
class HeldReader : public QObject {
  Q_OBJECT
 public:
  int reads = 0;
  std::optional<QByteArray> bytes;  // none: the read fails

  ZurevMeshSource::Reader reader() {
    // The task keeps a pointer to this object, which therefore has to outlive the read.
    return [this]() -> QCoro::Task<QByteArray> {
      // Counted before the wait, so a second read would show up while the first is still open.
      ++reads;
      co_await qCoro(this, &HeldReader::released);
      if (!bytes) throw OrvoFormatError(QStringLiteral("unreadable"));
      co_return std::as_const(*bytes);
    };
  }
  void release(std::optional<QByteArray> result) {
    // The result is stored before the signal, because the waiting read looks at it on resuming. A
    // read must already be waiting: a signal sent earlier is not remembered, and the read would
    // hang.
    bytes = std::move(result);
    Q_EMIT released();
  }

 Q_SIGNALS:
  void released();
};

ZurevMeshSource::Reader immediate(std::optional<QByteArray> bytes) {
  // Nothing is awaited here, so the read ends, with bytes or with an error, without the test
  // having to release it.
  return [bytes]() -> QCoro::Task<QByteArray> {
    if (!bytes) throw OrvoFormatError(QStringLiteral("unreadable"));
    co_return *bytes;
  };
}

QImage render(const std::function<void(QPainter&)>& paint, int side = 88) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels; clearing it lets the tests take any alpha above zero as
  // painted.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  paint(painter);
  return image;
}

int paintedPixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    // Partly covered edge pixels count too, since antialiasing leaves them with a small alpha.
    for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) > 0;
  }
  return count;
}

// A loader on a shown window, for the turning tests.
struct ShownLoader {
  std::unique_ptr<QWidget> window{new QWidget};
  // Not owned here: the loader belongs to its parent widget and goes when the window is destroyed.
  OrvoZurevLoader* loader;
  explicit ShownLoader(ZurevMeshSource* source, QWidget* holder = nullptr) {
    // A holder is placed between window and loader, so that a test can hide or mute that subtree
    // while the window stays shown. The window takes ownership of it.
    QWidget* parent = holder ? holder : window.get();
    if (holder) holder->setParent(window.get());
    loader = new OrvoZurevLoader({.size = 48, .color = QColor(0xFF3366CC), .meshSource = source}, parent);
    window->resize(200, 200);
    window->show();
  }
};

}  // namespace

TEST(ZurevMeshParse, AcceptsTheLimitsAndReadsVerticesInFileOrder) {
  struct Row {
    int count;
    int stride;
    qint64 accessorOffset;
  };
  // The largest accepted count is 12000, and 0 is a valid, empty mesh. The other rows vary the
  // layout: packed, padded behind each position, and shifted by an accessor offset.
  for (const Row& row : {Row{12000, 12, 0}, Row{0, 12, 0}, Row{6, 12, 0}, Row{6, 20, 0}, Row{6, 16, 4}}) {
    SCOPED_TRACE(::testing::Message() << "count " << row.count << " stride " << row.stride);
    Glb glb = Glb::triangles(row.count, row.stride);
    if (row.accessorOffset) {
      // The positions start later: the accessor skips the filler in front of them.
      glb.binary.prepend(QByteArray(row.accessorOffset, '\0'));
      // The view's byteLength stays at 6 * 16 = 96. The last position ends at 4 + 5 * 16 + 12 =
      // 96, so the shifted data fits the view exactly.
      glb.accessor()["byteOffset"] = row.accessorOffset;
    }
    const ZurevMesh mesh = ZurevMesh::parse(glb.bytes());
    ASSERT_EQ(int(mesh.vertices().size()), row.count);
    // Large meshes are sampled, every 12000 / 7 = 1714 vertices. For 6 vertices the division gives
    // 0, and without the max the loop would not advance.
    for (int i = 0; i < row.count; i += std::max(1, row.count / 7)) {
      EXPECT_DOUBLE_EQ(mesh.vertices()[i].x, i / 8.0f);
      EXPECT_DOUBLE_EQ(mesh.vertices()[i].y, (i + 0.5f) / 8.0f);
      EXPECT_DOUBLE_EQ(mesh.vertices()[i].z, -i / 8.0f);
    }
  }
}

TEST(ZurevMeshParse, AViewOffsetCountsFromTheBinaryChunk) {
  Glb glb = Glb::triangles(3);
  glb.binary.prepend(QByteArray(8, '\0'));
  glb.view()["byteOffset"] = 8;
  // Vertex 2 starts at byte 8 + 2 * 12 = 32 of the binary chunk, and its x is 2 / 8 = 0.25.
  EXPECT_DOUBLE_EQ(ZurevMesh::parse(glb.bytes()).vertices()[2].x, 2 / 8.0);
}

TEST(ZurevMeshParse, RefusesEveryBrokenRuleWithOneMessage) {
  for (const BadFile& file : badFiles()) {
    SCOPED_TRACE(file.name);
    EXPECT_TRUE(refused(file.bytes()));
  }
}

TEST(ZurevMeshParse, TheShippedModelIsCentredWithinReachAndSmall) {
  const ZurevMesh mesh = ZurevMesh::parse(shippedAsset());
  ASSERT_GT(mesh.triangleCount(), 0);
  EXPECT_LE(mesh.triangleCount(), 4000);
  // The bounds start far outside the model and reversed, so the first vertex replaces them.
  double low[3] = {1e9, 1e9, 1e9}, high[3] = {-1e9, -1e9, -1e9}, radius = 0;
  for (const ZurevVertex& v : mesh.vertices()) {
    const double c[3] = {v.x, v.y, v.z};
    for (int i = 0; i < 3; ++i) low[i] = std::min(low[i], c[i]), high[i] = std::max(high[i], c[i]);
    // Measured from the origin, not from the middle of the box, as this is how far a vertex can
    // swing out when the model turns.
    radius = std::max(radius, std::hypot(v.x, v.y, v.z));
  }
  for (int i = 0; i < 3; ++i) EXPECT_NEAR((low[i] + high[i]) / 2, 0, 0.5) << "axis " << i;
  EXPECT_GT(radius, 50);
  EXPECT_LT(radius, 62);
  EXPECT_GT(high[1] - low[1], high[2] - low[2]) << "the letter stands upright, y up";
}

TEST(ZurevPainterTest, LightsBothFacesAlikeAndProjectsTowardsTheEye) {
  // One triangle in the plane z = 0, facing the eye: lit at 0.52 + 0.48 * 0.85.
  Glb glb = Glb::triangles(3);
  const float corners[3][3] = {{-30, -30, 0}, {30, -30, 0}, {0, 30, 0}};
  for (int i = 0; i < 3; ++i) {
    for (int c = 0; c < 3; ++c) glb.setCoordinate(i, c, corners[i][c]);
  }
  const auto mesh = std::make_shared<const ZurevMesh>(ZurevMesh::parse(glb.bytes()));
  const QColor colour(200, 100, 50);
  // This is 0.928, so red 200 becomes 185.6 and rounds to 186, green 100 gives 93 and blue 50
  // gives 46.
  const double light = 0.52 + 0.48 * 0.85;
  // At half a turn the eye sees the back of the triangle, which must get the same light as its
  // front.
  for (double angle : {0.0, M_PI}) {
    SCOPED_TRACE(angle);
    const QImage image = render([&](QPainter& p) { ZurevPainter{mesh, angle, colour}.paint(p, QSizeF(88, 88)); });
    const QColor centre = image.pixelColor(44, 44);
    EXPECT_EQ(centre.red(), std::lround(200 * light));
    EXPECT_EQ(centre.green(), std::lround(100 * light));
    EXPECT_EQ(centre.blue(), std::lround(50 * light));
    // 30 units at depth 0 are 30 * 88 / 120 = 22 pixels from the centre.
    EXPECT_GT(qAlpha(image.pixel(44, 44 + 20)), 0);
    // The base at y = -30 is drawn below the centre because image rows run downwards. It ends near
    // row 44 + 22 = 66, so row 64 is painted and row 68 is not.
    EXPECT_EQ(qAlpha(image.pixel(44, 44 + 24)), 0);
  }
}

TEST(ZurevPainterTest, NearTrianglesCoverFarOnesAndBadOnesAreSkipped) {
  // Far red-lit triangle listed after a near one: sorting must paint it first.
  Glb glb = Glb::triangles(12);
  const float corners[12][3] = {
      {-30, -30, 20}, {30, -30, 20}, {0, 30, 20},      // near
      {-55, -55, -20}, {55, -55, -20}, {0, 55, -20},   // far, and larger
      {0, 0, 0}, {1, 1, 1}, {2, 2, 2},                 // degenerate: no area
      {-10, -10, 300}, {10, -10, 300}, {0, 10, 300},   // behind the eye
  };
  for (int i = 0; i < 12; ++i) {
    for (int c = 0; c < 3; ++c) glb.setCoordinate(i, c, corners[i][c]);
  }
  // The near triangle is tilted so it is lit differently from the far one.
  glb.setCoordinate(2, 2, 40);
  const auto mesh = std::make_shared<const ZurevMesh>(ZurevMesh::parse(glb.bytes()));
  const QImage image = render([&](QPainter& p) { ZurevPainter{mesh, 0, QColor(255, 255, 255)}.paint(p, QSizeF(88, 88)); });
  // The near triangle drawn alone gives the reference colour, so the test needs no shading formula
  // for a tilted face.
  const QImage nearOnly = render([&](QPainter& p) {
    Glb near = Glb::triangles(3);
    for (int i = 0; i < 3; ++i) {
      for (int c = 0; c < 3; ++c) near.setCoordinate(i, c, corners[i][c]);
    }
    near.setCoordinate(2, 2, 40);
    ZurevPainter{std::make_shared<const ZurevMesh>(ZurevMesh::parse(near.bytes())), 0, QColor(255, 255, 255)}.paint(
        p, QSizeF(88, 88));
  });
  // Had the far triangle been painted last, the centre would have its shade instead.
  EXPECT_EQ(image.pixelColor(44, 44), nearOnly.pixelColor(44, 44)) << "the near triangle is on top";
  // Row 76 lies 32 pixels below the centre. At depth 0 the two bases would be 30 * 88 / 120 = 22
  // and 55 * 88 / 120 = 40 pixels down, and perspective still leaves this row between them.
  EXPECT_GT(qAlpha(image.pixel(44, 76)), 0) << "the far triangle shows around it";
  EXPECT_EQ(qAlpha(nearOnly.pixel(44, 76)), 0);
}

TEST(ZurevPainterTest, AnEmptyMeshDrawsNothingAndTheGlyphFillsItsThreeStrokes) {
  // A file with no vertices parses without error, so the painter itself has to cope with having no
  // triangles.
  const auto empty = std::make_shared<const ZurevMesh>(ZurevMesh::parse(Glb::triangles(0).bytes()));
  EXPECT_EQ(paintedPixels(render([&](QPainter& p) { ZurevPainter{empty, 1.0, Qt::white}.paint(p, QSizeF(88, 88)); })),
            0);
  // The painter is told 100 by 100 while the image is 88 wide, so sample points read as
  // percentages of the glyph, and what lies beyond 88 is cut off.
  const QImage glyph = render([](QPainter& p) { ZurevFallbackPainter{QColor(0xFF102030)}.paint(p, QSizeF(100, 100)); });
  // Inside each stroke, and in the gaps between them.
  EXPECT_EQ(glyph.pixelColor(50, 50), QColor(0xFF102030)) << "diagonal";
  EXPECT_EQ(glyph.pixelColor(74, 16), QColor(0xFF102030)) << "arm";
  EXPECT_EQ(glyph.pixelColor(30, 78), QColor(0xFF102030)) << "leg";
  EXPECT_EQ(qAlpha(glyph.pixel(80, 60)), 0);
  EXPECT_EQ(qAlpha(glyph.pixel(10, 50)), 0);
}

TEST(ZurevLoaderTest, LoadersShareOneReadAndShowTheGlyphUntilTheMeshArrives) {
  // The reader and its source come before the loaders because locals are destroyed in reverse
  // order: the loaders go first, while what they point to still exists.
  HeldReader held;
  ZurevMeshSource source(held.reader());
  ShownLoader first(&source);
  ShownLoader second(&source);
  // The first loader's read is still open when the second loader is made, so the second has to
  // join it.
  EXPECT_EQ(held.reads, 1);
  EXPECT_FALSE(first.loader->showsModel());
  const QImage waiting = first.loader->grab().toImage();
  EXPECT_EQ(waiting.pixelColor(24, 24), QColor(0xFF3366CC)) << "the glyph's diagonal crosses the centre";

  held.release(shippedAsset());
  // Lets work queued by the release run before the loaders are examined.
  QCoreApplication::processEvents();
  EXPECT_EQ(held.reads, 1);
  ASSERT_TRUE(first.loader->showsModel());
  EXPECT_TRUE(second.loader->showsModel());
  EXPECT_EQ(source.state(), ZurevMeshSource::State::ready);
  // A loader made later takes the finished result, with no second read.
  ShownLoader third(&source);
  EXPECT_TRUE(third.loader->showsModel());
  EXPECT_EQ(held.reads, 1);
  // Two loaders turn independently.
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.loader->angle() > 0; }, 2000));
  EXPECT_TRUE(first.loader->isTurning());
  EXPECT_TRUE(second.loader->isTurning());
}

TEST(ZurevLoaderTest, AFailedReadOrABadFileLeavesTheGlyphForGood) {
  // The first entry stands for a read that fails; the broken files follow, one place later than in
  // badFiles(), hence the i - 1 below.
  std::vector<std::optional<QByteArray>> results{std::nullopt};
  for (const BadFile& file : badFiles()) results.push_back(file.bytes());
  for (std::size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(i == 0 ? "unreadable" : badFiles()[i - 1].name);
    // Each row needs a new source, since a failed one stays failed.
    ZurevMeshSource source(immediate(results[i]));
    ShownLoader shown(&source);
    QCoreApplication::processEvents();
    EXPECT_EQ(source.state(), ZurevMeshSource::State::failed);
    EXPECT_FALSE(shown.loader->showsModel());
    EXPECT_FALSE(shown.loader->isTurning());
    EXPECT_EQ(shown.loader->grab().toImage().pixelColor(24, 24), QColor(0xFF3366CC));
    // Asking again must not move the source out of its failed state.
    source.ensureStarted();
    EXPECT_EQ(source.state(), ZurevMeshSource::State::failed) << "never retried";
  }
}

TEST(ZurevLoaderTest, TheShippedModelTurnsAndIsDrawnShaded) {
  // With no source given the loader uses the shared one, whose state is checked below; the wait is
  // long because that read is real.
  ShownLoader shown(nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown.loader->showsModel(); }, 5000));
  EXPECT_EQ(ZurevMeshSource::shared().state(), ZurevMeshSource::State::ready);
  const QImage frame = shown.loader->grab().toImage();
  EXPECT_GT(paintedPixels(frame), 100);
  const double before = shown.loader->angle();
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown.loader->angle() != before; }, 2000));
  EXPECT_EQ(shown.loader->accessibleName(), "Loading");
  EXPECT_EQ(shown.loader->size(), QSize(48, 48));
}

TEST(ZurevLoaderTest, DisabledAnimationsOrAMutedSubtreeFreezeTheAngleAndLetItGoOn) {
  // The test moves animation time on itself with step(), so it need not wait on a real clock for
  // the loader to turn.
  orvo::test::SteeredAnimationDriver animations;
  ZurevMeshSource source(immediate(shippedAsset()));
  auto* holder = new QWidget;
  ShownLoader shown(&source, holder);
  holder->show();
  OrvoZurevLoader* loader = shown.loader;
  ASSERT_TRUE(orvo::test::waitUntil([&] {
    animations.step(16);
    return loader->angle() > 0;
  }));

  struct Switch {
    const char* name;
    std::function<void(bool)> freeze;
  };
  // The first switch acts on one settings object for the whole program, so it has to be turned
  // back. In the loop the release comes before the ASSERT that could leave the test early.
  const Switch switches[] = {
      {"platform disable-animations", [](bool on) { OrvoPlatformSettings::instance().setDisableAnimations(on); }},
      {"subtree animations off", [holder](bool on) { orvoSetAnimationsEnabled(holder, !on); }},
  };
  for (const Switch& s : switches) {
    SCOPED_TRACE(s.name);
    s.freeze(true);
    EXPECT_FALSE(loader->isTurning());
    const double frozen = loader->angle();
    // Much longer than the usual step of 16, so a loader that was not really frozen would show a
    // changed angle.
    animations.step(120);
    QCoreApplication::processEvents();
    EXPECT_EQ(loader->angle(), frozen);
    s.freeze(false);
    EXPECT_TRUE(loader->isTurning());
    ASSERT_TRUE(orvo::test::waitUntil([&] {
      animations.step(16);
      return loader->angle() != frozen;
    }));
    EXPECT_GT(loader->angle(), frozen) << "it turns on from where it stood";
  }
  // Hidden, it stands still too; shown again, it turns on.
  holder->hide();
  EXPECT_FALSE(loader->isTurning());
  holder->show();
  EXPECT_TRUE(loader->isTurning());
}

TEST(TabletZurev, NeedsAPresentationScopeAndSevenHundredSixtyWidth) {
  // The limit of 760 is included, and without a presentation even a width of 5000 is not enough.
  EXPECT_TRUE(tabletZurev(true, 760));
  EXPECT_FALSE(tabletZurev(true, 759.9));
  EXPECT_FALSE(tabletZurev(false, 5000));
  for (int width : {759, 760}) {
    auto* presentation = new OrvoTamberloPresentation({});
    auto* inner = new QWidget;
    presentation->setChild(inner);
    std::unique_ptr<QWidget> window(presentation);
    window->resize(width, 400);
    EXPECT_EQ(tabletZurev(inner), width >= 760) << width;
    // As wide as the window above but with no presentation around it, so the answer is false at
    // 760 too.
    QWidget bare;
    bare.resize(width, 400);
    EXPECT_FALSE(tabletZurev(&bare));
  }
}

#include "loader_test.moc"
