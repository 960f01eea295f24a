/*
 * Runs one persona conversation from the typed draft to the stored and displayed answer, and
 * loads, resets and journals its history. State sits in plain members such as messages_,
 * statusText_ and the busy flags; code that changes them calls rebuild(), which derives the header
 * actions, composer state, bubbles and visible area. send(), loadFirebaseConversation() and
 * refreshConversation() note turn_ and the uid before they suspend and compare them on resuming,
 * so results for an earlier account or turn are dropped. Auth changes enter through
 * accountCheck(), which wipes the conversation when the uid differs and starts the history load;
 * send() does nothing until the history is ready.
 */
#include "app/chat/pages/real_chat_pane.h"

#include <QtCore/QUuid>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QStackedLayout>

#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

#include "app/account/orvo_auth_controller.h"
#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/chat/orvo_chef_corpus.h"
#include "app/chat/orvo_trinity_voice_input.h"
#include "app/chat/orvo_zurodide_zezi_recorder.h"
#include "app/chat/pages/orvo_tamberlo_chat_chrome.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"
#include "app/chrome/orvo_design.h"
#include "app/ports/orvo_page_registry.h"
#include "app/ports/orvo_root_ports.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_frame.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/orvo_theme_markers.h"
#include "app/theme/tamberlo_material.h"
#include "app/writing/orvo_vavu_ruvez_adaptive_text_engine.h"
#include "app/writing/orvo_vavu_ruvez_editing_controller.h"
#include "app/writing/orvo_vavu_ruvez_submit_finalizer.h"

namespace {

const char kPaneModule[] = "Chat";
// The leading space matters: send() appends this directly to the message of an OrvoError.
const QString kDraftKept = QStringLiteral(" Your draft is still here.");
const QString kConnectionText = QStringLiteral("Sign in to your Firebase account to send. Your draft is still here.");
const QString kTimedOut =
    QStringLiteral("The chat service timed out. Check your connection and try Send again. Your draft is still here.");
const QString kNotCompleted =
    QStringLiteral("Your message could not complete. Check your connection and try Send again. Your draft is still here.");
// Belongs to a turn whose answer did arrive, so unlike the two texts above it says nothing about a
// draft.
const QString kCopyNotConfirmed = QStringLiteral("Reply received. Its saved copy could not be confirmed.");
const QString kArchiveNotConfirmed = QStringLiteral("Reply received. Its archive could not be confirmed.");
const QString kLoadFailed = QStringLiteral("Saved conversation could not be loaded.");
const QString kResetFailed = QStringLiteral("Conversation could not be refreshed. Please try again.");
const QString kSaved = QStringLiteral("Saved to Journal.");
const QString kSaveFailed = QStringLiteral("Conversation could not be saved.");
const QString kAboutChef = QStringLiteral(
    "Tell Revoru Vuru what you would like to make. Your temple cooking assistant helps you prepare simple or elaborate "
    "meals, with ingredients and clear cooking steps presented as easy-to-read recipe notes.");

// Runs a pane operation to its end on its own; a failure that escapes is logged by type only.
QCoro::Task<void> runChatPaneTask(QCoro::Task<void> task) {
  try {
    // Callers drop the returned task, and a QCoro coroutine keeps running without it; holding
    // `task` by value in this frame keeps the operation alive until it ends.
    co_await std::move(task);
  } catch (...) {
    orvoLog(kPaneModule, QStringLiteral("pane operation failed: ") + orvoFailureTypeName(std::current_exception()));
  }
}

void emitPaneSound(QWidget* pane, const char* wireName) {
  OrvoOsSoundControls::emitSound(pane, OrvoOsSoundEvents::byWireName(wireName));
}

// Decides which header build() makes: these three ids get the branded one, any other id the plain
// row with the about button.
bool isHomePersona(const QString& id) {
  return id == QLatin1String("jesus") || id == QLatin1String("word") || id == QLatin1String("god");
}

// Identity of a message for mergeConversationHistory(): sender plus text. A user's "Hello" gives
// "true:Hello" and the persona's gives "false:Hello", so the two are not confused, while equal
// texts from one sender share a key.
QString keyOfLocal(const RealChatPane::LocalMessage& message) {
  return (message.fromUser ? QStringLiteral("true:") : QStringLiteral("false:")) + message.text;
}

// One chat answer from the chat backend, on a client of its own that is closed afterwards.
QCoro::Task<QString> answerFromBackend(OrvoRenderEndpoint endpoint, QString message, QString token, QString sessionId,
                                       OrvoRenderChatOptions options) {
  // The token source hands back the token send() already obtained for its uid, so a change of
  // account during the request cannot put another account's token on this message.
  auto client = std::make_shared<OrvoRenderChatClient>([token]() -> QCoro::Task<QString> { co_return QString(token); },
                                                       std::move(options));
  try {
    auto sending = client->send(endpoint, std::move(message), std::move(sessionId));
    const OrvoRenderChatResponse response = co_await sending;
    client->close();
    co_return response.reply;
  } catch (...) {
    // The client is closed on the failing path too, and the exception goes on unchanged because
    // send() chooses its wording by exception type.
    client->close();
    throw;
  }
}

// Revoru Vuru: the recipe's body, prepared with the account the send began with.
QCoro::Task<QString> answerFromChef(QPointer<OrvoAuthController> auth, QString uid, QString message,
                                    FirebaseTempleChefService::CorpusLoader corpus, OrvoClock* clock) {
  // The chef service may call this after a wait, so the controller is held by QPointer and tested
  // on each call.
  FirebaseTempleChefService::Invoker invoker = [auth, uid](QString name, OrvoJson data) -> QCoro::Task<OrvoJson> {
    if (!auth) throw OrvoStateError(QStringLiteral("The signed-in account changed before the request."));
    return auth->callAuthenticatedForUid(uid, std::move(name), std::move(data));
  };
  FirebaseTempleChefService chef(std::move(corpus), std::move(invoker), clock);
  auto preparing = chef.prepareFreeform(std::move(message));
  const OrvoPreparedRecipe recipe = co_await preparing;
  co_return recipe.body();
}

// The user's message into history; a failure is not shown.
QCoro::Task<void> persistUserMessage(OrvoFirebaseConversationAdapter adapterCopy, QString channel, QString uid, QString text);

}  // namespace

