/*
 * Walks the numbered chapter collections of both volumes and turns their documents into one flat
 * list of entries. load() starts a coroutine that takes the root and the token once, so a whole
 * load runs on a single pair of them. For each chapter it builds a path with collectionPath, lists
 * the documents there and passes them to entryOf. entryOf reads numbers through integer(), where 0
 * means no usable number, and drops documents without text or a verse number. A dropped document
 * does not fail the load, but a failed listing does.
 */
#include "app/bible/pages/orvo_zurev_library.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_document_reads.h"
#include "app/common/orvo_text.h"

namespace {

using Kind = OrvoNetworkError::Kind;

OrvoNetworkError statusError(int status) {
  return OrvoNetworkError(Kind::HttpStatus, QStringLiteral("Library unavailable (HTTP %1)").arg(status), status);
}

// A free coroutine with by-value parameters: the providers and options live in its own frame, so
// nothing here reaches back into the library object after a suspension.
QCoro::Task<QList<OrvoZurevEntry>> runZurevLoad(OrvoZurevLibrary::RootProvider rootProvider,
                                                OrvoZurevLibrary::TokenProvider tokenProvider,
                                                OrvoZurevLibraryOptions options) {
  using L = OrvoZurevLibrary;
  OrvoDocumentListing listing;
  listing.root = rootProvider();  // signed out: fails here, before any request
  auto asking = tokenProvider();
  listing.token = co_await asking;
  listing.limits = OrvoPhasedLimits{L::kConnectLimitMs, L::kHeadLimitMs, L::kBodyLimitMs, L::kReplyCapBytes};
  listing.statusError = statusError;
  listing.unreadable = QStringLiteral("Library returned an unreadable page.");
  listing.repeated = QStringLiteral("Library returned a repeated page.");
  listing.tooMany = QStringLiteral("Library returned too many pages.");
  listing.maxRequests = L::kMaxRequestsPerLoad;
  OrvoClock& clock = options.clock ? *options.clock : OrvoClock::system();
  // One client for the load; dropping it at the end drops whatever is still connected.
  const auto network = std::make_unique<OrvoNetwork>(options.network);
  QList<OrvoZurevEntry> entries;
  for (const OrvoZurevVolume volume : {OrvoZurevVolume::zurev, OrvoZurevVolume::revelation}) {
    // The end test looks at the raw documents, not at the entries made from them. A chapter whose
    // documents are all dropped by entryOf still leads on to the next one.
    for (qint64 chapter = 1;; ++chapter) {
      auto reading = orvoListDocuments(*network, clock, listing, L::collectionPath(volume, chapter));
      const QList<OrvoJson> documents = co_await reading;
      // An empty chapter ends its volume, whatever later chapters hold.
      if (documents.isEmpty()) break;
      for (const OrvoJson& document : documents) {
        if (std::optional<OrvoZurevEntry> entry = L::entryOf(volume, chapter, document)) {
          entries.append(std::move(*entry));
        }
      }
    }
  }
  co_return entries;
}

// Accepts an optional sign followed by ASCII digits only, so "-5" gives -5, while "+", "12 " and
// "1e3" give none. The digit check comes first because toLongLong by itself tolerates surrounding
// white space.
std::optional<qint64> parseDecimal(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  for (std::size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return std::nullopt;
  }
  // Digits alone do not guarantee a fit: "9223372036854775808" is one past the 64-bit maximum, so
  // ok turns false and the result is none.
  bool ok = false;
  const qint64 value = QByteArray::fromStdString(text).toLongLong(&ok, 10);
  return ok ? std::optional<qint64>(value) : std::nullopt;
}

}  // namespace

QString orvoZurevVolumeTitle(OrvoZurevVolume volume) {
  return volume == OrvoZurevVolume::zurev ? QStringLiteral("Zurev") : QStringLiteral("Revelation");
}

QString orvoZurevVolumeName(OrvoZurevVolume volume) {
  return volume == OrvoZurevVolume::zurev ? QStringLiteral("zurev") : QStringLiteral("revelation");
}

