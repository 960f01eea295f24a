// The backend's private-calendar, inbox and message functions (orvoSocialCalendar,
// orvoSocialInbox, sendOrvoSocialMessage) on the functions host of a FakeFirebaseBackend, keyed by
// the caller's uid: online days with revisions (a save with a stale revision fails), sharing
// settings, friends, readers, appointment requests and their answers, inbox items, the owner's
// update version, and pages behind opaque cursors. Faults are set per operation.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "tests/support/orvo_fake_firebase_backend.h"

namespace orvo::test {

class TestGate;

class FakeSocialBackend {
 public:
  using Json = nlohmann::ordered_json;

  struct Day {
    qint64 revision = 0;
    Json slots = Json::object();  // "0".."5" -> {title, time, contingency[, sourceRequestId, fromName]}
  };
  struct Request {
    QString id;
    QString requestId;          // empty: the reply leaves it out and `id` stands in
    QString ownerUid;           // whose calendar it asks for
    QString fromUid;
    QString fromName;
    QString day;                // date key
    std::optional<int> slot;    // none: a calendar message
    QString title, time, message;
    QString status = QStringLiteral("pending");
  };
  struct Member {
    QString name;
    bool initialized = false;
    bool enabled = false;
    QStringList readers;
    QList<std::pair<QString, QString>> friends;  // uid, name
    QHash<QString, Day> days;                    // by date key
    qint64 updateVersion = 0;
    bool calendarUpdates = false;
    QList<Json> inbox;                           // newest first, as the backend lists them
    QHash<QString, bool> unseen;                 // inbox item id -> unread
  };
  // What one operation answers instead of its own reply ("respond", "list", "send", ...).
  struct Fault {
    QString status;                 // an error with this status ("UNAVAILABLE")
    std::optional<Json> result;     // this result instead (a text, a list, a malformed page)
    std::shared_ptr<TestGate> hold; // the effect happens, the answer waits for the gate
    int times = -1;                 // requests it spoils; -1: every one
  };

  // Installs the three functions on the backend.
  explicit FakeSocialBackend(FakeFirebaseBackend& backend);

  Member& member(const QString& uid);
  // Days and requests are kept as given; returns the request's id.
  QString addRequest(Request request);
  // Adds an item to the top of the inbox, unread.
  void addInboxItem(const QString& uid, Json item);
  void setDay(const QString& owner, const QString& dateKey, Json slots, qint64 revision = 1);
  const Request* request(const QString& id) const;

  QHash<QString, Fault> faults;  // by operation
  int pageSize = 20;             // requests and inbox items per page
  QList<Json> sentMessages;      // sendOrvoSocialMessage data, with "uid" of the sender added
  // Runs for each accepted message (a test stores it where the conversation is read from).
  std::function<void(const Json& sent)> onMessage;
  // Operations as called, in order ("month", "list", "send", ...).
  QStringList operations;

 private:
  FunctionReply calendar(const FunctionCall& call);
  FunctionReply inbox(const FunctionCall& call);
  FunctionReply message(const FunctionCall& call);
  // The fault's reply for the operation, or the given one.
  FunctionReply answer(const QString& operation, const std::function<FunctionReply()>& reply);
  Json page(const QList<Json>& list, const Json& cursor, const char* key, bool* bad);
  bool mayRead(const QString& owner, const QString& reader) const;

  QHash<QString, Member> members_;
  QList<Request> requests_;
  QHash<QString, int> cursors_;  // opaque token -> offset of the next page
  int serial_ = 0;
};

}  // namespace orvo::test
