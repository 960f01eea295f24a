// What the native programs hand the shell: the failure wording, the teacher's material over the
// packaged books (none are packaged, so every question gets the no-match sentence), the input
// programs' builders, the Boost page, and the report pipeline for the home and for Rozezorir.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include "app/common/orvo_error.h"
#include "app/chat/orvo_render_chat_client.h"
#include "app/native/orvo_native_registration.h"
#include "app/native/orvo_native_vedodivo.h"
#include "app/ports/orvo_shell_registry.h"
#include "tests/chat/chat_test_support.h"

// One registration call fills a bare registry, and the test then reads each slot back. The
// function slots are asserted non-empty before they are called, because calling an empty
// std::function throws.
TEST(NativeRegistration, FillsTheBoostWordingTheTeacherAndTheInputPrograms) {
  OrvoShellRegistry registry;
  orvoRegisterNative(registry);
  ASSERT_TRUE(registry.nativePrograms.boostFailureMessage);
  EXPECT_EQ(registry.nativePrograms.boostFailureMessage(std::make_exception_ptr(OrvoFormatError("Bad.")), "Vaderez"),
            "Vaderez: Bad.");
  ASSERT_TRUE(registry.nativePrograms.vaderezPayload);
  // ADD_FAILURE records a failure and lets the test go on, so without an exception the test still
  // fails here, and the catch block below only has to judge what the awaited payload raised.
  try {
    orvo::test::waitFor(registry.nativePrograms.vaderezPayload("How should I budget?"));
    ADD_FAILURE() << "no books are packaged";
  } catch (...) {
    EXPECT_EQ(orvo::test::describe(std::current_exception()),
              QString::fromUtf8("OrvoStateError: I couldn\u2019t find a clear answer in the ZUL material. Try a more specific question."));
  }
  ASSERT_TRUE(registry.nativePrograms.input);
  using P = OrvoNativeInputProgram;
  // The Missionaries builder is the one the home hands in.
  EXPECT_EQ(registry.nativePrograms.input({}, {}).keys(), QList<P>({P::boost, P::ministry, P::vedodivo}));
  // Handing in a non-empty Missionaries builder is what adds the fourth key; with the empty one
  // above there were three. The bare QWidget is enough because the test itself never calls this
  // builder.
  const auto builders = registry.nativePrograms.input(
      {}, [](const OrvoNativePageCallbacks&, const OrvoNativeBoostMissionInputAdapters&) { return new QWidget; });
  EXPECT_EQ(builders.keys(), QList<P>({P::boost, P::ministry, P::missionary, P::vedodivo}));
  // The page is built without a parent, so the unique_ptr owns it and deletes it at the end of the
  // test.
  std::unique_ptr<QWidget> page(builders.value(P::vedodivo)({[] {}, [] {}}));
  ASSERT_TRUE(qobject_cast<OrvoNativeVedodivo*>(page.get()));

  EXPECT_TRUE(registry.pages.isRegistered<OrvoNativeBoostInputs>());
  ASSERT_TRUE(registry.nativePrograms.reportPipeline);
  ASSERT_TRUE(registry.rozezorir.boostPipeline);
}

TEST(NativeRegistration, TheReportPipelinesRefuseAnIncompleteRequestBeforeAnyCall) {
  OrvoShellRegistry registry;
  orvoRegisterNative(registry);
  // The request names a program and a text but only two phase ids, which makes it incomplete: a
  // full run needs nine.
  OrvoNativeReportRequest request;
  request.program = "boost-3d";
  request.request = "Plan";
  request.phaseIds = {"1", "2"};
  // The counters show where each refusal happens: tokens stays 0 if the first pipeline stops
  // before asking for a token, and calls stays 0 if the second stops before contacting an
  // endpoint.
  int tokens = 0, calls = 0;
  const auto result = orvo::test::waitFor(registry.nativePrograms.reportPipeline(
      [&]() -> QCoro::Task<QString> {
        ++tokens;
        co_return QStringLiteral("token");
      },
      request));
  // The two pipelines refuse in different ways. This one completes normally with a failed result
  // and a sentence for the user, while the Rozezorir one below throws, so a caller has to handle
  // both forms.
  EXPECT_EQ(result.state, OrvoNativeAdapterState::failed);
  EXPECT_EQ(result.message, "The connected 3D pipeline could not complete every report.");
  EXPECT_EQ(tokens, 0);
  try {
    orvo::test::waitFor(registry.rozezorir.boostPipeline(
        [&](OrvoBoostEndpoint, QString, QString) -> QCoro::Task<QString> {
          ++calls;
          co_return QStringLiteral("report");
        },
        request));
    ADD_FAILURE() << "an incomplete request ran";
  } catch (...) {
    EXPECT_EQ(orvo::test::describe(std::current_exception()), "OrvoFormatError: A complete nine-phase request is required.");
  }
  EXPECT_EQ(calls, 0);
}
