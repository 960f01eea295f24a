// JSON records: strict parsing, field-by-field reading with limits, and the exact encoder.
//
// Reading: wrap an object in OrvoJsonFields with the sentence its Part uses for a bad record
// ("Invalid journal entry."); every reader throws OrvoFormatError with that sentence and the
// field's name in field(). Without a sentence the error says which field is wrong.
// Integers are integers only: 70.0 and 7e1 are doubles and refused by integer().
//
// Writing: orvoJsonEncode prints compact JSON the way the original encoder did: no spaces, keys in
// insertion order, doubles always with a fraction or an exponent in the shortest round-trip form
// (88.0, 0.1, 1e-7, 1e+21), non-ASCII as UTF-8, only '"', '\' and control characters escaped.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <initializer_list>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

using OrvoJson = nlohmann::ordered_json;

// Lists and objects nested deeper than this are refused: no stored or received value can then
// overflow the stack when it is written out or compared.
inline constexpr int kOrvoJsonMaxDepth = 512;

// Parses bytes as one JSON value (UTF-8 checked, nesting at most kOrvoJsonMaxDepth). Throws
// OrvoFormatError(failureSentence).
OrvoJson orvoJsonParse(const QByteArray& bytes, const QString& failureSentence);
// Parses and requires an object.
OrvoJson orvoJsonParseObject(const QByteArray& bytes, const QString& failureSentence);
// Parses bytes that need not be JSON (a service's error body): null when they are not (or nest too deep).
OrvoJson orvoJsonParseOrNull(const QByteArray& bytes);

// Encodes exactly; throws OrvoArgumentError for NaN or infinity (they have no JSON form).
std::string orvoJsonEncode(const OrvoJson& value);
QByteArray orvoJsonEncodeBytes(const OrvoJson& value);
// Encodes one double the way the encoder does ("88.0", "1e-7").
std::string orvoJsonDoubleText(double value);

// Conversions between QString and the UTF-8 strings inside OrvoJson.
OrvoJson orvoJsonText(const QString& text);
QString orvoJsonToQString(const std::string& utf8);

// Limits for a text field. Lengths count UTF-16 units; nonBlank checks the trimmed text.
struct OrvoTextRule {
  qsizetype maxLength = -1;  // -1: no limit
  qsizetype minLength = 0;
  bool nonBlank = false;     // must not be empty after orvoTrim
  bool trim = false;         // return the trimmed text (checks apply to the trimmed text)
};

class OrvoJsonFields {
 public:
  // object must outlive this reader. Throws the format error when it is not an object.
  explicit OrvoJsonFields(const OrvoJson& object, QString failureSentence = {});

  bool has(const char* key) const;        // present (null counts as present)
  bool isNull(const char* key) const;     // absent or null
  // Fails unless the object's keys are exactly these (in any order).
  void requireExactKeys(std::initializer_list<const char*> keys) const;
  // Fails when a key outside this list is present.
  void requireOnlyKeys(std::initializer_list<const char*> keys) const;

  QString text(const char* key, const OrvoTextRule& rule = {}) const;
  std::optional<QString> optionalText(const char* key, const OrvoTextRule& rule = {}) const;  // absent/null
  qint64 integer(const char* key, std::optional<qint64> min = {}, std::optional<qint64> max = {}) const;
  std::optional<qint64> optionalInteger(const char* key, std::optional<qint64> min = {},
                                        std::optional<qint64> max = {}) const;
  double number(const char* key) const;  // integer or double, finite
  std::optional<double> optionalNumber(const char* key) const;
  bool boolean(const char* key) const;
  std::optional<bool> optionalBoolean(const char* key) const;
  QStringList textList(const char* key, const OrvoTextRule& itemRule = {}, qsizetype maxItems = -1) const;
  std::optional<QStringList> optionalTextList(const char* key, const OrvoTextRule& itemRule = {},
                                              qsizetype maxItems = -1) const;
  const OrvoJson& object(const char* key) const;
  const OrvoJson* optionalObject(const char* key) const;  // nullptr when absent/null
  const OrvoJson& array(const char* key) const;
  const OrvoJson* optionalArray(const char* key) const;

  // Throws the format error for this field (for checks the readers do not cover).
  [[noreturn]] void fail(const char* key) const;

 private:
  const OrvoJson* find(const char* key) const;
  const OrvoJson& required(const char* key) const;

  const OrvoJson& object_;
  QString failureSentence_;
};

// Checks a text against a rule outside a record; throws OrvoFormatError(failureSentence, field).
QString orvoCheckText(const QString& text, const OrvoTextRule& rule, const QString& failureSentence,
                      const QString& field = {});
