// The one client of the public Zovud library: the Zovud collection through the two public
// functions codexSearch and codexRead, the Restored and Artifacts catalogs and their book files
// from the public artifact host. No request carries a credential; nothing is cached between calls.
//
// Every exchange is https to one of the two configured hosts, follows no redirect, checks the
// declared length before any body byte and the running total before each chunk, and is bounded
// by one deadline from connecting to the decoded reply (decoding runs on a worker).
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtNetwork/QSslConfiguration>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/library/orvo_codex_records.h"

// Where the library lives and how long it may take. The hosts are the build's values (empty: every
// call fails with "Unsupported public library origin."); tests install loopback ones.
struct OrvoCodexConfig {
  // Host names with an optional ":port"; an artifact host's port (else 443) is the one explicit
  // port catalog asset URLs may name.
  QString artifactHost;
  QString functionsHost;
  std::optional<QSslConfiguration> ssl;  // tests: trust of their own authority
  qint64 deadlineMs = 25000;
  qint64 pageCap = 2097152;   // search replies and catalogs
  qint64 bookCap = 16777216;  // books

  static OrvoCodexConfig fromBuild();
};

// The library's HTTP failure: a status other than 200, redirects included. The sentence is the
// library's own unless one is given.
class OrvoCodexHttpError : public OrvoError {
 public:
  OrvoCodexHttpError(int status, QUrl url);
  OrvoCodexHttpError(int status, QUrl url, QString message);
  int status() const noexcept { return status_; }
  const QUrl& url() const noexcept { return url_; }
  QString typeName() const override;

 private:
  int status_;
  QUrl url_;
};

class OrvoCodexLibrary {
 public:
  static constexpr int kPageSize = 20;
  static constexpr int kMaxQueryLength = 500;
  static constexpr int kMaxIdLength = 500;

  // Takes the configuration in force (configuration()) at construction.
  OrvoCodexLibrary();

  // The process's configuration: the build's until a test installs another.
  static const OrvoCodexConfig& configuration();
  static void setConfiguration(OrvoCodexConfig config);

  // One page of the Zovud collection's ranked results. A blank query searches "Jesus". Checks its
  // arguments before any request and throws here: a negative offset (argument error "offset"),
  // a trimmed query over 500 characters ("Search is too long.").
  QCoro::Task<OrvoCodexSearchPage> search(const QString& query, qint64 offset) const;
  // The full book behind an entry of any collection.
  QCoro::Task<OrvoCodexBook> read(const OrvoCodexEntry& entry) const;
  // The whole Restored and Artifacts catalogs, in file order.
  QCoro::Task<QList<OrvoCodexEntry>> restored() const;
  QCoro::Task<QList<OrvoCodexEntry>> artifacts() const;

  // A catalog asset reference (a relative path, or an https URL on the artifact host) checked
  // against its folder prefix and extension; the absolute https URL on the artifact host. Throws
  // "Unsafe catalog asset URL." or "Unsafe catalog asset path." (format errors).
  static QUrl assetUri(const QString& value, const QString& extension, const QString& prefix);
  // Reply bytes decoded as one JSON object with text keys (strict UTF-8, the shared depth and
  // number limits). Throws a format error.
  static OrvoJson decodeJsonObject(const QByteArray& bytes);

 private:
  OrvoCodexConfig config_;
};
