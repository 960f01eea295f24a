// DarirarOdad's one way to the backend: the callable function "darirarOdad" with its three actions
// (search, lesson, followup), every reply read against exact keys, bounded lists, texts counted in
// code points and whole-reply byte caps into immutable records.
//
// A client serves one account for its whole life. It asks who is signed in before every operation
// and after every wait inside one, so another account's sign-in or close() refuses the next step;
// nothing is cancelled. Every operation ends within 180 s on the injected clock and fails only
// with OrvoDarirarOdadFailure, whose message is the one sentence to show. Copies share one client
// (closing one closes all). UI thread only.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_error.h"
#include "app/media/orvo_youtube_video.h"

class OrvoClock;

enum class OrvoDarirarOdadFailureKind { offline, auth, transcript, unavailable, service, invalid };

// What went wrong, as the page shows it. Nothing branches on the kind.
class OrvoDarirarOdadFailure : public OrvoError {
 public:
  OrvoDarirarOdadFailure(OrvoDarirarOdadFailureKind kind, QString message, QString detail = {});
  OrvoDarirarOdadFailureKind kind() const noexcept { return kind_; }
  // For logs, never shown: the rule a refused reply broke ("DarirarOdad response is too large."),
  // empty for other failures.
  const QString& detail() const noexcept { return detail_; }
  QString typeName() const override;

 private:
  OrvoDarirarOdadFailureKind kind_;
  QString detail_;
};

struct OrvoDarirarOdadRange {
  double startSeconds = 0;
  double endSeconds = 0;
  bool operator==(const OrvoDarirarOdadRange&) const = default;
};

// Which parts of the transcript a reading was made from: "full" (one range over the whole video)
// or "sampled" (1 to 5 ranges in order, touching at most).
struct OrvoDarirarOdadCoverage {
  QString mode;
  double durationSeconds = 0;  // more than 0, at most four hours
  QList<OrvoDarirarOdadRange> ranges;
  bool operator==(const OrvoDarirarOdadCoverage&) const = default;
};

struct OrvoDarirarOdadSection {
  QString heading;
  QStringList bullets;  // 1 to 12
  bool operator==(const OrvoDarirarOdadSection&) const = default;
};

struct OrvoDarirarOdadDocument {
  QString title;
  QString introduction;
  QList<OrvoDarirarOdadSection> sections;  // 1 to 12
  QStringList takeaways;                   // 1 to 12
  QStringList recallQuestions;             // 0 to 8
  bool operator==(const OrvoDarirarOdadDocument&) const = default;
};

// One reading ("lesson") of one video.
struct OrvoDarirarOdadLesson {
  OrvoYoutubeVideo video;
  OrvoDarirarOdadCoverage coverage;
  OrvoDarirarOdadDocument document;
  // The video's watch page: https://www.youtube.com/watch?v=<id>.
  QUrl sourceUrl() const;
};

// One earlier message of a follow-up conversation, oldest first.
struct OrvoDarirarOdadTurn {
  QString role;  // "user" or "assistant"
  QString content;
};

struct OrvoDarirarOdadChatReply {
  QString answer;
  bool usesOutsideKnowledge = false;  // the answer draws on more than the video
};

class OrvoDarirarOdadClient {
 public:
  // The account-bound callable invoker: the function's result value, or the callable error.
  using Call = std::function<QCoro::Task<nlohmann::ordered_json>(QString functionName, nlohmann::ordered_json data)>;
  // Who is signed in now; none when nobody is.
  using CurrentUid = std::function<std::optional<QString>()>;

  // OrvoArgumentError "DarirarOdad needs a valid account identity." for a uid longer than 128
  // UTF-16 units or holding a control character. An empty uid is accepted: such a client answers
  // every operation with "Sign in to use DarirarOdad." and never calls. The clock must outlive
  // the operations.
  OrvoDarirarOdadClient(Call call, CurrentUid currentUid, QString uid, OrvoClock* clock = nullptr);

  const QString& uid() const;
  // Not closed, an account given, and that account still the signed-in one.
  bool isCurrent() const;
  // Final; operations under way fail at their next account check.
  void close();
  // The same client: one made by copying the other.
  bool operator==(const OrvoDarirarOdadClient& other) const { return state_ == other.state_; }

  // 0 to 20 videos with a ready transcript, in reply order.
  QCoro::Task<QList<OrvoYoutubeVideo>> search(QString topic) const;
  // A "short" or "long" reading of the video.
  QCoro::Task<OrvoDarirarOdadLesson> createLesson(OrvoYoutubeVideo video, QString topic, QString version) const;
  // Answers a question about the video; the last 10 turns of history go along (fewer when they
  // pass 64,000 bytes).
  QCoro::Task<OrvoDarirarOdadChatReply> ask(QString videoId, QList<OrvoDarirarOdadTurn> history,
                                           QString question) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};
