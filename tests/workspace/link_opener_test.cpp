#include <gtest/gtest.h>

#include "app/workspace/tamberlo_customer_browser.h"
#include "tests/support/orvo_failure.h"

using orvo::test::failureOf;

namespace {

struct Runner {
  QList<QPair<QString, QStringList>> runs;
  int exitCode = 0;
  OrvoBrowserRunner get() {
    return [this](QString program, QStringList arguments) -> QCoro::Task<int> {
      runs.append({program, arguments});
      co_return std::as_const(exitCode);
    };
  }
};

}  // namespace

TEST(LinkOpener, RefusesAnythingButAPublicAddressAndStartsNothing) {
  Runner runner;
  const QString refused[] = {"ftp://example.org/file",
                             "file:///etc/passwd",
                             "javascript:alert(1)",
                             "mailto:someone@example.org",
                             "https://",
                             "https:///path-only",
                             "https://user@example.org/",
                             "https://user:secret@example.org/",
                             "https://example.org/a\tb",
                             "https://example.org/a\nb",
                             "https://example.org/%0d%0aSet-Cookie",
                             "-https://example.org",
                             ""};
  for (const QString& address : refused) {
    EXPECT_EQ(failureOf(openTamberloCustomerWebsite(address, QString("linux"), runner.get())),
              "Choose a public web address.")
        << address.toStdString();
  }
  EXPECT_TRUE(runner.runs.isEmpty());
}

TEST(LinkOpener, EachSystemsOpenerAndItsFailures) {
  Runner runner;
  const QString address = "https://example.org/report?id=7";
  EXPECT_EQ(failureOf(openTamberloCustomerWebsite(address, QString("windows"), runner.get())), "");
  EXPECT_EQ(failureOf(openTamberloCustomerWebsite(address, QString("macos"), runner.get())), "");
  EXPECT_EQ(failureOf(openTamberloCustomerWebsite(address, QString("linux"), runner.get())), "");
  using Run = QPair<QString, QStringList>;
  EXPECT_EQ(runner.runs, (QList<Run>{{"rundll32.exe", {"url.dll,FileProtocolHandler", address}},
                                     {"/usr/bin/open", {address}},
                                     {"xdg-open", {address}}}));
  EXPECT_EQ(failureOf(openTamberloCustomerWebsite(address, QString("plan9"), runner.get())),
            "No computer browser is configured.");
  EXPECT_EQ(runner.runs.size(), 3);
  runner.exitCode = 1;
  EXPECT_EQ(failureOf(openTamberloCustomerWebsite(address, QString("linux"), runner.get())),
            "Your computer browser could not open this address.");
}

TEST(LinkOpener, TheDefaultRunnerStartsTheProgramByAbsolutePath) {
  // A program that is not there cannot be started; one that is runs and answers its exit code.
  EXPECT_EQ(failureOf(orvoRunBrowserOpener("no-such-browser-opener-here", {})),
            "The browser opener could not be started.");
  EXPECT_EQ(orvo::test::waitFor(orvoRunBrowserOpener("false", {})), 1);
  EXPECT_EQ(orvo::test::waitFor(orvoRunBrowserOpener("/bin/true", {})), 0);
}