QString OrvoZurevEntry::heading() const {
  const QString prefix = volume == OrvoZurevVolume::zurev ? QStringLiteral("ZUREV CHAPTER ") : QStringLiteral("REVELATION ");
  return prefix + QString::number(chapter) + QStringLiteral(" · VERSE ") + QString::number(globalId);
}

OrvoZurevLibrary::OrvoZurevLibrary(RootProvider rootProvider, TokenProvider tokenProvider,
                                   OrvoZurevLibraryOptions options)
    : rootProvider_(std::move(rootProvider)), tokenProvider_(std::move(tokenProvider)), options_(std::move(options)) {}

QCoro::Task<QList<OrvoZurevEntry>> OrvoZurevLibrary::load() const {
  return runZurevLoad(rootProvider_, tokenProvider_, options_);
}

QString OrvoZurevLibrary::collectionPath(OrvoZurevVolume volume, qint64 chapter) {
  const bool zurev = volume == OrvoZurevVolume::zurev;
  return (zurev ? QStringLiteral("zurev_book/chapter_") : QStringLiteral("revelation_book/chapter_")) +
         QString::number(chapter) + (zurev ? QStringLiteral("/zurev_verses") : QStringLiteral("/reveal_verses"));
}

qint64 OrvoZurevLibrary::integer(const OrvoJson* value) {
  if (!value || !value->is_object()) return 0;
  const OrvoJson* number = nullptr;
  // A null "integerValue" counts as absent, which lets "doubleValue" be tried next. Once a
  // non-null "integerValue" is found it decides alone, even if it turns out to be unreadable.
  if (const auto it = value->find("integerValue"); it != value->end() && !it->is_null()) {
    number = &*it;
  } else if (const auto it2 = value->find("doubleValue"); it2 != value->end() && !it2->is_null()) {
    number = &*it2;
  }
  if (!number) return 0;
  // The JSON literal's form decides, not the key it came under: a "doubleValue" written as 12
  // gives 12, while 12.0 is stored as a floating-point number and falls through to 0.
  if (number->is_number_integer()) {
    // An unsigned value beyond the 64-bit signed range has no whole-number reading.
    if (number->is_number_unsigned() && number->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max())) {
      return 0;
    }
    return number->get<qint64>();
  }
  if (number->is_string()) return parseDecimal(number->get<std::string>()).value_or(0);
  return 0;  // fractions (12.0 included), booleans, lists and maps
}

std::optional<OrvoZurevEntry> OrvoZurevLibrary::entryOf(OrvoZurevVolume volume, qint64 chapter, const OrvoJson& document) {
  if (!document.is_object()) return std::nullopt;
  const auto fieldsAt = document.find("fields");
  if (fieldsAt == document.end() || !fieldsAt->is_object()) return std::nullopt;
  const OrvoJson& fields = *fieldsAt;
  const auto field = [&fields](const char* name) -> const OrvoJson* {
    const auto it = fields.find(name);
    return it == fields.end() ? nullptr : &*it;
  };

  const OrvoJson* text = field("text");
  if (!text || !text->is_object()) return std::nullopt;
  const auto stringAt = text->find("stringValue");
  if (stringAt == text->end() || !stringAt->is_string()) return std::nullopt;
  OrvoZurevEntry entry;
  entry.text = orvoJsonToQString(stringAt->get<std::string>());
  // Blankness only decides whether the document is kept; the text itself is not trimmed.
  if (orvoIsBlank(entry.text)) return std::nullopt;

  entry.globalId = integer(field("global_id"));
  // A missing or unreadable "global_id" comes back from integer() as 0, so this one test covers
  // absent, malformed, zero and negative numbers.
  if (entry.globalId < 1) return std::nullopt;
  const OrvoJson* chapterField = field("chapter");
  // "revelation" is consulted only when "chapter" is absent altogether. In collection 4, a
  // "chapter" field holding the text "abc" gives 0, and the entry takes chapter 4 from its
  // collection.
  const qint64 stored = integer(chapterField ? chapterField : field("revelation"));
  entry.chapter = stored >= 1 ? stored : chapter;
  entry.volume = volume;
  return entry;
}
