/*
 * Reads two JSON assets into immutable shared lists: the countries with their organisations, and
 * the outlines as painter paths. Both load() functions go through sharedLoad(), which keeps one
 * completion per document in a static slot, while the reading and parsing run in the background.
 * The fromJson() functions check as they build and throw a format error at the first bad value, so
 * a partly valid document yields no list. search() then works on the finished, sorted countries
 * alone.
 */
#include "app/giving/soravel_directory.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QUrl>
#include <QtGui/QPolygonF>
#include <algorithm>
#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_text.h"
#include "app/common/orvo_worker.h"

namespace {

[[noreturn]] void invalid(const QString& sentence) { throw OrvoFormatError(sentence); }

// The value must already be known to be a string; get() throws the JSON library's own type error
// otherwise.
QString stringOf(const OrvoJson& value) { return QString::fromStdString(value.get<std::string>()); }

// A value that is not an object gives null just like a missing key, as find() then returns end().
// The pointer looks into the object and lives only as long as it does.
const OrvoJson* member(const OrvoJson& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The trimmed text of a non-blank string, else "Missing <label>.".
QString text(const OrvoJson* value, const char* label) {
  if (value && value->is_string()) {
    QString trimmed = orvoTrim(stringOf(*value));
    if (!trimmed.isEmpty()) return trimmed;
  }
  invalid(QStringLiteral("Missing %1.").arg(QLatin1String(label)));
}

// Anchored, so the whole code has to match: "FR" passes, "fr" and "FRA" do not.
const QRegularExpression& codePattern() {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Z]{2}")));
  return pattern;
}

const QRegularExpression& emailPattern() {
  static const QString notSpaceOrAt = QStringLiteral("[^@") + orvoWhiteSpaceClass() + QStringLiteral("]+");
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(notSpaceOrAt + QStringLiteral("@") + notSpaceOrAt + QStringLiteral("\\.") + notSpaceOrAt));
  return pattern;
}

SoravelAssetReader& assetReader() {
  static SoravelAssetReader reader;
  return reader;
}

// The asset's bytes, capped: a compiled-in resource unless a test reads its own.
QByteArray readAsset(const QString& key) {
  // An empty function counts as no reader, so setting one returns to the compiled-in resources.
  if (const SoravelAssetReader& reader = assetReader()) return reader(key);
  QFile file(QStringLiteral(":/") + key);
  if (!file.open(QIODevice::ReadOnly)) throw OrvoIoError(QStringLiteral("The asset could not be read."), ENOENT);
  // Checked before reading, so an oversized asset is refused rather than cut off at the limit and
  // parsed as broken JSON.
  if (file.size() > kSoravelAssetMaxBytes) throw OrvoFormatError(QStringLiteral("The asset is too large."));
  return file.read(kSoravelAssetMaxBytes);
}

// One process-wide load per document: callers share a pending or finished one; a failure empties
// the slot for every waiter alike, so the next call reads again.
template <typename T>
QCoro::Task<T> sharedLoad(std::optional<OrvoCompletion<T>>& slot, std::function<QCoro::Task<T>()> read) {
  // The waited-for load is held here: a read that fails at once empties the slot before this
  // coroutine looks at it again.
  std::optional<OrvoCompletion<T>> current = slot;
  // The slot is filled before the read begins, so a caller arriving during the read finds this
  // load and waits for it.
  if (!current) {
    OrvoCompletion<T> loading;
    slot = loading;
    current = loading;
    // Everything the coroutine needs is passed as a parameter, which is kept in its frame;
    // captures would belong to the temporary lambda, which is gone after this statement while the
    // read may still be waiting. The slot's address stays valid because the slots are static.
    [](std::optional<OrvoCompletion<T>>* into, OrvoCompletion<T> done, std::function<QCoro::Task<T>()> reader) -> QCoro::Task<void> {
      try {
        auto reading = reader();
        T value = co_await std::move(reading);
        done.complete(std::move(value));
      } catch (...) {
        // The slot is emptied before the waiters are told, so one that tries again at once starts
        // a new read. It is left alone if it was reset meanwhile and now holds another load.
        if (*into && into->value().isSameAs(done)) into->reset();
        done.fail(std::current_exception());
      }
    }(&slot, loading, std::move(read));
  }
  auto waiting = current->wait();
  T value = co_await std::move(waiting);
  co_return value;
}

std::optional<OrvoCompletion<std::shared_ptr<const SoravelDirectory>>>& directorySlot() {
  static std::optional<OrvoCompletion<std::shared_ptr<const SoravelDirectory>>> slot;
  return slot;
}

