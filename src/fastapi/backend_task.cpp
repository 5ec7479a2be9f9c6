#include "fastapi/backend.hpp"
#include "lib/targets.hpp"
#include "server/services.hpp"
#include "server/tray.hpp"
#include "server/update_cycle.hpp"
#include "shell/log.hpp"

namespace brisel {

void run_backend_task(const AppHandle& app) {
  auto started = start_backend(app);
  if (!started) {
    // Nothing else starts, and nothing retries: the tray keeps its starting status.
    log::error(target::kLib, "Failed to start FastAPI backend: {}", started.error());
    return;
  }
  log::info(target::kLib, "FastAPI backend is ready");
  set_status_running(app);
  start_children_when_configured(app);
  start_auto_update_loop(app);
}

}  // namespace brisel
