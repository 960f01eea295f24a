/*
 * Pins down how trouble from four sources (a code string, an HTTP error body, a stream message and
 * a caught exception) ends as one TrinityBrowserFailure with a code and a sentence for the user.
 * Input that does not match a known shape or code falls back to "unknown", which keeps foreign
 * text off the screen. Most tests walk a table of rows and print the row's input on a mismatch.
 * The last test feeds the finished sentences into generalBrowserText, so its results depend on the
 * wording that fromCode gives.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/trinity/trinity_browser_failure.h"
#include "tests/support/orvo_qt_printers.h"

namespace {

// Two codes must lead here: cart_capacity_reached in the first table and capacity_reached read
// from an HTTP body.
const QString kBrowserBusy = QStringLiteral("Walmart browser is busy. Close this browser and try opening it later.");
// An unlisted code gets the same sentence as the listed code "unknown", so the two cannot be told
// apart afterwards.
const QString kBrowserUnknown = QStringLiteral(
    "We could not verify the browser response. Close and open again; uncertain inputs are not replayed.");

TEST(BrowserFailure, CodesTakeTheirSentenceAndUnlistedCodesBecomeUnknown) {
  // The code given and the code kept are separate columns because an unlisted one is replaced:
  // "no_such_code" goes in and "unknown" comes out.
  struct Row {
    const char* code;
    const char* expectedCode;
    QString text;
  };
  // The lookup is exact and case-sensitive. "Capacity_Reached" falls to "unknown" although
  // capacity_reached is a known code, and an empty code does the same.
  const Row rows[] = {
      {"page_load_timeout", "page_load_timeout",
       QStringLiteral("This page is taking too long to load. Try again or open another website.")},
      {"content_check_unavailable", "content_check_unavailable",
       QStringLiteral("This page could not be displayed. Try opening it again.")},
      {"cart_capacity_reached", "cart_capacity_reached", kBrowserBusy},
      {"checkout_review_expired", "checkout_review_expired",
       QStringLiteral("This session expired. Open Walmart again and review your current checkout.")},
      {"unauthorized", "unauthorized",
       QStringLiteral("Signed-in account changed or needs verification. Close this browser and sign in again.")},
      {"frame_cdp_target_closed", "frame_cdp_target_closed",
       QStringLiteral("Walmart browser is unavailable. Close and open it again, or use the native browser.")},
      {"cart_reconciliation_required", "cart_reconciliation_required",
       QStringLiteral("The cart change was not verified. Check the current cart before another change; uncertain "
                      "actions are not repeated.")},
      {"disconnected", "disconnected",
       QStringLiteral("Browser disconnected. Close and open again; uncertain inputs are not replayed.")},
      {"unknown", "unknown", kBrowserUnknown},
      {"no_such_code", "unknown", kBrowserUnknown},
      {"", "unknown", kBrowserUnknown},
      {"Capacity_Reached", "unknown", kBrowserUnknown},
  };
  for (const Row& row : rows) {
    const TrinityBrowserFailure failure = TrinityBrowserFailure::fromCode(QString::fromLatin1(row.code));
    EXPECT_EQ(failure.code(), QString::fromLatin1(row.expectedCode)) << row.code;
    EXPECT_EQ(failure.message(), row.text) << row.code;
    EXPECT_EQ(failure.typeName(), QStringLiteral("TrinityBrowserFailure"));
  }
  // A kind of state error: callers that catch those see it.
  EXPECT_THROW(throw TrinityBrowserFailure::fromCode(QStringLiteral("disconnected")), OrvoStateError);
}

TEST(BrowserFailure, ErrorBodiesOfExactlyOneCodeAreReadAndEveryOtherShapeIsUnknown) {
  struct Row {
    QByteArray body;
    const char* code;
  };
  // Trailing spaces are legal JSON whitespace, so filling the body up to 65536 bytes keeps it
  // valid. The row with one more space is 65537 bytes and fails on its size alone.
  QByteArray padded = R"({"error":{"code":"capacity_reached"}})";
  padded.append(QByteArray(65536 - padded.size(), ' '));
  // An extra key at either level is enough to refuse a body. The byte ff cannot occur in UTF-8,
  // and a final c3 begins a character that never ends. The number 1e400 overflows a double, which
  // nlohmann reports with a different exception type than a syntax error; that row also has a
  // second key.
  const Row rows[] = {
      {R"({"error":{"code":"capacity_reached"}})", "capacity_reached"},
      {R"( {"error" : {"code" : "session_expired"}} )", "session_expired"},
      {padded, "capacity_reached"},
      {padded + " ", "unknown"},
      {R"({"error":{"code":"capacity_reached","detail":"x"}})", "unknown"},
      {R"({"error":{"code":"capacity_reached"},"status":429})", "unknown"},
      {R"({"error":{"code":7}})", "unknown"},
      {R"({"error":"capacity_reached"})", "unknown"},
      {R"({"error":{}})", "unknown"},
      {R"({"code":"capacity_reached"})", "unknown"},
      {R"([{"error":{"code":"capacity_reached"}}])", "unknown"},
      {"<html>busy</html>", "unknown"},
      {"", "unknown"},
      {"{\"error\":{\"code\":\"capacity_reached\xff\"}}", "unknown"},
      {"{\"error\":{\"code\":\"capacity_reached\"}}\xc3", "unknown"},
      {QByteArray(100000, '['), "unknown"},
      {R"({"error":{"code":"capacity_reached"}, "n": 1e400})", "unknown"},
  };
  for (const Row& row : rows) {
    const TrinityBrowserFailure failure = TrinityBrowserFailure::fromHttp(row.body);
    // Cutting the body to 80 bytes keeps a failed row readable, since some bodies run to 100000
    // bytes.
    EXPECT_EQ(failure.code(), QString::fromLatin1(row.code)) << row.body.left(80).toStdString();
  }
  EXPECT_EQ(TrinityBrowserFailure::fromHttp(R"({"error":{"code":"capacity_reached"}})").message(), kBrowserBusy);
}

TEST(BrowserFailure, StreamErrorsHoldExactlyTypeAndCode) {
  struct Row {
    const char* message;
    const char* code;
  };
  // Key order is free, but a third key, a missing key or a code that is not text gives "unknown".
  const Row rows[] = {
      {R"({"type":"error","code":"session_expired"})", "session_expired"},
      {R"({"code":"content_blocked","type":"error"})", "content_blocked"},
      {R"({"type":"error","code":"session_expired","detail":"x"})", "unknown"},
      {R"({"type":"error"})", "unknown"},
      {R"({"type":"error","code":null})", "unknown"},
      {R"({"type":"error","code":["session_expired"]})", "unknown"},
      {R"({"kind":"error","code":"session_expired"})", "unknown"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(TrinityBrowserFailure::fromStream(nlohmann::ordered_json::parse(row.message)).code(),
              QString::fromLatin1(row.code))
        << row.message;
  }
}

TEST(BrowserFailure, SanitizeKeepsBrowserFailuresAndHidesEveryOtherError) {
  // The generic lambda keeps the concrete type of the error, which make_exception_ptr needs to
  // build a pointer that rethrows as that same type.
  const auto sanitized = [](auto error) {
    return TrinityBrowserFailure::sanitize(std::make_exception_ptr(error));
  };
  EXPECT_EQ(sanitized(TrinityBrowserFailure::fromCode(QStringLiteral("cart_offer_changed"))).code(),
            QStringLiteral("cart_offer_changed"));
  // The error's own text holds an address with a token. Both code and message are compared to show
  // that none of it passes through.
  const TrinityBrowserFailure format = sanitized(OrvoFormatError(QStringLiteral("https://host/?token=secret")));
  EXPECT_EQ(format.code(), QStringLiteral("unknown"));
  EXPECT_EQ(format.message(), kBrowserUnknown);
  EXPECT_EQ(sanitized(std::runtime_error("timeout")).code(), QStringLiteral("unknown"));
  // Rethrowing a null exception_ptr is undefined, so null has to be answered without a rethrow.
  EXPECT_EQ(TrinityBrowserFailure::sanitize(nullptr).code(), QStringLiteral("unknown"));
}

TEST(BrowserFailure, TheGeneralBrowserSpeaksOfTheBrowserAndTheWebsite) {
  struct Row {
    const char* code;
    QString text;
  };
  const Row rows[] = {
      {"capacity_reached", QStringLiteral("Browser is busy. Close this browser and try opening it later.")},
      {"session_expired", QStringLiteral("This session expired. Open the browser again and review your current checkout.")},
      {"cart_offer_changed",
       QStringLiteral("The selected website offer changed. Read the item again before changing the cart.")},
      {"frame_unavailable",
       QStringLiteral("Browser is unavailable. Close and open it again, or use the native browser.")},
      {"disconnected", QStringLiteral("Browser disconnected. Close and open again; uncertain inputs are not replayed.")},
  };
  for (const Row& row : rows) {
    // The rewrite works on the finished sentence, not on the code, so new wording in fromCode can
    // break these rows. The "disconnected" sentence names no shop and comes back unchanged.
    EXPECT_EQ(TrinityBrowserFailure::generalBrowserText(
                  TrinityBrowserFailure::fromCode(QString::fromLatin1(row.code)).message()),
              row.text)
        << row.code;
  }
}

}  // namespace
