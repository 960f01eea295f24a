/*
 * Asks one callable service for videos, a lesson or an answer, and accepts a reply only if it
 * matches a strict form. Each request method hands its coroutine to tubeRun(), which sets the time
 * limit and turns errors into an OrvoDarirarOdadFailure. The coroutine checks the account, cleans
 * the input, sends the request, checks the account again after the wait and then takes the reply
 * apart, where the first wrong field refuses the whole. The client and its operations under way
 * share one State, so close() reaches them too.
 */
#include "app/trinity/orvo_trinity_tube.h"

#include <QtCore/QSet>
#include <QtCore/QUrlQuery>
#include <cmath>
#include <initializer_list>
#include <nlohmann/json.hpp>

#include "app/account/firebase_callable_rest_client.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_network.h"
#include "app/common/orvo_text.h"

using Json = nlohmann::ordered_json;
using Kind = OrvoDarirarOdadFailureKind;

struct OrvoDarirarOdadClient::State {
  Call call;
  CurrentUid currentUid;
  QString uid;
  // Not owned: a clock handed to the client has to outlive its operations.
  OrvoClock* clock = nullptr;
  bool closed = false;

  // The answer can change during a wait, so it is asked afresh and not stored. An empty currentUid
  // is tested first because calling it would throw; nobody signed in counts as not current.
  bool isCurrent() const {
    if (closed || uid.isEmpty() || !currentUid) return false;
    const std::optional<QString> now = currentUid();
    return now && *now == uid;
  }
};

namespace {

using State = OrvoDarirarOdadClient::State;

constexpr qint64 kTubeLimitMicros = 180LL * 1000 * 1000;
constexpr qsizetype kTubeReplyBytes = 262144;
constexpr qsizetype kTubeDocumentBytes = 64000;
constexpr qsizetype kTubeHistoryBytes = 64000;
constexpr qsizetype kTubeHistoryTurns = 10;
constexpr double kTubeLongestSeconds = 14400;

// For content that breaks the expected form. tubeFailureOf() gives the person a general sentence
// and keeps this one as the detail, while a sentence given to tubeFail() reaches the person as it
// is.
[[noreturn]] void tubeFormat(const char* sentence) { throw OrvoFormatError(QString::fromUtf8(sentence)); }

[[noreturn]] void tubeFail(Kind kind, const char* sentence) {
  throw OrvoDarirarOdadFailure(kind, QString::fromUtf8(sentence));
}

// Single-line text refuses every C0 control and DEL; multi-line text keeps tab, LF and CR.
bool tubeHasControl(QStringView text, bool singleLine) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u == 0x7f) return true;
    if (u > 0x1f) continue;
    if (singleLine || (u != u'\t' && u != u'\n' && u != u'\r')) return true;
  }
  return false;
}

// A reply text: not blank, at most max code points before trimming, no forbidden control; trimmed.
QString tubeReplyText(const QString& text, qsizetype max, bool singleLine) {
  if (orvoIsBlank(text) || orvoCodePointLength(text) > max || tubeHasControl(text, singleLine)) {
    tubeFormat("Invalid DarirarOdad text.");
  }
  return orvoTrim(text);
}

// The type is tested before get_ref(), which throws a JSON error for a value that is not a string.
QString tubeReplyText(const Json& value, qsizetype max, bool singleLine = false) {
  if (!value.is_string()) tubeFormat("Invalid DarirarOdad text.");
  return tubeReplyText(orvoJsonToQString(value.get_ref<const std::string&>()), max, singleLine);
}

// What the user typed, trimmed; none when it breaks the rule.
std::optional<QString> tubeInput(const QString& text, qsizetype max, bool singleLine) {
  // Trims before it counts, unlike tubeReplyText(): with a limit of 100, a topic of 100 characters
  // and a trailing space passes here, while a reply text of the same length is refused.
  const QString trimmed = orvoTrim(text);
  if (trimmed.isEmpty() || orvoCodePointLength(trimmed) > max || tubeHasControl(trimmed, singleLine)) {
    return std::nullopt;
  }
  return trimmed;
}

