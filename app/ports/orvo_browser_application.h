// The application service the remote browser page is given by its opener: it opens the jobs
// program's application assistant over an employer form without the page linking jobs.
#pragma once

#include <functional>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

class OrvoAuthController;
class QWidget;

struct OrvoBrowserApplicationService {
  // One request of the page protocol to the browser session, giving the reply object.
  using Action = std::function<QCoro::Task<nlohmann::ordered_json>(nlohmann::ordered_json request)>;

  // True while the account the service was made for is still the signed-in one.
  std::function<bool()> isCurrent;
  // The assistant sheet for the session's application action and the account controller.
  std::function<QWidget*(Action applicationAction, OrvoAuthController* auth)> makeSheet;
};