std::optional<OrvoCompletion<std::shared_ptr<const QList<SoravelShape>>>>& shapesSlot() {
  static std::optional<OrvoCompletion<std::shared_ptr<const QList<SoravelShape>>>> slot;
  return slot;
}

[[noreturn]] void badOutline() { throw OrvoFormatError(QStringLiteral("Invalid world outlines.")); }

const OrvoJson& arrayOrFail(const OrvoJson* value) {
  if (!value || !value->is_array()) badOutline();
  return *value;
}

}  // namespace

// The checks run in order and the first failure decides the sentence shown. All members but the
// website are required.
SoravelOrganization SoravelOrganization::fromJson(const OrvoJson& json) {
  SoravelOrganization organization;
  organization.name = text(member(json, "name"), "organization name");
  organization.email = text(member(json, "email"), "contact email");
  if (!emailPattern().match(organization.email).hasMatch()) invalid(QStringLiteral("A published contact email is required."));
  organization.sourceUrl = text(member(json, "sourceUrl"), "contact source");
  // Strict parsing rejects malformed addresses instead of repairing them; the scheme must be
  // exactly https and a host must be present.
  const QUrl source(organization.sourceUrl, QUrl::StrictMode);
  if (!source.isValid() || source.scheme() != QLatin1String("https") || source.host().isEmpty()) {
    invalid(QStringLiteral("A public HTTPS contact source is required."));
  }
  // Any value but "unconfirmed" rejects the record, a missing one included: the directory may not
  // claim that an organisation accepts gifts.
  const OrvoJson* acceptance = member(json, "acceptanceStatus");
  if (!acceptance || !acceptance->is_string() || acceptance->get<std::string>() != "unconfirmed") {
    invalid(QStringLiteral("Discovery data cannot certify gift acceptance."));
  }
  // The one optional member: absent or not a string, it becomes an empty text, and its form is not
  // checked.
  const OrvoJson* website = member(json, "website");
  organization.website = website && website->is_string() ? orvoTrim(stringOf(*website)) : QString();
  organization.notes = text(member(json, "notes"), "contact qualification");
  organization.contactCheckedOn = text(member(json, "contactCheckedOn"), "contact research date");
  return organization;
}

SoravelCountry SoravelCountry::fromJson(const OrvoJson& json) {
  SoravelCountry country;
  country.code = text(member(json, "code"), "country code");
  if (!codePattern().match(country.code).hasMatch()) invalid(QStringLiteral("Invalid country identity."));
  const OrvoJson* coordinates = member(json, "coordinates");
  // Looks through the coordinates pointer, so it may be called only after the check below has
  // found an array of two. The bound is inclusive: a longitude of 180 passes, 180.5 does not.
  const auto coordinate = [&](int index, double bound) {
    const OrvoJson& value = (*coordinates)[static_cast<size_t>(index)];
    if (!value.is_number()) invalid(QStringLiteral("Invalid country map coordinates."));
    const double number = value.get<double>();
    if (!std::isfinite(number) || std::fabs(number) > bound) invalid(QStringLiteral("Invalid country map coordinates."));
    return number;
  };
  if (!coordinates || !coordinates->is_array() || coordinates->size() != 2) {
    invalid(QStringLiteral("Invalid country map coordinates."));
  }
  const double longitude = coordinate(0, 180);
  const double latitude = coordinate(1, 90);
  const OrvoJson* organization = member(json, "organization");
  if (!organization || !organization->is_object()) invalid(QStringLiteral("A researched organization is required."));
  country.name = text(member(json, "name"), "country name");
  country.longitude = longitude;
  country.latitude = latitude;
  country.organization = SoravelOrganization::fromJson(*organization);
  return country;
}

SoravelDirectory::SoravelDirectory(std::shared_ptr<const QList<SoravelCountry>> countries) : countries_(std::move(countries)) {}

// Requires at least one record and rejects a repeated code, so a code names at most one country in
// the finished list. Countries with equal names keep their document order through the stable sort.
std::shared_ptr<const SoravelDirectory> SoravelDirectory::fromJson(const OrvoJson& json) {
  if (!json.is_object()) invalid(QStringLiteral("Country directory is unavailable."));
  const OrvoJson* records = member(json, "countries");
  if (!records || !records->is_array() || records->empty()) invalid(QStringLiteral("Country directory is unavailable."));
  QList<SoravelCountry> countries;
  QSet<QString> codes;
  for (const OrvoJson& record : *records) {
    if (!record.is_object()) invalid(QStringLiteral("Invalid recipient record."));
    SoravelCountry country = SoravelCountry::fromJson(record);
    if (codes.contains(country.code)) invalid(QStringLiteral("Duplicate country recipient."));
    codes.insert(country.code);
    countries.append(std::move(country));
  }
  // QString compares UTF-16 code units: no locale, capitals before small letters.
  std::stable_sort(countries.begin(), countries.end(),
                   [](const SoravelCountry& a, const SoravelCountry& b) { return a.name < b.name; });
  // The constructor is private, which rules out make_shared for the directory itself.
  return std::shared_ptr<const SoravelDirectory>(
      new SoravelDirectory(std::make_shared<const QList<SoravelCountry>>(std::move(countries))));
}

