// The Connectors tab's list, as the Integrations page embeds it: the
// toolbar (category chips, status filter, Refresh), the connectors grouped
// by category with their states and connect buttons, and the account
// blocks under them. The page keeps the overview and its load; the list
// keeps its filters and runs the connect flow and the account operations
// on the page's device.
#pragma once

#include "core/links/connectors/pelluro_records.h"
#include "desktop/service/blocking_job.h"
#include "desktop/service/service_call.h"

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace mirvane::desktop {

struct KitContext;

struct ConnectorListDeps {
  // The service's desktop methods, run on `runner` with replies through
  // `post` to the UI thread.
  ServiceTransport transport;
  BlockingRunner runner;
  Post post;
  // Connector icons; may be null (letters only). Must outlive the list.
  KitContext* kit = nullptr;
  // The tab's notice and error lines; the empty text clears one.
  std::function<void(const std::string&)> notice;
  std::function<void(const std::string&)> error;
  // Reloads the overview of the page's device; the page then calls
  // set_connector_list_overview with the result.
  std::function<void()> reload;
  // Opens a web address (only http and https are given); empty: the
  // desktop's default handler.
  std::function<void(const std::string&)> open_address;
};

QWidget* make_connector_list(ConnectorListDeps deps, QWidget* parent);

// The page's device (none: this computer). A change resets the list and
// stops a running connect flow; replies for the former device are dropped.
void set_connector_list_device(QWidget* list, const std::optional<std::string>& device);
// The device the list works on; none also for a widget that is no list.
std::optional<std::string> connector_list_device(QWidget* list);
// Whether a connect flow waits for the browser's authorization.
bool connector_list_connecting(QWidget* list);

// The overview the page holds for its device, and whether a load runs.
void set_connector_list_overview(QWidget* list, std::optional<core::pelluro::Overview> overview, bool loading);

}  // namespace mirvane::desktop
