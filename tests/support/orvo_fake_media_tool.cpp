// A stand-in for tamberlo-media that tests steer through the environment:
//   ORVO_FAKE_LOG           file that gets "args <a>|<b>|...", "pid <n>", "stdin <line>", "stdin-eof <bytes>"
//                           and "env <NAME>" for every variable named LD_* or ORVO_FAKE_MARK*
//   probe form (-show_entries anywhere):
//   ORVO_FAKE_PROBE         what to print on standard output (default "12.500000\n")
//   ORVO_FAKE_PROBE_BYTES   print this many "1" instead
//   ORVO_FAKE_PROBE_EXIT    exit code (default 0)
//   ORVO_FAKE_PROBE_HANG    "1": never exit
//   play form:
//   ORVO_FAKE_ACCEPT_PIPE   "1": read "pipe:0" as media (the real tool exits 2 at once)
//   ORVO_FAKE_PROGRESS      lines (default), none, chunked (each line in two writes) or cr (CR only)
//   ORVO_FAKE_START         relative (first line 0.000, default), absolute (the -ss value) or seconds
//   ORVO_FAKE_STEP          seconds added per line (default 0.1)
//   ORVO_FAKE_INTERVAL_MS   real milliseconds between lines (default 5)
//   ORVO_FAKE_LINES         lines before it exits by itself (default: it runs until ended)
//   ORVO_FAKE_EXIT          its exit code then (default 0)
//   ORVO_FAKE_IGNORE_TERM   "1": the terminate signal is ignored
// Standard input: "pause" stops the progress lines, "resume" starts them again.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

std::atomic<bool> paused{false};

std::string env(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

void logLine(const std::string& line) {
  const std::string path = env("ORVO_FAKE_LOG");
  if (path.empty()) return;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void sleepMs(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void readCommands() {
  std::string line;
  char chunk[256];
  for (;;) {
    const ssize_t n = ::read(0, chunk, sizeof chunk);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (chunk[i] != '\n') {
        line.push_back(chunk[i]);
        continue;
      }
      logLine("stdin " + line);
      if (line == "pause") paused = true;
      if (line == "resume") paused = false;
      line.clear();
    }
  }
}

void readPipedMedia() {
  long long total = 0;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(0, chunk, sizeof chunk);
    if (n <= 0) break;
    total += n;
  }
  logLine("stdin-eof " + std::to_string(total));
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is logged, so a test that saw the log knows the signal is ignored.
  if (env("ORVO_FAKE_IGNORE_TERM") == "1") ::signal(SIGTERM, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string joined;
  for (std::size_t i = 0; i < args.size(); ++i) joined += (i ? "|" : "") + args[i];
  logLine("args " + joined);
  logLine("pid " + std::to_string(::getpid()));
  for (char** variable = environ; *variable; ++variable) {
    const std::string entry = *variable;
    const std::string name = entry.substr(0, entry.find('='));
    if (name.rfind("LD_", 0) == 0 || name.rfind("ORVO_FAKE_MARK", 0) == 0) logLine("env " + name);
  }
  if (args.empty()) return 2;

  bool probe = false;
  std::string offset = "0";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-show_entries") probe = true;
    if (args[i] == "-ss" && i + 1 < args.size()) offset = args[i + 1];
  }
  if (probe) {
    if (env("ORVO_FAKE_PROBE_HANG") == "1") {
      for (;;) sleepMs(1000);
    }
    const std::string bytes = env("ORVO_FAKE_PROBE_BYTES");
    writeAll(1, bytes.empty() ? env("ORVO_FAKE_PROBE", "12.500000\n") : std::string(std::stoul(bytes), '1'));
    return std::atoi(env("ORVO_FAKE_PROBE_EXIT", "0").c_str());
  }

  const bool piped = args.back() == "pipe:0";
  if (piped && env("ORVO_FAKE_ACCEPT_PIPE") != "1") return 2;
  std::thread(piped ? readPipedMedia : readCommands).detach();

  const std::string style = env("ORVO_FAKE_PROGRESS", "lines");
  const std::string start = env("ORVO_FAKE_START", "relative");
  double position = start == "relative" ? 0 : std::atof((start == "absolute" ? offset : start).c_str());
  const double step = std::atof(env("ORVO_FAKE_STEP", "0.1").c_str());
  const long interval = std::atol(env("ORVO_FAKE_INTERVAL_MS", "5").c_str());
  const long lines = std::atol(env("ORVO_FAKE_LINES", "-1").c_str());
  for (long written = 0; lines < 0 || written < lines;) {
    if (!paused && style != "none") {
      char text[64];
      std::snprintf(text, sizeof text, "%.3f M-A: 0.000", position);
      const std::string line = text;
      if (style == "cr") {
        writeAll(2, line + "\r");
      } else if (style == "chunked") {
        writeAll(2, line.substr(0, 4));
        sleepMs(interval);
        writeAll(2, line.substr(4) + "\n");
      } else {
        writeAll(2, line + "\n");
      }
      position += step;
    }
    if (!paused) ++written;
    sleepMs(interval);
  }
  return std::atoi(env("ORVO_FAKE_EXIT", "0").c_str());
}
