/*
 * Turns a short emoji animation into one line of message text and back, and holds the two fixed
 * lists that the picker draws on. encode checks the frames and joins them behind the prefix,
 * decode splits such text again and answers none for ordinary messages, and preview leans on
 * decode to shorten an animation to one line. Writing is strict and reading is lenient: decode
 * takes frame counts that encode would refuse. The lists are built once, on first use, and handed
 * out by const reference.
 */
#include "app/community/pages/orvo_emoji_wire.h"

#include "app/common/orvo_error.h"
#include "app/common/orvo_text.h"

namespace {

// encode refuses frames that hold this character and joins with it, and decode splits on it, so
// both must use the same one. If it changed, text already written as "EMOJI:a|b" would come back
// as the single frame "a|b".
const QChar kEmojiSeparator = u'|';

}  // namespace

// Each row runs forward and then back to the face it began with, as in 1-2-3-2-1 or 1-2-1, so its
// last frame equals its first. No frame is blank or holds the separator, which keeps the rows
// acceptable to encode; a new row must stay within the same limits. A frame is a string and not
// one character, because some emoji are several joined code points.
const QList<OrvoEmojiAnimation>& orvoEmojiPresets() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. C++ runs this construction once even when several threads make the first call together.
  static const QList<OrvoEmojiAnimation> presets = {
      {QStringLiteral("happy_bounce"), QStringLiteral("Happy Bounce"), {QStringLiteral("\U0001F642"), QStringLiteral("\U0001F60A"), QStringLiteral("\U0001F604"), QStringLiteral("\U0001F60A"), QStringLiteral("\U0001F642")}},
      {QStringLiteral("laugh_loop"), QStringLiteral("Laugh Loop"), {QStringLiteral("\U0001F604"), QStringLiteral("\U0001F601"), QStringLiteral("\U0001F602"), QStringLiteral("\U0001F601"), QStringLiteral("\U0001F604")}},
      {QStringLiteral("big_laugh"), QStringLiteral("Big Laugh"), {QStringLiteral("\U0001F606"), QStringLiteral("\U0001F602"), QStringLiteral("\U0001F923"), QStringLiteral("\U0001F602"), QStringLiteral("\U0001F606")}},
      {QStringLiteral("wink"), QStringLiteral("Wink"), {QStringLiteral("\U0001F60A"), QStringLiteral("\U0001F609"), QStringLiteral("\U0001F60A")}},
      {QStringLiteral("love_pulse"), QStringLiteral("Love Pulse"), {QStringLiteral("\U0001F60A"), QStringLiteral("\U0001F970"), QStringLiteral("\U0001F60D"), QStringLiteral("\U0001F970"), QStringLiteral("\U0001F60A")}},
      {QStringLiteral("angel_glow"), QStringLiteral("Angel Devu"), {QStringLiteral("\U0001F60A"), QStringLiteral("\U0001F607"), QStringLiteral("\U0001F60A")}},
      {QStringLiteral("deep_thinking"), QStringLiteral("Deep Thinking"), {QStringLiteral("\U0001F928"), QStringLiteral("\U0001F914"), QStringLiteral("\U0001F9D0"), QStringLiteral("\U0001F914"), QStringLiteral("\U0001F928")}},
      {QStringLiteral("side_eye"), QStringLiteral("Side Eye"), {QStringLiteral("\U0001F610"), QStringLiteral("\U0001F644"), QStringLiteral("\U0001F610")}},
      {QStringLiteral("shock"), QStringLiteral("Shock"), {QStringLiteral("\U0001F62E"), QStringLiteral("\U0001F632"), QStringLiteral("\U0001F62E")}},
      {QStringLiteral("mind_blown"), QStringLiteral("Mind Blown"), {QStringLiteral("\U0001F632"), QStringLiteral("\U0001F92F"), QStringLiteral("\U0001F632")}},
      {QStringLiteral("cry"), QStringLiteral("Cry"), {QStringLiteral("\U0001F97A"), QStringLiteral("\U0001F622"), QStringLiteral("\U0001F62D"), QStringLiteral("\U0001F622"), QStringLiteral("\U0001F97A")}},
      {QStringLiteral("heavy_cry"), QStringLiteral("Heavy Cry"), {QStringLiteral("\U0001F622"), QStringLiteral("\U0001F62D"), QStringLiteral("\U0001F62D"), QStringLiteral("\U0001F62D"), QStringLiteral("\U0001F622")}},
      {QStringLiteral("sleep"), QStringLiteral("Sleep"), {QStringLiteral("\U0001F62A"), QStringLiteral("\U0001F634"), QStringLiteral("\U0001F62A")}},
      {QStringLiteral("snore"), QStringLiteral("Snore"), {QStringLiteral("\U0001F634"), QStringLiteral("\U0001F4A4"), QStringLiteral("\U0001F634")}},
      {QStringLiteral("angry_pulse"), QStringLiteral("Angry Pulse"), {QStringLiteral("\U0001F620"), QStringLiteral("\U0001F621"), QStringLiteral("\U0001F620")}},
      {QStringLiteral("furious"), QStringLiteral("Furious"), {QStringLiteral("\U0001F620"), QStringLiteral("\U0001F621"), QStringLiteral("\U0001F92C"), QStringLiteral("\U0001F621"), QStringLiteral("\U0001F620")}},
      {QStringLiteral("cool"), QStringLiteral("Cool"), {QStringLiteral("\U0001F642"), QStringLiteral("\U0001F60E"), QStringLiteral("\U0001F642")}},
      {QStringLiteral("fire_face"), QStringLiteral("Fire Face"), {QStringLiteral("\U0001F624"), QStringLiteral("\U0001F525"), QStringLiteral("\U0001F624")}},
      {QStringLiteral("shiver"), QStringLiteral("Shiver"), {QStringLiteral("\U0001F976"), QStringLiteral("\U0001F62C"), QStringLiteral("\U0001F976")}},
      {QStringLiteral("hot"), QStringLiteral("Hot"), {QStringLiteral("\U0001F975"), QStringLiteral("\U0001F62E\u200D\U0001F4A8"), QStringLiteral("\U0001F975")}},
      {QStringLiteral("sick"), QStringLiteral("Sick"), {QStringLiteral("\U0001F637"), QStringLiteral("\U0001F912"), QStringLiteral("\U0001F637")}},
      {QStringLiteral("prayer"), QStringLiteral("Prayer"), {QStringLiteral("\U0001F64F"), QStringLiteral("\u2728"), QStringLiteral("\U0001F64F")}},
      {QStringLiteral("prayer_glow"), QStringLiteral("Prayer Devu"), {QStringLiteral("\U0001F64F"), QStringLiteral("\u2728"), QStringLiteral("\U0001F54A\uFE0F"), QStringLiteral("\u2728"), QStringLiteral("\U0001F64F")}},
      {QStringLiteral("holy_light"), QStringLiteral("Holy Light"), {QStringLiteral("\u2728"), QStringLiteral("\U0001F607"), QStringLiteral("\u2728")}},
      {QStringLiteral("heart_pulse"), QStringLiteral("Heart Pulse"), {QStringLiteral("\u2764\uFE0F"), QStringLiteral("\U0001FA77"), QStringLiteral("\u2764\uFE0F")}},
      {QStringLiteral("burning_heart"), QStringLiteral("Burning Heart"), {QStringLiteral("\u2764\uFE0F"), QStringLiteral("\u2764\uFE0F\u200D\U0001F525"), QStringLiteral("\u2764\uFE0F")}},
      {QStringLiteral("sparkle"), QStringLiteral("Sparkle"), {QStringLiteral("\u2728"), QStringLiteral("\u2B50"), QStringLiteral("\u2728")}},
      {QStringLiteral("twinkle"), QStringLiteral("Twinkle"), {QStringLiteral("\u2B50"), QStringLiteral("\U0001F31F"), QStringLiteral("\u2B50")}},
      {QStringLiteral("fire_flicker"), QStringLiteral("Fire Flicker"), {QStringLiteral("\U0001F525"), QStringLiteral("\u2728"), QStringLiteral("\U0001F525")}},
      {QStringLiteral("lightning"), QStringLiteral("Lightning"), {QStringLiteral("\u26A1"), QStringLiteral("\u2728"), QStringLiteral("\u26A1")}},
      {QStringLiteral("wave"), QStringLiteral("Wave"), {QStringLiteral("\U0001F30A"), QStringLiteral("\U0001F4A6"), QStringLiteral("\U0001F30A")}},
      {QStringLiteral("rocket_launch"), QStringLiteral("Rocket Launch"), {QStringLiteral("\U0001F525"), QStringLiteral("\U0001F680"), QStringLiteral("\u2728"), QStringLiteral("\U0001F680"), QStringLiteral("\U0001F525")}},
      {QStringLiteral("orbit"), QStringLiteral("Orbit"), {QStringLiteral("\u2B50"), QStringLiteral("\u2728"), QStringLiteral("\U0001F4AB"), QStringLiteral("\u2728"), QStringLiteral("\u2B50")}},
      {QStringLiteral("galaxy"), QStringLiteral("Galaxy"), {QStringLiteral("\U0001F30E"), QStringLiteral("\U0001F4AB"), QStringLiteral("\U0001FA90"), QStringLiteral("\U0001F4AB"), QStringLiteral("\U0001F30E")}},
      {QStringLiteral("celebration"), QStringLiteral("Celebration"), {QStringLiteral("\U0001F389"), QStringLiteral("\u2728"), QStringLiteral("\U0001F389")}},
      {QStringLiteral("trophy"), QStringLiteral("Trophy"), {QStringLiteral("\U0001F3C6"), QStringLiteral("\u2728"), QStringLiteral("\U0001F3C6")}},
      {QStringLiteral("diamond"), QStringLiteral("Diamond"), {QStringLiteral("\U0001F48E"), QStringLiteral("\u2728"), QStringLiteral("\U0001F48E")}},
  };
  return presets;
}

