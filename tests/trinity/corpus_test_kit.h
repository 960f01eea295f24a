// The local corpus program for tests: a real Python script installed where the app looks for it
// under a temporary HOME and run by the real /usr/bin/python3. It writes its pid, logs its argv,
// its environment and every request line, and answers as the "mode" file beside it says:
//   reply        a summary with "personal_ul" and "personal_ul_word_count" (the default)
//   words:N      the same with N as "personal_ul_word_count"
//   empty        a summary whose "personal_ul" is empty
//   error        a summary with an "error" member
//   pad:N        a summary padded to exactly N bytes before its newline
//   endless      1,048,577 bytes without a newline, then silence
//   unsolicited  a reply, then another line once the file "go" exists
//   trailing:N   a reply, then N bytes without a newline once "go" exists, then silence
//   silence      nothing
//   exit         ends at once
//   badutf8      a line that is not UTF-8
//   array        a JSON array
//   stderr       2 MiB on standard error, then a reply
// A request that arrives while the one before it is still unanswered is logged as "overlap".
#pragma once

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QString>
#include <cerrno>
#include <signal.h>
#include <sys/stat.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/trinity/trinity_local_context.h"

namespace orvo::test {

inline const char* const kCorpusScript = R"PY(
import json, os, select, sys, time

HERE = os.path.dirname(os.path.abspath(__file__))

def path(name):
    return os.path.join(HERE, name)

def log(kind, value):
    with open(path("log.jsonl"), "a") as f:
        f.write(json.dumps({"kind": kind, "value": value}) + "\n")

def mode():
    try:
        with open(path("mode")) as f:
            return f.read().strip()
    except OSError:
        return "reply"

def write_all(data, fd=1):
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]

def summary(words=42):
    return {"personal_ul": ["budgeting", "gardening"], "personal_ul_word_count": words}

def answer(value):
    write_all(json.dumps(value, separators=(",", ":")).encode() + b"\n")

with open(path("pid.tmp"), "w") as f:
    f.write(str(os.getpid()))
os.rename(path("pid.tmp"), path("pid"))
log("argv", sys.argv)
log("env", dict(os.environ))

pending = b""
while True:
    chunk = os.read(0, 65536)
    if not chunk:
        break
    pending += chunk
    while b"\n" in pending:
        line, pending = pending.split(b"\n", 1)
        request = json.loads(line)
        log("request", request)
        if pending or select.select([0], [], [], 0.2)[0]:
            log("overlap", True)
        m = mode()
        if m == "reply":
            answer(dict(summary(), echo=request["message"]))
        elif m.startswith("words:"):
            answer(summary(int(m[6:])))
        elif m == "empty":
            answer({"personal_ul": [], "personal_ul_word_count": 0})
        elif m == "error":
            answer(dict(summary(), error="index missing"))
        elif m.startswith("pad:"):
            head = b'{"personal_ul":["a"],"personal_ul_word_count":1,"pad":"'
            tail = b'"}'
            size = int(m[4:])
            write_all(head + b"x" * (size - len(head) - len(tail)) + tail + b"\n")
        elif m == "endless":
            write_all(b"x" * 1048577)
            time.sleep(3600)
        elif m == "unsolicited":
            answer(summary())
            while not os.path.exists(path("go")):
                time.sleep(0.01)
            answer({"late": True})
        elif m.startswith("trailing:"):
            answer(summary())
            while not os.path.exists(path("go")):
                time.sleep(0.01)
            write_all(b"x" * int(m[9:]))
            time.sleep(3600)
        elif m == "exit":
            sys.exit(0)
        elif m == "badutf8":
            write_all(b'{"personal_ul":["\xff"]}\n')
        elif m == "array":
            write_all(b"[1]\n")
        elif m == "stderr":
            for _ in range(32):
                write_all(b"e" * 65536, 2)
            answer(summary())
)PY";

// The corpus folder of a HOME with the script installed as a private file in a private folder.
class CorpusProgram {
 public:
  explicit CorpusProgram(const QString& home) : folder_(TrinityLocalContext::corpusFolder(home)) {
    QDir().mkpath(folder_);
    ::chmod(QFile::encodeName(folder_).constData(), 0700);
    QFile file(script());
    if (file.open(QIODevice::WriteOnly)) file.write(kCorpusScript);
    file.close();
    ::chmod(QFile::encodeName(script()).constData(), 0600);
  }

  const QString& folder() const { return folder_; }
  QString script() const { return folder_ + QStringLiteral("/trinity_local_context.py"); }
  QString file(const char* name) const { return folder_ + QLatin1Char('/') + QLatin1String(name); }

  void setMode(const QString& mode) const { writeFile("mode", mode.toUtf8()); }
  void release() const { writeFile("go", "1"); }

  // Every logged value of that kind, oldest first.
  std::vector<nlohmann::ordered_json> logged(const char* kind) const {
    std::vector<nlohmann::ordered_json> values;
    QFile log(file("log.jsonl"));
    if (!log.open(QIODevice::ReadOnly)) return values;
    for (const QByteArray& line : log.readAll().split('\n')) {
      if (line.isEmpty()) continue;
      const auto entry = nlohmann::ordered_json::parse(line.toStdString(), nullptr, false);
      if (entry.is_object() && entry.value("kind", "") == kind) values.push_back(entry["value"]);
    }
    return values;
  }
  // The pid the program wrote at its start; 0 before it has.
  qint64 pid() const {
    QFile pidFile(file("pid"));
    return pidFile.open(QIODevice::ReadOnly) ? pidFile.readAll().trimmed().toLongLong() : 0;
  }

  // True once the process is gone and reaped.
  static bool gone(qint64 pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

 private:
  void writeFile(const char* name, const QByteArray& bytes) const {
    QFile out(file(name));
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) out.write(bytes);
  }

  QString folder_;
};

}  // namespace orvo::test