// An object with exactly these keys.
const Json& tubeObject(const Json& value, std::initializer_list<const char*> keys) {
  // Keys in an object are unique, so the right count with each name present leaves no room for an
  // extra one. Callers index the object afterwards, which on a const Json is undefined for an
  // absent key, so this check has to come first.
  if (!value.is_object() || value.size() != keys.size()) tubeFormat("Invalid DarirarOdad response fields.");
  for (const char* key : keys) {
    if (!value.contains(key)) tubeFormat("Invalid DarirarOdad response fields.");
  }
  return value;
}

// The bounds are inclusive, and a minimum of 0 lets an empty list through. The same list is given
// back, so the call can stand in a range-for.
const Json& tubeList(const Json& value, size_t min, size_t max) {
  if (!value.is_array() || value.size() < min || value.size() > max) tubeFormat("Invalid DarirarOdad result list.");
  return value;
}

QStringList tubeTexts(const Json& value, size_t min, size_t max, qsizetype maxLength) {
  QStringList texts;
  for (const Json& item : tubeList(value, min, max)) texts << tubeReplyText(item, maxLength);
  return texts;
}

// Used on ids from callers as well as on those in replies. It wants exactly eleven letters,
// digits, underscores or hyphens, so an accepted id needs no escaping in a web address.
bool tubeIsVideoId(QStringView id) {
  if (id.size() != 11) return false;
  for (const QChar c : id) {
    const char16_t u = c.unicode();
    const bool allowed = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' ||
                         u == '-';
    if (!allowed) return false;
  }
  return true;
}

// Measures the value encoded again, so spacing in the received body does not count.
qsizetype tubeCompactBytes(const Json& value) { return orvoJsonEncodeBytes(value).size(); }

// Zero passes because a range may start there; tubeCoverage() itself refuses a duration of zero.
double tubeTime(const Json& value) {
  if (!value.is_number()) tubeFormat("Invalid source time.");
  const double seconds = value.get<double>();
  if (!std::isfinite(seconds) || seconds < 0) tubeFormat("Invalid source time.");
  return seconds;
}

OrvoYoutubeVideo tubeVideo(const Json& value) {
  tubeObject(value, {"id", "title", "channel"});
  OrvoYoutubeVideo video;
  video.videoId = tubeReplyText(value["id"], 11);
  if (!tubeIsVideoId(video.videoId)) tubeFormat("Invalid source ID.");
  // Title and channel are single lines: a line break in either refuses the video, and with it the
  // list or lesson it came in.
  video.title = tubeReplyText(value["title"], 200, true);
  video.channelName = tubeReplyText(value["channel"], 200, true);
  return video;
}

OrvoDarirarOdadCoverage tubeCoverage(const Json& value) {
  tubeObject(value, {"mode", "durationSeconds", "ranges"});
  OrvoDarirarOdadCoverage coverage;
  coverage.durationSeconds = tubeTime(value["durationSeconds"]);
  const Json& mode = value["mode"];
  if (!mode.is_string() || (mode != "full" && mode != "sampled")) tubeFormat("Invalid source coverage.");
  if (!(coverage.durationSeconds > 0 && coverage.durationSeconds <= kTubeLongestSeconds)) {
    tubeFormat("Invalid source coverage.");
  }
  coverage.mode = orvoJsonToQString(mode.get_ref<const std::string&>());
  double previousEnd = 0;
  for (const Json& item : tubeList(value["ranges"], 1, 5)) {
    tubeObject(item, {"startSeconds", "endSeconds"});
    const double start = tubeTime(item["startSeconds"]);
    const double end = tubeTime(item["endSeconds"]);
    // Ranges go forward and may touch but not overlap. In a source of 600 s, 0 to 60 and 60 to 120
    // pass; 0 to 60 and 50 to 120 fail, because the previous end 60 lies past the start 50.
    if (!(previousEnd <= start && start < end && end <= coverage.durationSeconds)) tubeFormat("Invalid source range.");
    previousEnd = end;
    coverage.ranges.append({start, end});
  }
  // A full source is one range over the whole duration. The numbers are compared exactly, so for
  // 600 s an end of 599.9 is refused.
  if (coverage.mode == QLatin1String("full") &&
      (coverage.ranges.size() != 1 || coverage.ranges[0].startSeconds != 0 ||
       coverage.ranges[0].endSeconds != coverage.durationSeconds)) {
    tubeFormat("Incomplete full-source coverage.");
  }
  return coverage;
}

