/*
 * Carries a meal request through passage retrieval, the backend call and reply formatting to a
 * finished recipe. prepareFreeform stops with an error at the first empty or malformed stage, so
 * the backend is called only with a non-empty request and at least one passage. formatChefReply
 * flattens a JSON reply through the recursive notesOf, and the resulting body supplies both the
 * title and the digest that identifies the recipe.
 */
#include "app/chat/firebase_temple_chef_service.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QRegularExpression>

#include <nlohmann/json.hpp>

#include "app/chat/orvo_chat_text.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_text.h"

namespace {

// The outermost value is depth 0, so a value 12 containers down is accepted and one 13 down
// throws, even if it is null.
constexpr int kMaxNotesDepth = 12;
const QString kMealType = QStringLiteral("freeform");

QString sha256Hex(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// "cook_timeMinutes" -> "Cook time Minutes"; an empty key is "Recipe".
QString labelOf(const QString& key) {
  if (key.isEmpty()) return QStringLiteral("Recipe");
  // Each key character adds at least one character, so label[0] below exists for a non-empty key.
  QString label;
  label.reserve(key.size() + 4);
  for (qsizetype i = 0; i < key.size(); ++i) {
    const QChar c = key[i];
    if (c == u'_') {
      label.append(u' ');
      continue;
    }
    // A space goes only between an ASCII lower-case letter and a capital: "cookTime" is split,
    // "BBQ" is not, and "cook_Time" gets just the underscore's space.
    if (i > 0 && c >= u'A' && c <= u'Z' && key[i - 1] >= u'a' && key[i - 1] <= u'z') label.append(u' ');
    label.append(c);
  }
  // The first character upper-cased, a surrogate pair as one character.
  const qsizetype first = label[0].isHighSurrogate() && label.size() > 1 ? 2 : 1;
  return label.left(first).toUpper() + label.mid(first);
}

// Flattens a value depth first, dropping parts without text. {"steps": ["Chop", null, "Boil"]}
// becomes the label Steps above the lines "• Chop" and "• Boil".
QString notesOf(const OrvoJson& value, int depth) {
  if (depth > kMaxNotesDepth) throw OrvoFormatError(QStringLiteral("Recipe nesting too deep."));
  if (value.is_null()) return {};
  if (value.is_array()) {
    QStringList items;
    for (const OrvoJson& item : value) {
      const QString text = notesOf(item, depth + 1);
      if (!text.isEmpty()) items.append(QStringLiteral("• ") + text);
    }
    return items.join(u'\n');
  }
  if (value.is_object()) {
    QStringList members;
    for (auto it = value.begin(); it != value.end(); ++it) {
      const QString text = notesOf(it.value(), depth + 1);
      // A member without text loses its label too, so no heading stands over nothing.
      if (!text.isEmpty()) members.append(labelOf(orvoJsonToQString(it.key())) + u'\n' + text);
    }
    return members.join(QStringLiteral("\n\n"));
  }
  return orvoTrim(orvoChatTextOf(value));
}

// Uses the first non-blank line: "## Title: Lentil Soup" loses "## ", then "Title: ", and gives
// "Lentil Soup".
QString titleFrom(const QString& body) {
  static const QRegularExpression heading(QStringLiteral("\\A#+ *"));
  static const QRegularExpression titleLabel(QStringLiteral("\\Atitle *: *"), QRegularExpression::CaseInsensitiveOption);
  for (const QString& line : body.split(u'\n')) {
    QString title = orvoTrim(line);
    if (title.isEmpty()) continue;
    // The heading marks go first, because the label pattern matches only at the very start.
    title.remove(heading);
    title.remove(titleLabel);
    title = orvoTrim(title);
    if (!title.isEmpty()) return title;
    // Later lines are not tried: if the first non-blank line is only "#", the default title is
    // used.
    break;
  }
  return QStringLiteral("Revoru Vuru ") + kMealType;
}

}  // namespace

QString formatChefReply(const QString& raw) {
  QString text = orvoTrim(raw);
  // At least six characters means the two fences cannot overlap; five backticks would pass both
  // other tests.
  if (text.size() >= 6 && text.startsWith(QStringLiteral("```")) && text.endsWith(QStringLiteral("```"))) {
    QString inner = text.mid(3, text.size() - 6);
    // Only a lower-case "json" tag is dropped; any other tag stays in the text.
    if (inner.startsWith(QStringLiteral("json"))) inner.remove(0, 4);
    text = orvoTrim(inner);
  }
  if (!text.startsWith(u'{') && !text.startsWith(u'[')) return text;
  const OrvoJson value = orvoJsonParse(text.toUtf8(), QStringLiteral("Revoru Vuru returned invalid data."));
  const QString notes = notesOf(value, 0);
  // Valid JSON can still hold no text: a fenced {} is unwrapped, parsed and ends here.
  if (notes.isEmpty()) throw OrvoFormatError(QStringLiteral("Empty recipe."));
  return notes;
}

FirebaseTempleChefService::FirebaseTempleChefService(CorpusLoader corpusLoader, Invoker invoker, OrvoClock* clock)
    : corpusLoader_(std::move(corpusLoader)), invoker_(std::move(invoker)), clock_(clock ? clock : &OrvoClock::system()) {}

QCoro::Task<OrvoPreparedRecipe> FirebaseTempleChefService::prepareFreeform(QString request) {
  const QString trimmed = orvoTrim(request);
  if (trimmed.isEmpty()) throw OrvoFormatError(QStringLiteral("Describe the meal or ingredients you would like."));
  // Copies: the service may be gone when the answer comes.
  const Invoker invoker = invoker_;
  OrvoClock& clock = *clock_;
  // The loader member is called before the first suspension, so it needs no copy.
  auto loading = corpusLoader_();
  const OrvoChefCorpus corpus = co_await loading;
  const QList<OrvoChefPassage> passages = corpus.retrieveCreative(trimmed);
  if (passages.isEmpty()) {
    throw OrvoFormatError(QStringLiteral("Revoru Vuru could not ground this meal in its culinary library."));
  }
  // Read once, so the idempotency key and the finished recipe carry the same time.
  const qint64 preparedAt = clock.nowMicros();
  OrvoJson sent = OrvoJson::array();
  for (const OrvoChefPassage& passage : passages) {
    sent.push_back({{"bookName", orvoJsonText(passage.bookName)}, {"content", orvoJsonText(passage.content)}});
  }
  // The key joins the time with a digest of the trimmed request, so the same words asked at
  // another microsecond get a new key.
  OrvoJson data = {
      {"idempotencyKey", orvoJsonText(QStringLiteral("orvo-chef-%1-%2").arg(preparedAt).arg(sha256Hex(trimmed.toUtf8())))},
      {"request", orvoJsonText(trimmed)},
      {"freeform", true},
      {"passages", std::move(sent)},
  };
  auto calling = invoker(QStringLiteral("runOrvoPrivateChef"), std::move(data));
  const OrvoJson result = co_await calling;
  if (!result.is_object()) throw OrvoFormatError(QStringLiteral("Revoru Vuru returned invalid data."));
  const QString content = orvoTrim(orvoChatMemberText(result, "content"));
  if (content.isEmpty()) throw OrvoFormatError(QStringLiteral("Revoru Vuru returned no response."));

  const QString body = formatChefReply(content);
  // Books keep the order of their first passage, without repeats: A, B, A gives A, B.
  QStringList books;
  for (const OrvoChefPassage& passage : passages) {
    if (!books.contains(passage.bookName)) books.append(passage.bookName);
  }
  // Time and books stay out of the digest, so an identical body gives the same value whenever it
  // was prepared.
  const OrvoJson identity = {{"mealType", orvoJsonText(kMealType)}, {"ingredients", OrvoJson::array()}, {"body", orvoJsonText(body)}};
  co_return OrvoPreparedRecipe(sha256Hex(orvoJsonEncodeBytes(identity)), titleFrom(body), kMealType, {}, body, books,
                               preparedAt);
}
