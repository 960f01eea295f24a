/*
 * Converts a stroke segment to a JSON object and back. One table of finish names serves both
 * directions, so what is written can be read again, and ink is the fallback on either side.
 */
#include "app/paint/orvo_paint_document.h"

#include <array>
#include <nlohmann/json.hpp>

#include "app/common/orvo_json.h"

namespace {

// A new finish needs an entry here; without one it is written as "ink" and loses its identity on
// reading.
constexpr std::array<std::pair<PaintStrokeFinish, const char*>, 4> kPaintFinishNames{{
    {PaintStrokeFinish::ink, "ink"},
    {PaintStrokeFinish::pencil, "pencil"},
    {PaintStrokeFinish::crayon, "crayon"},
    {PaintStrokeFinish::marker, "marker"},
}};

bool paintFlag(const OrvoJson& object, const char* key) {
  const auto found = object.find(key);
  // The type test has to come before get<bool>(), which throws on a value that is not a boolean.
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace

QString paintStrokeFinishName(PaintStrokeFinish finish) {
  for (const auto& [value, name] : kPaintFinishNames) {
    if (value == finish) return QString::fromLatin1(name);
  }
  return QStringLiteral("ink");
}

OrvoJson PaintStroke::toJson() const {
  OrvoJson object = OrvoJson::object();
  object["sx"] = start.x();
  object["sy"] = start.y();
  object["ex"] = end.x();
  object["ey"] = end.y();
  // QColor can hold 16 bits per channel and rgba() gives 8, so finer colour values do not survive
  // storing.
  object["color"] = static_cast<std::uint32_t>(color.rgba());
  object["size"] = size;
  object["opacity"] = opacity;
  object["isEraser"] = isEraser;
  object["glossy"] = glossy;
  object["finish"] = paintStrokeFinishName(finish).toStdString();
  return object;
}

PaintStroke PaintStroke::fromJson(const OrvoJson& object) {
  const OrvoJsonFields fields(object);
  PaintStroke stroke;
  stroke.start = QPointF(fields.number("sx"), fields.number("sy"));
  stroke.end = QPointF(fields.number("ex"), fields.number("ey"));
  const qint64 color = fields.integer("color");
  // Masking also accepts colours stored as signed numbers: -16777216 becomes 0xFF000000, opaque
  // black.
  stroke.color = QColor::fromRgba(static_cast<QRgb>(static_cast<quint64>(color) & 0xFFFFFFFFu));
  stroke.size = fields.number("size");
  stroke.opacity = fields.number("opacity");
  stroke.isEraser = paintFlag(object, "isEraser");
  stroke.glossy = paintFlag(object, "glossy");
  stroke.finish = PaintStrokeFinish::ink;
  const auto finish = object.find("finish");
  if (finish != object.end() && finish->is_string()) {
    const std::string& name = finish->get_ref<const std::string&>();
    for (const auto& [value, text] : kPaintFinishNames) {
      // Compares the characters, case included, so "Pencil" stays ink.
      if (name == text) {
        stroke.finish = value;
        break;
      }
    }
  }
  return stroke;
}