OrvoDarirarOdadDocument tubeDocument(const Json& value) {
  tubeObject(value, {"title", "introduction", "sections", "takeaways", "recallQuestions"});
  // The whole has its own limit because the limits of the parts allow far more: 12 sections of 12
  // bullets of 1,800 characters alone would make 259,200.
  if (tubeCompactBytes(value) > kTubeDocumentBytes) tubeFormat("Lesson document is too large.");
  OrvoDarirarOdadDocument document;
  for (const Json& item : tubeList(value["sections"], 1, 12)) {
    tubeObject(item, {"heading", "bullets"});
    OrvoDarirarOdadSection section;
    section.heading = tubeReplyText(item["heading"], 200);
    section.bullets = tubeTexts(item["bullets"], 1, 12, 1800);
    document.sections.append(std::move(section));
  }
  document.title = tubeReplyText(value["title"], 200);
  document.introduction = tubeReplyText(value["introduction"], 2000);
  document.takeaways = tubeTexts(value["takeaways"], 1, 12, 1800);
  // The one list of the document that may be empty.
  document.recallQuestions = tubeTexts(value["recallQuestions"], 0, 8, 1000);
  return document;
}

void tubeBounded(const Json& reply) {
  if (tubeCompactBytes(reply) > kTubeReplyBytes) tubeFormat("DarirarOdad response is too large.");
}

// The account check before an operation and after every wait inside it.
void tubeCheck(const State& state) {
  // Tested apart because isCurrent() is false for an empty uid as well, and a client without an
  // account should ask for a sign-in, not report an ended session.
  if (state.uid.isEmpty()) tubeFail(Kind::auth, "Sign in to use DarirarOdad.");
  if (!state.isCurrent()) tubeFail(Kind::auth, "This DarirarOdad session has ended. Reopen it to continue.");
}

// The user context of lessons and follow-ups; its "context" is always empty.
Json tubeContext(const State& state) {
  tubeCheck(state);
  Json context = Json::object();
  tubeCheck(state);
  Json owner = Json::object();
  owner["owner"] = orvoJsonText(QStringLiteral("firebase:") + state.uid);
  owner["context"] = std::move(context);
  return owner;
}

// Gives empty text when the details hold no code, which matches none of the names it is compared
// with.
QString tubeDetailsCode(const FirebaseCallableRestException& error) {
  const Json& details = error.details();
  if (!details.is_object()) return {};
  const auto code = details.find("code");
  if (code == details.end() || !code->is_string()) return {};
  return orvoJsonToQString(code->get_ref<const std::string&>());
}

