/*
 * Wires one account's report job to everything it needs and wraps it in a page. open() first
 * decides whether the held job can be shown again; if not, it closes it and builds context, store,
 * resources, client and job in that order, since the later pieces take parts of the earlier ones.
 * The shared context links them: a callback given to the job clears its alive flag, which the
 * guard and the adapters read. The host must take the job, because the page only borrows it.
 */
#include "app/trinity/pages/orvo_rozezorir_opener.h"

#include <QtCore/QPointer>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_log.h"
#include "app/library/orvo_codex_library.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/trinity/orvo_rozezorir_codex.h"
#include "app/trinity/orvo_rozezorir_job.h"
#include "app/trinity/pages/orvo_rozezorir_page.h"

namespace {

// One opening that built a new job: its account, whether the job is still open, its study load.
struct RozezorirContext {
  QString uid;
  bool alive = true;
  // Empty until a resource first asks for the study.
  std::optional<OrvoCompletion<StudyRepository::Shared>> study;
};

QWidget* rozezorirPageFor(RozezorirJob* job, const OrvoRozezorirPageInputs& inputs, OrvoClock* clock) {
  // A deleted controller reads as signed out.
  const QPointer<OrvoAuthController> auth(inputs.auth);
  RozezorirPage::Inputs page{job->store()};
  page.currentUid = [auth]() -> std::optional<QString> { return auth ? auth->uid() : std::nullopt; };
  page.auth = inputs.auth;
  page.job = job;
  page.openApp = inputs.host.openApp;
  page.learnTopic = inputs.host.learnTopic;
  // Leaving the page does not close the job, so a report goes on and a page can be opened on it
  // again.
  page.onDispose = [] {};
  return new RozezorirPage(std::move(page), clock);
}

nlohmann::ordered_json rozezorirOsContextJson(const OrvoRozezorirOsContext& context) {
  // Starts as an array so that no apps gives [] and not null.
  nlohmann::ordered_json apps = nlohmann::ordered_json::array();
  for (const OrvoLinuxApp& app : context.nativeApps) {
    apps.push_back({{"id", orvoJsonText(app.id)}, {"title", orvoJsonText(app.title)},
                    {"description", orvoJsonText(app.description)}});
  }
  return {{"nativeApps", std::move(apps)},
          {"inventoryError", context.inventoryError ? orvoJsonText(*context.inventoryError) : nlohmann::ordered_json()}};
}

}  // namespace

RozezorirOpener::RozezorirOpener(const OrvoShellRegistry* registry, RozezorirOpenerOptions options)
    : registry_(registry), options_(std::move(options)) {}

