// Short captured runs of an agent CLI or a tool beside it (a version, feature
// or model-list query): started in the environment made for agents, bounded
// in time and output.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zorbel {

// Runs a short command (a version query) with standard input and error on
// the null device and a time limit: its standard output (first 2 MiB, UTF-8
// with invalid bytes replaced) when it exits with code 0 in time, else
// nullopt. The child is killed when the limit runs out.
boost::asio::awaitable<std::optional<std::string>> agent_run_capture(
    std::chrono::steady_clock::duration limit, std::filesystem::path program,
    std::vector<std::string> args, std::map<std::string, std::optional<std::string>> env = {});

}  // namespace zorbel
