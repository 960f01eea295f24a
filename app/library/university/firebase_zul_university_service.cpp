/*
 * Fetches documents and calls server functions over HTTP, and turns the answers into catalog,
 * degree, exam, reading and progress values. Catalog, degree and exam come through the shared GET
 * in getDocument() and are checked against a stored digest before use; progress is fetched on its
 * own, so that a missing document can count as empty. Changes go through Impl::call(), which
 * returns the learner's progress from the reply. Books and their titles are read from a local
 * folder. Work that suspends holds the shared Impl and not the service, so it can finish after the
 * service is gone.
 */
#include "app/library/university/firebase_zul_university_service.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <nlohmann/json.hpp>

#include "app/common/orvo_completion.h"
#include "app/common/orvo_emulator_hosts.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/library/university/zul_university_materials.h"
#include "orvo_build_config.h"

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// 20 seconds for each document or function request. Source materials don't use this; they have
// their own timeouts in the options.
constexpr qint64 kZulRequestTimeoutMs = 20000;
// Editions are whole books; the index is small.
constexpr qint64 kZulAssetCap = 32 * 1024 * 1024;

const OrvoRequestLimits& zulRequestLimits() {
  static const OrvoRequestLimits limits{kZulRequestTimeoutMs, kOrvoDefaultBodyCap};
  return limits;
}

// One id as one path segment: "a/b?c" can never reach another document or a query.
QString zulSegment(const QString& id) {
  // Percent-encoding leaves "." and ".." as they are, and a URL path treats them as steps, so they
  // are refused by name. An empty id would leave a path that names the collection instead of a
  // document.
  if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String("..")) {
    throw OrvoArgumentError(QStringLiteral("id"), QStringLiteral("ZUL University id is invalid."));
  }
  // The colon is exempt because ids use it as a separator: "x:1/2" becomes "x:1%2F2".
  return QString::fromLatin1(QUrl::toPercentEncoding(id, QByteArrayLiteral(":")));
}

// path is encoded already (segments from zulSegment).
QUrl withPath(QUrl base, const QString& path) {
  // Trailing slashes are dropped because `path` brings its own leading one: "/v1/" and "/users"
  // give "/v1/users". Tolerant mode accepts the escapes already present; the default decoded mode
  // would turn "%2F" into "%252F".
  QString prefix = base.path(QUrl::FullyEncoded);
  while (prefix.endsWith(u'/')) prefix.chop(1);
  base.setPath(prefix + path, QUrl::TolerantMode);
  return base;
}

