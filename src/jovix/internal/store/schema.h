// The store's schema: the create-if-not-exists statements that make every
// table and index, in the order they run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace jovix::store {

std::vector<std::string> schema_statements(std::string_view dialect);

}  // namespace jovix::store