QWidget* RozezorirOpener::open(const OrvoRozezorirPageInputs& inputs) const {
  const OrvoRozezorirHost& host = inputs.host;
  const QString uid = inputs.uid;
  const QPointer<OrvoAuthController> auth(inputs.auth);
  OrvoRozezorirJobPort* held = host.job ? host.job() : nullptr;
  // A report in flight is never interrupted by opening Rozezorir again.
  if (held && held->isOpen() && held->isRunning() && held->owner() == uid) {
    // A held job of another type cannot feed this page; it falls through and is closed.
    if (auto* running = dynamic_cast<RozezorirJob*>(held)) return rozezorirPageFor(running, inputs, options_.clock);
  }
  // Closed before the new one is built, so it stays closed even if building fails.
  if (held) held->close();

  std::unique_ptr<RozezorirJob> job;
  try {
    const auto context = std::make_shared<RozezorirContext>();
    context->uid = uid;
    const std::function<std::optional<QString>()> currentUid = [auth]() -> std::optional<QString> {
      return auth ? auth->uid() : std::nullopt;
    };
    const std::function<void()> guard = [context, currentUid] {
      // Signed out also counts as changed: an empty optional never equals the uid.
      if (!context->alive || currentUid() != context->uid) throw OrvoStateError(QStringLiteral("Account changed."));
    };
    // The context holds nothing of the job, so the job's pieces may all hold it.
    const auto loadStudy = options_.loadStudy;
    const RozezorirStudySource study = [context, loadStudy]() -> QCoro::Task<StudyRepository::Shared> {
      // One load per context: a failure stays for the rest of it.
      if (!context->study) context->study = orvoShareTask(loadStudy ? loadStudy() : StudyRepository::load());
      // Captures of a coroutine lambda live in the lambda object, so once the wait begins only
      // locals are used. The coroutine lambdas below keep to the same order.
      const OrvoCompletion<StudyRepository::Shared> loading = *context->study;
      auto waiting = loading.wait();
      StudyRepository::Shared repository = co_await std::move(waiting);
      co_return repository;
    };
    const auto codex = std::make_shared<RozezorirCodexSearch>(OrvoCodexLibrary(), guard, 32, 3, 12);
    RozezorirStore store = RozezorirStore::onDevice(uid, options_.environment.value_or(orvoProcessEnvironment()),
                                                    options_.clock);

    // Without a registry the adapters get empty neighbours.
    const OrvoRozezorirNeighbours neighbours = registry_ ? registry_->rozezorir : OrvoRozezorirNeighbours{};
    RozezorirResources resources;
    resources.emplace_back(QStringLiteral("codex.rivuzo"), [codex](QString input, RozezorirCallContext) {
      return codex->collect(std::move(input));
    });
    for (auto& entry : rozezorirLocalAdapters(study, neighbours.workoutPlan)) resources.push_back(std::move(entry));
    RozezorirAdapterInputs adapters;
    adapters.isAlive = [context] { return context->alive; };
    // Bound to the uid this job was opened for, not to whoever is signed in when the call is made.
    adapters.callable = [auth, uid](QString name, nlohmann::ordered_json data) -> QCoro::Task<nlohmann::ordered_json> {
      if (!auth) throw OrvoStateError(QStringLiteral("Account changed."));
      auto calling = auth->callAuthenticatedForUid(uid, std::move(name), std::move(data));
      nlohmann::ordered_json result = co_await std::move(calling);
      co_return result;
    };
    adapters.currentUid = currentUid;
    adapters.uid = uid;
    adapters.checkpoint = [store](QString key, QString value) { return store.checkpoint(std::move(key), std::move(value)); };
    // Adapters and client take their operations from this one store and send their checkpoints to
    // it.
    adapters.operations = store.operations();
    adapters.tokenForUid = [auth, uid]() -> QCoro::Task<QString> {
      if (!auth) throw OrvoStateError(QStringLiteral("Account changed."));
      auto fetching = auth->requireIdTokenForUid(uid);
      QString token = co_await std::move(fetching);
      co_return token;
    };
    RozezorirAdapterServices services;
    services.neighbours = neighbours;
    if (registry_) services.vaderezPayload = registry_->nativePrograms.vaderezPayload;
    services.chat = options_.chat;
    services.clock = options_.clock;
    for (auto& entry : rozezorirAppAdapters(std::move(adapters), std::move(services))) resources.push_back(std::move(entry));

    RozezorirClientInputs client;
    client.operations = store.operations();
    client.currentUid = currentUid;
    client.resources = std::move(resources);
    const std::function<OrvoRozezorirOsContext()> osContext = host.osContext;
    // Asked at each call, so the app list is the current one and not that of the opening; a host
    // without the function gives an empty context.
    client.osContext = [osContext]() -> QCoro::Task<std::optional<nlohmann::ordered_json>> {
      co_return rozezorirOsContextJson(osContext ? osContext() : OrvoRozezorirOsContext{});
    };
    client.owner = uid;
    client.checkpoint = [store](QString key, QString value) { return store.checkpoint(std::move(key), std::move(value)); };
    client.requireIdToken = [auth]() -> QCoro::Task<QString> {
      if (!auth) throw OrvoStateError(QStringLiteral("Account changed."));
      auto fetching = auth->requireIdToken();
      QString token = co_await std::move(fetching);
      co_return token;
    };
    auto made = std::make_shared<RozezorirClient>(std::move(client), options_.client);
    // This callback is the one place that clears alive; from then on the guard throws and isAlive
    // tells the adapters so.
    job = std::make_unique<RozezorirJob>(
        inputs.auth, std::move(made), currentUid, [context] { context->alive = false; },
        store, options_.clock);
  } catch (const OrvoError& error) {
    // Only OrvoError ends here; other exceptions reach the caller. The half-built pieces are
    // released as the try block unwinds.
    orvoLog("Rozezorir", QStringLiteral("Rozezorir could not open: ") + error.typeName());
    if (host.showSnack) host.showSnack(QStringLiteral("Rozezorir storage is unavailable on this device."), 4000);
    return nullptr;
  }
  // Kept before the move, which empties job.
  RozezorirJob* shown = job.get();
  if (host.holdJob) {
    host.holdJob(std::move(job));
  } else {
    // With no holder, job is destroyed on return, so no page may point at it.
    shown = nullptr;
  }
  return shown ? rozezorirPageFor(shown, inputs, options_.clock) : nullptr;
}