// Hashes the UTF-8 bytes and gives lower-case hex. Callers compare with case, so a stored digest
// must be lower-case too.
QString zulSha256Hex(const QString& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// `_decodeSuccess`: JSON first (whatever the status), then the status, then the object.
OrvoJson decodeSuccess(int status, const QByteArray& body) {
  OrvoJson value;
  try {
    value = orvoJsonParse(body, QString());
  } catch (const OrvoFormatError&) {
    // The status is kept in the message because this error comes before the status test: a 502
    // with an HTML body ends here, while a 403 with a JSON body gets as far as "request failed
    // (403)".
    throw OrvoFormatError(QStringLiteral("ZUL service returned invalid JSON (%1).").arg(status));
  }
  if (status < 200 || status > 299) throw OrvoStateError(QStringLiteral("ZUL service request failed (%1).").arg(status));
  if (!value.is_object()) throw OrvoFormatError(QStringLiteral("ZUL service response must be an object."));
  return value;
}

// Sends and answers the status and body of any answer; failures without one pass on.
QCoro::Task<OrvoHttpResponse> fetch(OrvoNetwork* network, QByteArray method, QUrl url, QByteArray body, Headers headers) {
  try {
    auto sending = network->send(std::move(method), std::move(url), std::move(body), std::move(headers), zulRequestLimits());
    co_return co_await sending;
  } catch (const OrvoNetworkError& error) {
    // An answer with an error status arrives as an exception and is turned back into a response,
    // so that callers can judge the status themselves. loadProgress() relies on this for 404.
    // Other kinds, which carry no answer, are thrown on.
    if (error.kind() != OrvoNetworkError::Kind::HttpStatus) throw;
    OrvoHttpResponse answered;
    answered.status = error.status();
    answered.body = error.body();
    co_return answered;
  }
}

// The network pointer is a plain one. It stays good because the coroutines that start an exchange
// hold the Impl until it ends.
QCoro::Task<OrvoJson> exchange(OrvoNetwork* network, QByteArray method, QUrl url, QByteArray body, Headers headers) {
  auto fetching = fetch(network, std::move(method), std::move(url), std::move(body), std::move(headers));
  const OrvoHttpResponse response = co_await fetching;
  co_return decodeSuccess(response.status, response.body);
}

// The result points into `document`, so callers keep the document in a local for as long as they
// use the fields.
const OrvoJson& documentFields(const OrvoJson& document) {
  const auto fields = document.find("fields");
  if (fields == document.end() || !fields->is_object()) {
    throw OrvoFormatError(QStringLiteral("ZUL Firestore document has no fields."));
  }
  return *fields;
}

// Firestore wraps each value in an object named after its type, as in {"stringValue": "abc"}. A
// missing field and one of another type, such as an integerValue, end in the same error.
QString fieldString(const OrvoJson& fields, const char* name) {
  const auto field = fields.find(name);
  if (field != fields.end() && field->is_object()) {
    const auto text = field->find("stringValue");
    if (text != field->end() && text->is_string()) return orvoJsonToQString(text->get_ref<const std::string&>());
  }
  throw OrvoFormatError(QStringLiteral("ZUL Firestore field %1 is invalid.").arg(QLatin1String(name)));
}

// A checked JSON text of a document: its digest matches exactly, and it decodes to an object.
OrvoJson checkedObject(const QString& text, const QString& digest, const char* what) {
  // The digest covers the text exactly as stored, so it is tested before parsing; even {"a":1}
  // rewritten as {"a": 1} would no longer match.
  if (zulSha256Hex(text) != digest) throw OrvoFormatError(QStringLiteral("ZUL %1 checksum mismatch.").arg(QLatin1String(what)));
  const QString notObject = QStringLiteral("ZUL %1 must be an object.").arg(QLatin1String(what));
  const OrvoJson value = orvoJsonParse(text.toUtf8(), notObject);
  if (!value.is_object()) throw OrvoFormatError(notObject);
  return value;
}

// A packaged asset (a resource in the product, a folder in tests).
QByteArray readAsset(const QString& folder, const QString& name, const QString& failure) {
  QFile file(folder + u'/' + name);
  // A file over the cap is refused outright instead of being cut short, with the same error as one
  // that can't be opened.
  if (!file.open(QIODevice::ReadOnly) || file.size() > kZulAssetCap) throw OrvoFormatError(failure);
  return file.read(kZulAssetCap);
}

// True just for a real boolean false. A missing key, null or 0 doesn't count.
bool isObjectWithFalse(const OrvoJson& object, const char* key) {
  if (!object.is_object()) return false;
  const auto found = object.find(key);
  return found != object.end() && found->is_boolean() && !found->get<bool>();
}

}  // namespace

// The coroutines here are static and take the shared_ptr by value instead of using `this`, so the
// struct lives until the last of them ends. pendingReads and bookTitles have no lock, so calls
// must come from one thread.
struct FirebaseZulUniversityService::Impl {
  TokenSource tokenSource;
  UidSource uidSource;
  FirebaseZulUniversityOptions options;
  std::unique_ptr<OrvoNetwork> network;

  struct PendingRead {
    // Tells apart two reads that had the same key at different times; see forget().
    quint64 serial = 0;
    OrvoCompletion<OrvoJson> reply;
  };
  QHash<QString, PendingRead> pendingReads;  // by path + "\n" + Authorization
  quint64 nextSerial = 0;
  std::optional<QHash<QString, QString>> bookTitles;  // reading id -> title, once read

