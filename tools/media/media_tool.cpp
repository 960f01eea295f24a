/*
 * Validates one media location, opens it on a detached thread with a bounded wait, then either
 * prints its duration or plays it to the end. The opening thread hands its result over through a
 * mutex-guarded record shared with the main thread. During playback a second detached thread turns
 * lines on standard input into pause and resume calls, while the main thread reports the position
 * on stderr and picks the exit code.
 */
#include "tools/media/media_tool.h"

#include "tools/media/media_command_line.h"
#include "tools/media/media_player.h"
#include "tools/media/media_source.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace orvo::media {

namespace {

// With the 100 ms interval below, 200 checks bound the wait for opening to about 20 seconds.
constexpr int kOpenChecks = 200;
constexpr auto kPollInterval = std::chrono::milliseconds(100);

int fail() {
  std::fputs(kFailureMessage, stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  return kExitToolFailed;
}

// Filled in by the opening thread; the main thread waits on it with a bounded number of checks.
struct OpenAttempt {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  bool opened = false;
  OpenedMedia media;
};

void StdinCommandLoop(MediaPlayer& player) {
  std::string line;
  char chunk[512];
  auto handle = [&player](const std::string& command) {
    if (command == "pause") player.pause();
    else if (command == "resume") player.resume();
  };
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (chunk[i] == '\n') {
        handle(line);
        line.clear();
      } else if (line.size() < 64) {
        line.push_back(chunk[i]);
      } else {
        // The leading dash stays until the newline, and later characters are appended after it, so
        // the tail of an overlong line can never match "pause".
        line = "-";  // far too long to be a command; keeps memory bounded
      }
    }
  }
  // At end of input, a last command without a newline still counts.
  if (!line.empty()) handle(line);
}

void StdinThreadStart(std::shared_ptr<MediaPlayer> player) {
  StdinCommandLoop(*player);
  player.reset();
}

}  // namespace

int MediaToolMain(const std::vector<std::string>& arguments) {
  // Keeps FFmpeg's log output off stderr, which carries the position lines and the failure
  // message.
  av_log_set_level(AV_LOG_QUIET);
  const MediaCommandLine line = parseMediaCommandLine(arguments);
  if (line.empty || line.location == "pipe:0") return kExitUnsupported;

  double startOffset = 0;
  if (line.startOffsetText) {
    const auto parsed = parseStartOffset(*line.startOffsetText);
    if (!parsed) return fail();
    startOffset = *parsed;
  }

  const bool web = isWebAddress(line.location);
  std::string url;
  if (web) {
    if (!isUsableWebAddress(line.location)) return fail();
    url = line.location;
  } else {
    url = localFileUrl(line.location);
    if (url.empty()) return fail();
  }

  // Shared ownership keeps the mutex and result alive for a stalled opener after this function has
  // returned.
  auto attempt = std::make_shared<OpenAttempt>();
  try {
    std::thread([attempt, url, web, probe = line.probe] {
      OpenedMedia media;
      // Runs before the lock is taken; holding it here would block the main thread's timed checks
      // for as long as the open takes.
      const bool opened = openMedia(url, web, !probe, media);
      std::lock_guard lock(attempt->mutex);
      attempt->opened = opened;
      attempt->media = std::move(media);
      attempt->done = true;
      attempt->changed.notify_all();
    }).detach();
  } catch (...) {
    return fail();
  }

  {
    std::unique_lock lock(attempt->mutex);
    for (int check = 0; check < kOpenChecks; ++check) {
      if (attempt->done) break;
      attempt->changed.wait_for(lock, kPollInterval, [&] { return attempt->done; });
    }
    // A stalled open is left behind: the process ends without waiting for it.
    if (!attempt->done || !attempt->opened || attempt->media.durationSeconds <= 0) return kExitOpenFailed;
  }

  if (line.probe) {
    std::printf("%.6f\n", attempt->media.durationSeconds);
    std::fflush(stdout);
    return kExitOk;
  }

  // No lock is needed: done was seen under the mutex, and the opener doesn't touch the record's
  // data after setting it.
  auto player = std::make_shared<MediaPlayer>(std::move(attempt->media));
  player->setPosition(startOffset);
  if (!player->play()) return fail();

  try {
    std::thread(StdinThreadStart, player).detach();
  } catch (...) {
    // Without the reader the item still plays to its end; it just cannot be paused.
  }

  // Closing standard input ends only the reader, so playback continues until the player ends or
  // fails.
  while (!player->ended() && !player->failed()) {
    if (player->isPlaying()) {
      std::fprintf(stderr, "%.3f M-A: 0.000\n", player->positionSeconds());
      std::fflush(stderr);
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return player->failed() ? kExitPlaybackFailed : kExitOk;
}

}  // namespace orvo::media
