// Audio playback of one source (an https address or a local file) through the media tool.
//
// The player probes the source's length first, then plays it with one tool process at a time,
// started at the current position. The tool is never paused in place: pause and seek end the
// process and keep the position; the next play starts a new process there ("-ss" seconds with
// three decimals). A local name that is not UTF-8 (an exact listing's, see orvoNativePath)
// reaches each process as a link with a plain name in a private folder, removed when that process
// has ended. Every step notes a generation, so a late answer of an older operation never
// overrides a newer one; repeated play() calls in one generation share one start, and a process is
// ended only once (terminate, 3 s, kill, 3 s).
//
// Events come as signals, always from the event loop and never inside the call that caused them;
// after dispose() none is sent. All time-outs (20 s start watchdog, 3 s waits, 25 s probe) run on
// the context's clock.
//
// Failures are OrvoError subclasses with the sentence to show: setUrl/setFilePath throw
// OrvoFormatError "Audio requires HTTPS.", "Audio requires a local absolute file.", "Audio file is
// unavailable.", "Audio duration unavailable." or OrvoStateError "Audio selection changed."; the
// probe's time-out is OrvoMediaTimeoutError; play() throws OrvoStateError "The previous audio
// process has not stopped." and passes on the launch's errors (OrvoMediaToolMissingError when the
// tool is absent); ending a process may throw OrvoStateError "Audio process creation is still
// unresolved." or "Audio process termination could not be confirmed.". ready() fails with
// "Audio did not start.", "Audio playback ended." or "Audio has not started.".
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_clock.h"
#include "app/media/orvo_media_tool.h"

class QProcess;

namespace orvo::media_detail {
class MediaChild;
template <typename T>
class Completion;
}  // namespace orvo::media_detail

enum class ZulAudioProcessingState {
  ready,      // the current playback has really begun to advance
  completed,  // the current playback reached the end
  failed,     // the current playback, or the ending of a process, failed
};

// "ZulAudioProcessingState." and the value's name.
QString toString(ZulAudioProcessingState state);

struct ZulAudioState {
  ZulAudioProcessingState processingState = ZulAudioProcessingState::failed;
  bool operator==(const ZulAudioState&) const = default;
};

class ZulAudioPlayer;
// Makes the player of a page (tests pass players they steer).
using OrvoAudioPlayerFactory = std::function<std::shared_ptr<ZulAudioPlayer>()>;

class ZulAudioPlayer : public QObject {
  Q_OBJECT
 public:
  // Measures a source: its length in whole milliseconds.
  using Probe = std::function<QCoro::Task<qint64>(QUrl source)>;
  // Starts the play form with these arguments.
  using Launch = std::function<QCoro::Task<std::unique_ptr<QProcess>>(QStringList arguments)>;

  struct Options {
    Probe probe;                   // empty: defaultProbe(context)
    Launch launch;                 // empty: defaultLaunch(context)
    OrvoMediaToolContext context;  // the tool's place and the clock of every time-out
  };

  explicit ZulAudioPlayer(Options options = {}, QObject* parent = nullptr);
  // Kills a process still running; use dispose() to end playback in order.
  ~ZulAudioPlayer() override;

  // The tool's probe form on the source ("-v error -rw_timeout 15000000 -show_entries
  // format=duration -of default=noprint_wrappers=1:nokey=1 <source>"): at most 64 KiB of strict
  // UTF-8 on standard output, a positive finite number of seconds, within 25 seconds on the clock;
  // the probe process is killed afterwards whatever happened.
  static Probe defaultProbe(OrvoMediaToolContext context);
  // resolveOrvoMediaTool("ffplay") and startOrvoSystemMediaProcess with the arguments.
  static Launch defaultLaunch(OrvoMediaToolContext context);

  // Selects a source: ends what plays, probes it and answers its length in milliseconds. Only an
  // https address with a host; only an absolute path without NUL that names a file.
  // The calls pages make are virtual: their tests stand in players they steer.
  virtual QCoro::Task<qint64> setUrl(QString address);
  QCoro::Task<qint64> setFilePath(QString path);

  // Starts a process at the current position (from zero once at or past the end). Nothing happens
  // without a source or while already playing. Completes once the process runs; see ready().
  virtual QCoro::Task<void> play();
  // Ends the process and keeps the position.
  virtual QCoro::Task<void> pause();
  // Moves to positionMs (clamped to 0 … duration); sends the new position and, when it was
  // playing, plays on from there. A seek to the current position does nothing.
  virtual QCoro::Task<void> seek(qint64 positionMs);
  // Ends the process; the position becomes 0 without a position event.
  virtual QCoro::Task<void> stop();
  // Ends everything; no event follows.
  virtual QCoro::Task<void> dispose();

  // The start of the latest started process: completes once its playback advanced more than 0.1 s.
  QCoro::Task<void> ready();
  // A play-form process of this player is running.
  virtual bool playing() const { return playing_; }
  // The probed length in milliseconds; 0 while no source is selected.
  qint64 duration() const { return duration_; }

 Q_SIGNALS:
  // ready (once per started process), completed or failed.
  void playerStateStream(ZulAudioState state);
  // The position in milliseconds: about once a second while playing, after seeks and at the end.
  void positionStream(qint64 positionMs);

 private:
  using Child = std::shared_ptr<orvo::media_detail::MediaChild>;
  struct Reader;

  QCoro::Task<qint64> selectSource(QUrl source);
  QCoro::Task<void> startPlayback();
  QCoro::Task<void> runStart(std::shared_ptr<orvo::media_detail::Completion<void>> result, quint64 id);
  QCoro::Task<void> endProcesses();
  QCoro::Task<void> retire(Child child);
  QCoro::Task<void> runRetirement(Child child, std::shared_ptr<orvo::media_detail::Completion<void>> result);
  void readProgress(int generation, const QByteArray& chunk);
  void processExited(int generation, int code);
  void cancelStartTimer();
  void failStartSignal(const char* message);
  void sendState(ZulAudioProcessingState state);
  void sendPosition(qint64 positionMs);

  Probe probe_;
  Launch launch_;
  OrvoClock& clock_;

  Child process_;
  std::optional<QFuture<Child>> pendingLaunch_;
  Child retiring_;
  std::optional<QFuture<void>> retirement_;
  int runningGeneration_ = -1;
  std::optional<QUrl> source_;
  qint64 position_ = 0;
  qint64 duration_ = 0;
  std::optional<OrvoClock::TimerId> startTimer_;
  int generation_ = 0;
  std::optional<QFuture<void>> pendingPlay_;
  int pendingPlayGeneration_ = -1;
  quint64 pendingPlayId_ = 0;
  quint64 nextPlayId_ = 0;
  bool disposed_ = false;
  bool playing_ = false;
  std::shared_ptr<orvo::media_detail::Completion<void>> startSignal_;
  std::unique_ptr<Reader> reader_;
};
