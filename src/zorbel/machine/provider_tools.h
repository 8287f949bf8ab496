// Tools of the program that embeds the agent-link library ("providers"):
// registered once per process, listed after the built-in machine tools and
// called through `tools.call`. Access for hub callers is decided before a
// call reaches provider_tool_call.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorbel {

struct ScreenshotCache;

struct ProviderTool {
  std::string name;
  std::string description;
  // The JSON Schema of the arguments, listed unchanged.
  mirvane::base::codec::Value input_schema;
};

struct ProviderCallContext {
  std::string session;  // "" when the call named none
  std::string link;     // the calling hub link's url, "" for a local caller
  bool images = false;  // whether the caller wants images in the result
};

// Implemented by the host. `tools` is asked anew at every registration,
// lookup and listing, and must not use the registry itself. `call` may run
// for several requests at once.
class ToolProvider {
 public:
  virtual ~ToolProvider() = default;
  virtual std::vector<ProviderTool> tools() = 0;
  virtual boost::asio::awaitable<mirvane::base::Result<mirvane::base::codec::Value>> call(
      std::string name, mirvane::base::codec::Value arguments, ProviderCallContext context) = 0;
};

// Adds a provider, all or nothing. Errors: "a provider tool needs a name",
// "`{name}` is a built-in tool", "`{name}` is already registered".
mirvane::base::Status register_provider(std::shared_ptr<ToolProvider> provider);

// The registered providers in registration order.
std::vector<std::shared_ptr<ToolProvider>> providers_snapshot();

// The first provider that lists a tool of exactly that name, or null.
std::shared_ptr<ToolProvider> find_provider(std::string_view name);

// The call's own settings, passed inside the arguments under "_zorbel";
// anything missing or of another type gives the defaults.
struct ProviderMeta {
  std::string session;
  bool images = false;
  std::optional<std::string> image_upload;
};
ProviderMeta provider_meta_parse(const mirvane::base::codec::Value& arguments);

// Runs one provider tool: the "_zorbel" object is taken out of the
// arguments, the provider's result loses its `image_key`, and its images are
// trimmed to what the caller wants. When the caller wants images, they are
// compared with the last ones of the same source (the caller's link and
// session, "tool:{name}" and the result's `image_key`, else the tool name)
// in `images` and uploaded as tool_images_upload does. `link` is none for a
// local caller.
boost::asio::awaitable<mirvane::base::Result<mirvane::base::codec::Value>> provider_tool_call(
    mirvane::base::codec::Value arguments, std::optional<std::string> link, std::string name,
    ScreenshotCache& images);

// Largest image data a tool result carries (base64 of 4 MiB).
inline constexpr std::size_t kToolImageDataMax = 5'592'405;

// In a result with an `images` array: an element whose `data` is not a
// string or is longer than the cap, and every element when images are not
// wanted, loses `data` and gets `omitted` true; without images wanted the
// result also gets `images_note`. Other results are left alone.
void computer_trim_result_images(mirvane::base::codec::Value& result, bool images);

}  // namespace zorbel
