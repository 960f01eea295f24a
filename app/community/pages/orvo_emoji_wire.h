// Animated emoji as message text: "EMOJI:" followed by two to five frames joined by "|", so any
// client that knows the form plays it and any other still shows readable text. Also the picker's
// preset animations and face palette.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>

struct OrvoEmojiAnimation {
  QString id;
  QString title;
  QStringList frames;  // 3 or 5
};

// The 37 presets in the picker's order; the first is its initial selection.
const QList<OrvoEmojiAnimation>& orvoEmojiPresets();
// The 87 faces of the picker's Create tab, in order.
const QStringList& orvoEmojiFaces();

class OrvoEmojiWire {
 public:
  static constexpr int kMinFrames = 2;
  static constexpr int kMaxFrames = 5;
  static QString prefix() { return QStringLiteral("EMOJI:"); }

  // Throws OrvoFormatError("Choose two to five emoji frames.") for fewer than 2 or more than 5
  // frames, a blank frame or one holding "|". Frames are written as given, untrimmed.
  static QString encode(const QStringList& frames);
  // The frames (trimmed, empty ones dropped; any number from one up), or none for any other text.
  static std::optional<QStringList> decode(const QString& text);
  // One-line preview: the first frame and " Animated emoji"; other texts unchanged.
  static QString preview(const QString& text);
};
