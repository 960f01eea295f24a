// How the account clients send their POST requests. The network transport is the real one; tests
// may put an in-process service in its place.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QUrl>
#include <chrono>
#include <memory>
#include <optional>

#include <QtCore/QString>
#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_network.h"

struct FirebaseProjectConfig;

struct FirebaseHttpRequest {
  QUrl url;
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
  // Give up when no connection to the peer is made within this time.
  std::optional<std::chrono::milliseconds> connectTimeout;
};

struct FirebaseHttpReply {
  int status = 0;
  QByteArray body;
};

class FirebaseHttpTransport {
 public:
  virtual ~FirebaseHttpTransport();
  // Any HTTP status is an answer; a request without one throws OrvoNetworkError (its texts never
  // contain the address, where the web key travels in the query).
  virtual QCoro::Task<FirebaseHttpReply> post(FirebaseHttpRequest request) = 0;
};

// The non-empty text of reply["error"][key] (a service's error code or sentence), if any.
std::optional<QString> firebaseReplyErrorText(const nlohmann::ordered_json& reply, const char* key);

// The transport over the shared network helpers: https only, no redirects, the configuration's
// time-out and TLS trust.
std::shared_ptr<FirebaseHttpTransport> makeFirebaseNetworkTransport(const FirebaseProjectConfig& config);
