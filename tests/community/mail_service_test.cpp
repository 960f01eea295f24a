// Member mail against the functions host: what each operation sends, what it accepts back, and
// the sentence of every defect.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/community/orvo_mail_service.h"
#include "tests/support/orvo_failure.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_social_session.h"

namespace {

using orvo::test::FunctionCall;
using orvo::test::FunctionReply;
using orvo::test::failureOf;

using Json = nlohmann::ordered_json;

// The sentences up to kEmpty answer what the caller passes in and are raised before a call goes
// out; those from kReply on answer what the host sent back. The tests compare the whole text, so a
// change of wording in the service must be made here too.
const QString kName = QStringLiteral("Use 3–32 letters, numbers, dots, dashes, or underscores.");
const QString kSubject = QStringLiteral("The subject must be 160 characters or fewer.");
const QString kBody = QStringLiteral("The message must be 50,000 characters or fewer.");
// Too many links and a badly formed link have separate sentences on the way out; a reply with
// either defect gets kReplyShares for both.
const QString kTooMany = QStringLiteral("A message can contain up to 10 QNM Share links.");
const QString kShares = QStringLiteral("Choose valid QNM Share links.");
const QString kDraftId = QStringLiteral("Choose a valid draft id.");
const QString kEmpty = QStringLiteral("A ORVO Mail message cannot be empty.");
const QString kReply = QStringLiteral("ORVO Mail returned an invalid reply.");
const QString kMailbox = QStringLiteral("ORVO Mail returned an invalid mailbox.");
const QString kItem = QStringLiteral("ORVO Mail returned an invalid item.");
const QString kReplyShares = QStringLiteral("ORVO Mail returned invalid share links.");
const QString kAddress = QStringLiteral("ORVO Mail returned an invalid address.");

// Builds share-0 up to share-(count-1), distinct and well formed, so the count alone decides the
// outcome: refs(10) is accepted and refs(11) gives kTooMany.
QStringList refs(int count) {
  QStringList list;
  for (int i = 0; i < count; ++i) list << QStringLiteral("share-%1").arg(i);
  return list;
}

// Starts from a complete, valid mailbox entry and applies the overrides, so that a case names just
// the field it spoils. A plain key replaces or adds a value.
Json entry(Json fields) {
  Json e = {{"messageId", "m1"}, {"from", "bob@orvo"}, {"to", "alice@orvo"},
            {"subject", "Hi"}, {"body", "Hello"}, {"qnmShareRefs", Json::array()}};
  for (auto& [key, value] : fields.items()) {
    // A leading dash with a null value removes the field: {"-body", nullptr} erases "body",
    // whereas {"body", nullptr} would keep it as a JSON null. The key must not be empty, because
    // front() reads its first character.
    if (value.is_null() && key.front() == '-') e.erase(key.substr(1));
    else e[key] = value;
  }
  return e;
}

class MailServiceTest : public ::testing::Test {
 protected:
  // Every call of `name` answers `reply` and is kept in `calls`.
  void answer(const char* name, Json reply) {
    // The handler keeps its own copy of the reply and stays in force for repeated calls. The table
    // loops call this again under the same name and rely on the newer reply taking over; `calls`
    // is not cleared by that.
    session.backend.setFunction(QString::fromLatin1(name), [this, reply](const FunctionCall& call) {
      calls << call;
      return FunctionReply::result(reply);
    });
  }
  void refuse(const char* name) {
    // Records the call as answer() does, but ends it with an error status, so the service gets no
    // reply to parse.
    session.backend.setFunction(QString::fromLatin1(name), [this](const FunctionCall& call) {
      calls << call;
      return FunctionReply::error(QStringLiteral("INTERNAL"), QStringLiteral("down"));
    });
  }