// An entry can be a sequence, such as a face, a zero-width joiner and an arrow, so take whole
// entries and never cut them by character. None holds the separator, so an entry can go to encode
// as a frame as it is.
const QStringList& orvoEmojiFaces() {
  // One shared list, like the presets. Putting an entry in the middle shifts the index of those
  // after it.
  static const QStringList faces = {
      QStringLiteral("\U0001F600"), QStringLiteral("\U0001F603"), QStringLiteral("\U0001F604"), QStringLiteral("\U0001F601"),
      QStringLiteral("\U0001F606"), QStringLiteral("\U0001F605"), QStringLiteral("\U0001F602"), QStringLiteral("\U0001F923"),
      QStringLiteral("\U0001F60A"), QStringLiteral("\U0001F607"), QStringLiteral("\U0001F642"), QStringLiteral("\U0001F643"),
      QStringLiteral("\U0001F609"), QStringLiteral("\U0001F60C"), QStringLiteral("\U0001F60D"), QStringLiteral("\U0001F970"),
      QStringLiteral("\U0001F618"), QStringLiteral("\U0001F617"), QStringLiteral("\U0001F619"), QStringLiteral("\U0001F61A"),
      QStringLiteral("\U0001F60B"), QStringLiteral("\U0001F61B"), QStringLiteral("\U0001F61D"), QStringLiteral("\U0001F61C"),
      QStringLiteral("\U0001F92A"), QStringLiteral("\U0001F928"), QStringLiteral("\U0001F9D0"), QStringLiteral("\U0001F913"),
      QStringLiteral("\U0001F60E"), QStringLiteral("\U0001F978"), QStringLiteral("\U0001F929"), QStringLiteral("\U0001F973"),
      QStringLiteral("\U0001F642\u200D\u2195\uFE0F"), QStringLiteral("\U0001F60F"), QStringLiteral("\U0001F612"),
      QStringLiteral("\U0001F642\u200D\u2194\uFE0F"), QStringLiteral("\U0001F61E"), QStringLiteral("\U0001F614"),
      QStringLiteral("\U0001F61F"), QStringLiteral("\U0001F615"), QStringLiteral("\U0001F641"), QStringLiteral("\u2639\uFE0F"),
      QStringLiteral("\U0001F623"), QStringLiteral("\U0001F616"), QStringLiteral("\U0001F62B"), QStringLiteral("\U0001F629"),
      QStringLiteral("\U0001F97A"), QStringLiteral("\U0001F622"), QStringLiteral("\U0001F62D"), QStringLiteral("\U0001F624"),
      QStringLiteral("\U0001F620"), QStringLiteral("\U0001F621"), QStringLiteral("\U0001F92C"), QStringLiteral("\U0001F92F"),
      QStringLiteral("\U0001F633"), QStringLiteral("\U0001F975"), QStringLiteral("\U0001F976"), QStringLiteral("\U0001F631"),
      QStringLiteral("\U0001F628"), QStringLiteral("\U0001F630"), QStringLiteral("\U0001F625"), QStringLiteral("\U0001F613"),
      QStringLiteral("\U0001F917"), QStringLiteral("\U0001F914"), QStringLiteral("\U0001FAE3"), QStringLiteral("\U0001F92D"),
      QStringLiteral("\U0001FAE2"), QStringLiteral("\U0001FAE1"), QStringLiteral("\U0001F92B"), QStringLiteral("\U0001FAE0"),
      QStringLiteral("\U0001F636"), QStringLiteral("\U0001F610"), QStringLiteral("\U0001F611"), QStringLiteral("\U0001F62C"),
      QStringLiteral("\U0001F644"), QStringLiteral("\U0001F62F"), QStringLiteral("\U0001F626"), QStringLiteral("\U0001F627"),
      QStringLiteral("\U0001F62E"), QStringLiteral("\U0001F632"), QStringLiteral("\U0001F971"), QStringLiteral("\U0001F634"),
      QStringLiteral("\U0001F924"), QStringLiteral("\U0001F62A"), QStringLiteral("\U0001F635"),
      QStringLiteral("\U0001F635\u200D\U0001F4AB"), QStringLiteral("\U0001FAE8"),
  };
  return faces;
}

