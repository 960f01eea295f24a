/*
 * Carries the friend conversations of one signed-in user, who is fixed when the client is built. A
 * message is mapped to a chat endpoint, given the friend's session id and, for Vivor, library
 * context, then sent through a chat client kept for the whole life of this one. The owner is
 * checked before a send and after its waits, and around each token fetch, so a change of account
 * ends the conversation.
 */
#include "app/chat/orvo_trinity_friends_client.h"

#include <QtCore/QHash>
#include <QtCore/QUuid>
#include <optional>

#include "app/chat/vivor_corpus_retriever.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"

namespace {

using Library = std::shared_ptr<const VivorCorpusRetriever>;

// Two ids differ from their endpoint's name: razud maps to counselor and dizid to guide. Ids
// outside this list make send() throw an argument error.
std::optional<OrvoRenderEndpoint> endpointOf(const QString& friendId) {
  if (friendId == u"redovariv") return OrvoRenderEndpoint::redovariv;
  if (friendId == u"vivor") return OrvoRenderEndpoint::vivor;
  if (friendId == u"razud") return OrvoRenderEndpoint::counselor;
  if (friendId == u"dizid") return OrvoRenderEndpoint::guide;
  if (friendId == u"bible") return OrvoRenderEndpoint::bible;
  return std::nullopt;
}

}  // namespace

struct OrvoTrinityFriendsClient::State {
  UidProvider uidProvider;
  QString ownerUid;
  LibraryLoader libraryLoader;
  // The first load, shared by every later Vivor request; it never fails (no library is null).
  std::optional<OrvoCompletion<Library>> library;
  std::unique_ptr<OrvoRenderChatClient> chat;
  QHash<QString, QString> sessions;
  bool closed = false;

  // A provider that throws counts as a different user, and an empty owner never matches, even when
  // the provider also returns an empty id.
  void checkOwner() const {
    bool owner = false;
    if (!closed && !ownerUid.isEmpty()) {
      try {
        owner = uidProvider() == ownerUid;
      } catch (...) {
      }
    }
    if (!owner) throw OrvoStateError(QStringLiteral("The friend conversation has ended. Sign in again."));
  }
};

namespace {

// The creator's token, with the owner checked before and after the wait.
QCoro::Task<QString> ownedToken(std::weak_ptr<OrvoTrinityFriendsClient::State> weak,
                                OrvoTrinityFriendsClient::TokenProvider provider) {
  const auto check = [&weak]() {
    const auto state = weak.lock();
    if (!state) throw OrvoStateError(QStringLiteral("The friend conversation has ended. Sign in again."));
    state->checkOwner();
  };
  check();
  auto token = provider();
  QString value = co_await token;
  // The account may have changed during the wait, and a token fetched for someone else must not go
  // out with this conversation.
  check();
  co_return value;
}

}  // namespace

OrvoTrinityFriendsClient::OrvoTrinityFriendsClient(TokenProvider tokenProvider, UidProvider uidProvider, Options options)
    : state_(std::make_shared<State>()) {
  state_->uidProvider = std::move(uidProvider);
  // A failure here does not stop construction; the owner stays empty and each send is refused.
  try {
    state_->ownerUid = state_->uidProvider ? state_->uidProvider() : QString();
  } catch (...) {
  }
  state_->libraryLoader = options.library ? std::move(options.library) : LibraryLoader([]() {
    return VivorCorpusRetriever::loadDefault();
  });
  // Weak, because the state owns the chat client, which owns this provider; a shared pointer would
  // form a cycle and neither would be freed.
  std::weak_ptr<State> weak = state_;
  OrvoRenderChatClient::TokenProvider checked = [weak, tokenProvider]() { return ownedToken(weak, tokenProvider); };
  state_->chat = std::make_unique<OrvoRenderChatClient>(std::move(checked), std::move(options.chat));
}

OrvoTrinityFriendsClient::~OrvoTrinityFriendsClient() { close(); }

void OrvoTrinityFriendsClient::close() {
  if (state_->closed) return;
  // Set before the chat client closes, so sends woken by its aborts already fail the owner check.
  state_->closed = true;
  state_->sessions.clear();
  state_->library.reset();
  state_->chat->close();
}

QCoro::Task<QString> OrvoTrinityFriendsClient::send(QString friendId, QString message) {
  const std::shared_ptr<State> state = state_;
  state->checkOwner();
  const std::optional<OrvoRenderEndpoint> endpoint = endpointOf(friendId);
  if (!endpoint) throw OrvoArgumentError(QStringLiteral("friendId"), QStringLiteral("Unknown Zizerod friend."));

  QString context;
  if (*endpoint == OrvoRenderEndpoint::vivor) {
    if (!state->library) {
      // A failed load means no library until the client is closed; it is not repeated.
      OrvoCompletion<Library> library;
      // Stored before loading starts, so a second Vivor message sent meanwhile waits for the same
      // load.
      state->library = library;
      // The loader and completion are parameters, not captures: captures would die with this
      // temporary lambda while its coroutine is still suspended.
      [](LibraryLoader loader, OrvoCompletion<Library> done) -> QCoro::Task<void> {
        Library loaded;
        try {
          auto loading = loader();
          loaded = co_await loading;
        } catch (...) {
        }
        done.complete(std::move(loaded));
      }(state->libraryLoader, library);
    }
    auto waiting = state->library->wait();
    const Library library = co_await waiting;
    state->checkOwner();
    if (library) context = library->contextFor(message);
  }

  QString sessionId = state->sessions.value(friendId);
  if (sessionId.isEmpty()) {
    sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Saved before the request, so a second message sent before the first reply uses the same
    // session.
    state->sessions.insert(friendId, sessionId);
  }
  auto sending = state->chat->send(*endpoint, message, sessionId, context);
  const OrvoRenderChatResponse response = co_await sending;
  state->checkOwner();
  // The backend may assign its own id, which the next message then uses. The check above keeps a
  // closed client's cleared table empty.
  if (!response.sessionId.isEmpty()) state->sessions.insert(friendId, response.sessionId);
  co_return response.reply;
}
