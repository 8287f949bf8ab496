/*
 * Talks to the Telegram Bot API over HTTP and turns its replies into typed values or errors. Most
 * operations build a JSON body and pass it to `call`, which hands a POST request to `exchange`;
 * there the reply envelope is opened, and `decode` or `done` turns its result into what the caller
 * gets. `send_media` goes to `exchange` directly with a multipart form, its method and field
 * chosen by `plan_upload`. `download` asks for the file's path through `call` and then fetches the
 * raw bytes itself, since that reply has no envelope. The token is part of each address, so errors
 * from the HTTP client are scrubbed before they are returned.
 */
#include "jovix/pkg/telegram/telegram.h"

#include "jovix/internal/jsonw/json_out.h"
#include "base/http/multipart.h"

#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <limits>

namespace jovix::telegram {

namespace asio = boost::asio;
namespace codec = mirvane::base::codec;
using mirvane::base::make_error;

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The result is a view into the argument's text and must not outlive it.
std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' ||
                                   c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The reply every Bot API method answers with.
struct Envelope {
  // False unless the reply says otherwise, so a reply has to claim success to be taken as one.
  bool ok = false;
  // Kept undecoded because its shape depends on the method called; `decode` gives it a type later.
  codec::Value result;
  int64_t error_code = 0;
  std::string description;
  codec::Value parameters;
  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    return record("envelope", defaulted("ok", &Envelope::ok),
                  defaulted("result", &Envelope::result),
                  defaulted("error_code", &Envelope::error_code),
                  defaulted("description", &Envelope::description),
                  defaulted("parameters", &Envelope::parameters));
  }
};

struct FileRecord {
  std::string file_path;
  // Zero passes the early size check in `download`, which therefore measures the received body as
  // well.
  int64_t file_size = 0;
  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    return record("File", defaulted("file_path", &FileRecord::file_path),
                  defaulted("file_size", &FileRecord::file_size));
  }
};

