// The read side of the account's cloud spheres: list the spheres, list the files of a sphere,
// test whether a sphere has files, download a file. Only the cloud orb client (OrvoOrbCloud)
// builds one; it adds the writes and wraps each read in account checks.
//
// Reads are paged structured queries of the document store ordered by document name, 100
// documents a page and at most 100 pages; every document's identity is checked and one bad
// document fails the whole read. Nothing is cached between calls.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/cloud_files/orvo_orb_byte_stream.h"
#include "app/cloud_files/orvo_orb_records.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_network.h"

class OrvoClock;

inline constexpr qint64 kOrvoOrbReplyCap = 16 * 1024 * 1024;
inline constexpr qint64 kOrvoOrbFunctionReplyCap = 1024 * 1024;

// The pieces of the store's paged structured queries: {"fieldFilter": field EQUAL the text}, the
// ascending "__name__" order, and the start just after a document's full name.
OrvoJson orvoOrbEqualFilter(const char* field, const QString& value);
OrvoJson orvoOrbNameOrder();
void orvoOrbStartAfter(OrvoJson& structuredQuery, const QString& cursor);

class OrvoOrbsService {
 public:
  // The account's ID token; empty when there is none.
  using TokenGetter = std::function<QCoro::Task<QString>()>;

  OrvoOrbsService(QString uid, TokenGetter idToken, std::shared_ptr<OrvoNetwork> client, OrvoOrbBackend backend,
                  OrvoClock* clock = nullptr);
  virtual ~OrvoOrbsService();
  OrvoOrbsService(const OrvoOrbsService&) = delete;
  OrvoOrbsService& operator=(const OrvoOrbsService&) = delete;

  const QString& uid() const { return uid_; }
  const OrvoOrbBackend& backend() const { return backend_; }

  // Every sphere, "loading_dock" first, the rest by name (code units, case-sensitive).
  QCoro::Task<QList<OrvoOrbFolder>> folders();
  // Every file of one sphere, by document name.
  QCoro::Task<QList<OrvoOrbFile>> files(QString sphereId);
  QCoro::Task<bool> hasFiles(QString sphereId);
  // The object's bytes, after the transfer has been recorded.
  QCoro::Task<std::unique_ptr<OrvoOrbByteStream>> download(OrvoOrbFile file);

  // Stops every request in flight and refuses new ones (the owner's client is closing).
  void close();
  bool isClosed() const { return *closed_; }

  // The plain value of a typed document-store value (none for kinds not read here); throws
  // "Invalid Orb field" for a value that is not an object.
  static OrvoJson decodeValue(const OrvoJson& value);
  // A reply body as JSON, decoded in the charset its Content-Type names (UTF-8 when it names
  // none); null when it is not JSON.
  static OrvoJson replyJson(const OrvoHttpResponse& response);

 protected:
  QCoro::Task<QList<OrvoJson>> query(QString collection, std::optional<QString> sphereId = std::nullopt,
                                     std::optional<int> maxResults = std::nullopt);
  // One request; any HTTP status is an answer. Network failures throw OrvoNetworkError.
  QCoro::Task<OrvoHttpResponse> exchange(QByteArray method, QUrl url, QByteArray body,
                                         QList<QPair<QByteArray, QByteArray>> headers, qint64 timeoutMs,
                                         qint64 cap = kOrvoOrbReplyCap);
  // The token getter within the time limit (0: no limit of its own).
  QCoro::Task<QString> fetchToken(qint64 timeoutMs);
  QCoro::Task<void> recordTransfer(QString token, qint64 bytes);
  QUrl documentStoreUrl(const QString& path) const;
  QString documentName(const QString& collection, const QString& documentId) const;
  OrvoClock& clock() const { return *clock_; }
  const std::shared_ptr<OrvoNetwork>& client() const { return client_; }
  QCoro::Task<std::unique_ptr<OrvoOrbByteStream>> openDownload(QString token, QString storagePath, qint64 timeoutMs);

 private:
  QString uid_;
  TokenGetter idToken_;
  std::shared_ptr<OrvoNetwork> client_;
  OrvoOrbBackend backend_;
  OrvoClock* clock_;
  std::shared_ptr<bool> closed_;
};

// A number from the secure random source in 0..4294967295.
quint32 orvoOrbRandom();
