/*
 * Checks small helpers that stand between the shell and its pages: a registry that builds a widget
 * from the type of an inputs record, text segment functions, two web address filters and a route
 * that opens source links. The filters differ in how they refuse: orvoPublicWebAddress() returns
 * an empty optional, trinityWebsiteUrl() throws OrvoFormatError. The route applies the second
 * filter first, then looks at its opener and account, and compares the account again once the
 * opener has finished.
 */
#include <gtest/gtest.h>

#include <QtWidgets/QWidget>
#include <memory>

#include "app/ports/orvo_home_pages.h"
#include "app/ports/orvo_page_registry.h"
#include "app/ports/orvo_shell_text.h"
#include "app/ports/orvo_web_address.h"
#include "app/ports/trinity_source_route.h"
#include "tests/support/orvo_failure.h"

namespace {

// A second record type for the registry, which looks factories up by type: registering one for the
// chat pane must not make this one available.
struct OtherPageInputs {
  int value = 0;
};

TEST(PageRegistry, MakesOnlyWhatIsRegisteredAndPassesTheInputs) {
  OrvoPageRegistry registry;
  EXPECT_FALSE(registry.isRegistered<OrvoLiteBibleInputs>());
  EXPECT_EQ(registry.make(OrvoLiteBibleInputs{}), nullptr);

  QString seenTitle;
  registry.set<OrvoRealChatPaneInputs>([&](const OrvoRealChatPaneInputs& in) {
    seenTitle = in.destination.title;
    return new QWidget;
  });
  OrvoRealChatPaneInputs inputs;
  inputs.destination.title = QStringLiteral("Rizova Zirez");
  // The factory returns a widget without a parent, so the caller owns it; the unique_ptr frees it
  // at the end of the test.
  std::unique_ptr<QWidget> page(registry.make(inputs));
  EXPECT_NE(page, nullptr);
  EXPECT_EQ(seenTitle, QStringLiteral("Rizova Zirez"));
  // Another inputs record is another page: still unregistered.
  EXPECT_FALSE(registry.isRegistered<OtherPageInputs>());
  EXPECT_EQ(registry.make(OtherPageInputs{3}), nullptr);
  // An empty factory counts as unregistered.
  registry.set<OtherPageInputs>({});
  EXPECT_FALSE(registry.isRegistered<OtherPageInputs>());
  EXPECT_EQ(registry.make(OtherPageInputs{3}), nullptr);
}

TEST(ShellText, Segments) {
  struct Row {
    QString text, separator, last;
  };
  // A separator at the very end leaves an empty last segment. With an empty separator the result
  // is the last character, counted as a code point: the emoji takes two UTF-16 units and must come
  // back whole, not as half a surrogate pair.
  const Row rows[] = {
      {"music/albums/track.mp3", "/", "track.mp3"},
      {"no-separator", "/", "no-separator"},
      {"a::b::c", "::", "c"},
      {"ends/", "/", ""},
      {"abc", "", "c"},
      {"", "", ""},
      {QStringLiteral("x\U0001F600"), "", QStringLiteral("\U0001F600")},
  };
  for (const Row& row : rows) EXPECT_EQ(orvoLastSegment(row.text, row.separator), row.last) << row.text.toStdString();
  EXPECT_EQ(orvoFirstSegment("one#two#three"), "one");
  EXPECT_EQ(orvoFirstSegment("plain"), "plain");
  EXPECT_EQ(orvoFirstSegment("#lead"), "");
}

TEST(WebAddress, AcceptsOnlyPublicAddresses) {
  struct Row {
    QString address;
    bool accepted;
  };
  const Row rows[] = {
      {"https://example.org/path?q=1", true},
      {"http://example.org", true},
      {"HTTPS://example.org", true},
      {"ftp://example.org", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https://", false},
      {"https://user:pw@example.org", false},
      {"https://example.org/a\nb", false},
      {"https://example.org/%0Ab", false},
      {"https://exa mple.org", false},
      {"", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(orvoPublicWebAddress(row.address).has_value(), row.accepted) << row.address.toStdString();
  }
}

TEST(TrinityWebsiteUrl, AcceptsOnlyHttpsWebsitesOnTheDefaultPort) {
  struct Row {
    QString link;
    bool accepted;
  };
  const Row rows[] = {
      {"https://example.org/watch?v=1", true},
      {"https://example.org:443/a", true},
      {"https://example.org:8443/a", false},
      {"http://example.org/a", false},
      {"ftp://example.org/a", false},
      {"https://localhost/a", false},
      {"https://printer.local/a", false},
      {"https://127.0.0.1/a", false},
      {"https://user@example.org/a", false},
      {"https://@example.org/a", false},
      {"https://example.org/a b", false},
      {QStringLiteral("https://example.org/a\u3000b"), false},
      {" https://example.org", false},
      {"https://example.org\\@evil.test/", false},
      {"https://example.org/" + QString(4096 - 20, 'a'), true},
      {"https://example.org/" + QString(4097 - 20, 'a'), false},
      {"", false},
      {"not a link", false},
  };
  for (const Row& row : rows) {
    bool accepted = true;
    try {
      trinityWebsiteUrl(row.link);
    } catch (const OrvoFormatError& error) {
      EXPECT_EQ(error.message(), "Invalid website link.");
      accepted = false;
    }
    EXPECT_EQ(accepted, row.accepted) << row.link.left(60).toStdString();
  }
  // As parsed, not normalised: the explicit port stays.
  EXPECT_EQ(trinityWebsiteUrl("https://example.org:443/a").port(), 443);
}

TEST(TrinitySourceRoute, ChecksTheLinkThenTheAccountAndTheOpener) {
  // Shared by reference with both lambdas, so the route sees an account change made while its
  // opener runs.
  QString current = "uid-1";
  QStringList opened;
  const auto opener = [&](QUrl url) -> QCoro::Task<void> {
    opened.append(url.toString());
    current = "uid-2";  // the account changes while the link opens
    co_return;
  };
  const auto currentAccount = [&] { return current; };
  using orvo::test::failureOf;
  // The link is checked before anything else, even on a route that could never open it.
  EXPECT_EQ(failureOf(TrinitySourceRoute("uid-9", currentAccount).open("file:///etc/passwd")), "Invalid website link.");
  EXPECT_EQ(failureOf(TrinitySourceRoute("uid-1", currentAccount, opener).open("https://example.org:8443")),
            "Invalid website link.");
  // The account and link are fine here; only the opener is missing. The next two routes have an
  // opener but an empty account and one that is not current. All three give the same text.
  EXPECT_EQ(failureOf(TrinitySourceRoute("uid-1", currentAccount).open("https://example.org")),
            "Remote source browsing is unavailable.");
  EXPECT_EQ(failureOf(TrinitySourceRoute("", currentAccount, opener).open("https://example.org")),
            "Remote source browsing is unavailable.");
  EXPECT_EQ(failureOf(TrinitySourceRoute("uid-9", currentAccount, opener).open("https://example.org")),
            "Remote source browsing is unavailable.");
  // None of the refusals above may have reached the opener.
  EXPECT_TRUE(opened.isEmpty());
  // The link does open, as the list shows, but the opener has moved the account from uid-1 to
  // uid-2, so the check afterwards fails.
  EXPECT_EQ(failureOf(TrinitySourceRoute("uid-1", currentAccount, opener).open("https://example.org")), "Account changed.");
  EXPECT_EQ(opened, QStringList{"https://example.org"});
  // The opener sets uid-2 again, which is this route's own account, so nothing has changed and the
  // failure text is empty.
  EXPECT_EQ(failureOf(TrinitySourceRoute("uid-2", currentAccount, opener).open("https://example.org/b")), "");
}

}  // namespace
