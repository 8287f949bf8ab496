#include "zorbel/machine/provider_tools.h"

#include "base/utf8.h"
#include "zorbel/base_names.h"
#include "zorbel/calls/tool_checks.h"
#include "zorbel/calls/tool_images.h"

#include <set>
#include <shared_mutex>

namespace zorbel {

using mirvane::base::make_error;
using mirvane::base::Status;

namespace {

// The process-wide list of providers, in registration order.
struct Registry {
  std::shared_mutex mu;
  std::vector<std::shared_ptr<ToolProvider>> providers;
};
Registry& provider_registry() {
  static auto& r = *new Registry;
  return r;
}

bool is_builtin_tool_name(std::string_view name) {
  return name == "read" || name == "write" || name == "edit" || name == "exec" ||
         is_computer_tool(name);
}

// Empty or white space only, Unicode white space included.
bool blank(std::string_view s) { return mirvane::base::trim_unicode_space(s).empty(); }

}  // namespace

Status register_provider(std::shared_ptr<ToolProvider> provider) {
  auto& reg = provider_registry();
  std::unique_lock lock(reg.mu);
  std::set<std::string, std::less<>> taken;
  for (auto& p : reg.providers)
    for (auto& t : p->tools()) taken.insert(t.name);
  std::set<std::string, std::less<>> mine;
  for (auto& t : provider->tools()) {
    if (blank(t.name)) return Error("a provider tool needs a name");
    if (is_builtin_tool_name(t.name)) return make_error("`{}` is a built-in tool", t.name);
    if (taken.contains(t.name) || mine.contains(t.name))
      return make_error("`{}` is already registered", t.name);
    mine.insert(t.name);
  }
  reg.providers.push_back(std::move(provider));
  return {};
}

std::vector<std::shared_ptr<ToolProvider>> providers_snapshot() {
  auto& reg = provider_registry();
  std::shared_lock lock(reg.mu);
  return reg.providers;
}

std::shared_ptr<ToolProvider> find_provider(std::string_view name) {
  for (auto& p : providers_snapshot())
    for (auto& t : p->tools())
      if (t.name == name) return p;
  return nullptr;
}

ProviderMeta provider_meta_parse(const codec::Value& arguments) {
  ToolCallMeta m = tool_call_meta_parse(arguments);
  return ProviderMeta{std::move(m.session), m.images, std::move(m.image_upload)};
}

void computer_trim_result_images(codec::Value& result, bool images) {
  codec::Value* list = result.is_object() ? result.find("images") : nullptr;
  if (!list || !list->is_array()) return;
  for (auto& img : list->as_array()) {
    if (!img.is_object()) continue;
    const codec::Value* data = img.find("data");
    // Wanted images keep whatever "data" they have unless it is text past the limit.
    const bool too_large = data && data->is_string() && data->as_string().size() > kToolImageDataMax;
    if (images && !too_large) continue;
    std::erase_if(img.as_object(), [](const codec::Member& m) { return m.key == "data"; });
    img.set("omitted", true);
  }
  if (!images) result.set("images_note", "pass images: true to tools.call to receive screenshots");
}

boost::asio::awaitable<Result<codec::Value>> provider_tool_call(codec::Value arguments,
                                                                std::optional<std::string> link,
                                                                std::string name,
                                                                ScreenshotCache& images) {
  ProviderMeta meta = provider_meta_parse(arguments);
  if (arguments.is_object())
    std::erase_if(arguments.as_object(), [](const codec::Member& m) { return m.key == "_zorbel"; });
  auto provider = find_provider(name);
  if (!provider) co_return make_error("`{}` is no longer offered", name);
  ProviderCallContext ctx{meta.session, link.value_or(""), meta.images};
  auto result = co_await provider->call(name, std::move(arguments), std::move(ctx));
  if (!result) co_return result;
  codec::Value out = std::move(*result);
  // The provider may say which of its sources the images show (a window, a
  // page); without one the tool's name stands for it.
  std::string image_key = name;
  if (out.is_object()) {
    if (const codec::Value* k = out.find("image_key"); k && k->is_string()) image_key = k->as_string();
    std::erase_if(out.as_object(), [](const codec::Member& m) { return m.key == "image_key"; });
  }
  computer_trim_result_images(out, meta.images);
  if (meta.images) {
    ScreenshotKey key{link.value_or(""), meta.session, "tool:" + name, std::move(image_key)};
    co_await tool_images_upload(std::move(key), images, out, std::move(meta.image_upload));
  }
  co_return out;
}

}  // namespace zorbel
