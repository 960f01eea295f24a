// The local corpus program of one account: a separate Python program in the user's data folder,
// started on the first query and kept running, spoken to in JSON lines over its standard input
// and output. Queries run one after another, so the one child never has two requests outstanding
// and each reply line belongs to the one waiting query.
//
// Anything that goes wrong (a bad or late reply, an unasked line, the child's end, another account
// signed in before or after a wait) closes the context for good and kills the child with SIGKILL.
// The program runs only when it is a regular file owned by the user and writable by nobody else,
// in a folder of the same kind. UI thread only.
#pragma once

#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_environment.h"

class OrvoClock;

struct TrinityLocalContextOptions {
  OrvoClock* clock = nullptr;  // the system clock when none; must outlive the queries
  // Where HOME is read; the process environment when none. The child always gets the process
  // environment (without LD_PRELOAD and LD_LIBRARY_PATH) plus PYTHONPATH.
  std::optional<OrvoEnvironmentMap> environment;
};

class TrinityLocalContext {
 public:
  using AccountFunction = std::function<QString()>;  // the signed-in uid, "" when signed out

  static constexpr qsizetype kQueryMaxLength = 4000;
  static constexpr qsizetype kIdleLineLimit = 131072;
  static constexpr qsizetype kReplyLineLimit = 1048576;
  static constexpr qint64 kReplyLimitMicros = 60LL * 1000 * 1000;

  TrinityLocalContext(AccountFunction currentAccount, QString owner, TrinityLocalContextOptions options = {});
  // Closes: a child still running is killed.
  ~TrinityLocalContext();
  TrinityLocalContext(const TrinityLocalContext&) = delete;
  TrinityLocalContext& operator=(const TrinityLocalContext&) = delete;

  // The corpus program's reply object to the query, unchanged. Fails with OrvoStateError "Local
  // corpus session ended." (the context is then closed), OrvoArgumentError "Invalid corpus query."
  // (blank or over 4000 UTF-16 units), OrvoStateError "Local corpus is unavailable." (no absolute
  // HOME, or a program that may not run), OrvoStateError "Local corpus program could not be
  // started." and OrvoNetworkError(Timeout) "Local corpus did not answer in time." after 60 s.
  QCoro::Task<nlohmann::ordered_json> selectRadevu(QString query);
  // Final.
  void close();
  bool isClosed() const;
  // The running child's process id; 0 when none runs.
  qint64 processId() const;

  // HOME + "/.local/share/orvo/trinity-corpus".
  static QString corpusFolder(const QString& home);

  struct State;

 private:
  std::shared_ptr<State> state_;
};
