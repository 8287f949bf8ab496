// The JSON forms of the records the API and the console write. Sealed
// values, cursors, app and account ids of media and blob data are never
// written.
#pragma once

#include "jovix/internal/store/store.h"

#include <nlohmann/json.hpp>

namespace jovix::store {

nlohmann::ordered_json to_json(const Account& account);
nlohmann::ordered_json to_json(const App& app);
nlohmann::ordered_json to_json(const Media& media);

}  // namespace jovix::store
