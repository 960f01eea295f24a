/*
 * Judges how formal a piece of writing is and holds the recent messages that help to judge it.
 * resolve() lets the audience decide where it can and otherwise compares two scores drawn from the
 * text. A conversation is trimmed once, when it is built; the names in it are collected on first
 * use and then kept.
 */
#include "app/writing/orvo_vavu_ruvez_context.h"

#include <QtCore/QRegularExpression>
#include <algorithm>

#include "app/account/api/orvo_pattern_cache.h"
#include "app/common/orvo_text.h"

QString orvoVavuRuvezRegisterName(OrvoVavuRuvezRegister value) {
  switch (value) {
    case OrvoVavuRuvezRegister::formal:
      return QStringLiteral("formal");
    case OrvoVavuRuvezRegister::conversational:
      return QStringLiteral("conversational");
    case OrvoVavuRuvezRegister::neutral:
      break;
  }
  return QStringLiteral("neutral");
}

OrvoVavuRuvezConversation::OrvoVavuRuvezConversation(QString key, const QStringList& messages)
    : key_(std::move(key)), messages_(bounded(messages)) {}

QStringList OrvoVavuRuvezConversation::bounded(const QStringList& messages) {
  QStringList kept;
  qsizetype budget = kBudget;
  const qsizetype oldest = std::max<qsizetype>(0, messages.size() - kMaxMessages);
  // Walking back from the newest message spends the budget on recent text first, and prepending
  // keeps the original order. With 10 units left, a 25-unit message keeps at most its first 10.
  for (qsizetype i = messages.size() - 1; i >= oldest; --i) {
    if (budget == 0) break;
    const QString& message = messages[i];
    const qsizetype units = std::min({budget, kMaxMessageUnits, message.size()});
    qsizetype keep = units;
    // A cut after a high surrogate would leave half a character, so that unit goes too. The budget
    // is still charged for it, so it can reach exactly zero and end the loop.
    if (keep > 0 && keep < message.size() && message[keep - 1].isHighSurrogate()) --keep;
    kept.prepend(message.left(keep));
    budget -= units;
  }
  return kept;
}

const QSet<QString>& OrvoVavuRuvezConversation::familiarNames() const {
  if (!familiarNames_) {
    // Finds words with a capital right after a small letter: "camelCase" matches, "Hello" and
    // "HELLO" do not.
    const QRegularExpression names = orvoPattern(QStringLiteral("\\b[A-Za-z]*[a-z][A-Z][A-Za-z]*\\b"));
    QSet<QString> found;
    for (const QString& message : messages_) {
      auto matches = names.globalMatch(orvoPatternSubject(message));
      while (matches.hasNext()) {
        const auto match = matches.next();
        found.insert(message.mid(match.capturedStart(), match.capturedLength()));
      }
    }
    familiarNames_ = std::move(found);
  }
  return *familiarNames_;
}

OrvoVavuRuvezRegister OrvoVavuRuvezContextResolver::resolve(const QString& text, OrvoVavuRuvezAudience audience) {
  const int position = static_cast<int>(audience);
  // Goes by enumerator position, so reordering the enum changes the outcome. Positions 0 and 4
  // fall through to the scoring below.
  if (position == 1 || position >= 5) return OrvoVavuRuvezRegister::formal;
  if (position == 2 || position == 3) return OrvoVavuRuvezRegister::conversational;

  const QString t = orvoPatternSubject(text.left(8192));
  const QString l = t.toLower();

  static const char* const kFormalPhrases[] = {"good morning", "good afternoon", "please find", "thank you",
                                               "sincerely",    "regarding ",     "attached"};
  int formal = 0;
  for (const char* phrase : kFormalPhrases) {
    if (l.contains(QLatin1String(phrase))) ++formal;
  }
  if (t.size() >= 80 && orvoPattern(QStringLiteral("[.!?]$")).match(orvoTrim(t)).hasMatch()) ++formal;

  int conversational = 0;
  // One such word reaches the threshold of 2 by itself; "yoo" counts, "yo" does not.
  if (orvoPattern(QStringLiteral("(^|\\s)(lol|lmao|rofl|bro|bruh|yoo+)(\\s|$|[!?.])")).match(l).hasMatch()) {
    conversational += 2;
  }
  if (orvoPattern(QStringLiteral("\\b(i'm|you're|we're|they're|gonna|wanna|ain't)\\b")).match(l).hasMatch()) {
    conversational += 1;
  }
  if (orvoPattern(QStringLiteral("([a-z])\\1\\1"), false).match(t).hasMatch()) conversational += 1;
  if (orvoPattern(QStringLiteral("[!?]{2,}")).match(t).hasMatch()) conversational += 1;
  // Tests UTF-16 units, so the surrogates of a character above U+FFFF, as in many emoji, pass too.
  if (std::any_of(t.cbegin(), t.cend(), [](QChar c) { return c.unicode() >= 0x2600; })) conversational += 2;

  // A side needs at least 2 points and a strict lead: "lol thanks!!" scores 3 against 0 and is
  // conversational, while 2 against 2 stays neutral.
  if (formal >= 2 && formal > conversational) return OrvoVavuRuvezRegister::formal;
  if (conversational >= 2 && conversational > formal) return OrvoVavuRuvezRegister::conversational;
  return OrvoVavuRuvezRegister::neutral;
}

const OrvoVavuRuvezContext& OrvoVavuRuvezContext::defaults() {
  static const OrvoVavuRuvezContext context;
  return context;
}

OrvoVavuRuvezContext OrvoVavuRuvezContext::copyWith(std::optional<bool> conversationalValue,
                                                    std::optional<bool> finalizingValue) const {
  OrvoVavuRuvezContext copy = *this;
  if (conversationalValue) copy.conversational = *conversationalValue;
  if (finalizingValue) copy.finalizing = *finalizingValue;
  return copy;
}
