/*
 * Checks the desktop's calls to the service: a reply is decoded into the caller's type, the
 * transport runs on another thread, and the result comes back through the caller's post function.
 * Most of these tests use a lambda as transport that gives fixed replies; one uses the local
 * transport in a temporary home. An asynchronous test starts its calls, then waits on an owner
 * queue until the callback has filled a local variable, so nothing may be read from that variable
 * before the wait succeeds. The last test covers plain helpers that need no queue.
 */
#include "desktop/service/service_call.h"

#include "base/codec/parse.h"
#include "core/model/bots/bot_records.h"
#include "core/links/control_socket/control_client.h"
#include "core/links/jovix/jovix_records.h"
#include "desktop/service/test_owner_thread.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;
using testing::OwnerQueue;

// Takes the parsed value without a check, so it suits only literals known to be valid JSON.
codec::Value json(std::string_view text) { return codec::parse(text, codec::Keys::keep_repeated).value(); }

// Flattens a decode to one string, so good and bad replies fit in one table. Success gives "ok"
// whatever was decoded; the decoded value itself is not compared.
template <class T>
std::string decoded(std::string_view text) {
  auto r = decode_service_reply<T>(json(text));
  return r.ok() ? "ok" : r.error().full();
}

// The error texts are compared whole, so new wording in the decoder fails here. With
// std::monostate the reply must be null: both 5 and an empty object are refused, while
// codec::Value takes the null and the object as they are.
TEST(ServiceCall, DecodesRepliesIntoThePagesTypes) {
  struct Case {
    std::string got;
    const char* want;
  } cases[] = {
      {decoded<codec::Value>("null"), "ok"},
      {decoded<codec::Value>(R"({"a":[1]})"), "ok"},
      {decoded<std::string>(R"("https://x")"), "ok"},
      {decoded<std::string>("5"), "invalid type: integer `5`, expected a string"},
      {decoded<std::monostate>("null"), "ok"},
      {decoded<std::monostate>("5"), "invalid type: integer `5`, expected unit"},
      {decoded<std::monostate>(R"({})"), "invalid type: map, expected unit"},
      // A record: extra keys skipped, a missing required key named, the
      // positional form read like the object form.
      {decoded<core::jovix::StartLink>(R"({"token":"t","url":"u","expiresAt":1,"more":true})"), "ok"},
      {decoded<core::jovix::StartLink>(R"({"token":"t","expiresAt":1})"), "missing field `url`"},
      {decoded<core::jovix::StartLink>(R"(["t","u",1])"), "ok"},
      {decoded<core::jovix::StartLink>(R"(["t","u"])"), "invalid length 2, expected struct StartLink with 3 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// The transport writes ran_on on its own thread. The test reads it only after the callback has
// delivered the result, so the write has already happened by then.
TEST(ServiceCall, RunsOffTheCallersThreadAndDeliversThroughItsPost) {
  OwnerQueue owner;
  const auto caller = std::this_thread::get_id();
  std::thread::id ran_on;
  // Answers by method name: jovix.create_link gets a full record, any other method an error with a
  // context. It captures locals by reference, so the test has to see each call delivered before it
  // ends.
  ServiceTransport transport = [&](std::string_view method, const codec::Value& params) -> base::Result<codec::Value> {
    ran_on = std::this_thread::get_id();
    if (method == "jovix.create_link") return json(R"({"token":"t","url":"https://t.me/x","expiresAt":9})");
    return base::Error("Mirvane closed the connection").context("outer");
    (void)params;
  };
  std::optional<base::Result<core::jovix::StartLink>> link;
  desktop_service_call<core::jovix::StartLink>(transport, blocking_pool_runner(), owner.post(), "jovix.create_link",
                                        codec::Value::object(), [&](base::Result<core::jovix::StartLink> r) { link = std::move(r); });
  // Has to be an ASSERT, because the next lines dereference the optional.
  ASSERT_TRUE(owner.until([&] { return link.has_value(); }));
  ASSERT_TRUE(link->ok());
  EXPECT_EQ((*link)->url, "https://t.me/x");
  EXPECT_NE(ran_on, caller);

  // A failed call is the error unchanged, causes included.
  std::optional<base::Result<codec::Value>> failed;
  // Decoding into codec::Value adds no demand on the shape of the reply, so the error seen below
  // comes from the transport and not from the decoder.
  desktop_service_call<codec::Value>(transport, blocking_pool_runner(), owner.post(), "devices.state",
                                     codec::Value::object(), [&](base::Result<codec::Value> r) { failed = std::move(r); });
  ASSERT_TRUE(owner.until([&] { return failed.has_value(); }));
  ASSERT_FALSE(failed->ok());
  // The context stands in front of the cause, joined by a colon.
  EXPECT_EQ(failed->error().full(), "outer: Mirvane closed the connection");
}

// The caller must get an answer even when its job is destroyed unrun; without one a page would
// wait forever. The callback still arrives through the owner's post, with an error in place of a
// reply.
TEST(ServiceCall, AJobThatEndsWithoutAResultSaysMirvaneIsStopping) {
  OwnerQueue owner;
  // A pool that is stopping drops the job without running it.
  BlockingRunner dropping = [](std::function<void()> job) { job = nullptr; };
  // Fails the test if it is reached. The value returned afterwards only satisfies the signature.
  ServiceTransport never = [](std::string_view, const codec::Value&) -> base::Result<codec::Value> {
    ADD_FAILURE() << "called";
    return codec::Value();
  };
  std::optional<std::string> error;
  desktop_service_call<std::monostate>(never, dropping, owner.post(), "devices.measure", codec::Value::object(),
                                       [&](base::Result<std::monostate> r) { error = r.ok() ? "ok" : r.error().full(); });
  ASSERT_TRUE(owner.until([&] { return error.has_value(); }));
  EXPECT_EQ(*error, "Mirvane is stopping");
}

TEST(ServiceCall, WithoutABackgroundServiceTheCallFailsAtOnce) {
  // Created before the call, so that the transport looks for a service in a fresh home and not in
  // that of the person running the tests.
  mirvane::testing::TempHome home;
  OwnerQueue owner;
  std::optional<std::string> error;
  desktop_service_call<codec::Value>(local_service_transport(), blocking_pool_runner(), owner.post(), "devices.state",
                                     codec::Value::object(),
                                     [&](base::Result<codec::Value> r) { error = r.ok() ? "ok" : r.error().full(); });
  ASSERT_TRUE(owner.until([&] { return error.has_value(); }));
  // The transport's own error, unchanged.
  EXPECT_EQ(*error, core::kServiceNotRunning);
}

// Two calls run side by side, one without a machine and one for "peer:1". The first gets a text
// address and passes it on; the second gets the number 4100, a valid reply but no address, and
// ends in an error.
TEST(ServiceCall, ServiceBackendAddressMustBeText) {
  OwnerQueue owner;
  std::mutex mu;  // the two jobs may run at once
  std::vector<std::string> sent;
  ServiceTransport transport = [&](std::string_view method, const codec::Value& params) -> base::Result<codec::Value> {
    std::lock_guard lock(mu);
    sent.push_back(std::string(method) + " " + codec::to_json(params).value());
    // Dereferences the result of find, so the "machine" key has to be sent even when no machine is
    // chosen; it is then null, not left out.
    if (params.find("machine")->is_null()) return codec::Value("127.0.0.1:4100");
    return codec::Value(uint64_t{4100});
  };
  std::vector<std::string> got;
  for (std::optional<std::string> machine : {std::optional<std::string>(), std::optional<std::string>("peer:1")})
    open_service_backend(transport, blocking_pool_runner(), owner.post(), machine, "mirvane.pty",
                         [&](base::Result<std::string> r) { got.push_back(r.ok() ? *r : r.error().full()); });
  ASSERT_TRUE(owner.until([&] { return got.size() == 2; }));
  // The two jobs can finish in either order, so the results are sorted before they are compared.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"127.0.0.1:4100", "Mirvane did not provide a service address"}));
  // The jobs write this list under the same mutex, so it is held for the sort and the comparison
  // too. The quote character sorts before the letter n, which puts the "peer:1" request ahead of
  // the null one.
  std::lock_guard lock(mu);
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(sent, (std::vector<std::string>{R"(backend.open {"machine":"peer:1","service":"mirvane.pty"})",
                                            R"(backend.open {"machine":null,"service":"mirvane.pty"})"}));
}

TEST(ServiceCall, DeviceKeyStaleRepliesAndLinks) {
  // Adds a device to the same small object each time and returns the JSON text, which also pins
  // the key order: "device" comes last.
  auto with = [](std::optional<std::string> device) {
    return codec::to_json(rpc_params_with_device(json(R"({"enabled":true})"), device)).value();
  };
  EXPECT_EQ(with(std::nullopt), R"({"enabled":true})");
  // An empty device counts as no device: the key is left out, not sent as an empty string.
  EXPECT_EQ(with(""), R"({"enabled":true})");
  EXPECT_EQ(with("peer:1"), R"({"enabled":true,"device":"peer:1"})");

  using D = std::optional<std::string>;
  // Pairs the device a request was started for with the device chosen when its reply arrives. The
  // reply applies only if both are equal, where none equals none, none differs from "a", and "A"
  // differs from "a".
  struct Stale {
    D started, now;
    bool applies;
  } stale[] = {{D(), D(), true}, {D("a"), D("a"), true}, {D("a"), D("b"), false},
               {D("a"), D(), false}, {D(), D("a"), false}, {D("A"), D("a"), false}};
  for (const auto& c : stale) EXPECT_EQ(reply_still_applies(c.started, c.now), c.applies);

  struct Link {
    const char* url;
    bool opens;
  } links[] = {{"https://t.me/bot?start=x", true}, {"HTTP://example.com", true}, {"http://", false},
               {"file:///etc/passwd", false}, {"javascript:alert(1)", false}, {"", false},
               {" https://x", false}, {"ms-settings:privacy", false}};
  for (const auto& c : links) {
    auto r = web_link(c.url);
    EXPECT_EQ(r.ok(), c.opens) << c.url;
    if (!r.ok()) {
      EXPECT_EQ(r.error().full(), "This link is not a web address, so it was not opened.");
    }
  }
}

}  // namespace
}  // namespace mirvane::desktop