// An exact code hides name matches: "us" gives the country with code US alone, not also the names
// containing "us". A blank query equals no code but is contained in every name, so it returns the
// whole list in order.
QList<SoravelCountry> SoravelDirectory::search(const QString& query) const {
  const QString wanted = orvoTrim(query).toLower();
  QList<SoravelCountry> exact;
  for (const SoravelCountry& country : *countries_) {
    if (country.code.toLower() == wanted) exact.append(country);
  }
  if (!exact.isEmpty()) return exact;
  QList<SoravelCountry> named;
  for (const SoravelCountry& country : *countries_) {
    if (country.name.toLower().contains(wanted)) named.append(country);
  }
  return named;
}

QCoro::Task<std::shared_ptr<const SoravelDirectory>> SoravelDirectory::load() {
  return sharedLoad<std::shared_ptr<const SoravelDirectory>>(
      directorySlot(), []() -> QCoro::Task<std::shared_ptr<const SoravelDirectory>> {
        auto reading = orvoInBackground([] {
          const QByteArray bytes = readAsset(QLatin1String(kSoravelDirectoryAsset));
          return fromJson(orvoJsonParse(bytes, QStringLiteral("Country directory is unavailable.")));
        });
        std::shared_ptr<const SoravelDirectory> directory = co_await std::move(reading);
        co_return directory;
      });
}

SoravelShape SoravelShape::fromJson(const OrvoJson& json) {
  if (!json.is_object()) badOutline();
  SoravelShape shape;
  // With this rule a point inside both an outer ring and an inner one is crossed twice and counts
  // as outside, whichever way the rings run.
  shape.path.setFillRule(Qt::OddEvenFill);
  for (const OrvoJson& polygon : arrayOrFail(member(json, "polygons"))) {
    if (!polygon.is_array()) badOutline();
    for (const OrvoJson& ring : polygon) {
      if (!ring.is_array()) badOutline();
      QPolygonF points;
      points.reserve(static_cast<qsizetype>(ring.size()));
      for (const OrvoJson& point : ring) {
        // Numbers after the first two of a point are ignored.
        if (!point.is_array() || point.size() < 2 || !point[0].is_number() || !point[1].is_number()) badOutline();
        points.append(QPointF(point[0].get<double>(), point[1].get<double>()));
      }
      // An empty ring is skipped, since first() needs a point to start from. A shape with no
      // polygons is accepted and has an empty path.
      if (points.isEmpty()) continue;
      shape.path.moveTo(points.first());
      for (qsizetype i = 1; i < points.size(); ++i) shape.path.lineTo(points[i]);
      shape.path.closeSubpath();
    }
  }
  // Only the type is checked here; unlike a country's code, this one need not be two capitals.
  const OrvoJson* code = member(json, "code");
  if (!code || !code->is_string()) badOutline();
  shape.code = stringOf(*code);
  return shape;
}

QCoro::Task<std::shared_ptr<const QList<SoravelShape>>> SoravelShape::load() {
  return sharedLoad<std::shared_ptr<const QList<SoravelShape>>>(
      shapesSlot(), []() -> QCoro::Task<std::shared_ptr<const QList<SoravelShape>>> {
        auto reading = orvoInBackground([] {
          const OrvoJson document = orvoJsonParse(readAsset(QLatin1String(kSoravelWorldAsset)), QStringLiteral("Invalid world outlines."));
          if (!document.is_object()) badOutline();
          QList<SoravelShape> shapes;
          for (const OrvoJson& shape : arrayOrFail(member(document, "shapes"))) shapes.append(fromJson(shape));
          return std::make_shared<const QList<SoravelShape>>(std::move(shapes));
        });
        std::shared_ptr<const QList<SoravelShape>> shapes = co_await std::move(reading);
        co_return shapes;
      });
}

// Documents already loaded stay in their slots; call soravelForgetLoadsForTests() as well to have
// them read through the new reader.
void soravelSetAssetReaderForTests(SoravelAssetReader reader) { assetReader() = std::move(reader); }

// Callers still waiting hold their own completion and get its result; only later calls read anew.
void soravelForgetLoadsForTests() {
  directorySlot().reset();
  shapesSlot().reset();
}