// The one failure an error of an operation stands for.
OrvoDarirarOdadFailure tubeFailureOf(const std::exception_ptr& error) {
  const auto failure = [](Kind kind, const char* sentence) {
    return OrvoDarirarOdadFailure(kind, QString::fromUtf8(sentence));
  };
  const auto service = [](QString detail = {}) {
    return OrvoDarirarOdadFailure(
        Kind::service, QStringLiteral("DarirarOdad could not complete this request. Please try again."), detail);
  };
  try {
    // Rethrowing lets the handlers below sort a stored exception by its type. The pointer must not
    // be null; tubeRun() fills it inside a catch.
    std::rethrow_exception(error);
  } catch (const OrvoDarirarOdadFailure& known) {
    return known;
  } catch (const FirebaseCallableRestException& callable) {
    const QString code = callable.code();
    const QString details = tubeDetailsCode(callable);
    // Comes before the other codes, so a failed-precondition whose details say
    // transcript_unavailable is reported as a missing transcript and not as an unavailable
    // service.
    if (code == QLatin1String("not-found") || details == QLatin1String("transcript_unavailable")) {
      return failure(Kind::transcript, "This transcript is no longer available. Choose another title or try again.");
    }
    if (code == QLatin1String("unauthenticated") || code == QLatin1String("permission-denied")) {
      return failure(Kind::auth, "Sign in again to continue with DarirarOdad.");
    }
    if (code == QLatin1String("failed-precondition")) {
      if (details == QLatin1String("service_not_configured")) {
        return failure(Kind::unavailable, "DarirarOdad is waiting for its transcript service to be connected.");
      }
      return failure(Kind::unavailable, "DarirarOdad is unavailable for this request. Please try again later.");
    }
    if (code == QLatin1String("resource-exhausted")) {
      return failure(Kind::service, "DarirarOdad is temporarily at its limit. Please try again later.");
    }
    return service();
  } catch (const OrvoNetworkError& network) {
    // No connection; the transport's own time-out reads as the operation's.
    if (network.kind() == OrvoNetworkError::Kind::Network) {
      return failure(Kind::offline, "Reconnect to the internet and try DarirarOdad again.");
    }
    if (network.kind() == OrvoNetworkError::Kind::Timeout) {
      return failure(Kind::offline, "DarirarOdad timed out. Please try again.");
    }
    return service();
  } catch (const OrvoFormatError& refused) {
    // The detail tells which rule the content broke, although the message stays general.
    return service(refused.message());
  } catch (...) {
    return service();
  }
}

// Runs one operation within 180 s and maps its errors; a reply after the limit is dropped.
template <typename T>
QCoro::Task<T> tubeRun(OrvoClock& clock, QCoro::Task<T> operation) {
  // Shared because two waits look at the same outcome: the one bounded by the clock and the one
  // that fetches the value. Running out of time does not cancel the operation here.
  const OrvoCompletion<T> outcome = orvoShareTask(std::move(operation));
  auto within = orvoWithin(clock, kTubeLimitMicros, outcome);
  const bool inTime = co_await std::move(within);
  if (!inTime) tubeFail(Kind::offline, "DarirarOdad timed out. Please try again.");
  std::exception_ptr error;
  // The timeout failure above stands outside this block, so it is not mapped again. What the
  // operation threw comes out of this wait and is kept, to be replaced by its mapped failure
  // below.
  try {
    auto waiting = outcome.wait();
    T value = co_await std::move(waiting);
    co_return value;
  } catch (...) {
    error = std::current_exception();
  }
  throw tubeFailureOf(error);
}

// One callable serves the three operations; the request's action field tells them apart.
QCoro::Task<Json> tubeCall(const std::shared_ptr<State>& state, Json request) {
  return state->call(QStringLiteral("darirarOdad"), std::move(request));
}

QCoro::Task<QList<OrvoYoutubeVideo>> tubeSearch(std::shared_ptr<State> state, QString topic) {
  tubeCheck(*state);
  const std::optional<QString> query = tubeInput(topic, 100, true);
  if (!query) tubeFail(Kind::invalid, "Enter a topic from 1 to 100 characters.");
  Json request = Json::object();
  request["action"] = "search";
  request["query"] = orvoJsonText(*query);
  auto calling = tubeCall(state, std::move(request));
  const Json reply = co_await std::move(calling);
  // The account may have changed or the client been closed during the wait; the reply is then
  // dropped before it is read.
  tubeCheck(*state);
  tubeObject(reply, {"videos"});
  QList<OrvoYoutubeVideo> videos;
  QSet<QString> ids;
  // No videos is a valid answer; the same id twice is not, and refuses the whole list.
  for (const Json& item : tubeList(reply["videos"], 0, 20)) {
    OrvoYoutubeVideo video = tubeVideo(item);
    if (ids.contains(video.videoId)) tubeFormat("Duplicate videos.");
    ids.insert(video.videoId);
    videos.append(std::move(video));
  }
  co_return videos;
}

