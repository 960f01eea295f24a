/*
 * Builds the lists of resource ids and adapters, each taking one text and giving one text, that a
 * report run looks up by capability. rozezorirAppAdapters puts its inputs into one shared
 * AdapterGuard, and the entries capture it together with a copy of the services. A call checks the
 * guard, makes what it needs with tokens or cloud calls routed through that guard, awaits the
 * answer and flattens it to text. The pipeline entries also keep a journal entry per phase, so a
 * repeated call can reuse finished phases. The local entries need no guard and read only the study
 * source or the workout function.
 */
#include "app/trinity/orvo_rozezorir_adapters.h"

#include <QtCore/QHash>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <utility>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/ports/orvo_native_input_adapters.h"
#include "app/trinity/orvo_trinity_tube.h"

namespace {

// Also thrown when the token or cloud function is empty, so a caller cannot tell that case from a
// changed account.
const char* const kAdaptersAccountChanged = "Account changed.";

// The guards every app entry shares; copied into each call so the map may go meanwhile.
struct AdapterGuard {
  // Held by value in a const object behind a shared pointer. operations is itself a shared
  // pointer, so journal entries written after the guard was made are visible through it.
  RozezorirAdapterInputs in;

  // An empty currentUid counts as nobody signed in and throws, while an empty isAlive counts as
  // alive. With uid "a", a currentUid that now gives "b" throws, and so does one that gives none.
  void check() const {
    const std::optional<QString> now = in.currentUid ? in.currentUid() : std::nullopt;
    if (!now || *now != in.uid || (in.isAlive && !in.isAlive())) {
      throw OrvoStateError(QString::fromUtf8(kAdaptersAccountChanged));
    }
  }
  // The coroutine holds only this, not a share of the guard, so whoever calls it must keep the
  // guard until the task ends; the adapter coroutines do so with their by-value guard parameter.
  QCoro::Task<QString> token() const {
    check();
    if (!in.tokenForUid) throw OrvoStateError(QString::fromUtf8(kAdaptersAccountChanged));
    auto fetching = in.tokenForUid();
    QString token = co_await std::move(fetching);
    // The account may change while the token is fetched. Without this second check a token fetched
    // for the earlier account would still be handed to the client.
    check();
    co_return token;
  }
  // name and data are taken by value because they must live in the coroutine frame. As in token(),
  // only this is kept, so the guard has to outlive the call.
  QCoro::Task<OrvoJson> call(QString name, OrvoJson data) const {
    check();
    if (!in.callable) throw OrvoStateError(QString::fromUtf8(kAdaptersAccountChanged));
    auto calling = in.callable(std::move(name), std::move(data));
    OrvoJson result = co_await std::move(calling);
    co_return result;
  }
};
using AdapterGuardRef = std::shared_ptr<const AdapterGuard>;

// The lambda owns a share of the guard, which keeps the guard alive as long as the client holds
// its token provider.
OrvoRenderChatClient::TokenProvider guardedTokens(const AdapterGuardRef& guard) {
  return [guard]() { return guard->token(); };
}
OrvoCloudCall guardedCalls(const AdapterGuardRef& guard) {
  return [guard](QString name, OrvoJson data) { return guard->call(std::move(name), std::move(data)); };
}

// Text that does not parse and valid JSON of another kind get different sentences: "[1]" parses,
// so it fails on the second test. Callers may use find() on the result without testing its type
// again.
OrvoJson adapterObject(const QString& input) {
  const OrvoJson top = orvoJsonParse(input.toUtf8(), QStringLiteral("Resource input is not valid JSON."));
  if (!top.is_object()) throw OrvoFormatError(QStringLiteral("Resource input must be a JSON object."));
  return top;
}

// Sends one prompt to one Boost endpoint. The parameters are by value because the adapter lambda
// returns as soon as this coroutine first suspends, and its own arguments are gone by then.
QCoro::Task<QString> adapterBoost(AdapterGuardRef guard, RozezorirAdapterServices services, OrvoBoostEndpoint endpoint,
                                  QString prompt, bool vaderez) {
  guard->check();
  OrvoRenderChatClient chat(guardedTokens(guard), services.chat);
  std::exception_ptr failure;
  QString reply;
  try {
    // For this one tool the typed text is first turned into a payload by vaderezPayload, and that
    // payload is sent in its place. The function is known to be set, because the entry is not
    // registered without it.
    if (vaderez) {
      auto grounding = services.vaderezPayload(prompt);
      prompt = co_await std::move(grounding);
    }
    auto sending = chat.sendBoost(endpoint, prompt);
    reply = co_await std::move(sending);
  } catch (...) {
    failure = std::current_exception();
  }
  // The failure is held back rather than left to escape, so close() runs after success and after
  // an exception alike, before the caller sees either.
  chat.close();
  if (failure) std::rethrow_exception(failure);
  co_return reply;
}

QCoro::Task<QString> adapterFriend(AdapterGuardRef guard, RozezorirAdapterServices services, QString name, QString message) {
  guard->check();
  const auto uids = guard->in.currentUid;
  // The friends client takes a plain text for the uid, so nobody signed in, or an empty
  // currentUid, becomes an empty string. The function is copied into the lambda and does not
  // depend on this frame.
  OrvoTrinityFriendsClient friends(guardedTokens(guard), [uids] { return uids ? uids().value_or(QString()) : QString(); },
                                   {services.chat, services.friendsLibrary});
  std::exception_ptr failure;
  QString reply;
  try {
    auto sending = friends.send(name, message);
    reply = co_await std::move(sending);
  } catch (...) {
    failure = std::current_exception();
  }
  friends.close();
  if (failure) std::rethrow_exception(failure);
  co_return reply;
}

QCoro::Task<QString> adapterLiving(AdapterGuardRef guard, RozezorirAdapterServices services, OrvoRenderEndpoint endpoint,
                                   QString message) {
  guard->check();
  const OrvoClock& clock = services.clock ? *services.clock : OrvoClock::system();
  // The session id is made from the clock on each call, so a call does not carry on an earlier
  // conversation. A clock reading of 1700000000000000 gives "rozezorir-1700000000000000".
  const QString session = QStringLiteral("rozezorir-") + QString::number(clock.nowMicros());
  OrvoRenderChatClient chat(guardedTokens(guard), services.chat);
  std::exception_ptr failure;
  QString reply;
  try {
    auto sending = chat.send(endpoint, message, session);
    const OrvoRenderChatResponse response = co_await std::move(sending);
    reply = response.reply;
  } catch (...) {
    failure = std::current_exception();
  }
  chat.close();
  if (failure) std::rethrow_exception(failure);
  co_return reply;
}

// One pipeline call (a phase or the master) answered from the journal when done there, refused
// when only started there, else recorded as started, sent and recorded as done.
QCoro::Task<QString> adapterPhase(AdapterGuardRef guard, std::shared_ptr<OrvoRenderChatClient> chat, QString key,
                                  OrvoBoostEndpoint endpoint, QString provider, QString prompt) {
  guard->check();
  // No journal, or no entry under this key, gives an empty text, which matches neither "started"
  // nor "done:" and so leads to a fresh call.
  const QString recorded = guard->in.operations ? guard->in.operations->value(key) : QString();
  if (recorded == QLatin1String("started")) throw OrvoStateError(QStringLiteral("Phase outcome is unknown; not repeated."));
  // Five is the length of "done:", so "done:abc" gives "abc" and a bare "done:" gives an empty
  // reply. The reply is not sent for again.
  if (recorded.startsWith(QLatin1String("done:"))) co_return recorded.mid(5);
  // The mark has to be stored before the request goes out. If the program stops between the two
  // writes, the next attempt finds "started" and refuses, instead of paying for the phase a second
  // time. checkpoint is called untested, so pipeline entries need one.
  auto starting = guard->in.checkpoint(key, QStringLiteral("started"));
  co_await std::move(starting);
  guard->check();
  auto sending = chat->sendThreeD(endpoint, prompt, provider);
  const QString reply = co_await std::move(sending);
  // The reply is recorded before the account is checked again, so a paid answer stays in the
  // journal even when the check that follows throws.
  auto finishing = guard->in.checkpoint(key, QStringLiteral("done:") + reply);
  co_await std::move(finishing);
  guard->check();
  co_return reply;
}

QCoro::Task<QString> adapterPipeline(AdapterGuardRef guard, RozezorirAdapterServices services, QString program, QString input,
                                     RozezorirCallContext context) {
  guard->check();
  // Shared, because the phase callback keeps its own hold on the client and is moved into the
  // pipeline, while this coroutine still needs the client to close it.
  auto chat = std::make_shared<OrvoRenderChatClient>(guardedTokens(guard), services.chat);
  std::exception_ptr failure;
  QString master;
  try {
    // Both ids go into the journal keys. With either one empty, phases of different reports or
    // operations could land on the same key and answer for each other.
    if (context.reportId.isEmpty() || context.operationId.isEmpty()) {
      throw OrvoStateError(QStringLiteral("Durable pipeline context is required."));
    }
    // Numbered from 0 over the ten calls of one resource call, unlike the phase ids.
    auto counter = std::make_shared<int>(0);
    // Report "r1" and operation "o2" give "r1/o2/phase-0", "r1/o2/phase-1" and so on. The client
    // journals the operation itself under "r1/o2", so these keys lie beside that entry without
    // touching it.
    const QString prefix = context.reportId + QLatin1Char('/') + context.operationId + QStringLiteral("/phase-");
    OrvoBoostPhaseCall phase = [guard, chat, counter, prefix](OrvoBoostEndpoint endpoint, QString provider,
                                                             QString prompt) -> QCoro::Task<QString> {
      // The number is taken when the callback is called, not when its answer arrives. A repeated
      // call finds its recorded replies only while the pipeline asks for its phases in the same
      // order as before.
      const int n = (*counter)++;
      return adapterPhase(guard, chat, prefix + QString::number(n), endpoint, std::move(provider), std::move(prompt));
    };
    OrvoNativeReportRequest request;
    request.program = program;
    request.request = input;
    // These ids run from "phase-1" to "phase-9" and are given to the pipeline; they are not the
    // journal keys.
    for (int i = 1; i <= 9; ++i) request.phaseIds << QStringLiteral("phase-%1").arg(i);
    auto running = services.neighbours.boostPipeline(std::move(phase), std::move(request));
    const OrvoNativeReportOutput output = co_await std::move(running);
    master = output.master;
  } catch (...) {
    failure = std::current_exception();
  }
  chat->close();
  if (failure) std::rethrow_exception(failure);
  co_return master;
}

QCoro::Task<QString> adapterTube(AdapterGuardRef guard, QString topic) {
  guard->check();
  OrvoDarirarOdadClient client(guardedCalls(guard), guard->in.currentUid, guard->in.uid);
  std::exception_ptr failure;
  QStringList lines;
  try {
    auto searching = client.search(topic);
    const QList<OrvoYoutubeVideo> videos = co_await std::move(searching);
    for (qsizetype i = 0; i < videos.size() && i < 8; ++i) {
      const OrvoYoutubeVideo& video = videos.at(i);
      QUrl watch(QStringLiteral("https://www.youtube.com/watch"));
      // The video id goes in as a query item rather than by joining texts, so a character such as
      // "&" in it is encoded and cannot start another parameter.
      QUrlQuery query;
      query.addQueryItem(QStringLiteral("v"), video.videoId);
      watch.setQuery(query);
      lines << video.title + QStringLiteral(" — ") + video.channelName + QStringLiteral("; ") + watch.toString();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  client.close();
  if (failure) std::rethrow_exception(failure);
  co_return lines.join(QLatin1Char('\n'));
}

struct JobsInput {
  QString zip;
  QString keywords;
  bool remoteOnly = false;
};

// zip must be present and text; keywords may be left out but must be text when given. The
// five-digit form and the length limits are not tested here but in rzValidateInput, before the run
// calls the adapter.
JobsInput jobsInputOf(const QString& input) {
  const OrvoJson top = adapterObject(input);
  const auto zip = top.find("zip");
  const auto keywords = top.find("keywords");
  if (zip == top.end() || !zip->is_string() || (keywords != top.end() && !keywords->is_string())) {
    throw OrvoFormatError(QStringLiteral("Job search input is malformed."));
  }
  JobsInput out;
  out.zip = orvoJsonToQString(zip->get<std::string>());
  if (keywords != top.end()) out.keywords = orvoJsonToQString(keywords->get<std::string>());
  // Only the JSON value true asks for remote work; the text "true" does not.
  const auto remote = top.find("remoteOnly");
  // The type is tested before get<bool>(), which throws on a value of another type. Anything other
  // than a boolean therefore reads as false.
  out.remoteOnly = remote != top.end() && remote->is_boolean() && remote->get<bool>();
  return out;
}

QCoro::Task<QString> adapterJobs(AdapterGuardRef guard, RozezorirAdapterServices services, QString input) {
  guard->check();
  const JobsInput in = jobsInputOf(input);
  // Handed to the job search so it can ask during its own waits. It compares the account only and
  // does not look at isAlive.
  const std::function<bool()> stillCurrent = [guard] {
    const std::optional<QString> now = guard->in.currentUid ? guard->in.currentUid() : std::nullopt;
    return now && *now == guard->in.uid;
  };
  auto searching = services.neighbours.jobsSearch(guardedCalls(guard), stillCurrent, in.keywords, in.remoteOnly, in.zip);
  const QList<OrvoRozezorirJobListing> jobs = co_await std::move(searching);
  QStringList entries;
  for (const OrvoRozezorirJobListing& job : jobs) {
    // Each job takes two lines: "Title — Employer, Location. Salary" and then the address to apply
    // at.
    entries << job.title + QStringLiteral(" — ") + job.employer + QStringLiteral(", ") + job.location +
                   QStringLiteral(". ") + job.salary + QLatin1Char('\n') + job.applyUrl;
  }
  co_return entries.join(QLatin1Char('\n'));
}

QCoro::Task<QString> adapterChef(AdapterGuardRef guard, RozezorirAdapterServices services, QString meal) {
  guard->check();
  // An empty loader is replaced by the shipped corpus here, before the service is built. The clock
  // is passed on as it is, and may be null.
  FirebaseTempleChefService chef(services.chefCorpus ? services.chefCorpus : FirebaseTempleChefService::CorpusLoader(&OrvoChefCorpus::load),
                                 guardedCalls(guard), services.clock);
  auto preparing = chef.prepareFreeform(meal);
  const OrvoPreparedRecipe recipe = co_await std::move(preparing);
  co_return recipe.body() + QStringLiteral("\nSource books: ") + recipe.sourceBooks().join(QStringLiteral("; "));
}

// The common form of a quoted verse, "ORX key: text". localPrayer builds the same form by hand,
// because it keeps only keys and texts, so a change here belongs there too.
QString verseLine(const OrxVerse& verse) {
  return QStringLiteral("ORX ") + verse.reference.key() + QStringLiteral(": ") + verse.text;
}

}  // namespace

// The entries come out in the order they are added below. The map can be dropped while a call is
// under way, since the adapter coroutines own their guard and services.
RozezorirResources rozezorirAppAdapters(RozezorirAdapterInputs inputs, RozezorirAdapterServices services) {
  const AdapterGuardRef guard = std::make_shared<const AdapterGuard>(AdapterGuard{std::move(inputs)});
  RozezorirResources out;
  const auto add = [&out](const QString& id, RozezorirAdapter adapter) { out.emplace_back(id, std::move(adapter)); };

  using E = OrvoBoostEndpoint;
  const std::pair<const char*, E> tools[] = {
      {"stress-management", E::stressManagement}, {"vozoz", E::vozoz},
      {"larkquill", E::larkquill},                {"action", E::action},
      {"vaderez", E::vaderez},                    {"simulator", E::simulator},
      {"problem-solving", E::problemSolving},     {"truth-detector", E::truthDetector},
      {"deep-thinking", E::deepThinking},         {"priority", E::priority},
  };
  for (const auto& [key, endpoint] : tools) {
    const bool vaderez = QLatin1String(key) == QLatin1String("vaderez");
    // The entry is left out altogether, so a plan made from the available ids is not offered this
    // tool.
    if (vaderez && !services.vaderezPayload) continue;
    const E chosen = endpoint;
    // The lambda is no coroutine itself: it passes copies of its captures to adapterBoost, whose
    // frame then owns them. The call context is ignored, as it is in the other entries apart from
    // the pipelines.
    add(QStringLiteral("boost.") + QString::fromLatin1(key), [guard, services, chosen, vaderez](QString input, RozezorirCallContext) {
      return adapterBoost(guard, services, chosen, std::move(input), vaderez);
    });
  }
  // The same word serves as the end of the id and as the name given to the friends client, so
  // "vivor" is reached as "friend.vivor".
  for (const char* name : {"redovariv", "vivor", "razud", "dizid", "bible"}) {
    const QString friendName = QString::fromLatin1(name);
    add(QStringLiteral("friend.") + friendName, [guard, services, friendName](QString input, RozezorirCallContext) {
      return adapterFriend(guard, services, friendName, std::move(input));
    });
  }
  const std::pair<const char*, OrvoRenderEndpoint> personas[] = {
      {"jesus", OrvoRenderEndpoint::jesus}, {"god", OrvoRenderEndpoint::god}, {"word", OrvoRenderEndpoint::word}};
  for (const auto& [name, endpoint] : personas) {
    const OrvoRenderEndpoint chosen = endpoint;
    add(QStringLiteral("living.") + QString::fromLatin1(name), [guard, services, chosen](QString input, RozezorirCallContext) {
      return adapterLiving(guard, services, chosen, std::move(input));
    });
  }
  if (services.neighbours.boostPipeline) {
    // The id and the program name differ: "boost.3d" runs "boost-3d" and "boost.ministry" runs
    // "ministry". The client's run tests for these two ids by their text, so they must match
    // there.
    for (const auto& [id, program] : {std::pair{"boost.3d", "boost-3d"}, std::pair{"boost.ministry", "ministry"}}) {
      const QString programName = QString::fromLatin1(program);
      add(QString::fromLatin1(id), [guard, services, programName](QString input, RozezorirCallContext context) {
        return adapterPipeline(guard, services, programName, std::move(input), std::move(context));
      });
    }
  }
  add(QStringLiteral("tube.search"), [guard](QString input, RozezorirCallContext) { return adapterTube(guard, std::move(input)); });
  if (services.neighbours.jobsSearch) {
    add(QStringLiteral("jobs.search"), [guard, services](QString input, RozezorirCallContext) {
      return adapterJobs(guard, services, std::move(input));
    });
  }
  add(QStringLiteral("chef.recipe"), [guard, services](QString input, RozezorirCallContext) {
    return adapterChef(guard, services, std::move(input));
  });
  return out;
}

namespace {

// No match gives an empty text, which the run turns into an "empty" contribution.
QCoro::Task<QString> localScripture(RozezorirStudySource study, QString text) {
  auto loading = study();
  const StudyRepository::Shared repository = co_await std::move(loading);
  auto searching = repository->search(text, 2);
  const QList<OrxVerse> verses = co_await std::move(searching);
  QStringList lines;
  for (const OrxVerse& verse : verses) lines << verseLine(verse);
  co_return lines.join(QLatin1Char('\n'));
}

// The first line carries the total, which is counted apart from the verses listed. It is written
// even when nothing matched, so the result is not blank and the run does not class it as empty.
QCoro::Task<QString> localConcordance(RozezorirStudySource study, QString word) {
  auto loading = study();
  const StudyRepository::Shared repository = co_await std::move(loading);
  auto looking = repository->concordance(word, 2);
  const StudyConcordance found = co_await std::move(looking);
  QStringList lines;
  for (const OrxVerse& verse : found.matches) lines << verseLine(verse);
  co_return word + QStringLiteral(": ") + QString::number(found.total) + QStringLiteral(" matching verses.\n") +
      lines.join(QLatin1Char('\n'));
}

struct PrayerInput {
  QStringList keywords;
  std::optional<QString> theme;
};

// The keywords list is required but may be empty. A theme that is not text is treated as absent,
// and matters only when the keywords find nothing.
PrayerInput prayerInputOf(const QString& input) {
  const OrvoJson top = adapterObject(input);
  const auto keywords = top.find("keywords");
  if (keywords == top.end() || !keywords->is_array()) throw OrvoFormatError(QStringLiteral("Prayer input is malformed."));
  PrayerInput out;
  for (const OrvoJson& keyword : *keywords) {
    if (!keyword.is_string()) throw OrvoFormatError(QStringLiteral("Prayer input is malformed."));
    out.keywords << orvoJsonToQString(keyword.get<std::string>());
  }
  const auto theme = top.find("theme");
  if (theme != top.end() && theme->is_string()) out.theme = orvoJsonToQString(theme->get<std::string>());
  return out;
}

// Verses by key in the order first found; a verse found again keeps its place.
struct PrayerVerses {
  // QHash has no dependable order, so the order found is kept here while texts serves for lookup.
  // keep() adds to both together, so each key listed has a text.
  QStringList keys;
  QHash<QString, QString> texts;
  void keep(const QList<OrxVerse>& verses) {
    for (const OrxVerse& verse : verses) {
      const QString key = verse.reference.key();
      if (texts.contains(key)) continue;
      keys << key;
      texts.insert(key, verse.text);
    }
  }
};

// Looks up the keywords one after another and searches for the theme only when none of them gave a
// verse. Up to six verses are returned, in the order first found.
QCoro::Task<QString> localPrayer(RozezorirStudySource study, QString input) {
  const PrayerInput in = prayerInputOf(input);
  auto loading = study();
  const StudyRepository::Shared repository = co_await std::move(loading);
  PrayerVerses found;
  for (const QString& word : in.keywords) {
    auto looking = repository->concordance(word, 2);
    const StudyConcordance concordance = co_await std::move(looking);
    found.keep(concordance.matches);
  }
  if (found.keys.isEmpty()) {
    if (!in.theme) throw OrvoFormatError(QStringLiteral("Prayer input is malformed."));
    auto searching = repository->search(*in.theme, 3);
    const QList<OrxVerse> themed = co_await std::move(searching);
    found.keep(themed);
  }
  if (found.keys.isEmpty()) {
    // rzContribution recognises this result by its opening words, "No matching ORX", and marks it
    // empty. Changing them here alone would make it count as a completed contribution.
    co_return QStringLiteral("No matching ORX passage was retrieved for this prayer theme. Do not invent a verse.");
  }
  QStringList lines;
  for (qsizetype i = 0; i < found.keys.size() && i < 6; ++i) {
    lines << QStringLiteral("ORX ") + found.keys.at(i) + QStringLiteral(": ") + found.texts.value(found.keys.at(i));
  }
  co_return QStringLiteral("Prayer theme: ") + in.theme.value_or(QString()) +
      QStringLiteral(". Retrieved ORX Scripture; compose the offered prayer separately.\n") + lines.join(QLatin1Char('\n'));
}

}  // namespace

RozezorirResources rozezorirLocalAdapters(RozezorirStudySource study,
                                          std::function<QList<OrvoRozezorirWorkoutItem>(OrvoRozezorirWorkoutLevel)> workout) {
  RozezorirResources out;
  out.emplace_back(QStringLiteral("local.scripture"), [study](QString input, RozezorirCallContext) {
    return localScripture(study, std::move(input));
  });
  out.emplace_back(QStringLiteral("local.concordance"), [study](QString input, RozezorirCallContext) {
    return localConcordance(study, std::move(input));
  });
  out.emplace_back(QStringLiteral("local.prayer"), [study](QString input, RozezorirCallContext) {
    return localPrayer(study, std::move(input));
  });
  if (workout) {
    // This lambda is itself a coroutine, so workout is read from the lambda object and not from
    // the frame. It has no co_await; one added before that read would need the lambda kept alive
    // until then.
    out.emplace_back(QStringLiteral("local.workout"), [workout](QString input, RozezorirCallContext) -> QCoro::Task<QString> {
      OrvoRozezorirWorkoutLevel level;
      // The match is exact and minds case, so "Easy" is refused. rzValidateInput accepts the same
      // two words.
      if (input == QLatin1String("easy")) {
        level = OrvoRozezorirWorkoutLevel::easy;
      } else if (input == QLatin1String("intermediate")) {
        level = OrvoRozezorirWorkoutLevel::intermediate;
      } else {
        throw OrvoFormatError(QStringLiteral("Choose a supported workout difficulty."));
      }
      QStringList lines;
      for (const OrvoRozezorirWorkoutItem& item : workout(level)) {
        // An item reads like "Squat: 3 sets; {kind: reps, value: 10}".
        lines << item.exercise + QStringLiteral(": ") + QString::number(item.sets) + QStringLiteral(" sets; {kind: ") +
                     item.kind + QStringLiteral(", value: ") + QString::number(item.value) + QLatin1Char('}');
      }
      co_return lines.join(QLatin1Char('\n'));
    });
  }
  return out;
}