  QUrl documentUrl(const QString& path) const { return withPath(options.documentsRoot, u'/' + path); }

  // `_headers`, afresh for every request.
  static QCoro::Task<Headers> headers(std::shared_ptr<Impl> self) {
    auto asking = self->tokenSource();
    const QString token = co_await asking;
    co_return Headers{{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8()},
                      {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
  }

  // One read out for everyone asking with the same key; the entry goes when the read settles.
  static QCoro::Task<OrvoJson> readShared(std::shared_ptr<Impl> self, QString key, quint64 serial, QUrl url,
                                          Headers headers) {
    // The entry is removed on success and on failure, before the outcome is handed on. Someone who
    // asks again on receiving it therefore starts a new request and doesn't join the finished one.
    try {
      auto reading = exchange(self->network.get(), QByteArrayLiteral("GET"), std::move(url), {}, std::move(headers));
      OrvoJson value = co_await reading;
      self->forget(key, serial);
      co_return value;
    } catch (...) {
      self->forget(key, serial);
      throw;
    }
  }

  void forget(const QString& key, quint64 serial) {
    const auto found = pendingReads.find(key);
    // An entry with another serial belongs to a later read of the same key and has to stay.
    if (found != pendingReads.end() && found->serial == serial) pendingReads.erase(found);
  }

  // `_getDocument`.
  static QCoro::Task<OrvoJson> getDocument(std::shared_ptr<Impl> self, QString path) {
    const QUrl url = self->documentUrl(path);
    auto building = headers(self);
    Headers sent = co_await building;
    // Relies on headers() putting Authorization first. With the token in the key, an answer
    // fetched for one user is never handed to another, and a renewed token starts its own read. It
    // must be built before `sent` is moved away below.
    const QString key = path + u'\n' + QString::fromUtf8(sent.first().second);
    OrvoCompletion<OrvoJson> reply;
    // Nothing is awaited between this lookup and the insert, so two callers can't both miss and
    // send the same request twice.
    if (const auto found = self->pendingReads.find(key); found != self->pendingReads.end()) {
      reply = found->reply;
    } else {
      const quint64 serial = ++self->nextSerial;
      reply = orvoShareTask(readShared(self, key, serial, url, std::move(sent)));
      // A QCoro task runs at once until it first suspends. If the read has settled already, its
      // forget() came before this line and found nothing, so inserting now would leave an entry
      // that nobody removes and that answers later callers with old data.
      if (!reply.isDone()) self->pendingReads.insert(key, PendingRead{serial, reply});
    }
    auto waiting = reply.wait();
    co_return co_await waiting;
  }

  // `_bookTitles`: read once; a failed read is forgotten so the next degree tries again.
  const QHash<QString, QString>& titles() {
    if (bookTitles) return *bookTitles;
    const QString invalid = QStringLiteral("ZUL book index is invalid.");
    const OrvoJson index = orvoJsonParseObject(readAsset(options.booksFolder, QStringLiteral("index.json"), invalid), invalid);
    QHash<QString, QString> read;
    for (const auto& [id, title] : index.items()) {
      // Entries whose title isn't a string are passed over; they don't make the index invalid.
      if (title.is_string()) read.insert(orvoJsonToQString(id), orvoJsonToQString(title.get_ref<const std::string&>()));
    }
    // Set last, after everything that can throw, so a half-read index is never kept. It isn't
    // replaced later, so the returned reference stays good as long as the Impl.
    bookTitles = std::move(read);
    return *bookTitles;
  }

  // Book courses (assessment exactly false) take the titles of their indexed readings.
  void titleBookCourses(OrvoJson& degree) {
    const auto courses = degree.find("courses");
    if (courses == degree.end() || !courses->is_array()) return;
    for (OrvoJson& course : *courses) {
      // The index is read only once a book course turns up. A degree without one loads even if the
      // index can't be read, while with one a bad index fails the whole load.
      if (!isObjectWithFalse(course, "assessmentRequired")) continue;
      const QHash<QString, QString>& index = titles();
      const auto readings = course.find("readings");
      if (readings == course.end() || !readings->is_array()) continue;
      for (OrvoJson& reading : *readings) {
        if (!reading.is_object()) continue;
        const auto id = reading.find("id");
        if (id == reading.end() || !id->is_string()) continue;
        const auto title = index.constFind(orvoJsonToQString(id->get_ref<const std::string&>()));
        if (title == index.constEnd()) continue;
        reading["title"] = orvoJsonText(*title);
        // Each reading found in the index sets the course title again, so the last one decides:
        // readings titled "A" and then "B" leave the course as "B". If none is found, the course
        // keeps the title it came with.
        course["title"] = orvoJsonText(*title);
      }
    }
  }

  // `_call`: {"data": data} to the function; its "result", else its "data", as progress.
  static QCoro::Task<ZulLearnerProgress> call(std::shared_ptr<Impl> self, QString name, OrvoJson data) {
    const QUrl url = withPath(self->options.functionsBase, u'/' + name);
    auto building = headers(self);
    Headers sent = co_await building;
    // The callable protocol expects the arguments under "data", even when they are already an
    // object.
    OrvoJson envelope = OrvoJson::object();
    envelope["data"] = std::move(data);
    auto calling = exchange(self->network.get(), QByteArrayLiteral("POST"), url, orvoJsonEncodeBytes(envelope), std::move(sent));
    const OrvoJson reply = co_await calling;
    const auto result = reply.find("result");
    // A null "result" counts as absent, so {"result": null, "data": {...}} uses "data". The
    // pointer leads into `reply`, which must live until the progress has been read from it.
    const OrvoJson* progress = result != reply.end() && !result->is_null() ? &*result : nullptr;
    if (!progress) {
      const auto plain = reply.find("data");
      if (plain != reply.end()) progress = &*plain;
    }
    if (!progress || !progress->is_object()) throw OrvoFormatError(QStringLiteral("ZUL callable returned invalid progress."));
    co_return ZulLearnerProgress::fromPlainJson(*progress);
  }
};

// Empty addresses are filled from the build's configuration. A caller who supplies a document root
// keeps it, and the origins allowed over plain HTTP are then not extended.
FirebaseZulUniversityService::FirebaseZulUniversityService(TokenSource tokenSource, UidSource uidSource,
                                                           FirebaseZulUniversityOptions options)
    : impl_(std::make_shared<Impl>()) {
  if (options.documentsRoot.isEmpty()) {
    options.documentsRoot = withPath(orvoDocumentStoreBase(), QStringLiteral("/v1/projects/") + orvoBackendProjectId() +
                                                                  QStringLiteral("/databases/(default)/documents"));
    options.network.plainHttpOrigins += orvoDocumentStorePlainHttpOrigins();
  }
  if (options.functionsBase.isEmpty()) options.functionsBase = QUrl(QString::fromUtf8(orvo::build::kFunctionsBaseUrl).trimmed());
  impl_->tokenSource = std::move(tokenSource);
  impl_->uidSource = std::move(uidSource);
  // Has to come after the origins were added above, or the network wouldn't know them, and before
  // `options` is moved from below.
  impl_->network = std::make_unique<OrvoNetwork>(options.network);
  impl_->options = std::move(options);
}

FirebaseZulUniversityService::~FirebaseZulUniversityService() = default;

QCoro::Task<ZulCatalog> FirebaseZulUniversityService::loadCatalog() {
  // A member coroutine keeps just `this`, which may be destroyed while it waits. This copy holds
  // the Impl, and nothing after the first await touches the service itself. The other loading
  // methods do the same.
  const std::shared_ptr<Impl> self = impl_;
  auto reading = Impl::getDocument(self, QStringLiteral("zul_university/catalog"));
  const OrvoJson document = co_await reading;
  const OrvoJson& fields = documentFields(document);
  const OrvoJson catalog = checkedObject(fieldString(fields, "catalogJson"), fieldString(fields, "sha256"), "catalog");
  co_return ZulCatalog::fromJson(catalog);
}

QCoro::Task<ZulDegree> FirebaseZulUniversityService::loadDegree(QString degreeId) {
  const std::shared_ptr<Impl> self = impl_;
  const QString path = QStringLiteral("zul_university_degrees/") + zulSegment(degreeId);
  auto reading = Impl::getDocument(self, path);
  const OrvoJson document = co_await reading;
  const OrvoJson& fields = documentFields(document);
  OrvoJson degree = checkedObject(fieldString(fields, "degreeJson"), fieldString(fields, "sha256"), "degree");
  // Must follow the digest check, because it changes the object that was checked.
  self->titleBookCourses(degree);
  ZulDegree read = ZulDegree::fromJson(degree);
  // The digest shows only that the text fits its own document, not that the document holds the
  // degree asked for.
  if (read.id != degreeId) throw OrvoFormatError(QStringLiteral("ZUL degree identity mismatch."));
  co_return read;
}

QCoro::Task<QString> FirebaseZulUniversityService::loadReading(ZulReadingAssignment reading) {
  const std::shared_ptr<Impl> self = impl_;
  // Source files are fetched and turned into text. Any other reading, including a "pdf" without a
  // source address, takes the text stored in its document.
  if (reading.sourceUrl && (reading.kind == QLatin1String("pdf") || reading.kind == QLatin1String("document"))) {
    ZulMaterialSettings settings;
    settings.folder = self->options.materialsFolder;
    settings.pdfToTextProgram = self->options.pdfToTextProgram;
    settings.pythonProgram = self->options.pythonProgram;
    settings.capBytes = self->options.materialCapBytes;
    settings.headTimeoutMs = self->options.materialHeadTimeoutMs;
    settings.idleTimeoutMs = self->options.materialIdleTimeoutMs;
    settings.pdfTimeoutMs = self->options.pdfTimeoutMs;
    settings.documentTimeoutMs = self->options.documentTimeoutMs;
    auto loading = zulMaterialText(*self->network, std::move(settings), *reading.sourceUrl, reading.kind);
    co_return co_await loading;
  }
  const QString path = QStringLiteral("zul_university_readings/") + zulSegment(reading.id);
  auto fetching = Impl::getDocument(self, path);
  const OrvoJson document = co_await fetching;
  co_return fieldString(documentFields(document), "text");
}

// Awaits nothing, so file and JSON have been read by the time the call returns. Errors still reach
// the caller through the task.
QCoro::Task<ZulBook> FirebaseZulUniversityService::loadBook(ZulReadingAssignment reading) {
  const std::shared_ptr<Impl> self = impl_;
  static const QRegularExpression edition(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{16}")));
  // Takes what follows the last colon: "a:b:0123456789abcdef" gives "0123456789abcdef". Without a
  // colon lastIndexOf gives -1, so mid(0) takes the whole id.
  const QString editionId = reading.id.mid(reading.id.lastIndexOf(u':') + 1);
  const QString unknown = QStringLiteral("Unknown book edition");
  // The edition id becomes a file name, so exactly 16 lower-case hex digits are accepted; a slash
  // or a dot can't get into the path.
  if (!edition.match(editionId).hasMatch()) throw OrvoFormatError(unknown);
  const QByteArray bytes = readAsset(self->options.booksFolder, editionId + QStringLiteral(".json"), unknown);
  const ZulBook book = ZulBook::fromJson(orvoJsonParse(bytes, QStringLiteral("Invalid book edition")));
  // Only the tail of the id chose the file, so two ids with the same tail open the same one.
  // Comparing the full id catches the wrong one.
  if (book.readingId != reading.id) throw OrvoFormatError(QStringLiteral("Book identity mismatch"));
  co_return book;
}

QCoro::Task<ZulExam> FirebaseZulUniversityService::loadExam(ZulCourse course) {
  const std::shared_ptr<Impl> self = impl_;
  const QString path = QStringLiteral("zul_university_exam_banks/") + zulSegment(course.id);
  auto reading = Impl::getDocument(self, path);
  const OrvoJson document = co_await reading;
  const OrvoJson& fields = documentFields(document);
  const QString checksum = fieldString(fields, "checksum");
  const QString publicJson = fieldString(fields, "publicJson");
  // Tested here and not through checkedObject() because the exam is made from the unparsed text
  // together with its checksum.
  if (zulSha256Hex(publicJson) != checksum) throw OrvoFormatError(QStringLiteral("ZUL exam checksum mismatch."));
  co_return ZulExam::fromBank(checksum, publicJson);
}

QCoro::Task<ZulLearnerProgress> FirebaseZulUniversityService::loadProgress() {
  const std::shared_ptr<Impl> self = impl_;
  auto asking = self->uidSource();
  const QString uid = co_await asking;
  // zulSegment() refuses an empty uid, so without a user this fails before any request is sent.
  const QUrl url = self->documentUrl(QStringLiteral("users/") + zulSegment(uid) + QStringLiteral("/zulUniversity/progress"));
  auto building = Impl::headers(self);
  Headers sent = co_await building;
  // Uses fetch() directly so that the status can be seen: a learner with nothing stored gets a
  // 404, which decodeSuccess() would turn into an error. It also means that a read after a change
  // never joins one begun before it.
  auto fetching = fetch(self->network.get(), QByteArrayLiteral("GET"), url, {}, std::move(sent));
  const OrvoHttpResponse response = co_await fetching;
  if (response.status == 404) co_return ZulLearnerProgress::empty();
  const OrvoJson document = decodeSuccess(response.status, response.body);
  co_return ZulLearnerProgress::fromDocumentFields(documentFields(document));
}

QCoro::Task<ZulLearnerProgress> FirebaseZulUniversityService::confirmReading(qint64 catalogVersion, QString readingId) {
  OrvoJson data = OrvoJson::object();
  data["catalogVersion"] = catalogVersion;
  data["readingId"] = orvoJsonText(readingId);
  // Not a coroutine itself: call() takes its own copy of impl_, so no local one is needed. The
  // same holds for the other changing methods below.
  return Impl::call(impl_, QStringLiteral("confirmZulUniversityReading"), std::move(data));
}

namespace {

// Joining and leaving use the same function and differ in "action" alone.
OrvoJson membership(const char* action, const QString& degreeId) {
  OrvoJson data = OrvoJson::object();
  data["action"] = action;
  data["degreeId"] = orvoJsonText(degreeId);
  return data;
}

}  // namespace

QCoro::Task<ZulLearnerProgress> FirebaseZulUniversityService::joinDegree(QString degreeId) {
  return Impl::call(impl_, QStringLiteral("setZulUniversityActiveDegree"), membership("join", degreeId));
}

QCoro::Task<ZulLearnerProgress> FirebaseZulUniversityService::exitDegree(QString degreeId) {
  return Impl::call(impl_, QStringLiteral("setZulUniversityActiveDegree"), membership("exit", degreeId));
}

QCoro::Task<ZulLearnerProgress> FirebaseZulUniversityService::submitAssessment(QStringList answers, QString bankChecksum,
                                                                               qint64 catalogVersion, QString courseId) {
  // Created as an array, so an empty list is sent as [] and not as null. The answers go out in the
  // order given, without their questions.
  OrvoJson chosen = OrvoJson::array();
  for (const QString& answer : answers) chosen.push_back(orvoJsonText(answer));
  OrvoJson data = OrvoJson::object();
  data["catalogVersion"] = catalogVersion;
  data["courseId"] = orvoJsonText(courseId);
  data["bankChecksum"] = orvoJsonText(bankChecksum);
  data["answers"] = std::move(chosen);
  return Impl::call(impl_, QStringLiteral("submitZulUniversityAssessment"), std::move(data));
}