QCoro::Task<OrvoDarirarOdadLesson> tubeLesson(std::shared_ptr<State> state, OrvoYoutubeVideo video, QString topic,
                                              QString version) {
  tubeCheck(*state);
  if (!tubeIsVideoId(video.videoId)) tubeFormat("Invalid source ID.");
  // Compared as given, without trimming or folding case, so "Short" is refused.
  if (version != QLatin1String("short") && version != QLatin1String("long")) {
    tubeFail(Kind::invalid, "Choose a short or long version.");
  }
  const std::optional<QString> cleanTopic = tubeInput(topic, 100, true);
  if (!cleanTopic) tubeFail(Kind::invalid, "Enter a topic from 1 to 100 characters.");
  Json context = tubeContext(*state);
  tubeCheck(*state);
  Json request = Json::object();
  request["action"] = "lesson";
  request["videoId"] = orvoJsonText(video.videoId);
  request["topic"] = orvoJsonText(*cleanTopic);
  request["version"] = orvoJsonText(version);
  request["ul"] = std::move(context);
  auto calling = tubeCall(state, std::move(request));
  const Json reply = co_await std::move(calling);
  tubeCheck(*state);
  tubeBounded(reply);
  tubeObject(reply, {"protocol", "video", "coverage", "document"});
  // Read only after tubeObject() has shown that the key exists. A protocol that is not a string
  // compares unequal and is refused as well.
  if (reply["protocol"] != "trinity.tube.v1") tubeFormat("Unsupported lesson response.");
  OrvoDarirarOdadLesson lesson;
  lesson.video = tubeVideo(reply["video"]);
  // Title and channel are taken from the reply, so the id is what ties the lesson to the chosen
  // video.
  if (lesson.video.videoId != video.videoId) tubeFormat("Lesson source mismatch.");
  lesson.coverage = tubeCoverage(reply["coverage"]);
  lesson.document = tubeDocument(reply["document"]);
  co_return lesson;
}

QCoro::Task<OrvoDarirarOdadChatReply> tubeAsk(std::shared_ptr<State> state, QString videoId,
                                             QList<OrvoDarirarOdadTurn> history, QString question) {
  tubeCheck(*state);
  if (!tubeIsVideoId(videoId)) tubeFormat("Invalid source ID.");
  const std::optional<QString> cleanQuestion = tubeInput(question, 4000, false);
  if (!cleanQuestion) tubeFail(Kind::invalid, "Enter a question of up to 4,000 characters.");
  // Keeps the last ten turns: of 13, those at index 3 to 12. If they encode to more than 64,000
  // bytes, the oldest go one by one; ten turns of 12,000 plain letters shrink to five, a little
  // over 60,000 bytes.
  const qsizetype first = std::max<qsizetype>(0, history.size() - kTubeHistoryTurns);
  Json entries = Json::array();
  for (qsizetype i = first; i < history.size(); ++i) {
    const OrvoDarirarOdadTurn& turn = history[i];
    // Turns before first are not looked at. Among the others, a bad role or a blank or overlong
    // text stops the question; it is not sent with a gap in the conversation.
    if (turn.role != QLatin1String("user") && turn.role != QLatin1String("assistant")) {
      tubeFail(Kind::invalid, "The conversation is invalid.");
    }
    Json entry = Json::object();
    entry["role"] = orvoJsonText(turn.role);
    entry["content"] = orvoJsonText(tubeReplyText(turn.content, 12000, false));
    entries.push_back(std::move(entry));
  }
  while (!entries.empty() && tubeCompactBytes(entries) > kTubeHistoryBytes) entries.erase(entries.begin());
  Json context = tubeContext(*state);
  tubeCheck(*state);
  Json request = Json::object();
  request["action"] = "followup";
  request["videoId"] = orvoJsonText(videoId);
  request["question"] = orvoJsonText(*cleanQuestion);
  request["history"] = std::move(entries);
  request["ul"] = std::move(context);
  auto calling = tubeCall(state, std::move(request));
  const Json reply = co_await std::move(calling);
  tubeCheck(*state);
  tubeBounded(reply);
  tubeObject(reply, {"protocol", "videoId", "answer", "usesOutsideKnowledge"});
  // The type tests come before get_ref() here and get<bool>() below, since both throw on another
  // type. The id must be the one asked about.
  if (reply["protocol"] != "trinity.tube.chat.v1" || !reply["videoId"].is_string() ||
      orvoJsonToQString(reply["videoId"].get_ref<const std::string&>()) != videoId ||
      !reply["usesOutsideKnowledge"].is_boolean()) {
    tubeFormat("Conversation source mismatch.");
  }
  OrvoDarirarOdadChatReply answer;
  answer.answer = tubeReplyText(reply["answer"], 12000);
  answer.usesOutsideKnowledge = reply["usesOutsideKnowledge"].get<bool>();
  co_return answer;
}

}  // namespace

