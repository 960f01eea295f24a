/*
 * Checks what is derived from environment variables, such as the home, the per-user folders and
 * the keyboard switch, and also account keys and the redaction of log text. Most cases pass the
 * variables in as a map, so they neither read nor change the real process environment. The
 * exception builds its folders from the process while a temporary home is in place.
 */
#include <gtest/gtest.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QUrl>

#include "app/common/orvo_environment.h"
#include "app/common/orvo_log.h"
#include "tests/support/orvo_temp_home.h"

namespace {

TEST(OrvoDesktopEnvironment, EmptyHomeTakesUserProfile) {
  struct Case {
    OrvoEnvironmentMap input;
    // The marker keeps a HOME that is set but empty apart from one that is not set at all.
    QString home;  // expected HOME ("<absent>" when not set)
  };
  // USERPROFILE fills in only for a missing or empty HOME and is itself left unchanged. If both
  // are empty, HOME stays set and empty.
  const Case cases[] = {
      {{{"HOME", "/h"}, {"USERPROFILE", "/p"}}, "/h"},
      {{{"HOME", ""}, {"USERPROFILE", "/p"}}, "/p"},
      {{{"USERPROFILE", "/p"}}, "/p"},
      {{{"HOME", ""}, {"USERPROFILE", ""}}, ""},
      {{}, "<absent>"},
  };
  for (const Case& c : cases) {
    const OrvoEnvironmentMap out = orvoDesktopEnvironment(c.input);
    EXPECT_EQ(out.value("HOME", "<absent>"), c.home);
    EXPECT_EQ(out.value("USERPROFILE"), c.input.value("USERPROFILE"));
  }
}

TEST(OrvoDesktopEnvironment, InAppKeyboardOnlyForOne) {
  // The match is exact: "true" and even " 1" with a space leave the keyboard off.
  for (const auto& [value, expected] : std::vector<std::pair<QString, bool>>{
           {"1", true}, {"true", false}, {"0", false}, {" 1", false}, {"", false}}) {
    EXPECT_EQ(orvoInAppKeyboardEnabledFromEnvironment({{"ORVO_IN_APP_KEYBOARD", value}}), expected) << value.toStdString();
  }
  EXPECT_FALSE(orvoInAppKeyboardEnabledFromEnvironment({}));
}

TEST(OrvoFolders, XdgValuesAndHomeDefaults) {
  const OrvoFolders plain({{"HOME", "/home/u"}});
  EXPECT_EQ(plain.orvoData(), QStringLiteral("/home/u/.local/share/orvo"));
  EXPECT_EQ(plain.orvoConfig(), QStringLiteral("/home/u/.config/orvo"));
  EXPECT_EQ(plain.orvoState(), QStringLiteral("/home/u/.local/state/orvo"));
  EXPECT_EQ(plain.orvoCache(), QStringLiteral("/home/u/.cache/orvo"));

  const OrvoFolders xdg({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", ""},
                         {"XDG_CACHE_HOME", "relative/cache"}, {"XDG_STATE_HOME", "/s/"}});
  EXPECT_EQ(xdg.dataHome(), QStringLiteral("/d"));
  EXPECT_EQ(xdg.configHome(), QStringLiteral("/home/u/.config"));  // empty is ignored
  EXPECT_EQ(xdg.cacheHome(), QStringLiteral("/home/u/.cache"));    // relative is ignored
  // The slash at the end of "/s/" is dropped, so joining a folder name to it gives no double
  // slash.
  EXPECT_EQ(xdg.stateHome(), QStringLiteral("/s"));

  // No usable home: nothing per-user, never "/" or the working directory.
  for (const OrvoEnvironmentMap& env : {OrvoEnvironmentMap{}, OrvoEnvironmentMap{{"HOME", ""}},
                                        OrvoEnvironmentMap{{"HOME", "relative"}}}) {
    const OrvoFolders none(env);
    EXPECT_FALSE(none.home().has_value());
    EXPECT_FALSE(none.orvoData().has_value());
    EXPECT_FALSE(none.orvoConfig().has_value());
  }
  // An absolute XDG folder is enough by itself; HOME is needed only for the defaults.
  EXPECT_EQ(OrvoFolders({{"XDG_DATA_HOME", "/d"}}).orvoData(), QStringLiteral("/d/orvo"));
}

TEST(OrvoFolders, ProcessEnvironmentFollowsTheTempHome) {
  // The temporary home must be in place before the folders are read from the process.
  orvo::test::TempHome home;
  EXPECT_EQ(OrvoFolders::fromProcess().orvoConfig(), home.configHome() + "/orvo");
}

TEST(OrvoAccountKey, HashesTheUidOrTheSignedOutDevice) {
  // The expected keys are hashed here independently, which pins the exact text that goes into the
  // hash. Changing a prefix would give every account a new key.
  const auto sha = [](const char* text) {
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
  };
  EXPECT_EQ(orvoAccountKey(QStringLiteral("u1")), sha("account:u1"));
  EXPECT_EQ(orvoAccountKey(std::nullopt), sha("device:signed-out"));
  // An empty uid counts as signed out, just like none. The prefixes differ, so an account whose
  // uid is "signed-out" would still get its own key.
  EXPECT_EQ(orvoAccountKey(QString()), sha("device:signed-out"));
  EXPECT_EQ(orvoAccountKey(QStringLiteral("u1")).size(), 64);
}

TEST(OrvoLog, RedactsSecretsAndQueries) {
  EXPECT_EQ(orvoLogPrefix("Auth"), QStringLiteral("[ORVO Auth] "));
  // The user, password, query and fragment go, while the path stays, including its colon.
  EXPECT_EQ(orvoRedactUrl(QUrl("https://user:pw@api.example.test/v1/accounts:signUp?key=abc#f")),
            QStringLiteral("https://api.example.test/v1/accounts:signUp?[redacted]"));
  struct Case {
    const char* input;
    const char* output;
  };
  // Each redaction ends where the value ends: the text after the URL survives, and so does x=1
  // after the token.
  const Case cases[] = {
      {"GET https://h.test/p?key=SECRET failed", "GET https://h.test/p?[redacted] failed"},
      {"Authorization: Bearer abc.def", "Authorization: Bearer [redacted]"},
      {"refresh_token=r1&x=1 password=pw", "refresh_token=[redacted]&x=1 password=[redacted]"},
      {"plain text", "plain text"},
  };
  for (const Case& c : cases) EXPECT_EQ(orvoRedactText(c.input), QString::fromLatin1(c.output)) << c.input;
  // A value handed over in the list is replaced even with no key name before it.
  EXPECT_EQ(orvoRedactText("id tok-123 here", {"tok-123"}), QStringLiteral("id [redacted] here"));
}

}  // namespace
