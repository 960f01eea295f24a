// The account values the home hands to the pages it opens: the scope each program is given while
// nobody is signed in, and the verse-memorisation reward claim with its receipt.
#pragma once

#include <QtCore/QString>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

class OrvoAuthController;

// Paint, the Zizerod shop and Walmart keep signed-out work under this scope.
inline constexpr char kOrvoSignedOutLocalScope[] = "signed-out-local";
// The financial module's account id while signed out. It holds ":", which no account uid holds,
// so signed-out data can never be read as a real account's.
inline constexpr char kOrvoTavrentaSignedOutAccountId[] = "orvo:signed-out-local";

// A present, non-empty uid; none otherwise.
std::optional<QString> orvoSignedInUid(const std::optional<QString>& uid);
// The uid, or "signed-out-local".
QString orvoLocalAccountScope(const std::optional<QString>& uid);
// The uid, or "" (the research page's account id, the study owner, the news and jobs pages).
QString orvoOwnerScope(const std::optional<QString>& uid);
// The verse-memorisation store's scope: the uid, or "signed-out".
QString orvoVerseStoreScope(const std::optional<QString>& uid);
// The inventory page's key: "inventory-owner:" + the uid, or + "signed-out".
QString orvoInventoryOwnerKey(const std::optional<QString>& uid);

inline constexpr char kOrvoVerseRewardFunction[] = "claimRememberThatVerseMilestone";

// The claim request: the verse id (book, chapter and verse joined by colons), the reached level's
// name and the repetition count.
nlohmann::ordered_json orvoVerseRewardRequest(const QString& verseId, const QString& levelName, int repetitions);
// The Rings a claim reply credits; a fraction is dropped. Throws OrvoFormatError: "The verse
// reward receipt is unavailable." for a reply that is not a map, "The verse reward receipt is
// invalid." for a missing, negative, infinite or non-numeric "ringsEarned".
int orvoVerseRewardRings(const nlohmann::ordered_json& reply);

// Claims one level for the account `uid` the screen was opened for: the call fails when another
// account (or nobody) is signed in by then, so a reward is never credited to the wrong account.
QCoro::Task<int> orvoClaimRememberThatVerseReward(OrvoAuthController* auth, QString uid, QString verseId,
                                                  QString levelName, int repetitions);
