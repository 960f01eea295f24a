// One YouTube video as the search reads it and the video page shows it.
#pragma once

#include <QtCore/QString>

struct OrvoYoutubeVideo {
  QString videoId;      // 11 characters of A-Z, a-z, 0-9, "_" and "-"
  QString title;        // trimmed, never empty; shown as plain text
  QString channelName;  // trimmed, never empty; shown as plain text

  bool operator==(const OrvoYoutubeVideo&) const = default;
};
