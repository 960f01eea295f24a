// The app's entry point: builds the root widget the engine shows.
#pragma once

class QWidget;

namespace orvo::engine {
struct AppLaunch;
}

namespace orvo::shell {

QWidget* orvoAppMain(const orvo::engine::AppLaunch& launch);

}  // namespace orvo::shell