// auth_ and conversation_ read the member inputs_, because the parameter `inputs` has been moved
// from by then. Members are initialised in declaration order, so inputs_ has to stay declared
// ahead of them.
RealChatPane::RealChatPane(OrvoRealChatPaneInputs inputs, RealChatPaneServices services, QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      services_(std::move(services)),
      auth_(inputs_.auth),
      conversation_(
          [auth = QPointer<OrvoAuthController>(inputs_.auth)](QString name, OrvoJson data) -> QCoro::Task<OrvoJson> {
            if (!auth) throw OrvoStateError(QStringLiteral("Sign in is required to use this Firebase service."));
            return auth->callAuthenticated(std::move(name), std::move(data));
          },
          [auth = QPointer<OrvoAuthController>(inputs_.auth)](QString uid, QString name, OrvoJson data) -> QCoro::Task<OrvoJson> {
            // This second invoker is tied to a given uid, while the first uses whichever account
            // is signed in. Both capture a QPointer instead of `this`: send() copies conversation_
            // into callbacks that can outlive the pane.
            if (!auth) throw OrvoStateError(QStringLiteral("The signed-in account changed before the request."));
            return auth->callAuthenticatedForUid(std::move(uid), std::move(name), std::move(data));
          }) {
  setObjectName(QStringLiteral("real-chat-pane-") + inputs_.destination.id);
  // Only wraps the load, so nothing is read until the chef service asks for the corpus.
  if (!services_.chefCorpus) services_.chefCorpus = [] { return OrvoChefCorpus::load(); };
  OrvoVavuRuvezAdaptiveTextEngine& engine =
      services_.correctionEngine ? *services_.correctionEngine : OrvoVavuRuvezAdaptiveTextEngine::shared();
  finalizer_ = std::make_unique<OrvoVavuRuvezSubmitFinalizer>(engine);
  voiceInput_ = new OrvoTrinityVoiceInput(services_.recognizer, this);
  // Without a controller or signed out there is no history to wait for, which lets send() get as
  // far as asking the user to sign in. In any other status this starts false and holds send()
  // back.
  historyReady_ = !auth_ || auth_->status() == OrvoAuthStatus::signedOut;

  build();
  draft_ = new OrvoVavuRuvezEditingController(composer_->editor());
  if (inputs_.initialDraft) {
    // Filled in before textChanged is connected below, so a prepared draft is not reported as the
    // user's typing.
    setComposerText(*inputs_.initialDraft);
    // Marks the draft as belonging to the present account. Otherwise the first accountCheck()
    // would see the uid differ from an unset owner and clear the composer; if the account really
    // changes before that check, the draft is still cleared.
    ownerUid_ = currentUid();
  }
  lastDraftText_ = composerText();

  connect(composer_->editor(), &QPlainTextEdit::textChanged, this, [this] { composerTextChanged(); });
  composer_->editor()->installEventFilter(this);
  connect(voiceInput_, &OrvoTrinityVoiceInput::changed, this, [this] { composer_->setVoiceState(voiceInput_->state()); });
  if (auth_) connect(auth_, &OrvoAuthController::changed, this, [this] { accountCheck(); });
  // Presses and wheel events land on child widgets, so only a filter on the application sees them
  // all. It runs for every event in the program and is therefore installed only when somebody
  // listens.
  if (inputs_.onNavigatorInteraction) qApp->installEventFilter(this);
  rebuild();
  // After the first frame, the first account check.
  QPointer<RealChatPane> self(this);
  orvoAfterFrame(this, [self] {
    if (self && !self->disposed_) self->accountCheck();
  });
}

// disposed_ goes up first because delayed callbacks, resumed coroutines and rebuild() test it. The
// connections are cut by hand since QObject would drop them only in its own destructor, after this
// class's members are gone.
RealChatPane::~RealChatPane() {
  disposed_ = true;
  if (inputs_.onNavigatorInteraction) qApp->removeEventFilter(this);
  if (auth_) disconnect(auth_, nullptr, this, nullptr);
  if (composer_) disconnect(composer_->editor(), nullptr, this, nullptr);
  voiceInput_->dispose();
  if (draft_) draft_->dispose();
}

// Account and turns.

std::optional<QString> RealChatPane::currentUid() const { return auth_ ? auth_->uid() : std::nullopt; }

// Stricter than having a uid: accountCheck() can meet a uid whose status is not signedIn, and then
// leaves the messages alone without loading.
bool RealChatPane::signedIn() const { return auth_ && auth_->status() == OrvoAuthStatus::signedIn; }

// The test to repeat after every wait that belongs to a turn. The uid alone is not enough: if an
// answer is asked for in turn 4 and the user leaves the account and comes back, the uid matches
// again, but each change raised turn_, so it is at least 6 and the answer is dropped.
bool RealChatPane::ownsChatTurn(const QString& uid, qint64 turn) const {
  return !disposed_ && currentUid() == std::optional<QString>(uid) && turn_ == turn;
}

// Runs on every change of the controller and once after the first frame, so it has to be harmless
// when nothing changed. A different uid wipes the conversation; after that, or with the same uid,
// the lower part decides whether a load is due.
void RealChatPane::accountCheck() {
  if (disposed_) return;
  const std::optional<QString> uid = currentUid();
  if (uid != ownerUid_) {
    runChatPaneTask(voiceInput_->cancel());
    // Raised before the flags are cleared, so that a coroutine still waiting for the previous
    // account fails its turn check and cannot write into the new account's state.
    ++turn_;
    ownerUid_ = uid;
    loadedUid_.reset();
    // savingJournal_ is left out on purpose of this list's rule: it follows a journal save, not a
    // turn, and saveToJournal() clears it itself.
    loadingHistory_ = refreshing_ = historyReady_ = historyFailed_ = awaitingReply_ = finalizing_ = freshConversation_ = false;
    messages_.clear();
    // The draft belongs to the previous account and must not be sent from the next one.
    setComposerText(QString());
    statusText_.reset();
    rebuild();
  }
  if (!signedIn() || !uid) {
    if (!uid) {
      messages_.clear();
      loadedUid_.reset();
      // With no uid, readiness follows the status: true once signed out, false while a session is
      // being restored, which keeps send() closed until the outcome is known.
      historyReady_ = auth_ && auth_->status() == OrvoAuthStatus::signedOut;
      rebuild();
    }
    return;
  }
  // Starts one load per account: loadedUid_ stops repeats after a success, loadingHistory_ while
  // one is running, refreshing_ keeps out of a reset, and freshConversation_ keeps a newly emptied
  // conversation from being refilled. If the first load fails, loadedUid_ is still unset and the
  // next auth change tries again.
  if (!freshConversation_ && loadedUid_ != uid && !loadingHistory_ && !refreshing_) {
    runChatPaneTask(loadFirebaseConversation(*uid));
  }
}

// Sending.

QCoro::Task<void> RealChatPane::send() {
  // Refuses silently and leaves the draft in place. One turn at a time is the rule here, and no
  // turn starts on a history that is not loaded or whose last load or reset failed.
  if (awaitingReply_ || finalizing_ || refreshing_ || loadingHistory_ || !historyReady_ || historyFailed_) co_return;
  const QString channel = inputs_.destination.id;
  // rebuild() feeds the same test into the composer's ready flag; here it is made again at the
  // moment of sending.
  if (conversation_.hasPendingRefresh(channel, currentUid())) co_return;
  // Trimmed, so a draft of only spaces or line breaks counts as empty and just gets the focus
  // back.
  const QString draft = orvoTrim(composerText());
  if (draft.isEmpty()) {
    focusComposer();
    co_return;
  }
  const std::optional<QString> current = currentUid();
  if (!signedIn() || !current) {
    showChatConnectionRequired();
    co_return;
  }
  // What the rest of the turn needs is copied into locals here. From the first co_await on, the
  // pane or the controller may have been deleted, and only the two QPointers can tell.
  const QString uid = *current;
  const qint64 turn = turn_;
  const QString requestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
  const QPointer<RealChatPane> self(this);
  const QPointer<OrvoAuthController> auth = auth_;

  // Closes send() and refreshConversation() while the correction and the study hand-off are
  // running.
  finalizing_ = true;
  // Lets the finalizer ask whether the composer still holds this draft. Both sides are trimmed, so
  // with the draft "Hello" a composer holding "Hello " still matches. `self` is tested first
  // because the pane may be gone.
  const std::function<bool()> stillTyped = [self, draft] { return self && orvoTrim(self->composerText()) == draft; };
  auto correcting = finalizer_->correctCurrent(vavuRuvezContext(), draft, stillTyped);
  const std::optional<QString> corrected = co_await correcting;
  // Leaves the flags alone: the account change that ended this turn has already reset them, and
  // they now describe the new account.
  if (!self || !ownsChatTurn(uid, turn)) co_return;
  // No corrected text means nothing is sent: the draft stays in the composer, which gets the focus
  // back.
  if (!corrected) {
    finalizing_ = false;
    focusComposer();
    rebuild();
    co_return;
  }
  const QString text = *corrected;

  // A study hand-off turn is built before anything is shown or saved: when it cannot be built no
  // answer can come, so the message stays in the composer and out of the history.
  QString asked = text;
  if (inputs_.navigatorUlProvider) {
    // The handlers only note the wording. It is shown after the ownership check below, because the
    // wait may have ended with the pane closed or the account changed.
    std::optional<QString> refusal;
    try {
      auto studying = studyTurn(text, uid, turn);
      asked = co_await studying;
    } catch (const OrvoError& error) {
      // An OrvoError brings its own sentence, so the draft notice is added to it; kNotCompleted
      // already contains that notice.
      refusal = error.message() + kDraftKept;
    } catch (...) {
      refusal = kNotCompleted;
    }
    if (!self || !ownsChatTurn(uid, turn)) co_return;
    if (refusal) {
      finalizing_ = false;
      keepFailedChatDraft(text, *refusal);
      emitPaneSound(this, "operation_failed");
      rebuild();
      co_return;
    }
  }
  finalizing_ = false;

  // The token is fetched before the message leaves the composer, so a failure needs nothing
  // undone: the draft is still there beside the request to sign in.
  QString token;
  try {
    if (!auth) throw OrvoStateError(QStringLiteral("The signed-in account changed before the request."));
    auto tokens = auth->requireIdTokenForUid(uid);
    token = co_await tokens;
  } catch (...) {
    if (self && ownsChatTurn(uid, turn)) showChatConnectionRequired();
    co_return;
  }
  if (!self || !ownsChatTurn(uid, turn)) co_return;

  // Shows `text`, not `asked`: the list and the saved history keep the user's corrected message,
  // and only the request for the answer carries the study hand-off.
  messages_.append({text, true});
  freshConversation_ = false;
  setComposerText(QString());
  statusText_.reset();
  connectionRequired_ = false;
  awaitingReply_ = true;
  rebuild();
  emitPaneSound(this, "message_sent");

  // The callbacks capture values and QPointers but never `this`, since they can run after the pane
  // has closed.
  OrvoChatPipeline::Request<QString> parts;
  if (channel == QLatin1String("chef")) {
    const auto corpus = services_.chefCorpus;
    OrvoClock* clock = services_.clock;
    // Returns the task of a free function and is no coroutine itself. A lambda coroutine would
    // read its captures from the lambda object, which may be gone after a suspension; the
    // function's by-value parameters live in its own frame.
    parts.request = [auth, uid, asked, corpus, clock] { return answerFromChef(auth, uid, asked, corpus, clock); };
  } else {
    const std::optional<OrvoRenderEndpoint> endpoint = orvoRenderEndpointNamed(channel);
    const QString title = inputs_.destination.title;
    const QString session = conversation_.sessionId(channel, uid);
    const OrvoRenderChatOptions options = services_.chat;
    parts.request = [endpoint, title, asked, token, session, options]() -> QCoro::Task<QString> {
      // Thrown inside the request so that an id without a route ends like other failed requests.
      // Thrown directly in send() at this point, it would escape with awaitingReply_ still true
      // and the pane would stay busy.
      if (!endpoint) throw OrvoFormatError(title + QStringLiteral(" does not have a verified chat route."));
      return answerFromBackend(*endpoint, asked, token, session, options);
    };
  }
  parts.isCurrent = [self, uid, turn] { return self && self->ownsChatTurn(uid, turn); };
  // A copy, so that the writes to history do not depend on the pane's member still existing.
  const OrvoFirebaseConversationAdapter history = conversation_;
  parts.persistUser = [history, channel, uid, text] { return persistUserMessage(history, channel, uid, text); };
  parts.persistAnswer = [self, history, channel, uid, turn](const QString& answer) -> QCoro::Task<void> {
    return persistAnswerMessage(self, history, channel, uid, turn, answer);
  };
  parts.afterAnswer = [self, auth, channel, uid, turn, requestId](const QString& answer) -> QCoro::Task<void> {
    return recordAnswer(self, auth, channel, uid, turn, requestId, answer);
  };

  std::optional<QString> answer;
  std::optional<QString> failure;
  try {
    auto asking = pipeline_.request(std::move(parts));
    answer = co_await asking;
  } catch (const OrvoNetworkError& error) {
    // Only a timeout has its own wording; other network errors share the general text with every
    // other failure.
    failure = error.kind() == OrvoNetworkError::Kind::Timeout ? kTimedOut : kNotCompleted;
  } catch (...) {
    failure = kNotCompleted;
  }
  if (!self || !ownsChatTurn(uid, turn)) co_return;
  // On success statusText_ is not touched, so a notice set by persistAnswerMessage() or
  // recordAnswer() stays readable under the new bubble. With neither an answer nor a failure the
  // turn just ends.
  if (answer) {
    messages_.append({*answer, false});
    emitPaneSound(this, "message_received");
  } else if (failure) {
    keepFailedChatDraft(text, *failure);
    emitPaneSound(this, "operation_failed");
  }
  // Cleared only now: while it is set, composerTextChanged() does not report the draft put back by
  // keepFailedChatDraft() as the user's typing.
  awaitingReply_ = false;
  rebuild();
}

namespace {

// The adapter is taken by value so that it lives in this coroutine's frame for the whole write.
// Nothing is caught here; a failure passes to whoever awaits the task.
QCoro::Task<void> persistUserMessage(OrvoFirebaseConversationAdapter adapterCopy, QString channel, QString uid, QString text) {
  auto sending = adapterCopy.send(std::move(channel), std::move(uid), std::move(text));
  co_await sending;
}

}  // namespace

// Keeps its failure to itself: the answer has already been received, so a copy that could not be
// saved changes the status line but must not make the turn count as failed.
QCoro::Task<void> RealChatPane::persistAnswerMessage(QPointer<RealChatPane> self, OrvoFirebaseConversationAdapter history,
                                                     QString channel, QString uid, qint64 turn, QString answer) {
  try {
    // `uid` is copied while the other two are moved, because the handler below still needs it.
    auto sending = history.sendAssistant(std::move(channel), uid, std::move(answer));
    co_await sending;
  } catch (...) {
    if (self && self->ownsChatTurn(uid, turn)) self->setStatus(kCopyNotConfirmed);
  }
}

// Passes the finished answer to the recorder under the id made for this send. As with the saved
// copy, a failure ends in the status line and not in a failed turn.
QCoro::Task<void> RealChatPane::recordAnswer(QPointer<RealChatPane> self, QPointer<OrvoAuthController> auth,
                                             QString channel, QString uid, qint64 turn, QString requestId, QString answer) {
  // If the account has already changed, nothing is recorded and nothing is reported.
  if (!auth || auth->uid() != std::optional<QString>(uid)) co_return;
  OrvoZurodideZeziRecorder recorder([auth](QString forUid, QString name, OrvoJson data) -> QCoro::Task<OrvoJson> {
    if (!auth) throw OrvoStateError(QStringLiteral("The signed-in account changed before the request."));
    return auth->callAuthenticatedForUid(std::move(forUid), std::move(name), std::move(data));
  });
  try {
    auto recording = recorder.recordConversation(std::move(channel), uid, std::move(requestId), std::move(answer));
    co_await recording;
  } catch (...) {
    if (self && self->ownsChatTurn(uid, turn)) self->setStatus(kArchiveNotConfirmed);
  }
}

// Builds the question that is sent in place of the plain message: the provider supplies study
// context for it and livingTurn combines the two. It throws when that cannot be done, and send()
// then keeps the draft and shows why.
QCoro::Task<QString> RealChatPane::studyTurn(QString message, QString uid, qint64 turn) {
  const QPointer<RealChatPane> self(this);
  // Provider and livingTurn are copied first, since after the wait the pane's members may no
  // longer exist.
  const auto provider = inputs_.navigatorUlProvider;
  const OrvoNavigatorLivingTurn livingTurn = services_.navigatorLivingTurn;
  auto providing = provider(message);
  const OrvoJson studyContext = co_await providing;
  if (!self || !ownsChatTurn(uid, turn)) throw OrvoStateError(QStringLiteral("Didedevad account changed."));
  if (!livingTurn) throw OrvoStateError(QStringLiteral("Didedevad Zuror Izezadiz is unavailable."));
  co_return livingTurn(message, studyContext);
}

void RealChatPane::keepFailedChatDraft(const QString& text, const QString& message) {
  // The text goes back only into an empty composer; if the user has started another message during
  // the wait, that one is kept and only the status line changes.
  if (composerText().isEmpty()) {
    setComposerText(text);
    // setPlainText() leaves the cursor at the start, so it is moved to the end for typing on.
    QTextCursor cursor = composer_->editor()->textCursor();
    cursor.movePosition(QTextCursor::End);
    composer_->editor()->setTextCursor(cursor);
  }
  statusText_ = message;
  rebuild();
}

void RealChatPane::showChatConnectionRequired() {
  unfocusComposer();
  // Flag and text are both needed: rebuildTrailing() shows a status only when there is text, and
  // adds the connect button only when the flag is set.
  connectionRequired_ = true;
  statusText_ = kConnectionText;
  rebuild();
}

void RealChatPane::setStatus(std::optional<QString> text) {
  statusText_ = std::move(text);
  rebuild();
}

// History.

QCoro::Task<void> RealChatPane::loadFirebaseConversation(QString uid) {
  if (refreshing_ || disposed_) co_return;
  const QString channel = inputs_.destination.id;
  // Noted before the wait and compared after it, to find out whether the conversation was replaced
  // in the meantime.
  const QString noted = conversation_.sessionId(channel, uid);
  // The newest load wins: with two loads holding turns 3 and 4, only the one with turn 4 passes
  // the checks below.
  const qint64 turn = ++turn_;
  loadingHistory_ = true;
  historyFailed_ = false;
  statusText_.reset();
  rebuild();
  const QPointer<RealChatPane> self(this);
  bool failed = false;
  QList<OrvoConversationMessage> loaded;
  try {
    auto loading = conversation_.load(channel, uid);
    loaded = co_await loading;
  } catch (...) {
    failed = true;
  }
  if (!self || disposed_) co_return;
  if (!failed && currentUid() == std::optional<QString>(uid) && turn_ == turn && !freshConversation_) {
    QList<LocalMessage> remote;
    remote.reserve(loaded.size());
    for (const OrvoConversationMessage& message : std::as_const(loaded)) remote.append({message.text, message.fromUser});
    // With the same owner and session id, the messages on screen belong to the conversation just
    // loaded and are merged with it. Otherwise they are dropped and only the loaded ones remain.
    const bool keepShown = ownerUid_ == std::optional<QString>(uid) && conversation_.sessionId(channel, uid) == noted;
    messages_ = mergeConversationHistory(remote, keepShown ? messages_ : QList<LocalMessage>{}, keyOfLocal);
    loadedUid_ = uid;
    historyReady_ = true;
    historyFailed_ = false;
    statusText_.reset();
    if (!messages_.isEmpty()) freshConversation_ = false;
  }
  // An overtaken load has to stop before loadingHistory_ is cleared, because that flag now belongs
  // to whatever raised turn_.
  if (turn_ != turn) co_return;
  if (failed) {
    // Messages already shown stay. The flag closes send() and makes rebuildTrailing() offer the
    // "Try again" button.
    historyFailed_ = true;
    statusText_ = kLoadFailed;
  }
  loadingHistory_ = false;
  rebuild();
}

QCoro::Task<void> RealChatPane::refreshConversation() {
  // Empties the conversation: through the adapter for a signed-in user, only on screen for a
  // signed-out one. A load in progress does not prevent it, but a turn in progress does.
  if (awaitingReply_ || finalizing_ || refreshing_ || disposed_) co_return;
  const QString channel = inputs_.destination.id;
  const std::optional<QString> current = currentUid();
  if (auth_ && auth_->status() == OrvoAuthStatus::signedOut) {
    // Raising the turn makes any load still waiting discard its result instead of refilling the
    // emptied list.
    ++turn_;
    loadingHistory_ = false;
    historyReady_ = true;
    historyFailed_ = false;
    messages_.clear();
    statusText_.reset();
    freshConversation_ = true;
    rebuild();
    unfocusComposer();
    co_return;
  }
  if (!signedIn() || !current) co_return;
  const QString uid = *current;
  const qint64 turn = ++turn_;
  refreshing_ = true;
  freshConversation_ = false;
  // The new turn has overtaken any running load, and an overtaken load returns without clearing
  // this flag, so it is cleared here.
  loadingHistory_ = false;
  statusText_.reset();
  rebuild();
  const QPointer<RealChatPane> self(this);
  bool failed = false;
  try {
    auto resetting = conversation_.refresh(channel, uid);
    co_await resetting;
  } catch (...) {
    failed = true;
  }
  if (!self || !ownsChatTurn(uid, turn)) co_return;
  if (failed) {
    // The old messages stay visible, but sending is closed until "Try again" has loaded the
    // history successfully or another reset succeeds.
    historyFailed_ = true;
    statusText_ = kResetFailed;
  } else {
    // Counts the empty conversation as loaded. When the next send() clears freshConversation_,
    // this is what still keeps accountCheck() from starting a load.
    loadedUid_ = uid;
    messages_.clear();
    historyReady_ = true;
    historyFailed_ = false;
    freshConversation_ = true;
  }
  refreshing_ = false;
  rebuild();
  if (!failed) unfocusComposer();
}

// Calls the load directly instead of going through accountCheck(): after a failed reset loadedUid_
// can still name this account, and accountCheck() would then do nothing.
void RealChatPane::tryAgain() {
  const std::optional<QString> uid = currentUid();
  if (signedIn() && uid) runChatPaneTask(loadFirebaseConversation(*uid));
}

// Journal.

QCoro::Task<void> RealChatPane::saveToJournal() {
  // The text is put together before any wait, so the entry holds the conversation as it was when
  // the user pressed save.
  if (savingJournal_ || awaitingReply_ || messages_.isEmpty() || disposed_) co_return;
  const OrvoDestination& destination = inputs_.destination;
  const QString source = destination.id == QLatin1String("word") ? QStringLiteral("livingWord") : destination.id;
  // The entry starts with the title, followed by one paragraph per message. A user's "Hi" becomes
  // "You: Hi", an answer gets the title as its speaker, and a blank line separates the paragraphs.
  QStringList parts{destination.title};
  for (const LocalMessage& message : std::as_const(messages_)) {
    parts << (message.fromUser ? QStringLiteral("You") : destination.title) + QStringLiteral(": ") + message.text;
  }
  const QString text = parts.join(QStringLiteral("\n\n"));
  // Together with the rebuild this takes the save action out of the header, so a second save
  // cannot start while this one waits.
  savingJournal_ = true;
  rebuild();
  const QPointer<RealChatPane> self(this);
  OrvoJournalSavePort* journal = services_.journal;
  bool done = false;
  bool failed = false;
  try {
    if (!journal) throw OrvoStateError(QStringLiteral("Unlock the journal before saving."));
    if (journal->isUnlocked()) {
      auto saving = journal->saveConversation(source, text);
      co_await saving;
      done = true;
    } else {
      // The journal page saves the draft once the user has unlocked (or set up) the journal.
      auto route = std::make_shared<QPointer<OrvoRoute>>();
      OrvoSimpleJournalInputs page;
      page.draft = OrvoJournalDraft{source, text};
      // The callbacks must be in `page` before the route can be made from it, so they share a
      // holder that is filled afterwards. If the route is already gone, the QPointer inside is
      // null and closing does nothing.
      const auto close = [route](bool saved) {
        OrvoRoute* shown = route->data();
        if (!shown) return;
        OrvoNavigator* navigator = shown->navigator();
        // pop() acts on the top route, so it is used only while the journal page is on top.
        // Otherwise the result is delivered by hand and this route is taken out from under the
        // others.
        if (navigator && shown->isCurrent()) {
          navigator->pop(saved);
        } else {
          shown->complete(saved);
          if (navigator) navigator->removeRoute(shown);
        }
      };
      page.onBack = [close] { close(false); };
      page.onDraftSaved = [close] { close(true); };
      QWidget* built = services_.pages ? services_.pages->make(page) : nullptr;
      OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
      if (!built || !navigator) {
        // Until a route is made from it the page has no owner here, so it is deleted before the
        // throw; deleting null is harmless when no page was made.
        delete built;
        throw OrvoStateError(QStringLiteral("Unlock the journal before saving."));
      }
      *route = orvoSpiritRoute(built, {}, QStringLiteral("/journal"));
      const QVariant result = co_await navigator->push(route->data());
      // Only a true bool counts as saved; a page that ends with an empty result or with false
      // leaves `done` false.
      done = result.typeId() == QMetaType::Bool && result.toBool();
    }
  } catch (...) {
    failed = true;
  }
  // Checks only that the pane is alive, not the turn: savingJournal_ is cleared nowhere else, so
  // even a save that outlasts an account change has to reach the end.
  if (!self || disposed_) co_return;
  // Coming back without saving is neither case: no sound is played and the status line stays as it
  // was.
  if (done) {
    emitPaneSound(this, "content_saved");
    statusText_ = kSaved;
  } else if (failed) {
    emitPaneSound(this, "operation_failed");
    statusText_ = kSaveFailed;
  }
  savingJournal_ = false;
  rebuild();
}

// Composer, focus and voice.

QString RealChatPane::composerText() const { return composer_ ? composer_->editor()->toPlainText() : QString(); }

void RealChatPane::setComposerText(const QString& text) {
  // Equal text is skipped because setPlainText() would still reset the cursor and the undo history
  // and emit textChanged.
  if (composer_ && composerText() != text) composer_->editor()->setPlainText(text);
}

void RealChatPane::composerTextChanged() {
  if (disposed_) return;
  // Comes before the conditions below, so changes made by the pane itself also invalidate a
  // correction begun on the earlier text.
  finalizer_->invalidate();
  const QString text = composerText();
  // Tries to report only the user's own typing: emptied text, unchanged text and changes during a
  // turn or a load are left out.
  if (!text.isEmpty() && text != lastDraftText_ && !awaitingReply_ && !loadingHistory_ && !finalizing_ &&
      inputs_.onNavigatorInteraction) {
    inputs_.onNavigatorInteraction();
  }
  lastDraftText_ = text;
}

void RealChatPane::focusComposer() {
  if (composer_) composer_->editor()->setFocus(Qt::OtherFocusReason);
}

void RealChatPane::unfocusComposer() {
  if (composer_ && composer_->editor()->hasFocus()) composer_->editor()->clearFocus();
}

// Shared by the header's start action and the begin button of the empty card. It sends nothing; it
// only clears the status line and puts the user in the composer.
void RealChatPane::prepareConversation() {
  statusText_.reset();
  rebuild();
  focusComposer();
}

void RealChatPane::toggleVoiceInput() {
  // Editor focus and voice input exclude each other, since eventFilter() cancels voice input when
  // the editor gains focus. Focus is therefore dropped first and the toggle waits for the next
  // frame.
  if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
  const QPointer<RealChatPane> self(this);
  orvoAfterFrame(this, [self] {
    if (self && !self->disposed_) runChatPaneTask(self->voiceInput_->toggle());
  });
}

OrvoVavuRuvezContext RealChatPane::vavuRuvezContext() const {
  OrvoVavuRuvezContext context;
  context.conversational = true;
  context.finalizing = false;
  context.audience = OrvoVavuRuvezAudience::associate;
  QStringList recent;
  // Start of the last ten messages. With 14 messages it is index 4; with 3 the difference is -7,
  // which max() raises to 0. The signed type is needed for that.
  const qsizetype from = std::max<qsizetype>(0, messages_.size() - 10);
  for (qsizetype i = from; i < messages_.size(); ++i) recent << messages_.at(i).text;
  // Account, destination and turn form the key, for example "guest:chef:3". An account change,
  // load or reset raises turn_, so the text engine is given a new key afterwards.
  const QString key = currentUid().value_or(QStringLiteral("guest")) + u':' + inputs_.destination.id + u':' +
                      QString::number(turn_);
  context.conversation = std::make_shared<const OrvoVavuRuvezConversation>(key, recent);
  return context;
}

// Tries the session's display name, then the username, then "You". A name of only spaces is passed
// over, but an accepted name is returned untrimmed.
QString RealChatPane::userLabel() const {
  if (auth_ && auth_->session()) {
    const std::optional<QString>& name = auth_->session()->identity.displayName;
    if (name && !orvoTrim(*name).isEmpty()) return *name;
  }
  const std::optional<QString> username = auth_ ? auth_->username() : std::nullopt;
  if (username && !orvoTrim(*username).isEmpty()) return *username;
  return QStringLiteral("You");
}

bool RealChatPane::eventFilter(QObject* watched, QEvent* event) {
  if (composer_ && watched == composer_->editor() && event->type() == QEvent::FocusIn) {
    // Gaining focus ends voice input; a failure of the cancel is of no interest here.
    runChatPaneTask(voiceInput_->cancel());
  }
  if (inputs_.onNavigatorInteraction && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::Wheel)) {
    // An application-wide filter also sees objects that are not widgets, such as windows; the cast
    // gives null for them and they are ignored.
    auto* widget = qobject_cast<QWidget*>(watched);
    // Valid because only mouse press and wheel events get here, and both are QInputEvents.
    const auto* input = static_cast<const QInputEvent*>(event);
    // One report per pointer event, not one per widget it is offered to on its way up.
    const std::pair<int, quint64> stamp{int(event->type()), input->timestamp()};
    if (widget && (widget == this || isAncestorOf(widget)) && stamp != lastInteraction_) {
      lastInteraction_ = stamp;
      inputs_.onNavigatorInteraction();
    }
  }
  // The filter only observes: handing over to the base class lets the event continue to its
  // target.
  return QWidget::eventFilter(watched, event);
}

