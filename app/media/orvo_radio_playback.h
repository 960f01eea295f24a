// One playback of network audio or of a byte stream through the media tool's play form, one child
// process per playback: the live radio, shared recordings and streams the app already holds.
//
// A playback is ready once the tool's reported position advanced by at least 0.1 s; it fails with
// OrvoStateError "Audio did not start." when that has not happened within 20 seconds (the process is
// then terminated) or the process ended first. Dropping the last reference to a playback kills a
// process still running; stop() ends it in order (terminate, at most 3 s, then kill).
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringDecoder>
#include <QtCore/QStringView>
#include <QtCore/QUrl>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/media/orvo_media_progress.h"
#include "app/media/orvo_media_tool.h"

class QProcess;

class OrvoRadioPlayback {
 public:
  virtual ~OrvoRadioPlayback();
  // Completes when sound has really started; fails with "Audio did not start.".
  virtual QCoro::Task<void> ready() = 0;
  // The process's exit code (minus the signal's number when a signal ended it).
  virtual QCoro::Task<int> ended() = 0;
  // Writes "pause" or "resume" to the tool and waits until it took the line; fails with
  // OrvoIoError when the tool no longer reads.
  virtual QCoro::Task<void> setPaused(bool paused) = 0;
  // Ends the playback and its process; completes once the process exited.
  virtual QCoro::Task<void> stop() = 0;
};

// Decides from the tool's standard error when sound has started: the first progress time is the
// base, and a time at least 0.1 s past it means advanced. One stateful strict UTF-8 decoder reads
// the bytes, so a sequence split between chunks is joined; a malformed chunk drops the decoder and
// the unfinished line, and reading goes on with the next chunk. Holds at most 4,096 units of an
// unfinished line, and decodes nothing more once advanced.
class OrvoRadioAudioClock {
 public:
  // Answers whether sound has started.
  bool addBytes(QByteArrayView bytes);
  // The decoded text of standard error.
  void add(QStringView text);
  bool advanced() const { return advanced_; }
  // The unfinished last line.
  const QString& pendingLine() const { return lines_.carry(); }

 private:
  orvo::media_detail::ProgressLines lines_;
  std::optional<qint64> base_;
  bool advanced_ = false;
  std::optional<QStringDecoder> decoder_;
};

// A byte stream pulled chunk by chunk (a file being read, a download).
class OrvoRadioByteSource {
 public:
  virtual ~OrvoRadioByteSource();
  // The next chunk, or nothing at the end; a failure of the source is thrown.
  virtual QCoro::Task<std::optional<QByteArray>> next() = 0;
  // Releases the source; a next() still waiting then answers nothing. May be called more than once.
  virtual QCoro::Task<void> cancel() = 0;
};

// Starts the tool on the station's audio address at an offset in milliseconds: "-nodisp -autoexit
// -loglevel warning -stats -ss <seconds with three decimals> <address>". The radio passes its
// station's audioUrl. A missing tool or a refused start throws the locator's or starter's error.
QCoro::Task<std::shared_ptr<OrvoRadioPlayback>> startOrvoRadioPlayer(QUrl audioUrl, qint64 offsetMs,
                                                                     OrvoMediaToolContext context = {});

// Starts a process that reads media from its standard input.
using OrvoRadioStreamStarter = std::function<QCoro::Task<std::unique_ptr<QProcess>>()>;

// Plays a byte stream: starts the tool (by default "-nodisp -autoexit -loglevel warning -stats -i
// pipe:0"; tamberlo-media refuses standard input at once with exit code 2, so with it the playback
// ends at once and ready() fails) and pumps the stream into its standard input one chunk at a time,
// each written before the next is read. When the start fails the source is cancelled and the error
// passed on. A failing source or write stops the playback; stop() twice runs one stop.
QCoro::Task<std::shared_ptr<OrvoRadioPlayback>> startOrvoRadioStream(std::shared_ptr<OrvoRadioByteSource> source,
                                                                     OrvoMediaToolContext context = {},
                                                                     OrvoRadioStreamStarter startProcess = {});

// The object-storage download host shared recordings must come from: the host of the build's
// storage address; empty when none is configured.
QString orvoSharedRecordingDownloadHost();

// Plays a shared recording: "-nodisp -autoexit -loglevel warning -stats -i <address>". The address
// must be https on exactly downloadHost (default orvoSharedRecordingDownloadHost(); with none every
// address is refused), without user information or fragment, with no port or port 443; otherwise
// OrvoArgumentError "Invalid shared recording URL." is thrown before anything starts.
QCoro::Task<std::shared_ptr<OrvoRadioPlayback>> startOrvoSharedRecordingUrl(
    QUrl address, OrvoMediaToolContext context = {}, std::optional<QString> downloadHost = std::nullopt);

// Whether the name's extension (after the last ".", in any letter case) is one of mp4, webm, mkv,
// mov, m4v, avi, mpeg, mpg, 3gp, wmv.
bool orvoCanRenderVideo(QStringView pathOrName);
