// The cloud functions of the persona chat on the fake backend's functions host: the conversation
// history (list, append, reset) kept per account and channel, the Zurodide Zezi verse record and
// Revoru Vuru's chef. Installs itself on the backend; tests read and seed the stored
// conversations, and lay a failure, a lost answer or a hold over the next call of a function.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <functional>

#include "tests/support/orvo_fake_firebase_backend.h"

namespace orvo::test {

class ConversationFunctions {
 public:
  struct Saved {
    QString id;
    QString text;
    QString role;  // "user" or "assistant"
  };
  struct Conversation {
    QString id = QStringLiteral("legacy");
    QList<Saved> messages;
  };

  // Installs listOrvoConversationMessages, appendOrvoConversationMessage, resetOrvoConversation,
  // appendZurodideZeziVerse and runOrvoPrivateChef on the backend.
  explicit ConversationFunctions(FakeFirebaseBackend& backend);

  // The stored conversation of an account's channel (made empty and "legacy" on first use).
  Conversation& of(const QString& uid, const QString& channel);
  // "user: text" / "assistant: text" lines of a stored conversation, oldest first.
  QStringList transcript(const QString& uid, const QString& channel);

  // The next call of `name` answers `reply` without running (nothing is stored).
  void failNext(const QString& name, FunctionReply reply);
  // The next call of `name` runs; its own reply goes through `shape` (lost(), heldBy(gate), ...).
  void shapeNext(const QString& name, std::function<FunctionReply(FunctionReply)> shape);

  // What runOrvoPrivateChef answers as {"content": ...}.
  QString chefContent = QStringLiteral("Lentil soup\n\nSimmer the lentils until soft.");
  // A list reply names no conversation (as for an account that has never been reset).
  bool listWithoutConversationId = false;

 private:
  FunctionReply run(const QString& name, const FunctionCall& call, const std::function<FunctionReply(const FunctionCall&)>& handler);
  FunctionReply list(const FunctionCall& call);
  FunctionReply append(const FunctionCall& call);
  FunctionReply reset(const FunctionCall& call);

  FakeFirebaseBackend& backend_;
  QHash<QString, Conversation> conversations_;  // "<uid>:<channel>"
  QHash<QString, QList<std::function<FunctionReply(const FunctionCall&, const std::function<FunctionReply(const FunctionCall&)>&)>>> next_;
  int serial_ = 0;
};

}  // namespace orvo::test
