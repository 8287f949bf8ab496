// One device-state poll answer applied to a shown Devices page that lists
// 200 devices (decoded, the entity notified, the page redrawn, its old rows
// dropped, laid out and painted) against decoding that answer alone. Qt's
// offscreen platform, one process.
#include "ratio_reporter.h"
#include "base/codec/parse.h"
#include "desktop/settings/devices_page.h"
#include "desktop/settings/service_settings_calls.h"
#include "desktop/settings/settings_calls_stub.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace mirvane;
namespace codec = base::codec;

// Drives a real Devices page from canned JSON. BenchCalls answers inside the call itself, so a
// poll involves no network or waiting, and settle then forces the resulting layout, deletions and
// painting to happen at once. The page is filled and painted before timing starts, and main
// divides its time per poll by that of decoding the same text alone.
constexpr int kDevices = 200;

// Built once and returned by reference, so making the text is not part of either timing, while
// parsing it is.
const std::string& state_reply() {
  static const std::string s =
      R"({"account":{"server":"relay.example","device_id":"d0","account":"me","host":"On"},"login":"Idle",)"
      R"("requests":[{"name":"Phone","public_key":"kr","code":"ABCD1234"}],"invite_left":{"secs":300,"nanos":0},)"
      R"("verified":3,"hosting":true,"strict":false,"ssh_connections":{},"default_port":47100,)"
      R"("configured_port":null,"port_override":null,"port":47100,"listen_error":null})";
  return s;
}

std::string list_reply() {
  std::string out = "[";
  for (int i = 0; i < kDevices; ++i) {
    if (i) out += ",";
    const std::string n = std::to_string(i);
    // Devices whose number divides by 3 are offline: 0, 3, 6 and so on, 67 of the 200. The round
    // trip time rises from 10 to 209 ms, so rows differ.
    out += R"({"id":"dev-)" + n + R"(","name":"Device )" + n + R"(","app":"mirvane","is_self":false,)"
           R"("via_account":true,"account_online":)" + (i % 3 ? "true" : "false") +
           R"(,"shares":true,"peer":null,"requires_pairing":false,"direct":{"rtt_ms":)" + std::to_string(10 + i) +
           R"(,"endpoint":{"host":"10.0.0.2","port":47100,"kind":"lan"},"note":null,"share":true},)"
           R"("relay_rtt":40,"last_seen_at":null,"ssh":false,"version":"0.1.40","self_update":true,"server":false})";
  }
  return out + "]";
}

// The state poll and the device list answered from the texts above.
struct BenchCalls : desktop::SettingsCallsStub {
  std::string list = list_reply();
  // Runs done before returning. Methods other than the device list get a default value.
  void device_call(std::string method, codec::Value, std::function<void(base::Result<codec::Value>)> done) override {
    done(method == "devices.list" ? codec::parse(list).value() : codec::Value());
  }
  void device_state(std::function<void(base::Result<desktop::DeviceServiceState>)> done) override {
    done(desktop::device_service_state_from_value(codec::parse(state_reply()).value()));
  }
};

// Does what a running event loop would do between polls. Deferred deletions are requested by type
// because the plain call holds them back when no event loop is running; without that, replaced
// rows would pile up from poll to poll. grab renders the widget, which forces pending layout and
// painting.
void settle(QWidget* w) {
  QApplication::sendPostedEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  w->grab();
}

void BM_PollAppliedToThePage(benchmark::State& bench) {
  desktop::Keymap keymap{std::nullopt};
  // Locals are destroyed in reverse order, so the page goes before the settings and hooks it was
  // given.
  desktop::Settings settings(std::make_shared<BenchCalls>(), keymap);
  desktop::SettingsHooks hooks;
  desktop::DevicesPage page(settings, hooks, nullptr);
  page.resize(1000, 900);
  page.show();
  settings.select_page(desktop::SettingsPage::Devices);
  // Loads the device list once, so that the loop measures updates to a page that already shows its
  // rows.
  settings.refresh_devices();
  settle(&page);
  for (auto _ : bench) {
    settings.load_account_state();
    settle(&page);
  }
}

void BM_PollDecodedAlone(benchmark::State& bench) {
  for (auto _ : bench) {
    auto state = desktop::device_service_state_from_value(codec::parse(state_reply()).value());
    // Keeps the compiler from dropping the decoding as unused work.
    benchmark::DoNotOptimize(state);
  }
}

// Fixed at 20 polls, while the library picks the count for decoding; both times are per iteration,
// so they still compare.
BENCHMARK(BM_PollAppliedToThePage)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_PollDecodedAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Created before any widget, and after the platform variable is set, since Qt reads that here.
  // It also removes Qt's own options from argv before the benchmark library parses the rest.
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double page = reporter.time_of("BM_PollAppliedToThePage");
  const double decode = reporter.time_of("BM_PollDecodedAlone");
  if (page > 0 && decode > 0)
    std::printf("ratio state poll applied to the Devices page (%d devices) / decoded alone: %.1f\n", kDevices,
                page / decode);
  benchmark::Shutdown();
  return 0;
}