// Frames a, b and c give "EMOJI:a|b|c". The checks come before any text is built, so the caller
// gets either complete text or an exception.
QString OrvoEmojiWire::encode(const QStringList& frames) {
  // Both limits are inclusive: two and five frames pass, one and six fail. An empty list fails
  // here, as the loop below has nothing to look at.
  bool valid = frames.size() >= kMinFrames && frames.size() <= kMaxFrames;
  // The flag can go from true to false but not back, so one bad frame spoils the list whatever
  // follows it. The separator check is needed because a frame "a|b" would be read back as two
  // frames.
  for (const QString& frame : frames) valid = valid && !orvoIsBlank(frame) && !frame.contains(kEmojiSeparator);
  // One message stands for each kind of failure, so a caller can't tell a wrong count from a blank
  // frame.
  if (!valid) throw OrvoFormatError(QStringLiteral("Choose two to five emoji frames."));
  // join puts the separator between frames, so none trails at the end. A frame with outer spaces
  // is written with them but loses them in decode.
  return prefix() + frames.join(kEmojiSeparator);
}

// None means "not an animation" and is no error, so callers can pass any message text. For
// "EMOJI:a| |b " the split gives "a", " " and "b ", trimming leaves "a", "" and "b", and the
// result is a and b.
std::optional<QStringList> OrvoEmojiWire::decode(const QString& text) {
  // The match is case-sensitive and must be at the very start: "emoji:a", or a space before the
  // prefix, makes the text an ordinary message.
  if (!text.startsWith(prefix())) return std::nullopt;
  QStringList frames;
  // The parts are views into text, which outlives the loop. Each becomes a string of its own in
  // the body, so the returned frames don't depend on text.
  for (const QStringView part : QStringView(text).mid(prefix().size()).split(kEmojiSeparator)) {
    QString frame = orvoTrim(part);
    // Skipping empty parts lets doubled or trailing separators pass without leaving gaps in the
    // animation. No upper limit is applied, so callers must go by the list's size and not by
    // kMaxFrames.
    if (!frame.isEmpty()) frames.append(std::move(frame));
  }
  // Reached by the bare prefix, or by one followed by nothing but separators and spaces. Answering
  // none here guarantees that a returned list has a first frame.
  if (frames.isEmpty()) return std::nullopt;
  return frames;
}

// "EMOJI:a|b" becomes "a Animated emoji"; the later frames play no part.
QString OrvoEmojiWire::preview(const QString& text) {
  const auto frames = decode(text);
  // Also taken by text that has the prefix but no usable frame, such as "EMOJI:", which is then
  // shown as it stands.
  if (!frames) return text;
  // first() needs a non-empty list, which decode guarantees whenever it returns one.
  return frames->first() + QStringLiteral(" Animated emoji");
}
