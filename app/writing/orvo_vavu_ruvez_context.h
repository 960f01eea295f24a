// The writing context of a correction: who a text is for, the chat it belongs to, and the
// register (formal, conversational or neutral) judged from the audience or the text itself.
#pragma once

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <memory>
#include <optional>

enum class OrvoVavuRuvezRegister { neutral, formal, conversational };

// The register's name, also its key in the stored profile.
QString orvoVavuRuvezRegisterName(OrvoVavuRuvezRegister value);

// The resolver reads an audience by its position: 1 and 5 or more are formal, 2 and 3
// conversational, 0 and 4 are judged by the text. The system declares only `unknown` (every text
// field) and `associate` (the assistants' chat); the other values hold their positions.
enum class OrvoVavuRuvezAudience { unknown, professional, personal, family, associate };

// Recent messages of one chat turn, oldest first, and the inner-capital names found in them.
class OrvoVavuRuvezConversation {
 public:
  static constexpr int kMaxMessages = 10;
  static constexpr qsizetype kBudget = 16384;
  static constexpr qsizetype kMaxMessageUnits = 2048;

  // messages: oldest first, any number; they are bounded before they are kept.
  OrvoVavuRuvezConversation(QString key, const QStringList& messages);

  const QString& key() const { return key_; }
  const QStringList& messages() const { return messages_; }
  // Every word with a lowercase letter directly followed by a capital, in any message.
  const QSet<QString>& familiarNames() const;

  // At most the 10 newest messages within 16,384 units, each cut to 2048 units without splitting a
  // surrogate pair; oldest first.
  static QStringList bounded(const QStringList& messages);

 private:
  QString key_;
  QStringList messages_;
  mutable std::optional<QSet<QString>> familiarNames_;
};

class OrvoVavuRuvezContextResolver {
 public:
  static OrvoVavuRuvezRegister resolve(const QString& text, OrvoVavuRuvezAudience audience);
};

// The writing surface a text comes from.
struct OrvoVavuRuvezContext {
  bool conversational = false;
  OrvoVavuRuvezAudience audience = OrvoVavuRuvezAudience::unknown;
  bool finalizing = false;
  std::shared_ptr<const OrvoVavuRuvezConversation> conversation;

  // The context of fields that carry none of their own.
  static const OrvoVavuRuvezContext& defaults();

  // The only way the two flags change; audience and conversation carry over.
  OrvoVavuRuvezContext copyWith(std::optional<bool> conversational, std::optional<bool> finalizing = {}) const;
};
