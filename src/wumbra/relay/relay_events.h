// The relay library's own diagnostics: structured events with a level, a
// message and named fields. They go to the sink that the caller of the host
// loop gives, if any; the program installs none, so they are written nowhere.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace wumbra {

enum class RelayEventLevel { debug, info, warning };

struct RelayEvent {
  RelayEventLevel level = RelayEventLevel::debug;
  std::string message;
  std::vector<std::pair<std::string, std::string>> fields;
};

using RelayEventSink = std::function<void(const RelayEvent&)>;

inline void emit(const RelayEventSink& sink, RelayEventLevel level, std::string message,
                 std::vector<std::pair<std::string, std::string>> fields = {}) {
  if (sink) sink(RelayEvent{level, std::move(message), std::move(fields)});
}

}  // namespace wumbra
