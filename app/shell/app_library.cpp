// The symbol the engine looks up in app.so.
#include "app/shell/orvo_app_main.h"
#include "engine/engine.h"

extern "C" __attribute__((visibility("default"))) QWidget* orvo_app_main(const orvo::engine::AppLaunch& launch) {
  return orvo::shell::orvoAppMain(launch);
}