void RealChatPane::mousePressEvent(QMouseEvent* event) {
  // A tap no control takes closes the keyboard.
  unfocusComposer();
  QWidget::mousePressEvent(event);
}

void RealChatPane::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), OrvoThemeScope::of(this)->scaffoldBackgroundColor);
}

// The screen.

namespace {

// The status line under the conversation: the text in a bubble at most 320 wide, bordered in
// the persona colour at 42 % opacity.
class ChatAdapterStatus : public QWidget {
 public:
  ChatAdapterStatus(const QString& text, QColor accent) : accent_(std::move(accent)) {
    setObjectName(QStringLiteral("chat-status"));
    auto* label = new OrvoText(text, this);
    label->setObjectName(QStringLiteral("chat-status-text"));
    label->setWordWrap(true);
    // Without this, one long unbroken word such as a web address could need more than the 320
    // allowed below.
    label->setBreaksLongWords(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->addWidget(label);
    setMaximumWidth(320);
    // Maximum lets the bubble shrink around a short text but not grow past its size hint; the
    // stretch in rebuildTrailing() takes the remaining width.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QColor border = accent_;
    border.setAlphaF(0.42);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(border, 1));
    painter.setBrush(orvoTamberloLookAt(this).palette().surface);
    // A one-pixel pen is centred on the outline, so the half-pixel inset keeps it whole: at a
    // width of 100 the outline runs from 0.5 to 99.5 and the stroke covers 0 to 100.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
  }

