// The sentence a task fails with, for tests that compare error texts.
#pragma once

#include <QtCore/QString>
#include <utility>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_error.h"
#include "tests/support/orvo_wait.h"

namespace orvo::test {

// The message of the OrvoError the task ends with, or "" when it succeeds. Other exceptions pass.
template <typename T>
QString failureOf(QCoro::Task<T>&& task) {
  try {
    orvo::test::waitFor(std::move(task));  // qualified: ADL would also find QCoro::waitFor
  } catch (const OrvoError& error) {
    return error.message();
  }
  return {};
}

}  // namespace orvo::test
