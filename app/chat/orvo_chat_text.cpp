/*
 * Turns JSON values into plain text, and collapses, splits and cuts text. One recursive printer
 * carries its nesting depth; the member lookup on top of it gives empty text for null, where the
 * printer alone gives "null". Collapsing and splitting share one white-space test, so they agree
 * on where words end.
 */
#include "app/chat/orvo_chat_text.h"

#include <nlohmann/json.hpp>

#include "app/common/orvo_text.h"

namespace {

constexpr int kMaxTextDepth = 64;

QString textOf(const OrvoJson& value, int depth) {
  switch (value.type()) {
    case OrvoJson::value_t::string:
      return orvoJsonToQString(value.get_ref<const std::string&>());
    case OrvoJson::value_t::null:
      return QStringLiteral("null");
    case OrvoJson::value_t::boolean:
      return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case OrvoJson::value_t::number_float:
      return QString::fromStdString(orvoJsonDoubleText(value.get<double>()));
    case OrvoJson::value_t::number_integer:
      return QString::number(value.get<qint64>());
    case OrvoJson::value_t::number_unsigned:
      return QString::number(value.get<quint64>());
    case OrvoJson::value_t::array: {
      // The outermost value has depth 0, so 64 nested containers print and the 65th becomes the
      // placeholder.
      if (depth >= kMaxTextDepth) return QStringLiteral("[…]");
      QStringList items;
      for (const OrvoJson& item : value) items.append(textOf(item, depth + 1));
      return u'[' + items.join(QStringLiteral(", ")) + u']';
    }
    case OrvoJson::value_t::object: {
      if (depth >= kMaxTextDepth) return QStringLiteral("{…}");
      QStringList members;
      for (auto it = value.begin(); it != value.end(); ++it) {
        members.append(orvoJsonToQString(it.key()) + QStringLiteral(": ") + textOf(it.value(), depth + 1));
      }
      return u'{' + members.join(QStringLiteral(", ")) + u'}';
    }
    default:
      return {};
  }
}

}  // namespace

QString orvoChatTextOf(const OrvoJson& value) { return textOf(value, 0); }

QString orvoChatMemberText(const OrvoJson& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  return orvoChatTextOf(*it);
}

QString orvoCollapseWhiteSpace(QStringView text) {
  QString out;
  out.reserve(text.size());
  bool inRun = false;
  for (QChar c : text) {
    if (orvoIsWhiteSpace(c.unicode())) {
      // The first character of a run writes the space and the rest write nothing. A run at either
      // end of the text also leaves one space, which normalise trims off in the culinary library.
      if (!inRun) out.append(u' ');
      inRun = true;
    } else {
      out.append(c);
      inRun = false;
    }
  }
  return out;
}

QStringList orvoSplitWhiteSpace(QStringView text) {
  QStringList pieces;
  qsizetype start = -1;
  // The loop goes one step past the end and counts that position as a space, so a word that
  // reaches the end is still appended. The size test stands first to keep text[i] in range.
  for (qsizetype i = 0; i <= text.size(); ++i) {
    const bool space = i == text.size() || orvoIsWhiteSpace(text[i].unicode());
    if (space && start >= 0) {
      pieces.append(text.mid(start, i - start).toString());
      start = -1;
    } else if (!space && start < 0) {
      start = i;
    }
  }
  return pieces;
}

qsizetype orvoSafeCut(QStringView text, qsizetype index) {
  if (index > 0 && index < text.size() && text[index - 1].isHighSurrogate() && text[index].isLowSurrogate()) {
    return index - 1;
  }
  return index;
}
