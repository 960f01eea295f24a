// Builds what the home opens for Rozezorir: the job the home holds is shown again while it runs a
// report of the signed-in account; otherwise it is closed and a new context (its account, its
// alive flag and one study load) gets a new store, resources, client and job, which the home then
// holds. When any of them cannot be made, the home shows "Rozezorir storage is unavailable on this
// device." and nothing opens.
#pragma once

#include <QtWidgets/QWidget>
#include <functional>

#include <qcoro/qcorotask.h>

#include "app/bible_study/study_repository.h"
#include "app/common/orvo_environment.h"
#include "app/ports/orvo_program_pages.h"
#include "app/trinity/orvo_rozezorir_adapters.h"
#include "app/trinity/orvo_rozezorir_client.h"

struct OrvoShellRegistry;
class OrvoClock;

// Where tests point the pieces; the defaults are the product's.
struct RozezorirOpenerOptions {
  std::optional<OrvoEnvironmentMap> environment;  // none: the process's
  RozezorirClientOptions client;
  OrvoRenderChatOptions chat;
  std::function<QCoro::Task<StudyRepository::Shared>()> loadStudy;  // null: StudyRepository::load
  OrvoClock* clock = nullptr;
};

class RozezorirOpener {
 public:
  // The registry's Rozezorir neighbours and the Vaderez material are read at each new context.
  explicit RozezorirOpener(const OrvoShellRegistry* registry, RozezorirOpenerOptions options = {});

  // The page for the inputs' account, or null (the host has shown why).
  QWidget* open(const OrvoRozezorirPageInputs& inputs) const;

 private:
  const OrvoShellRegistry* registry_;
  RozezorirOpenerOptions options_;
};