 private:
  QColor accent_;
};

// The dot beside Revoru Vuru's title.
class ChatIdentityMark : public QWidget {
 public:
  explicit ChatIdentityMark(QColor color) : color_(std::move(color)) { setFixedSize(14, 14); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    // One pixel is left free on each side for the smoothed edge, which makes a 12-pixel dot in the
    // 14-pixel widget.
    painter.drawEllipse(rect().adjusted(1, 1, -1, -1));
  }

 private:
  QColor color_;
};

// The list's content: remembers nothing, only paints nothing (the pane's background shows).
QWidget* transparentContent() {
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  return content;
}

}  // namespace

// Called once from the constructor, before the first rebuild(), to create the widgets that last as
// long as the pane. Bubbles and the trailing status come and go later in syncBubbles() and
// rebuildTrailing().
void RealChatPane::build() {
  const OrvoDestination& destination = inputs_.destination;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  if (isHomePersona(destination.id)) {
    // The longer title is for the header alone; bubbles and journal entries use destination.title.
    const QString title = destination.id == QLatin1String("jesus") ? QStringLiteral("Jesus Rovoda Chat") : destination.title;
    brandedHeader_ = new OrvoTamberloChatHeader(title);
    column->addWidget(brandedHeader_);
  } else {
    auto* back = new OrvoButton(OrvoButtonKind::icon, QString());
    back->setObjectName(QStringLiteral("chat-back"));
    back->setIconName(QStringLiteral("arrow_back"));
    back->setAccessibleName(QStringLiteral("Back to Temple"));
    OrvoTooltip::install(back, QStringLiteral("Back to Temple"));
    orvoConnectPress(back, inputs_.onClose);
    auto* title = new OrvoChatTitle(destination.title);
    title->setSubtitle(QStringLiteral("Device online"), QColor::fromRgba(0xFF2E7D32));
    about_ = new OrvoButton(OrvoButtonKind::icon, QString());
    about_->setObjectName(QStringLiteral("chat-about"));
    about_->setIconName(QStringLiteral("info_outline"));
    about_->setAccessibleName(QStringLiteral("About Revoru Vuru"));
    OrvoTooltip::install(about_, QStringLiteral("About Revoru Vuru"));
    orvoConnectPress(about_, [this] { showAbout(); });
    ownHeader_ = new QWidget;
    ownHeader_->setObjectName(QStringLiteral("chat-header"));
    auto* row = new QHBoxLayout(ownHeader_);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(6);
    row->addWidget(back);
    row->addWidget(new ChatIdentityMark(destination.color));
    row->addWidget(title, 1);
    row->addWidget(about_);
    const auto restyle = [title, header = ownHeader_] {
      const OrvoTamberloPalette& colors = orvoTamberloLookAt(header).palette();
      title->setColors(colors.ink, colors.muted);
    };
    // Applied once by hand for the first colours, then handed to the watcher for later changes of
    // look.
    restyle();
    orvoWatchTamberloLook(ownHeader_, restyle);
    column->addWidget(ownHeader_);
  }

  auto* areaBox = new QWidget;
  area_ = new QStackedLayout(areaBox);
  auto* loaderBox = new QWidget;
  auto* loaderLayout = new QVBoxLayout(loaderBox);
  loader_ = new OrvoZurevLoader({88, 5000, QColor::fromRgba(0xFFD8B560), QStringLiteral("Loading")});
  loaderLayout->addWidget(loader_, 0, Qt::AlignCenter);
  area_->addWidget(loaderBox);

  QWidget* content = transparentContent();
  listLayout_ = new QVBoxLayout(content);
  listLayout_->setContentsMargins(16, 12, 16, 12);
  listLayout_->setSpacing(2);
  // The stretch has to stay last. Bubbles and the trailing widget are inserted by index in front
  // of it, so a short conversation sits at the top of the list.
  listLayout_->addStretch(1);
  list_ = new OrvoScrollView(content);
  list_->setObjectName(QStringLiteral("chat-messages"));
  list_->setFrameShape(QFrame::NoFrame);
  list_->viewport()->setAutoFillBackground(false);
  // Dragging the list closes the keyboard.
  connect(list_->verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] { unfocusComposer(); });
  area_->addWidget(list_);

  empty_ = new OrvoTamberloEmptyConversation([this] { prepareConversation(); }, inputs_.onOpenCommunity);
  area_->addWidget(empty_);
  column->addWidget(areaBox, 1);

  composer_ = new OrvoTamberloComposer(destination.id, destination.title);
  composer_->setActions([this] { toggleVoiceInput(); }, [this] { runChatPaneTask(send()); });
  auto* craft = new OrvoItalianCraftTheme(QStringLiteral("composer-container"), composer_);
  column->addWidget(new OrvoDreamAreaTheme(QStringLiteral("trinity-composer"), craft));
}

