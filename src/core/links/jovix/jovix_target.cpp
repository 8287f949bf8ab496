#include "core/links/jovix/jovix_target.h"

#include "base/net/asio_names.h"
#include "base/oneshot.h"
#include "base/utf8.h"
#include "core/links/inbox/hub_queue.h"
#include "core/model/i18n/i18n.h"

#include <boost/asio/use_awaitable.hpp>

namespace mirvane::core::jovix {

namespace codec = base::codec;

asio::awaitable<base::Result<std::optional<std::string>>> jovix_target_name(std::string kind, std::string id) {
  const bool group = kind == "group";
  auto [tx, rx] = base::make_oneshot<HubReply>();
  if (!sync_hub_request("bots.list", codec::Value::object(), std::move(tx))) co_return std::optional<std::string>();
  auto reply = co_await rx.async_receive(asio::use_awaitable);
  if (!reply) co_return std::optional<std::string>();
  const codec::Value* listed = std::get_if<codec::Value>(&*reply);
  const codec::Value* list = listed && listed->is_object() ? listed->find(group ? "groups" : "bots") : nullptr;
  if (list && list->is_array())
    for (const auto& e : list->as_array()) {
      const codec::Value* eid = e.is_object() ? e.find("id") : nullptr;
      const codec::Value* name = e.is_object() ? e.find("name") : nullptr;
      if (eid && eid->is_string() && eid->as_string() == id)
        co_return std::optional<std::string>(name && name->is_string() ? name->as_string() : id);
    }
  if (!listed) co_return std::optional<std::string>();
  co_return base::Error(
      group ? i18n_translate_fmt("There is no group `{id}` on this device to link the IM channel to.", {{"id", id}})
            : i18n_translate_fmt("There is no bot `{id}` on this device to link the IM channel to.", {{"id", id}}));
}

asio::awaitable<base::Status> jovix_check_target(std::string kind, std::string id) {
  const std::string target(base::trim_unicode_space(id));
  if (target.empty()) co_return base::Status{};
  auto found = co_await jovix_target_name(std::move(kind), target);
  if (!found.ok()) co_return std::move(found).error();
  co_return base::Status{};
}

}  // namespace mirvane::core::jovix
