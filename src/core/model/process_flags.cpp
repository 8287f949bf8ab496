#include "core/model/process_flags.h"

#include <atomic>

namespace mirvane::core {
namespace {
// Relaxed atomics cost the same as plain loads and stores here and keep the
// flags free of data races when a quit path and the hub touch them at once.
std::atomic<bool> server_build{false};
std::atomic<bool> app_quitting{false};
std::atomic<bool> desktop_process{false};
}  // namespace

void set_server_build(bool value) { server_build.store(value, std::memory_order_relaxed); }
bool is_server_build() { return server_build.load(std::memory_order_relaxed); }

void mark_desktop_process() { desktop_process.store(true, std::memory_order_relaxed); }
bool is_desktop_process() { return desktop_process.load(std::memory_order_relaxed); }

void mark_app_quitting() { app_quitting.store(true, std::memory_order_relaxed); }
void clear_app_quitting() { app_quitting.store(false, std::memory_order_relaxed); }
bool is_app_quitting() { return app_quitting.load(std::memory_order_relaxed); }

}  // namespace mirvane::core