QWidget* RealChatPane::shownArea() const { return area_ ? area_->currentWidget() : nullptr; }

QList<OrvoMessageBubble*> RealChatPane::bubbles() const { return bubbles_; }

// Brings every widget in line with the state and may be called at any time, also twice in a row. A
// method that changes a flag, the messages or the status must call it, or the screen keeps showing
// the old state.
void RealChatPane::rebuild() {
  if (disposed_ || !composer_) return;
  const QString channel = inputs_.destination.id;
  const std::optional<QString> uid = currentUid();
  if (brandedHeader_) {
    OrvoTamberloChatHeader::Actions actions;
    actions.start = [this] { prepareConversation(); };
    actions.settings = inputs_.onOpenSettings;
    actions.community = inputs_.onOpenCommunity;
    actions.back = inputs_.onClose;
    // An action left empty disables its button. Reset is withheld during the correction as well,
    // matching the first check in refreshConversation().
    if (!awaitingReply_ && !finalizing_ && !refreshing_) actions.reset = [this] { runChatPaneTask(refreshConversation()); };
    if (!awaitingReply_ && !savingJournal_ && !messages_.isEmpty()) actions.save = [this] { runChatPaneTask(saveToJournal()); };
    brandedHeader_->setActions(std::move(actions));
  }
  const bool busy = awaitingReply_ || refreshing_;
  const bool ready = historyReady_ && !historyFailed_ && !loadingHistory_ && !conversation_.hasPendingRefresh(channel, uid);
  composer_->setState(busy, ready);
  composer_->setVoiceState(voiceInput_->state());
  if (draft_) draft_->setCorrectionContext(vavuRuvezContext());

  const bool restoring = auth_ && auth_->status() == OrvoAuthStatus::restoring;
  // Bubbles come first, because rebuildTrailing() uses their number as the position for its own
  // widget.
  syncBubbles();
  rebuildTrailing();
  // The loader appears only while there is nothing to show, so a reload does not hide messages
  // already on screen. A status text alone also selects the list, since the status line lives
  // there. The stack holds the box around the loader, hence parentWidget().
  if (messages_.isEmpty() && (loadingHistory_ || refreshing_ || restoring)) area_->setCurrentWidget(loader_->parentWidget());
  else if (!messages_.isEmpty() || statusText_) area_->setCurrentWidget(list_);
  else area_->setCurrentWidget(empty_);
}

