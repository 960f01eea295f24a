// Whole-program timings of tamberlo-media against the FFmpeg command-line tools on the same
// files in the same run: probe wall time against ffprobe, CPU time of playing 60 s of MP3
// into the null sink against decoding it with ffmpeg into its null muxer.
#include "tests/tools/media/test_media_files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Every measurement here comes from run, which starts one program, waits for it and fills in this
// record; code stays -1 unless the program exits by itself. main writes its test files to a
// temporary folder, compares the mean probe time of each file, then compares the CPU time of one
// playback with one decode. The files go first at the end, since rmdir removes only an empty
// folder.
struct Usage {
  double wallSeconds = 0;
  double cpuSeconds = 0;
  int code = -1;
};

// The first element must be the program's path, as execv does not search PATH. Wall time covers
// the fork, loading the program and its exit.
Usage run(const std::vector<std::string>& command) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    // No sound server: the tool plays into its null sink.
    setenv("PULSE_SERVER", orvo::test::kNoSoundServer, 1);
    // The pointers borrow the strings in command, which outlive the call to execv; the list must
    // end with a null pointer.
    std::vector<char*> argv;
    for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and output buffers copied from
    // the parent, which could otherwise print pending text twice.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this child, whereas getrusage for children would add up all earlier
  // runs.
  wait4(child, &status, 0, &usage);
  Usage result;
  result.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // User and system time are added: 1.20 s and 0.05 s give 1.25 s.
  result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

double meanWall(const std::vector<std::string>& command, int times) {
  double total = 0;
  for (int i = 0; i < times; ++i) total += run(command).wallSeconds;
  return total / times;
}

}  // namespace

int main() {
  // mkdtemp writes the final name into this array, so it must be writable, and dir points into it.
  char pattern[] = "/tmp/orvo-media-bench-XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (!dir) return 1;
  struct File {
    std::string name;
    const char* encoder;
    double seconds;
    int rate;
  };
  // The long file holds 7200 s at 8000 Hz, or 57,600,000 samples per channel against 2,646,000 in
  // the others, so the probes also cover a much longer recording.
  const std::vector<File> files = {
      {"tone.wav", "pcm_s16le", 60, 44100},
      {"tone.mp3", "libmp3lame", 60, 44100},
      {"tone.ogg", "libvorbis", 60, 44100},
      {"long.mp3", "libmp3lame", 2 * 3600, 8000},
  };
  for (const File& file : files) {
    const QString error =
        orvo::test::writeTestMedia(QString::fromStdString(std::string(dir) + "/" + file.name), file.encoder,
                                   file.seconds, 440, file.rate);
    if (!error.isEmpty()) {
      std::fprintf(stderr, "%s: %s\n", file.name.c_str(), error.toUtf8().constData());
      return 1;
    }
  }

  const std::string tool = ORVO_MEDIA_TOOL;
  for (const File& file : files) {
    const std::string path = std::string(dir) + "/" + file.name;
    const double ours = meanWall({tool, "-v", "error", "-show_entries", "format=duration", path}, 10);
    const double anchor = meanWall({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "format=duration", path}, 10);
    std::printf("probe %s: %.1f ms, ffprobe %.1f ms, ratio %.2f (target <= 1.0)\n", file.name.c_str(), ours * 1e3,
                anchor * 1e3, ours / anchor);
  }

  const std::string mp3 = std::string(dir) + "/tone.mp3";
  // wait4 has no time limit, so the run relies on -autoexit to end the player with the file.
  const Usage ours = run({tool, "-nodisp", "-autoexit", mp3});
  const Usage anchor = run({"/usr/bin/ffmpeg", "-v", "error", "-i", mp3, "-f", "null", "-"});
  std::printf("play 60 s mp3: %.3f s CPU (exit %d), ffmpeg -f null %.3f s CPU, ratio %.2f (target <= 1.2)\n",
              ours.cpuSeconds, ours.code, anchor.cpuSeconds, ours.cpuSeconds / anchor.cpuSeconds);
  for (const File& file : files) std::remove((std::string(dir) + "/" + file.name).c_str());
  rmdir(dir);
  return 0;
}
