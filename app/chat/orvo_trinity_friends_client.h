// The conversations with the five Zizerod friends for one signed-in account: each friend's chat
// endpoint, one backend session per friend for the client's life, library passages for Vivor, and
// a refusal to work for any account but the one it was made for.
//
// Friends: "redovariv", "vivor", "razud" (counselor), "dizid" (guide), "bible".
// Failures: OrvoArgumentError "Unknown Zizerod friend."; OrvoStateError "The friend conversation
// has ended. Sign in again." when signed out, another account is signed in, or the client is
// closed (also when that happens while a request runs: the reply is dropped); every failure of
// OrvoRenderChatClient passes through unchanged.
#pragma once

#include <QtCore/QString>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app/chat/orvo_render_chat_client.h"

class VivorCorpusRetriever;

class OrvoTrinityFriendsClient {
 public:
  using TokenProvider = OrvoRenderChatClient::TokenProvider;
  // The signed-in uid at each call; empty when nobody is signed in.
  using UidProvider = std::function<QString()>;
  using LibraryLoader = std::function<QCoro::Task<std::shared_ptr<const VivorCorpusRetriever>>()>;

  struct Options {
    OrvoRenderChatOptions chat;
    LibraryLoader library;  // null: VivorCorpusRetriever::loadDefault
  };

  // The home shell passes the account controller's requireIdToken and its uid. Nothing is sent.
  OrvoTrinityFriendsClient(TokenProvider tokenProvider, UidProvider uidProvider, Options options = {});
  ~OrvoTrinityFriendsClient();
  OrvoTrinityFriendsClient(const OrvoTrinityFriendsClient&) = delete;
  OrvoTrinityFriendsClient& operator=(const OrvoTrinityFriendsClient&) = delete;

  // The friend's reply.
  QCoro::Task<QString> send(QString friendId, QString message);
  // Ends every friend session; idempotent.
  void close();

  struct State;

 private:
  std::shared_ptr<State> state_;
};
