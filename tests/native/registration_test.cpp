// What the native programs hand the shell: the failure wording, the teacher's material over the
// packaged books (none are packaged, so every question gets the no-match sentence) and the input
// programs' builders, Vedodivo alone for now.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include "app/common/orvo_error.h"
#include "app/native/orvo_native_registration.h"
#include "app/native/orvo_native_vedodivo.h"
#include "app/ports/orvo_shell_registry.h"
#include "tests/chat/chat_test_support.h"

TEST(NativeRegistration, FillsTheBoostWordingTheTeacherAndVedodivo) {
  OrvoShellRegistry registry;
  orvoRegisterNative(registry);
  ASSERT_TRUE(registry.nativePrograms.boostFailureMessage);
  EXPECT_EQ(registry.nativePrograms.boostFailureMessage(std::make_exception_ptr(OrvoFormatError("Bad.")), "Vaderez"),
            "Vaderez: Bad.");
  ASSERT_TRUE(registry.nativePrograms.vaderezPayload);
  try {
    orvo::test::waitFor(registry.nativePrograms.vaderezPayload("How should I budget?"));
    ADD_FAILURE() << "no books are packaged";
  } catch (...) {
    EXPECT_EQ(orvo::test::describe(std::current_exception()),
              QString::fromUtf8("OrvoStateError: I couldn\u2019t find a clear answer in the ZUL material. Try a more specific question."));
  }
  ASSERT_TRUE(registry.nativePrograms.input);
  const auto builders = registry.nativePrograms.input({});
  EXPECT_EQ(builders.keys(), QList<OrvoNativeInputProgram>{OrvoNativeInputProgram::vedodivo});
  int backs = 0;
  std::unique_ptr<QWidget> page(builders.value(OrvoNativeInputProgram::vedodivo)({[&] { ++backs; }, [] {}}));
  ASSERT_TRUE(qobject_cast<OrvoNativeVedodivo*>(page.get()));
}