void RealChatPane::syncBubbles() {
  const QString label = userLabel();
  const OrvoDestination& destination = inputs_.destination;
  // Keep the bubbles that still show the same messages; the list never scrolls by itself.
  qsizetype kept = 0;
  // The label is given to each bubble when it is made, so a changed user name means making them
  // all again.
  if (label == bubblesLabel_) {
    // Counts the leading bubbles that still match. With bubbles A, B and messages A, C, D, `kept`
    // is 1: B is deleted, and C and D are created.
    while (kept < bubbles_.size() && kept < messages_.size() && bubbles_.at(kept)->text() == messages_.at(kept).text &&
           bubbles_.at(kept)->fromUser() == messages_.at(kept).fromUser) {
      ++kept;
    }
  }
  while (bubbles_.size() > kept) {
    OrvoMessageBubble* gone = bubbles_.takeLast();
    listLayout_->removeWidget(gone);
    delete gone;
  }
  bubblesLabel_ = label;
  for (qsizetype i = kept; i < messages_.size(); ++i) {
    const LocalMessage& message = messages_.at(i);
    auto* bubble = new OrvoMessageBubble(message.text, message.fromUser, label, destination.title, destination.color);
    // The number of bubbles so far is also the next free position, so an older trailing widget and
    // the stretch are pushed back and stay behind the bubbles.
    listLayout_->insertWidget(int(bubbles_.size()), bubble);
    bubbles_.append(bubble);
  }
}