OrvoDarirarOdadFailure::OrvoDarirarOdadFailure(OrvoDarirarOdadFailureKind kind, QString message, QString detail)
    : OrvoError(QStringLiteral("darirarOdad"), std::move(message)), kind_(kind), detail_(std::move(detail)) {}

QString OrvoDarirarOdadFailure::typeName() const { return QStringLiteral("OrvoDarirarOdadFailure"); }

QUrl OrvoDarirarOdadLesson::sourceUrl() const {
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setHost(QStringLiteral("www.youtube.com"));
  url.setPath(QStringLiteral("/watch"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("v"), video.videoId);
  url.setQuery(query);
  return url;
}

OrvoDarirarOdadClient::OrvoDarirarOdadClient(Call call, CurrentUid currentUid, QString uid, OrvoClock* clock)
    : state_(std::make_shared<State>()) {
  // An empty uid is let through: the client can be made while nobody is signed in, and its
  // operations then fail with the sign-in sentence. The length counts UTF-16 units.
  if (uid.size() > 128 || tubeHasControl(uid, true)) {
    throw OrvoArgumentError(QStringLiteral("uid"), QStringLiteral("DarirarOdad needs a valid account identity."));
  }
  state_->call = std::move(call);
  state_->currentUid = std::move(currentUid);
  state_->uid = std::move(uid);
  state_->clock = clock ? clock : &OrvoClock::system();
}

const QString& OrvoDarirarOdadClient::uid() const { return state_->uid; }

bool OrvoDarirarOdadClient::isCurrent() const { return state_->isCurrent(); }

// Sets a mark and cancels nothing: an operation waiting for its reply fails at the account check
// that follows it. A closed client stays closed.
void OrvoDarirarOdadClient::close() { state_->closed = true; }

// A refused topic does not throw from this call. The coroutine keeps the exception in its task,
// and it comes out, mapped, when the returned task is awaited.
QCoro::Task<QList<OrvoYoutubeVideo>> OrvoDarirarOdadClient::search(QString topic) const {
  return tubeRun(*state_->clock, tubeSearch(state_, std::move(topic)));
}

QCoro::Task<OrvoDarirarOdadLesson> OrvoDarirarOdadClient::createLesson(OrvoYoutubeVideo video, QString topic,
                                                                      QString version) const {
  return tubeRun(*state_->clock, tubeLesson(state_, std::move(video), std::move(topic), std::move(version)));
}

// The history runs oldest first, since tubeAsk() keeps its end; the new question goes in a field
// of its own.
QCoro::Task<OrvoDarirarOdadChatReply> OrvoDarirarOdadClient::ask(QString videoId, QList<OrvoDarirarOdadTurn> history,
                                                                QString question) const {
  return tubeRun(*state_->clock, tubeAsk(state_, std::move(videoId), std::move(history), std::move(question)));
}
