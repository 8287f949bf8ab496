// The connector icon cache: each connector's avatar (an SVG image on the
// web) downloaded once into <app home>/connector-icons/<name>.svg, where
// the desktop's icon element reads it. The presence of the file is the
// whole cache state; nothing is ever refreshed or deleted here.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirvane::core::pelluro {

using IconPairs = std::vector<std::pair<std::string, std::string>>;  // (name, avatar address)

// True for an address the cache may fetch: "https://…", or "http://" with
// the host exactly "localhost" or "127.0.0.1" (a port may follow).
bool pelluro_avatar_address_allowed(std::string_view address);

// Downloads, one after another in list order, the avatar of every pair
// whose icon file is missing, and stores it when it is SVG text of at most
// 1 MiB. Every failing pair is skipped silently; returns how many icon
// files this run wrote.
boost::asio::awaitable<uint64_t> pelluro_cache_connector_icons(IconPairs pairs);

}  // namespace mirvane::core::pelluro