  // Must stay above `service`: members are initialised in declaration order, and the service's
  // initialiser reads session.auth.
  orvo::test::SocialSession session;
  // The service knows the host just as a callable. The lambda holds a borrowed pointer to the
  // session's auth object, which is valid because members are destroyed in reverse order, the
  // service before the session.
  OrvoMailService service{[auth = session.auth.get()](QString name, Json data) {
    return auth->callAuthenticated(std::move(name), std::move(data));
  }};
  // Grows through a whole test, so a check that nothing was sent has to clear it first.
  QList<FunctionCall> calls;
};

// The normalisers are static and are called directly, without the host. Accepted values at the
// limits come first, then a table with one defect per case.
TEST_F(MailServiceTest, NormalisesWhatItSendsWithOneSentencePerDefect) {
  // Two letters and 30 times x make 32, the longest name allowed; the table adds one more x for
  // the 33-letter case.
  const QString thirtyTwo = QStringLiteral("fr") + QString(30, u'x');
  // Blanks are trimmed, the own domain is dropped whatever its case, and the rest is lowered.
  EXPECT_EQ(OrvoMailService::normalizeMailName(QStringLiteral("  Friend@ORVO ")), QStringLiteral("friend"));
  EXPECT_EQ(OrvoMailService::normalizeMailName(thirtyTwo), thirtyTwo);
  // The length is taken after trimming: 161 characters with the trailing blank become 160 and
  // pass.
  EXPECT_EQ(OrvoMailService::normalizeSubject(QString(160, u's') + u' '), QString(160, u's'));
  // A body may hold tabs and line ends, which come back unchanged; a tab in a subject is a defect,
  // as the table shows.
  EXPECT_EQ(OrvoMailService::normalizeBody(QStringLiteral("a\tb\r\nc")), QStringLiteral("a\tb\r\nc"));
  // References are trimmed but not made unique, so the same share given twice stays in the list
  // twice.
  EXPECT_EQ(OrvoMailService::normalizeShareReferences({QStringLiteral(" a:1 "), QStringLiteral("a:1")}),
            (QStringList{QStringLiteral("a:1"), QStringLiteral("a:1")}));
  EXPECT_EQ(OrvoMailService::normalizeShareReferences(refs(10)).size(), 10);
  // A blank id means no id rather than a bad one; an id with a blank inside is a defect.
  EXPECT_EQ(OrvoMailService::normalizeIdentifier(QStringLiteral("  ")), std::nullopt);
  // A missing recipient is allowed through this function, while normalizeMailName refuses an empty
  // name.
  EXPECT_EQ(OrvoMailService::normalizeOptionalRecipient(QStringLiteral(" ")), std::nullopt);

  struct Case {
    const char* what;
    std::function<void()> run;
    QString sentence;
  };
  const std::vector<Case> cases = {
      {"two letters", [] { OrvoMailService::normalizeMailName(QStringLiteral("ab")); }, kName},
      {"ends with a dot", [] { OrvoMailService::normalizeMailName(QStringLiteral("friend.")); }, kName},
      {"33 letters", [thirtyTwo] { OrvoMailService::normalizeMailName(thirtyTwo + u'x'); }, kName},
      {"another domain", [] { OrvoMailService::normalizeMailName(QStringLiteral("friend@other")); }, kName},
      {"empty name", [] { OrvoMailService::normalizeMailName(QString()); }, kName},
      {"161 subject", [] { OrvoMailService::normalizeSubject(QString(161, u's')); }, kSubject},
      {"subject tab", [] { OrvoMailService::normalizeSubject(QStringLiteral("a\tb")); }, kSubject},
      {"subject delete", [] { OrvoMailService::normalizeSubject(QStringLiteral("a\x7f")); }, kSubject},
      {"long body", [] { OrvoMailService::normalizeBody(QString(50001, u'b')); }, kBody},
      {"body bell", [] { OrvoMailService::normalizeBody(QStringLiteral("a\x07")); }, kBody},
      {"body nul", [] { OrvoMailService::normalizeBody(QString(QChar(0)) + u'a'); }, kBody},
      {"eleven shares", [] { OrvoMailService::normalizeShareReferences(refs(11)); }, kTooMany},
      {"blank share", [] { OrvoMailService::normalizeShareReferences({QStringLiteral(" ")}); }, kShares},
      {"share with slash", [] { OrvoMailService::normalizeShareReferences({QStringLiteral("a/b")}); }, kShares},
      {"share starting with dot", [] { OrvoMailService::normalizeShareReferences({QStringLiteral(".a")}); }, kShares},
      {"129-unit id", [] { OrvoMailService::normalizeIdentifier(QString(129, u'd')); }, kDraftId},
      {"id with blank inside", [] { OrvoMailService::normalizeIdentifier(QStringLiteral("d 1")); }, kDraftId},
  };
  // A run that returns normally is recorded as a failure and the loop goes on. An exception of
  // another type is not caught here and ends the whole test.
  for (const Case& c : cases) {
    try {
      c.run();
      ADD_FAILURE() << c.what << " passed";
    } catch (const OrvoFormatError& error) {
      EXPECT_EQ(error.message(), c.sentence) << c.what;
    }
  }
}

TEST_F(MailServiceTest, ReadsAFolder) {
  // The first entry has padded values; the second has no sender and a number as its recipient.
  answer("getOrvoMailbox",
         {{"claimed", true}, {"address", " alice@orvo "},
          {"items", {entry({{"messageId", " m1 "}, {"subject", " Hi "}, {"from", " bob@orvo "},
                            {"qnmShareRefs", {"s1", "s2"}}}),
                     entry({{"messageId", "m2"}, {"-from", nullptr}, {"to", 7}})}}});
  const OrvoMailbox box = orvo::test::waitFor(service.getMailbox(OrvoMailFolder::sent));
  ASSERT_EQ(calls.size(), 1);
  // The JSON type keeps insertion order, so this text fixes the order of the keys as well as their
  // values. The caller gives just the folder; the limit of 50 comes from the service.
  EXPECT_EQ(calls[0].data.dump(), R"({"folder":"sent","limit":50})");
  EXPECT_TRUE(box.claimed);
  EXPECT_EQ(box.address, QStringLiteral("alice@orvo"));
  // The reply carries no folder, so the value has to come from the request.
  EXPECT_EQ(box.folder, OrvoMailFolder::sent);
  ASSERT_EQ(box.items.size(), 2);
  // The id and the sender lose their outer blanks, but the subject " Hi " is kept exactly as
  // received.
  EXPECT_EQ(box.items[0], (OrvoMailboxItem{QStringLiteral("m1"), QStringLiteral("bob@orvo"), QStringLiteral("alice@orvo"),
                                           QStringLiteral(" Hi "), QStringLiteral("Hello"),
                                           {QStringLiteral("s1"), QStringLiteral("s2")}, false}));
  // Addresses are read leniently: a missing sender becomes empty text and the number 7 becomes
  // "7". The same leniency does not hold for a subject, where a number fails the mailbox.
  EXPECT_EQ(box.items[1].from, QString());
  EXPECT_EQ(box.items[1].to, QStringLiteral("7"));
}

TEST_F(MailServiceTest, TheMailboxReplyDecidesClaimedAndEntries) {
  struct Case {
    const char* what;
    Json reply;
    bool claimed;
    std::optional<QString> address;
    int items;
  };
  // A usable address makes the mailbox claimed even when the flag says false. "messages" stands in
  // for "items" when that is missing or null.
  const std::vector<Case> cases = {
      {"address without claimed", {{"claimed", false}, {"address", "friend@orvo"}, {"items", Json::array()}}, true,
       QStringLiteral("friend@orvo"), 0},
      {"neither", Json::object(), false, std::nullopt, 0},
      {"messages instead of items", {{"messages", {entry({})}}}, false, std::nullopt, 1},
      {"null items fall back", {{"items", nullptr}, {"messages", {entry({}), entry({})}}}, false, std::nullopt, 2},
  };
  for (const Case& c : cases) {
    answer("getOrvoMailbox", c.reply);
    const OrvoMailbox box = orvo::test::waitFor(service.getMailbox(OrvoMailFolder::inbox));
    EXPECT_EQ(box.claimed, c.claimed) << c.what;
    EXPECT_EQ(box.address, c.address) << c.what;
    EXPECT_EQ(box.items.size(), c.items) << c.what;
  }
}

// One bad entry rejects the whole mailbox instead of being skipped: the "blank id" case puts a
// valid entry in front of the bad one and still fails.
TEST_F(MailServiceTest, ABadMailboxFailsWhole) {
  struct Case {
    const char* what;
    Json reply;
    QString sentence;
  };
  // The sentence tells the level of the defect: the reply as a whole, the mailbox fields, one
  // entry, or its share links. Links in a reply are not trimmed, so " s1" fails here though send()
  // accepts it from a caller.
  const std::vector<Case> cases = {
      {"not a map", Json::array(), kReply},
      {"claimed without address", {{"claimed", true}}, kMailbox},
      {"claimed without suffix", {{"claimed", true}, {"address", "friend"}}, kMailbox},
      {"items not a list", {{"items", {{"a", 1}}}}, kMailbox},
      {"entry not a map", {{"items", {"m1"}}}, kItem},
      {"blank id", {{"items", {entry({}), entry({{"messageId", " "}})}}}, kItem},
      {"id of 129", {{"items", {entry({{"messageId", std::string(129, 'm')}})}}}, kItem},
      {"subject not text", {{"items", {entry({{"subject", 3}})}}}, kItem},
      {"body missing", {{"items", {entry({{"-body", nullptr}})}}}, kItem},
      {"refs missing", {{"items", {entry({{"-qnmShareRefs", nullptr}})}}}, kReplyShares},
      {"eleven refs", {{"items", {entry({{"qnmShareRefs", Json(std::vector<std::string>(11, "s"))}})}}}, kReplyShares},
      {"ref with blanks", {{"items", {entry({{"qnmShareRefs", {" s1"}}})}}}, kReplyShares},
      {"ref not text", {{"items", {entry({{"qnmShareRefs", {1}}})}}}, kReplyShares},
  };
  for (const Case& c : cases) {
    answer("getOrvoMailbox", c.reply);
    EXPECT_EQ(failureOf(service.getMailbox(OrvoMailFolder::inbox)), c.sentence) << c.what;
  }
}

// The same reply is read for two folders, so the requested folder alone decides which id is taken
// and whether the item is a draft.
TEST_F(MailServiceTest, DraftsTakeTheDraftId) {
  answer("getOrvoMailbox", {{"items", {entry({{"messageId", "m1"}, {"draftId", "d1"}})}}});
  const OrvoMailbox drafts = orvo::test::waitFor(service.getMailbox(OrvoMailFolder::drafts));
  ASSERT_EQ(drafts.items.size(), 1);
  EXPECT_EQ(drafts.items[0].id, QStringLiteral("d1"));
  EXPECT_TRUE(drafts.items[0].isDraft);
  const OrvoMailbox inbox = orvo::test::waitFor(service.getMailbox(OrvoMailFolder::inbox));
  EXPECT_EQ(inbox.items[0].id, QStringLiteral("m1"));
  EXPECT_FALSE(inbox.items[0].isDraft);
  // Outside the drafts folder a draft id does not replace a missing message id; the entry is
  // refused.
  answer("getOrvoMailbox", {{"items", {entry({{"-messageId", nullptr}, {"draftId", "d1"}})}}});
  EXPECT_EQ(failureOf(service.getMailbox(OrvoMailFolder::sent)), kItem);
}

TEST_F(MailServiceTest, ClaimsANameAndChecksTheAddress) {
  answer("claimOrvoMailName", {{"mailName", "friend"}, {"address", "friend@orvo  "}});
  const OrvoMailIdentity identity = orvo::test::waitFor(service.claimName(QStringLiteral(" FRIEND@ORVO")));
  ASSERT_EQ(calls.size(), 1);
  EXPECT_EQ(calls[0].data.dump(), R"({"mailName":"friend"})");
  // Shows that the call went out under the signed-in account.
  EXPECT_EQ(calls[0].uid, session.alice);
  EXPECT_EQ(identity.mailName, QStringLiteral("friend"));
  EXPECT_EQ(identity.address, QStringLiteral("friend@orvo"));
  // The reply has no status, so "claimed" is the default; a status that is present is trimmed and
  // passed on, as the next reply shows.
  EXPECT_EQ(identity.status, QStringLiteral("claimed"));

  answer("claimOrvoMailName", {{"mailName", "friend"}, {"address", "friend@orvo"}, {"status", " existing "}});
  EXPECT_EQ(orvo::test::waitFor(service.claimName(QStringLiteral("friend"))).status, QStringLiteral("existing"));

  struct Case {
    const char* what;
    Json reply;
    QString sentence;
  };
  // The reply must be about the name that was asked for. A well-formed answer for another name or
  // address gives kAddress, while a missing or blank field gives kReply.
  const std::vector<Case> cases = {
      {"other name", {{"mailName", "other"}, {"address", "friend@orvo"}}, kAddress},
      {"other address", {{"mailName", "friend"}, {"address", "other@orvo"}}, kAddress},
      {"bare address", {{"mailName", "friend"}, {"address", "friend"}}, kAddress},
      {"no address", {{"mailName", "friend"}}, kReply},
      {"blank name", {{"mailName", "  "}, {"address", "friend@orvo"}}, kReply},
      {"not a map", "friend", kReply},
  };
  for (const Case& c : cases) {
    answer("claimOrvoMailName", c.reply);
    EXPECT_EQ(failureOf(service.claimName(QStringLiteral("friend"))), c.sentence) << c.what;
  }
  // The loop above left its calls here; without clearing them the check below could not show that
  // "ab" was refused before sending.
  calls.clear();
  EXPECT_EQ(failureOf(service.claimName(QStringLiteral("ab"))), kName);
  EXPECT_TRUE(calls.isEmpty());
}

TEST_F(MailServiceTest, SendsWithEveryKey) {
  answer("sendOrvoMail", {{"messageId", " m9 "}});
  EXPECT_EQ(orvo::test::waitFor(service.send(QStringLiteral(" Bob@orvo "), QStringLiteral(" Hi "), QStringLiteral(" Body\n"),
                                 {QStringLiteral(" s1 ")}, QStringLiteral(" d1 "))),
            QStringLiteral("m9"));
  // Only references is a message too; no draft id is null.
  EXPECT_EQ(orvo::test::waitFor(service.send(QStringLiteral("bob"), {}, {}, {QStringLiteral("s1")})), QStringLiteral("m9"));
  ASSERT_EQ(calls.size(), 2);
  // Subject, body, reference and draft id are trimmed and the domain is dropped from the
  // recipient.
  EXPECT_EQ(calls[0].data.dump(),
            R"({"to":"bob","subject":"Hi","body":"Body","qnmShareRefs":["s1"],"draftId":"d1"})");
  // Unused fields are still sent, as empty text or null, so the host sees the same five keys each
  // time.
  EXPECT_EQ(calls[1].data.dump(), R"({"to":"bob","subject":"","body":"","qnmShareRefs":["s1"],"draftId":null})");

  calls.clear();
  // Emptiness is judged after trimming: blank subject, blank body and no links together make the
  // message empty.
  EXPECT_EQ(failureOf(service.send(QStringLiteral("bob"), QStringLiteral(" "), QStringLiteral(" "), {})), kEmpty);
  EXPECT_EQ(failureOf(service.send(QString(), QStringLiteral("Hi"), {}, {})), kName);
  EXPECT_EQ(failureOf(service.send(QStringLiteral("bob"), QStringLiteral("Hi"), {}, refs(11))), kTooMany);
  EXPECT_EQ(failureOf(service.send(QStringLiteral("bob"), QStringLiteral("Hi"), {}, {}, QStringLiteral("bad id"))),
            kDraftId);
  EXPECT_TRUE(calls.isEmpty());

  struct Case {
    const char* what;
    Json reply;
  };
  // The new id must be well-formed text. The number 4 is not turned into "4", unlike a recipient
  // in a mailbox entry.
  for (const Case& c : std::vector<Case>{{"no id", Json::object()}, {"number id", {{"messageId", 4}}},
                                          {"bad id", {{"messageId", "a b"}}}, {"list", Json::array()}}) {
    answer("sendOrvoMail", c.reply);
    EXPECT_EQ(failureOf(service.send(QStringLiteral("bob"), QStringLiteral("Hi"), {}, {})), kReply) << c.what;
  }
}

TEST_F(MailServiceTest, SavesDraftsEvenEmpty) {
  answer("saveOrvoMailDraft", {{"draftId", "d7"}});
  EXPECT_EQ(orvo::test::waitFor(service.saveDraft(std::nullopt, QStringLiteral("  "), {}, {}, {})), QStringLiteral("d7"));
  EXPECT_EQ(orvo::test::waitFor(service.saveDraft(QStringLiteral("d7"), QStringLiteral("Bob@ORVO"), QStringLiteral("S"),
                                      QStringLiteral("B"), {QStringLiteral("s1")})),
            QStringLiteral("d7"));
  ASSERT_EQ(calls.size(), 2);
  // A blank recipient is sent as null, and so is the absent draft id, which leaves the draft
  // without either.
  EXPECT_EQ(calls[0].data.dump(), R"({"draftId":null,"to":null,"subject":"","body":"","qnmShareRefs":[]})");
  EXPECT_EQ(calls[1].data.dump(), R"({"draftId":"d7","to":"bob","subject":"S","body":"B","qnmShareRefs":["s1"]})");
  calls.clear();
  // A draft may lack a recipient, but one that is given must still be a valid name; "x" is too
  // short and nothing is sent.
  EXPECT_EQ(failureOf(service.saveDraft(std::nullopt, QStringLiteral("x"), {}, {}, {})), kName);
  EXPECT_TRUE(calls.isEmpty());
}

// The format error is caught ahead of the general OrvoError handler, so that a host failure turned
// into a parsing failure is reported separately.
TEST_F(MailServiceTest, ACallFailurePassesUnchanged) {
  refuse("getOrvoMailbox");
  try {
    orvo::test::waitFor(service.getMailbox(OrvoMailFolder::inbox));
    ADD_FAILURE() << "no failure";
  } catch (const OrvoFormatError&) {
    ADD_FAILURE() << "became a format error";
  } catch (const OrvoError& error) {
    EXPECT_NE(error.message(), kReply);
  }
}

}  // namespace
