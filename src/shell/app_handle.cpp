/*
 * Keeps the App pointer in an atomic whose exchange from null publishes it to acquiring readers.
 */
#include "shell/app_handle.h"

#include <atomic>

namespace mavo {
namespace {
std::atomic<App*> g_app{nullptr};
}

App* app_handle() { return g_app.load(std::memory_order_acquire); }

void store_app_handle(App& app) {
  App* none = nullptr;
  g_app.compare_exchange_strong(none, &app, std::memory_order_acq_rel);
}

}  // namespace mavo
