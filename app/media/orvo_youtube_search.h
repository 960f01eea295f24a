// YouTube search through the backend's callable function "searchOrvoYoutube" (the app never
// talks to the video site itself): the query is checked here, the call runs as the signed-in
// account, and the reply becomes at most ten videos.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_error.h"
#include "app/media/orvo_youtube_video.h"
#include "app/ports/orvo_home_ports.h"

enum class OrvoYoutubeSearchFailureKind { auth, quota, offline, service, invalid };

// The failure's message is what the search page shows.
class OrvoYoutubeSearchFailure : public OrvoError {
 public:
  OrvoYoutubeSearchFailure(OrvoYoutubeSearchFailureKind kind, QString message);
  OrvoYoutubeSearchFailureKind kind() const noexcept { return kind_; }
  QString typeName() const override;
  // "OrvoYoutubeSearchFailure(<kind>): <message>".
  QString toString() const;

 private:
  OrvoYoutubeSearchFailureKind kind_;
};

class OrvoYoutubeSearch {
 public:
  static constexpr int kMaxResults = 10;
  static constexpr int kMaxQueryCodePoints = 100;
  static constexpr int kMaxTextCodePoints = 200;

  // `call`: the account controller's callAuthenticated.
  explicit OrvoYoutubeSearch(OrvoCloudCall call);

  // The trimmed query must be 1 to 100 code points without control characters, else "invalid"
  // without any call. Callable errors, a lost connection and a time-out become failures with the
  // page's sentences; any other error passes unchanged.
  QCoro::Task<QList<OrvoYoutubeVideo>> search(QString query) const;

  // The videos of a reply, in order, at most ten; OrvoFormatError for a reply of the wrong shape
  // or one whose entries are all unusable.
  static QList<OrvoYoutubeVideo> parse(const nlohmann::ordered_json& reply);

 private:
  OrvoCloudCall call_;
};
