// A stand-in for tamberlo-media that tests steer through the environment:
//   ORVO_FAKE_LOG           file that gets "args <a>|<b>|...", "pid <n>", "stdin <line>", "stdin-eof <bytes>"
//                           and "env <NAME>" for every variable named LD_* or ORVO_FAKE_MARK*; the
//                           probe and play forms add "reads <first line>" of the file their source
//                           names, when it opens (what the run really reached)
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
//   sound-server recorder form (an argument "--file-format=wav", the last argument the file):
//   ORVO_FAKE_RECORD        wav (default: 48 kHz mono PCM16 in 10 ms blocks until SIGINT, which
//                           completes the header and exits 0), exit (exits 1 at once, nothing
//                           written), die (records, then exits 1 after ORVO_FAKE_RECORD_MS) or
//                           ignore-int (records and ignores SIGINT)
//   ORVO_FAKE_RECORD_SAMPLE the value of every sample (default 1000)
//   ORVO_FAKE_RECORD_MS     how long "die" records (default 300)
//   sound-server player form (an argument beginning "--client-name="):
//   ORVO_FAKE_PLAY_MS       how long it plays before it exits (default 200)
//   ORVO_FAKE_PLAY_EXIT     its exit code then (default 0); ORVO_FAKE_IGNORE_TERM applies too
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

volatile sig_atomic_t interrupted = 0;

void onInterrupt(int) { interrupted = 1; }

void putLe32(unsigned char* at, unsigned value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The 44-byte header of a mono 48 kHz PCM16 file with `dataBytes` of samples.
std::string wavHeader(unsigned dataBytes) {
  unsigned char header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
                              0x80, 0xBB, 0, 0, 0x00, 0x77, 0x01, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
  putLe32(header + 4, 36 + dataBytes);
  putLe32(header + 40, dataBytes);
  return std::string(reinterpret_cast<const char*>(header), sizeof header);
}

int record(const std::string& path) {
  const std::string mode = env("ORVO_FAKE_RECORD", "wav");
  if (mode == "exit") return 1;
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) return 1;
  // Like the real recorder: sizes are placeholders until the recording ends.
  writeAll(fd, wavHeader(0));
  const long sample = std::atol(env("ORVO_FAKE_RECORD_SAMPLE", "1000").c_str());
  std::string block;
  for (int i = 0; i < 480; ++i) {
    block.push_back(static_cast<char>(sample & 0xFF));
    block.push_back(static_cast<char>((sample >> 8) & 0xFF));
  }
  const auto started = std::chrono::steady_clock::now();
  const long dieAfter = std::atol(env("ORVO_FAKE_RECORD_MS", "300").c_str());
  unsigned written = 0;
  while (!interrupted) {
    writeAll(fd, block);
    written += static_cast<unsigned>(block.size());
    sleepMs(10);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    if (mode == "die" && elapsed.count() >= dieAfter) {
      ::close(fd);
      return 1;
    }
  }
  const std::string header = wavHeader(written);
  (void)!::pwrite(fd, header.data(), header.size(), 0);
  ::close(fd);
  return 0;
}

int play() {
  const long ms = std::atol(env("ORVO_FAKE_PLAY_MS", "200").c_str());
  for (long waited = 0; waited < ms; waited += 10) sleepMs(10);
  return std::atoi(env("ORVO_FAKE_PLAY_EXIT", "0").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is logged, so a test that saw the log knows the signal is ignored.
  if (env("ORVO_FAKE_IGNORE_TERM") == "1") ::signal(SIGTERM, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  bool recorder = false;
  bool player = false;
  for (const std::string& arg : args) {
    if (arg == "--file-format=wav") recorder = true;
    if (arg.rfind("--client-name=", 0) == 0) player = true;
  }
  if (recorder) ::signal(SIGINT, env("ORVO_FAKE_RECORD", "wav") == "ignore-int" ? SIG_IGN : onInterrupt);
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
  if (recorder) return record(args.back());
  if (player) return play();

  if (const int fd = ::open(args.back().c_str(), O_RDONLY | O_NONBLOCK); fd >= 0) {
    char start[64];
    const ssize_t n = ::read(fd, start, sizeof start);
    ::close(fd);
    if (n >= 0) {
      const std::string text(start, static_cast<std::size_t>(n));
      logLine("reads " + text.substr(0, text.find('\n')));
    }
  }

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