// Seconds from the reply's parameters; a number out of range saturates
// instead of overflowing. Absent or null is 0; another type is no envelope.
std::optional<int64_t> retry_after(const codec::Value& parameters) {
  if (parameters.is_null()) return 0;
  if (!parameters.is_object()) return std::nullopt;
  const codec::Value* v = parameters.find("retry_after");
  if (!v || v->is_null()) return 0;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // Compared while still unsigned: cast first, a value above the signed maximum would turn
  // negative.
  if (v->is_u64()) return v->as_u64() > static_cast<uint64_t>(kMax)
                              ? kMax
                              : static_cast<int64_t>(v->as_u64());
  if (v->is_i64()) return std::max<int64_t>(0, v->as_i64());
  if (v->is_f64()) {
    double d = v->as_f64();
    // Written as a negation so that NaN also ends here and not in the cast below.
    if (!(d > 0)) return 0;
    // The bound lies a little below 2^63 (about 9.22e18), as casting a double that does not fit
    // int64_t is undefined. Smaller values lose their fraction: 2.7 gives 2.
    if (d >= 9.2e18) return kMax;
    return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

// A URL path: every byte but the unreserved ones, the sub-delimiters, ":",
// "@" and "/" percent-escaped.
std::string escape_path(std::string_view path) {
  // "/" is kept so that the path keeps its segments. "%" is not in the list, so an already escaped
  // path would be escaped twice: "a%20b" becomes "a%2520b".
  static constexpr std::string_view kKeep = "-._~!$&'()*+,;=:@/";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || kKeep.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace

std::string encode_credentials(const Credentials& c) {
  nlohmann::ordered_json j;
  j["botToken"] = c.bot_token;
  if (!c.username.empty()) j["username"] = c.username;
  return jsonw::encode(j);
}

mirvane::base::Result<Credentials> decode_credentials(std::string_view json) {
  return codec::from_json<Credentials>(json);
}

std::string name(const User& u) {
  // With no last name the joined text ends in a blank, which `trim` removes. The view it returns
  // points into the temporary sum, so it is copied within the same expression.
  return std::string(trim(u.first_name + " " + u.last_name));
}

std::string chat_id(int64_t id) { return std::to_string(id); }

std::string scrub_text(std::string_view text, std::string_view token) {
  std::string out(text);
  // An empty token would match at every position, and the loop below would never end.
  if (token.empty()) return out;
  // The search goes on behind the inserted text. Otherwise a token such as "token" would be found
  // again inside its own replacement, without end.
  for (size_t at = out.find(token); at != std::string::npos;
       at = out.find(token, at + std::string_view("<token>").size()))
    out.replace(at, token.size(), "<token>");
  return out;
}

mirvane::base::Error scrub(const mirvane::base::Error& e, std::string_view token) {
  if (token.empty()) return e;
  // Only the text survives. This is why `exchange` scrubs the description by itself and builds its
  // Refusal from the parts, keeping the code and the wait readable.
  return mirvane::base::Error(scrub_text(e.full(), token));
}

// The content type is asked first; the extension matters only when the type is neither image nor
// video. "application/octet-stream" with "a.PNG" is thus an image.
std::string kind(std::string_view file_name, std::string_view content_type) {
  const std::string type = lower(content_type);
  if (type.starts_with("image/")) return "image";
  if (type.starts_with("video/")) return "video";
  std::string ext;
  const size_t slash = file_name.rfind('/');
  const size_t dot = file_name.rfind('.');
  // The dot must come after the last slash, so the folder in "v1.mp4/readme" does not pass for an
  // extension.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
    ext = lower(file_name.substr(dot));
  if (ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".gif" || ext == ".webp")
    return "image";
  if (ext == ".mp4" || ext == ".mov" || ext == ".webm") return "video";
  return "file";
}

std::string ext_for(std::string_view content_type) {
  // Parameters are cut off first: "Image/JPEG; q=1" becomes "image/jpeg". Without a ";" find
  // returns npos, and substr keeps the whole text.
  const std::string type = lower(trim(content_type.substr(0, content_type.find(';'))));
  if (type == "image/jpeg") return ".jpg";
  if (type == "image/png") return ".png";
  if (type == "image/gif") return ".gif";
  if (type == "image/webp") return ".webp";
  if (type == "video/mp4") return ".mp4";
  if (type == "application/pdf") return ".pdf";
  return "";
}

Upload plan_upload(std::string_view file_name, std::string_view content_type, std::size_t size) {
  const std::string k = kind(file_name, content_type);
  Upload u;
  // An image of exactly 10 MiB is still a photo; one byte more, or a GIF content type, makes it a
  // document.
  if (k == "image" && size <= kPhotoLimit &&
      lower(content_type).find("gif") == std::string::npos) {
    u = {"sendPhoto", "photo", ""};
  } else if (k == "video") {
    u = {"sendVideo", "video", ""};
  } else {
    u = {"sendDocument", "document", ""};
  }
  // A nameless upload is named after its form field, for example "photo.jpg" for image/jpeg, or
  // plain "document" when the type has no known extension.
  u.file_name = file_name.empty() ? u.field + ext_for(content_type) : std::string(file_name);
  return u;
}

Client::Client(mirvane::base::http::Client http, std::string token, std::string_view base_url)
    : http_(std::move(http)), token_(std::move(token)) {
  // The default is put in before trailing slashes are removed. They have to go because
  // `method_url` and `download` add a "/" of their own.
  if (base_url.empty()) base_url = kDefaultBaseUrl;
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  base_url_ = std::string(base_url);
}

// The returned address contains the token in clear; pass any text that quotes it through
// `scrub_text` before showing it.
std::string Client::method_url(std::string_view method) const {
  return base_url_ + "/bot" + token_ + "/" + std::string(method);
}

asio::awaitable<Result<codec::Value>> Client::exchange(mirvane::base::http::Request req) const {
  // A caller can shorten the deadline but not stretch it past 90 s.
  req.deadline = std::min<std::chrono::milliseconds>(req.deadline, kRequestLimit);
  req.max_body = kReplyCap;
  auto reply = co_await http_.fetch(std::move(req), asio::use_awaitable);
  if (!reply) co_return scrubbed(reply.error());
  auto bad = [&] { return make_error("telegram: http {}: bad reply", reply->status); };
  // The HTTP status is not checked, because the Bot API sends its envelope with refusals too; the
  // status only appears in the "bad reply" text.
  auto parsed = codec::parse_value(reply->body);
  if (!parsed || !parsed->is_object()) co_return bad();
  auto env = codec::from_value<Envelope>(std::move(*parsed));
  if (!env) co_return bad();
  auto wait = retry_after(env->parameters);
  // This comes before the look at `ok`, so a malformed wait spoils even a successful reply.
  if (!wait) co_return bad();
  if (env->ok) co_return std::move(env->result);
  // A reply with error code 429 and a `retry_after` of 5 becomes a Refusal with 429, the scrubbed
  // description and 5, from which the caller can time its next attempt.
  co_return Error(Refusal{env->error_code, scrub_text(env->description, token_), *wait});
}

asio::awaitable<Result<codec::Value>> Client::call(std::string_view method, std::string body,
                                                   std::chrono::milliseconds limit) const {
  mirvane::base::http::Request req;
  req.deadline = limit;
  req.method = "POST";
  req.url = method_url(method);
  req.headers = {{"Content-Type", "application/json"}};
  req.body = std::move(body);
  co_return co_await exchange(std::move(req));
}

namespace {

// An error from the exchange passes through unchanged, as it was scrubbed there; only a new
// decoding error is scrubbed here.
template <typename T>
Result<T> decode(Result<codec::Value> v, std::string_view token) {
  if (!v) return std::move(v).error();
  auto out = codec::from_value<T>(std::move(*v));
  if (!out) return scrub(out.error(), token);
  return std::move(*out);
}

// For methods whose result is of no interest: success is kept, the value dropped.
Result<void> done(Result<codec::Value> v) {
  if (!v) return std::move(v).error();
  return {};
}

}  // namespace

asio::awaitable<Result<User>> Client::get_me() const {
  co_return decode<User>(co_await call("getMe", "{}"), token_);
}

asio::awaitable<Result<void>> Client::delete_webhook() const {
  nlohmann::ordered_json body;
  // Updates queued so far stay available for `get_updates`, which Telegram refuses while a webhook
  // is set.
  body["drop_pending_updates"] = false;
  co_return done(co_await call("deleteWebhook", jsonw::encode(body)));
}

asio::awaitable<Result<std::vector<Update>>> Client::get_updates(
    int64_t offset, std::chrono::milliseconds wait) const {
  nlohmann::ordered_json body;
  body["offset"] = offset;
  // Fractions of a second are cut off: 1,900 ms asks for 1 s, and 900 ms for 0, which makes
  // Telegram answer at once. `call` runs with its default limit of 90 s here, so the wait has to
  // stay below that.
  body["timeout"] = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(wait).count());
  // `Update` has a field for this kind only; another kind needs both a name here and a field
  // there.
  body["allowed_updates"] = nlohmann::ordered_json::array({"message"});
  co_return decode<std::vector<Update>>(co_await call("getUpdates", jsonw::encode(body)), token_);
}

asio::awaitable<Result<void>> Client::send_text(std::string chat, std::string text,
                                                std::string parse_mode) const {
  nlohmann::ordered_json body;
  body["chat_id"] = std::move(chat);
  // The text goes out as one message, so a long one has to be split with `chunks` beforehand.
  body["text"] = std::move(text);
  body["link_preview_options"] = {{"is_disabled", true}};
  if (!parse_mode.empty()) body["parse_mode"] = std::move(parse_mode);
  co_return done(co_await call("sendMessage", jsonw::encode(body)));
}

asio::awaitable<Result<void>> Client::send_typing(std::string chat) const {
  nlohmann::ordered_json body;
  body["chat_id"] = std::move(chat);
  body["action"] = "typing";
  co_return done(co_await call("sendChatAction", jsonw::encode(body)));
}

asio::awaitable<Result<void>> Client::send_media(std::string chat, std::string data,
                                                 std::string file_name,
                                                 std::string content_type) const {
  // The content type only helps to choose method, field and name; the file part itself is always
  // labelled as an octet stream.
  const Upload up = plan_upload(file_name, content_type, data.size());
  auto form = mirvane::base::http::Multipart::create();
  if (!form) co_return std::move(form).error();
  form->add_field("chat_id", chat);
  form->add_file(up.field, up.file_name, "application/octet-stream", data);
  mirvane::base::http::Request req;
  req.method = "POST";
  req.url = method_url(up.method);
  // The header names the boundary that separates the form's parts, so it must come from the same
  // form as the body.
  req.headers = {{"Content-Type", form->content_type()}};
  req.body = form->finish();
  co_return done(co_await exchange(std::move(req)));
}

asio::awaitable<Result<Download>> Client::download(std::string file_id,
                                                  std::chrono::milliseconds limit) const {
  using Clock = std::chrono::steady_clock;
  // Fixed once at the start, so time spent on getFile is taken from the time left for the file.
  const Clock::time_point end = Clock::now() + limit;
  // What is left of the whole limit for the next request, at most 90 s.
  auto left = [&]() -> Result<std::chrono::milliseconds> {
    // Rounded up, so a remainder under one millisecond counts as 1 ms and not as an expired limit.
    const auto rest = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    if (rest.count() <= 0) return mirvane::base::Error("telegram: download: deadline exceeded");
    return std::min<std::chrono::milliseconds>(rest, kRequestLimit);
  };
  auto first = left();
  if (!first) co_return std::move(first).error();
  nlohmann::ordered_json body;
  body["file_id"] = std::move(file_id);
  auto file = decode<FileRecord>(co_await call("getFile", jsonw::encode(body), *first), token_);
  if (!file) co_return std::move(file).error();
  if (file->file_path.empty())
    co_return mirvane::base::Error("telegram: file has no path (too big?)");
  // Turns down a file whose reported size is too large before its bytes are requested.
  if (file->file_size > kDownloadLimit) co_return mirvane::base::Error("telegram: file too big");
  mirvane::base::http::Request req;
  req.url = base_url_ + "/file/bot" + token_ + "/" + escape_path(file->file_path);
  auto second = left();
  if (!second) co_return std::move(second).error();
  req.deadline = *second;
  // One byte above the limit leaves room for a body that is just too long to reach the size check
  // below.
  req.max_body = kDownloadLimit + 1;
  auto reply = co_await http_.fetch(std::move(req), asio::use_awaitable);
  if (!reply) co_return scrubbed(reply.error());
  // There is no envelope to read here, so the HTTP status alone tells whether the body is the
  // file.
  if (reply->status != 200) co_return make_error("telegram: download http {}", reply->status);
  if (reply->body.size() > static_cast<size_t>(kDownloadLimit))
    co_return mirvane::base::Error("telegram: file too big");
  // "photos/file_1.jpg" gives the name "file_1.jpg"; a path without a slash is used whole.
  const size_t slash = file->file_path.rfind('/');
  co_return Download{std::move(reply->body), slash == std::string::npos
                                                 ? file->file_path
                                                 : file->file_path.substr(slash + 1)};
}

}  // namespace jovix::telegram