void RealChatPane::rebuildTrailing() {
  if (trailing_) {
    listLayout_->removeWidget(trailing_);
    // Hidden at once but deleted later: the rebuild may have been started by a press on a button
    // inside this widget, whose handler is still running.
    trailing_->hide();
    trailing_->deleteLater();
  }
  trailing_ = nullptr;
  // Both buttons are children of the widget just discarded, so the pointers must not outlive it.
  connect_ = nullptr;
  tryAgain_ = nullptr;
  if (!awaitingReply_ && !statusText_) return;
  trailing_ = new QWidget;
  trailing_->setObjectName(QStringLiteral("chat-trailing"));
  auto* column = new QVBoxLayout(trailing_);
  column->setContentsMargins(0, 8, 0, 8);
  column->setSpacing(8);
  // Waiting for an answer takes precedence: a status text set meanwhile becomes visible only when
  // awaitingReply_ is cleared.
  if (awaitingReply_) {
    column->addWidget(new OrvoZurevLoader({24, 5000, QColor::fromRgba(0xFFD8B560), QStringLiteral("Loading")}), 0,
                      Qt::AlignLeft);
  } else {
    // In a row, not aligned in the column: the column then asks the bubble's height for the width
    // it really gets, so wrapped lines are never cut.
    auto* statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->addWidget(new ChatAdapterStatus(*statusText_, inputs_.destination.color));
    statusRow->addStretch(1);
    column->addLayout(statusRow);
    if (connectionRequired_) {
      connect_ = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("Connect your account"));
      connect_->setObjectName(QStringLiteral("chat-connect"));
      const auto onConnect = inputs_.onConnectAccount;
      orvoConnectPress(connect_, [this, onConnect] {
        unfocusComposer();
        if (onConnect) onConnect();
      });
      column->addWidget(connect_, 0, Qt::AlignLeft);
    }
    if (historyFailed_) {
      tryAgain_ = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Try again"));
      tryAgain_->setObjectName(QStringLiteral("chat-try-again"));
      orvoConnectPress(tryAgain_, [this] { tryAgain(); });
      tryAgain_->setEnabled(!loadingHistory_ && !refreshing_);
      column->addWidget(tryAgain_, 0, Qt::AlignLeft);
    }
  }
  // Placed directly after the last bubble and before the stretch.
  listLayout_->insertWidget(int(bubbles_.size()), trailing_);
}

// Reached from the info button in the plain header. The text sits in a scroll view, so it stays
// readable when the dialog is too small to show all of it.
void RealChatPane::showAbout() {
  auto* text = new OrvoText(kAboutChef);
  text->setWordWrap(true);
  auto* scroll = new OrvoScrollView(text);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setMinimumSize(280, 120);
  auto* dialog = new OrvoDialogBox(QStringLiteral("Revoru Vuru"), scroll, {{QStringLiteral("Close"), QVariant()}});
  dialog->setObjectName(QStringLiteral("chat-about-dialog"));
  orvoShowDialog(this, dialog);
}
