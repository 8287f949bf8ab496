#include "jovix/internal/api/routes.h"

#include "jovix/internal/api/accounts.h"
#include "jovix/internal/api/connect.h"
#include "jovix/internal/api/events.h"
#include "jovix/internal/api/media.h"
#include "jovix/internal/api/messages.h"

namespace jovix::api {

void add_v1_routes(Server& server, store::Store& store, const secret::Box& box) {
  add_account_routes(server, store);
  add_connect_routes(server, store, box);
  add_message_routes(server, store, box);
  add_media_routes(server, store);
  add_event_routes(server, store);
}

}  // namespace jovix::api
