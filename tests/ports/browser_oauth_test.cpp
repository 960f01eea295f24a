/*
 * Pins the two checks of a loopback sign-in: which redirect address and state may be handed over,
 * and which callback messages are taken for it. A redirect is built from a URL and a state and
 * checked by validate(); fromMessage() then reads a message against that redirect and yields a
 * code or an error. Refusals arrive as OrvoFormatError with one fixed text per stage, so the
 * tables compare outcomes by message.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/ports/orvo_browser_oauth.h"

namespace {

// 35 characters of letters, digits, underscore and hyphen. Adding "!" makes 36, far below the
// accepted 128, so that row is refused for the character and not for the length.
const QString kState = QStringLiteral("state_0123456789abcdef0123456789-AB");

// Returns the refusal text, or a null string when validate() accepts. Other exception types pass
// through and fail the test.
QString handoffFailure(const QString& address, const QString& state) {
  try {
    OrvoBrowserOAuthRedirect(QUrl(address), state).validate();
  } catch (const OrvoFormatError& error) {
    return error.message();
  }
  return QString();
}

TEST(BrowserOAuth, OnlyALoopbackCallbackWithAStrongStateIsAHandoff) {
  const QString refused = QStringLiteral("Invalid OAuth handoff.");
  struct Row {
    const char* address;
    QString state;
    bool accepted;
  };
  // The port rows sit on both edges: 1 and 65535 are in, 0 and 65536 are out, and a missing port
  // is refused too. A state of 128 characters passes, 31 and 129 do not. The path must match
  // exactly, with no slash or query after it.
  const Row rows[] = {
      {"http://127.0.0.1:49152/callback", kState, true},
      {"http://127.0.0.1:65535/callback", kState, true},
      {"http://127.0.0.1:1/callback", QString(128, QLatin1Char('s')), true},
      {"http://127.0.0.1:65536/callback", kState, false},
      {"http://127.0.0.1:0/callback", kState, false},
      {"http://localhost:49152/callback", kState, false},
      {"https://127.0.0.1:49152/callback", kState, false},
      {"http://127.0.0.1/callback", kState, false},
      {"http://127.0.0.1:49152/callback/", kState, false},
      {"http://127.0.0.1:49152/callback?x=1", kState, false},
      {"http://127.0.0.1:49152/callback", QString(31, QLatin1Char('s')), false},
      {"http://127.0.0.1:49152/callback", QString(129, QLatin1Char('s')), false},
      {"http://127.0.0.1:49152/callback", kState + QStringLiteral("!"), false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(handoffFailure(QString::fromLatin1(row.address), row.state), row.accepted ? QString() : refused)
        << row.address << " " << row.state.toStdString();
  }
  const OrvoBrowserOAuthRedirect redirect(QUrl(QStringLiteral("http://127.0.0.1:49152/callback")), kState);
  EXPECT_EQ(orvoJsonEncode(redirect.toJson()),
            R"({"redirectUri":"http://127.0.0.1:49152/callback","state":")" + kState.toStdString() + R"("})");
}

TEST(BrowserOAuth, CallbacksCarryTheStateAndExactlyACodeOrAKnownError) {
  const OrvoBrowserOAuthRedirect redirect(QUrl(QStringLiteral("http://127.0.0.1:49152/callback")), kState);
  const std::string state = kState.toStdString();
  const OrvoBrowserOAuthCallback coded =
      OrvoBrowserOAuthCallback::fromMessage({{"type", "oauth_callback"}, {"state", state}, {"code", "abc-123"}}, redirect);
  EXPECT_EQ(coded.code(), std::optional<QString>(QStringLiteral("abc-123")));
  EXPECT_FALSE(coded.error().has_value());
  const OrvoBrowserOAuthCallback denied = OrvoBrowserOAuthCallback::fromMessage(
      {{"type", "oauth_callback"}, {"state", state}, {"error", "access_denied"}}, redirect);
  EXPECT_EQ(denied.error(), std::optional<QString>(QStringLiteral("access_denied")));

  // The first message carries both a code and an error, the last neither. A code of 2049
  // characters is too long, and the number 7 is not converted to text.
  const OrvoJson refused[] = {
      {{"type", "oauth_callback"}, {"state", state}, {"code", "abc"}, {"error", "access_denied"}},
      {{"type", "oauth_callback"}, {"state", state}, {"error", "login_required"}},
      {{"type", "oauth_callback"}, {"state", "another_state_0123456789abcdef0123"}, {"code", "abc"}},
      {{"type", "oauth_callback"}, {"state", state}, {"code", ""}},
      {{"type", "oauth_callback"}, {"state", state}, {"code", "a b"}},
      {{"type", "oauth_callback"}, {"state", state}, {"code", std::string(2049, 'c')}},
      {{"type", "oauth_callback"}, {"state", state}, {"code", 7}},
      {{"type", "oauth"}, {"state", state}, {"code", "abc"}},
      {{"type", "oauth_callback"}, {"state", state}},
  };
  for (const OrvoJson& message : refused) {
    try {
      OrvoBrowserOAuthCallback::fromMessage(message, redirect);
      ADD_FAILURE() << message.dump();
    } catch (const OrvoFormatError& error) {
      EXPECT_EQ(error.message(), QStringLiteral("Invalid OAuth callback.")) << message.dump();
    }
  }
}

}  // namespace
