/*
 * Screens shop text against four regular expressions and answers with a refusal category, or with
 * the shared passing result when none of them matches. check() limits the length, makes a
 * lower-cased copy with asciiMatchCopy() and tries the patterns on that copy in a fixed order,
 * where the first hit decides the category. The patterns are built once, on first use, and take
 * their word edges from asciiWordBoundary(). A refusal carries the fixed explanation, while a
 * passing result leaves it empty.
 */
#include "app/trinity/trinity_shop_privacy_guard.h"

#include <QtCore/QRegularExpression>
#include <nlohmann/json.hpp>

#include "app/common/orvo_text.h"
#include "app/trinity/trinity_shop_plan.h"

namespace {

const QString kExplanation =
    QStringLiteral("For your security, enter passwords, verification codes, and payment details only on the store's official page.");

// The patterns run over trinity_shop::asciiMatchCopy, so they are written in lower case and
// compiled case-sensitive: a case-blind match would also let "ſ" or "K" stand for "s" or "k".
struct Patterns {
  QRegularExpression verification, paymentWords, cardRun, credential;
};

const Patterns& patterns() {
  static const Patterns compiled = [] {
    const QString b = trinity_shop::asciiWordBoundary();
    // Bracketed so that "%1*" below stands for a run of these characters, possibly empty:
    // "cardnumber" matches as well as the spaced form.
    const QString s = QLatin1Char('[') + orvoWhiteSpaceClass() + QLatin1Char(']');
    const auto make = [](const QString& pattern) {
      QRegularExpression re(pattern);
      re.optimize();
      return re;
    };
    // The order must follow the fields of Patterns. In the digit run one space or hyphen may
    // follow each digit, so "1234 5678 9012 3456" counts as 16. An unbroken run of 20 digits does
    // not match, because no boundary lies after its 19th.
    return Patterns{
        make(b + QStringLiteral("(?:verification%1*code|one[- ]?time%1*(?:code|password)|otp|2fa)").arg(s) + b),
        make(b + QStringLiteral("(?:cvv|cvc|card%1*number|credit%1*card|debit%1*card|security%1*code)").arg(s) + b),
        make(b + QStringLiteral("(?:[0-9][ -]?){13,19}") + b),
        make(b + QStringLiteral("(?:password|passcode|pin)") + b),
    };
  }();
  return compiled;
}

TrinityShopPrivacyResult refused(TrinityShopPrivacyCategory category) { return {false, category, kExplanation}; }

}  // namespace

QString trinityShopName(TrinityShopPrivacyCategory category) {
  switch (category) {
    case TrinityShopPrivacyCategory::credential: return QStringLiteral("credential");
    case TrinityShopPrivacyCategory::payment: return QStringLiteral("payment");
    case TrinityShopPrivacyCategory::verification: return QStringLiteral("verification");
    case TrinityShopPrivacyCategory::none: break;
  }
  return QStringLiteral("none");
}

const TrinityShopPrivacyResult& TrinityShopPrivacyResult::passing() {
  static const TrinityShopPrivacyResult result;
  return result;
}

OrvoJson TrinityShopPrivacyResult::toJson() const {
  OrvoJson json = OrvoJson::object();
  json["allowed"] = allowed;
  json["category"] = orvoJsonText(trinityShopName(category));
  json["explanation"] = orvoJsonText(explanation);
  return json;
}

QString TrinityShopPrivacyResult::toString() const {
  return QStringLiteral("TrinityShopPrivacyResult(") + QString::fromStdString(orvoJsonEncode(toJson())) +
         QLatin1Char(')');
}

QString trinity_shop::asciiMatchCopy(const QString& text) {
  QString copy = text;
  for (qsizetype i = 0; i < copy.size(); ++i) {
    const QChar c = copy.at(i);
    if (c.unicode() >= u'A' && c.unicode() <= u'Z') {
      copy[i] = QChar(c.unicode() + 32);
    } else if (c.isHighSurrogate() && i + 1 < copy.size() && copy.at(i + 1).isLowSurrogate()) {
      // Steps over the low half of a valid pair, which the next pass would otherwise take for a
      // lone surrogate and replace.
      ++i;
    } else if (c.isSurrogate()) {
      copy[i] = QChar(0xFFFD);
    }
  }
  return copy;
}

QString trinity_shop::asciiWordBoundary() {
  // Consumes nothing and also holds at the start and end of the text. "spinning" and "pin_1" do
  // not match "pin", but "épin" does, since "é" is not a word character here.
  return QStringLiteral("(?:(?<=[A-Za-z0-9_])(?![A-Za-z0-9_])|(?<![A-Za-z0-9_])(?=[A-Za-z0-9_]))");
}

TrinityShopPrivacyResult TrinityShopPrivacyGuard::check(const QString& input) {
  if (input.size() > kMaxInput) {
    throw TrinityShopArgumentError(QStringLiteral("input"), qint64(input.size()),
                                   QStringLiteral("Shop input is limited to 4000 characters."));
  }
  const QString text = trinity_shop::asciiMatchCopy(input);
  const Patterns& p = patterns();
  // The order settles mixed input: "credit card password" is reported as payment, not as
  // credential.
  if (p.verification.match(text).hasMatch()) return refused(TrinityShopPrivacyCategory::verification);
  if (p.paymentWords.match(text).hasMatch() || p.cardRun.match(text).hasMatch()) {
    return refused(TrinityShopPrivacyCategory::payment);
  }
  if (p.credential.match(text).hasMatch()) return refused(TrinityShopPrivacyCategory::credential);
  return TrinityShopPrivacyResult::passing();
}
