#include "core/links/browser_host/host_requests.h"

#include "base/codec/parse.h"
#include "base/codec/writer.h"
#include "base/utf8.h"
#include "base/web_url.h"
#include "core/model/i18n/i18n.h"

#include <algorithm>
#include <cmath>

namespace mirvane::core {

namespace codec = base::codec;
using codec::Value;

namespace {

std::optional<double> number_of(const Value* v) {
  if (!v) return std::nullopt;
  if (v->is_u64()) return static_cast<double>(v->as_u64());
  if (v->is_i64()) return static_cast<double>(v->as_i64());
  if (v->is_f64()) return v->as_f64();
  return std::nullopt;
}

std::optional<uint64_t> count_of(const Value* v) {
  if (v && v->is_u64()) return v->as_u64();
  return std::nullopt;
}


uint32_t clamp_size(const Value* v, uint32_t lo, uint32_t hi, uint32_t keep) {
  auto n = count_of(v);
  if (!n) return keep;
  return static_cast<uint32_t>(std::clamp<uint64_t>(*n, lo, hi));
}

}  // namespace

std::string host_string(const Value* v, std::string_view dflt) {
  if (v && v->is_string()) return v->as_string();
  return std::string(dflt);
}

std::string host_json_text(const Value& v) {
  codec::TextWriter w;
  w.value(v);
  return w.take();
}

Value host_object(std::initializer_list<std::pair<const char*, Value>> members) {
  Value o = Value::object();
  for (const auto& [k, v] : members) o.set(k, v);
  return o;
}

Value host_ports(const std::vector<uint16_t>& ports) {
  Value a = Value::array();
  for (auto p : ports) a.push_back(Value(static_cast<uint64_t>(p)));
  return a;
}

Value host_member(const char* key, Value v) {
  Value o = Value::object();
  o.set(key, std::move(v));
  return o;
}

Value host_error_event(std::string message) {
  return host_object({{"event", Value("error")}, {"message", Value(std::move(message))}});
}

Value host_ports_event(const std::vector<uint16_t>& ports) {
  return host_object({{"event", Value("ports")}, {"ports", host_ports(ports)}});
}

OpenParams open_params_from(const Value& request) {
  OpenParams p;
  if (!request.is_object()) return p;
  p.width = clamp_size(request.find("width"), 240, 2560, 960);
  p.height = clamp_size(request.find("height"), 200, 2000, 720);
  if (auto d = number_of(request.find("dpr"))) p.dpr = std::clamp(*d, 1.0, 2.0);
  const Value* png = request.find("supports_png");
  p.supports_png = png && png->is_bool() && png->as_bool();
  if (const Value* u = request.find("url"); u && u->is_string()) {
    std::string trimmed(base::trim_unicode_space(u->as_string()));
    if (!trimmed.empty()) p.url = std::move(trimmed);
  }
  return p;
}

ViewerStep screencast_viewer_step(const Value& req, const OpenParams& current) {
  ViewerStep out;
  if (!req.is_object()) return out;
  const Value* opv = req.find("op");
  if (!opv || !opv->is_string()) return out;
  const std::string& op = opv->as_string();
  auto command = [&](ViewerStep::Kind kind, std::string method, Value params) {
    out.kind = kind;
    out.method = std::move(method);
    out.params = std::move(params);
    return out;
  };
  if (op == "key") {
    const bool up = host_string(req.find("kind")) == "up";
    const uint64_t code = count_of(req.find("key_code")).value_or(0);
    const std::string text = host_string(req.find("text"));
    const bool with_text = !up && !text.empty();
    Value p = host_object({{"type", Value(up ? "keyUp" : with_text ? "keyDown" : "rawKeyDown")},
                         {"key", Value(host_string(req.find("key")))},
                         {"code", Value(host_string(req.find("code")))},
                         {"windowsVirtualKeyCode", Value(code)},
                         {"nativeVirtualKeyCode", Value(code)},
                         {"modifiers", Value(count_of(req.find("modifiers")).value_or(0))}});
    if (with_text) {
      p.set("text", Value(text));
      p.set("unmodifiedText", Value(text));
    }
    return command(ViewerStep::Kind::command, "Input.dispatchKeyEvent", std::move(p));
  }
  if (op == "text") {
    const std::string text = host_string(req.find("text"));
    if (text.empty()) return out;
    return command(ViewerStep::Kind::command, "Input.insertText", host_member("text", Value(text)));
  }
  if (op == "mouse") {
    const std::string kind = host_string(req.find("kind"));
    const char* type = kind == "down" ? "mousePressed" : kind == "up" ? "mouseReleased" : "mouseMoved";
    Value p = host_object({{"type", Value(type)},
                         {"x", Value(number_of(req.find("x")).value_or(0.0))},
                         {"y", Value(number_of(req.find("y")).value_or(0.0))},
                         {"modifiers", Value(count_of(req.find("modifiers")).value_or(0))}});
    if (std::string_view(type) != "mouseMoved") {
      p.set("button", Value(host_string(req.find("button"), "none")));
      p.set("clickCount", Value(count_of(req.find("clicks")).value_or(1)));
    }
    return command(ViewerStep::Kind::command, "Input.dispatchMouseEvent", std::move(p));
  }
  if (op == "wheel") {
    Value p = host_object({{"type", Value("mouseWheel")},
                         {"x", Value(number_of(req.find("x")).value_or(0.0))},
                         {"y", Value(number_of(req.find("y")).value_or(0.0))},
                         {"deltaX", Value(number_of(req.find("dx")).value_or(0.0))},
                         {"deltaY", Value(number_of(req.find("dy")).value_or(0.0))},
                         {"modifiers", Value(count_of(req.find("modifiers")).value_or(0))}});
    return command(ViewerStep::Kind::command, "Input.dispatchMouseEvent", std::move(p));
  }
  if (op == "navigate") {
    const std::string url(base::trim_unicode_space(host_string(req.find("url"))));
    if (url.empty()) return out;
    if (!viewer_url_allowed(url))
      return command(ViewerStep::Kind::refuse, "",
                     host_object({{"event", Value("error")}, {"message", Value(viewer_url_refused())}}));
    return command(ViewerStep::Kind::navigation, "Page.navigate", host_member("url", Value(url)));
  }
  if (op == "reload") return command(ViewerStep::Kind::navigation, "Page.reload", Value::object());
  if (op == "back" || op == "forward") {
    out.kind = ViewerStep::Kind::navigation;
    out.history_step = op == "back" ? -1 : 1;
    return out;
  }
  if (op == "resize") {
    const uint32_t w = clamp_size(req.find("width"), 240, 2560, current.width);
    const uint32_t h = clamp_size(req.find("height"), 200, 2000, current.height);
    auto d = number_of(req.find("dpr"));
    const double dpr = d ? std::clamp(*d, 1.0, 2.0) : current.dpr;
    if (w == current.width && h == current.height && std::abs(dpr - current.dpr) <= 0.05) return out;
    out.kind = ViewerStep::Kind::resize;
    out.width = w;
    out.height = h;
    out.dpr = dpr;
    return out;
  }
  if (op == "ports") out.kind = ViewerStep::Kind::ports;
  return out;
}

bool viewer_url_allowed(std::string_view url) {
  auto parsed = base::WebUrl::parse(url);
  if (!parsed.ok()) return false;
  if (parsed->scheme() == "http" || parsed->scheme() == "https") return true;
  return parsed->href() == "about:blank";
}

std::string viewer_url_refused() {
  return i18n_translate_owned("only http, https and about:blank pages can be opened in the browser view");
}

std::pair<int64_t, int64_t> screencast_max_size(uint32_t width, uint32_t height, double dpr) {
  const int64_t w = std::llround(static_cast<double>(width) * dpr);
  const int64_t h = std::llround(static_cast<double>(height) * dpr);
  return {std::clamp<int64_t>(w, 0, 3840), std::clamp<int64_t>(h, 0, 2400)};
}

uint16_t tunnel_request_port(const Value& request) {
  if (!request.is_object()) return 0;
  const Value* p = request.find("port");
  if (!p || !p->is_u64() || p->as_u64() > 65535) return 0;
  return static_cast<uint16_t>(p->as_u64());
}

HistoryAnswer history_answer(const Value* result, int step) {
  HistoryAnswer out;
  if (!result || !result->is_object()) return out;
  int64_t current = 0;
  if (const Value* c = result->find("currentIndex")) {
    if (c->is_u64()) current = static_cast<int64_t>(std::min<uint64_t>(c->as_u64(), INT64_MAX / 2));
    else if (c->is_i64()) current = std::max<int64_t>(c->as_i64(), INT64_MIN / 2);
  }
  const Value* entries = result->find("entries");
  if (!entries || !entries->is_array()) return out;
  const auto& list = entries->as_array();
  const auto count = static_cast<int64_t>(list.size());
  // An index before the first entry reads as the first, for steps and reports alike.
  const int64_t i = std::max<int64_t>(current, 0);
  if (step != 0) {
    const int64_t target = i + step;
    if (target < 0 || target >= count) return out;
    const Value& entry = list[static_cast<std::size_t>(target)];
    const Value* eid = entry.is_object() ? entry.find("id") : nullptr;
    if (eid && (eid->is_u64() || eid->is_i64())) out.entry_id = *eid;
    return out;
  }
  out.report = true;
  if (i < count && list[static_cast<std::size_t>(i)].is_object()) {
    const Value& entry = list[static_cast<std::size_t>(i)];
    if (const Value* u = entry.find("url"); u && u->is_string()) out.url = u->as_string();
    if (const Value* t = entry.find("title"); t && t->is_string()) out.title = t->as_string();
  }
  out.can_back = i > 0;
  out.can_forward = i + 1 < count;
  return out;
}

base::Status tunnel_handshake_reply(std::string_view text) {
  auto parsed = codec::parse(text);
  Value reply;
  if (parsed.ok()) reply = std::move(*parsed);
  const Value* event = reply.is_object() ? reply.find("event") : nullptr;
  if (event && event->is_string() && event->as_string() == "tunnel_ready") return base::ok_status();
  if (event && event->is_string() && event->as_string() == "error") {
    const Value* m = reply.find("message");
    std::string message = m && m->is_string() && !m->as_string().empty() ? m->as_string() : std::string("tunnel failed");
    if (message == "expected open request")
      return base::Error(
          i18n_translate_owned("The remote device needs to be updated to open localhost pages in your local browser."));
    return base::Error(std::move(message));
  }
  return base::Error("unexpected tunnel handshake response");
}

}  // namespace mirvane::core
