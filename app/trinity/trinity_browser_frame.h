// The records a streamed frame travels with: the image bytes of one binary stream message, shared
// and never copied, and the identity the session controller gives each frame header, compared by
// object (two frames with equal numbers are still two frames).
#pragma once

#include <QtCore/QByteArray>
#include <memory>
#include <optional>

// The bytes of one binary stream message, read-only. Copies share the same bytes.
class OrvoBrowserFramePayload {
 public:
  explicit OrvoBrowserFramePayload(QByteArray bytes) : bytes_(std::move(bytes)) {}
  const QByteArray& bytes() const { return bytes_; }
  qsizetype size() const { return bytes_.size(); }

 private:
  QByteArray bytes_;
};

// The controller's token of one opened session; a new open makes a new one.
struct TrinityFrameGeneration {};

struct TrinityBrowserFrameIdentity {
  std::shared_ptr<const TrinityFrameGeneration> sessionToken;
  int width = 0;   // page pixels, 1..2048
  int height = 0;  // page pixels, 1..2048
  std::optional<qint64> controlSequence;  // the header's "controlSeq", when it had one
  qint64 navigationSequence = 0;          // the controller's navigationSeq at the header's arrival
  qint64 resizeCount = 0;                 // resizes sent when the header arrived
  qint64 originCount = 0;                 // origin and address changes when the header arrived
};

// Frames are compared by this pointer, never by their numbers.
using TrinityBrowserFrameIdentityRef = std::shared_ptr<const TrinityBrowserFrameIdentity>;

inline TrinityBrowserFrameIdentityRef trinityMakeFrameIdentity(TrinityBrowserFrameIdentity identity) {
  return std::make_shared<const TrinityBrowserFrameIdentity>(std::move(identity));
}
