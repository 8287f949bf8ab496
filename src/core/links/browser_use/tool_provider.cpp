/*
 * Offers a fixed set of browser tools to the agent-link library through one provider object.
 * Listing builds the tool descriptions and their JSON schemas afresh on each request, and a call
 * is forwarded unchanged to browser_use_dispatch with the caller's session and images. The
 * provider itself has no fields, so there is no state of its own to guard between calls.
 */
#include "core/links/browser_use/tool_provider.h"

#include "core/links/browser_use/dispatch.h"

#include <memory>
#include <mutex>
#include <utility>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

struct Property {
  const char* name;
  const char* type;
};

// Builds the JSON schema of one tool's arguments. The keys go in as type, required, properties, an
// order the test compares as text. With nothing required the key is left out altogether instead of
// being an empty list, so browser_tabs gets just {"type":"object","properties":{}}.
codec::Value schema(std::initializer_list<const char*> required, std::initializer_list<Property> properties) {
  codec::Value out = codec::Value::object();
  out.set("type", codec::Value("object"));
  if (required.size()) {
    codec::Value list = codec::Value::array();
    for (const char* r : required) list.push_back(codec::Value(r));
    out.set("required", std::move(list));
  }
  codec::Value props = codec::Value::object();
  for (const auto& p : properties) {
    codec::Value one = codec::Value::object();
    one.set("type", codec::Value(p.type));
    // The description is attached by property name, so each tool that takes a tab_id explains it
    // in the same words.
    if (std::string_view(p.name) == "tab_id")
      one.set("description", codec::Value("Tab id from browser_tabs or browser_open."));
    props.set(p.name, std::move(one));
  }
  out.set("properties", std::move(props));
  return out;
}

zorbel::ProviderTool tool(const char* name, const char* description, codec::Value input_schema) {
  zorbel::ProviderTool t;
  t.name = name;
  t.description = description;
  t.input_schema = std::move(input_schema);
  return t;
}

class BrowserToolProvider : public zorbel::ToolProvider {
 public:
  std::vector<zorbel::ProviderTool> tools() override { return browser_tool_schemas(); }
  boost::asio::awaitable<base::Result<codec::Value>> call(std::string name, codec::Value arguments,
                                                          zorbel::ProviderCallContext context) override {
    std::string mode = "auto";
    auto r = co_await browser_use_dispatch(std::move(name), std::move(arguments), std::move(mode),
                                           std::move(context.session), context.images);
    // The dispatch's result goes back as it is, errors included.
    co_return r;
  }
};

}  // namespace

std::vector<zorbel::ProviderTool> browser_tool_schemas() {
  // Names, texts and order are pinned by the test, so a change here needs the same change there.
  std::vector<zorbel::ProviderTool> out;
  out.push_back(tool("browser_tabs", "List open tabs managed by Mirvane Browser Use.", schema({}, {})));
  out.push_back(tool("browser_open", "Open a URL in a new browser tab and return its numbered accessibility snapshot.",
                     schema({"url"}, {{"url", "string"}})));
  out.push_back(tool("browser_snapshot",
                     "Read the numbered element snapshot (and optional screenshot) of a browser tab.",
                     schema({"tab_id"}, {{"tab_id", "integer"}, {"screenshot", "boolean"}})));
  // Only tab_id is required, because the target can be given either as an element number or as x
  // and y, and this schema does not express that choice.
  out.push_back(tool("browser_click", "Click an element by [n] number or x/y coordinates in a browser tab.",
                     schema({"tab_id"}, {{"tab_id", "integer"}, {"element", "integer"}, {"x", "number"},
                                         {"y", "number"}})));
  out.push_back(tool("browser_type", "Type text into a browser tab or element [n].",
                     schema({"tab_id", "text"}, {{"tab_id", "integer"}, {"element", "integer"},
                                                 {"text", "string"}, {"submit", "boolean"}})));
  out.push_back(tool("browser_screenshot", "Capture a screenshot of a browser tab.",
                     schema({"tab_id"}, {{"tab_id", "integer"}})));
  out.push_back(tool("browser_close", "Close a browser tab.", schema({"tab_id"}, {{"tab_id", "integer"}})));
  return out;
}

void browser_tool_provider_register() {
  static std::once_flag once;
  // Later calls do nothing, and that includes calls after a refusal, since the flag is set once
  // the lambda returns. The provider is handed over as a shared pointer; no copy is kept here.
  std::call_once(once, [] { (void)zorbel::register_provider(std::make_shared<BrowserToolProvider>()); });
}

}  // namespace mirvane::core
