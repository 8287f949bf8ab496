/*
 * Checks how device entries are read from JSON and written back, in both the object and the
 * positional form. Most cases build on one text holding just the required keys, add a fragment to
 * it and look for part of the error message. The write test compares the exact text, which pins
 * key order and the nulls for absent values, then reads that text back. The last test covers whole
 * lists and the lookup of a key's position.
 */
#include "core/model/devices/device_entry.h"

#include "base/base64.h"
#include "base/codec/writer.h"
#include "core/links/peer/peer_key.h"

#include <gtest/gtest.h>

namespace mirvane::core::peer {
namespace {

// The eight required keys without the surrounding braces, so that `entry` can append more members
// before closing the object.
const std::string kRequired =
    R"("id":"d1","name":"Box","is_self":false,"via_account":true,"account_online":true,)"
    R"("shares":false,"requires_pairing":false,"ssh":false)";

// Adds `extra` after the required keys without looking for repeats, which is how the row that
// gives `id` again gets its duplicate.
std::string entry(const std::string& extra) {
  return "{" + kRequired + (extra.empty() ? "" : "," + extra) + "}";
}

std::string text_of(const base::codec::Value& v) {
  base::codec::TextWriter w;
  w.value(v);
  return w.take();
}

TEST(DeviceEntry, RequiredKeysOnlyGiveDefaults) {
  auto d = Device::from_json(entry(""));
  ASSERT_TRUE(d.ok()) << d.error().message();
  EXPECT_EQ(d->id, "d1");
  EXPECT_TRUE(d->via_account);
  EXPECT_FALSE(d->app || d->peer || d->direct || d->relay_rtt || d->last_seen_at || d->version);
  EXPECT_FALSE(d->self_update);
  EXPECT_FALSE(d->server);
}

TEST(DeviceEntry, DecodeTable) {
  // A key in the full form, the prefix and then 32 encoded bytes. Other rows use plain "k" and
  // still decode, so reading a peer does not check the form of its key.
  const std::string pk = std::string(kPeerKeyPrefix) + base::base64url_encode(std::string(32, 'q'));
  // The numeric rows stand on either side of a limit: 4294967295 is the largest `uint32_t` and
  // reads, 4294967296 does not, and port 65536 is one above 16 bits. 1e2 is refused by type
  // although it equals 100. A positional entry needs 13 values, up to `ssh`, so the row with 12
  // fails on length.
  struct Case {
    std::string text;
    const char* error_part;  // null: decodes
  } cases[] = {
      {entry(R"("peer":null)"), nullptr},
      {entry(R"("peer":{})"), "missing field `publicKey`"},
      {entry(R"("peer":{"public_key":")" + pk + R"(","name":"x"})"), "missing field `publicKey`"},
      {entry(R"("peer":{"publicKey":")" + pk + R"(","name":"x"})"), nullptr},
      {entry(R"("peer":{"publicKey":"k","name":"x","endpoints":null})"), "invalid type"},
      {entry(R"("peer":{"publicKey":"k","name":"x","addedAt":null})"), "invalid type"},
      {entry(R"("peer":{"publicKey":"k","name":"x","endpoints":[{"host":"h","port":1,"kind":"LAN"}]})"),
       "unknown variant"},
      {entry(R"("peer":{"publicKey":"k","name":"x","endpoints":[{"host":"h","port":65536,"kind":"lan"}]})"),
       "invalid value"},
      {entry(R"("peer":{"publicKey":"k","name":"x","endpoints":[{"host":"h","port":1,"kind":{"lan":null}}]})"),
       nullptr},
      {"{" + std::string(R"("id":"d1","Name":"x","is_self":false,"via_account":true,"account_online":true,)"
                         R"("shares":false,"requires_pairing":false,"ssh":false})"),
       "missing field `name`"},
      {entry(R"("other":{"a":[1,2]},"other":"again")"), nullptr},
      {entry(R"("app":null,"app":null)"), "duplicate field `app`"},
      {entry(R"("id":"d1")"), "duplicate field `id`"},
      {entry(R"("relay_rtt":4294967295)"), nullptr},
      {entry(R"("relay_rtt":4294967296)"), "invalid value"},
      {entry(R"("relay_rtt":-1)"), "invalid value"},
      {entry(R"("relay_rtt":12.5)"), "invalid type"},
      {entry(R"("relay_rtt":1e2)"), "invalid type"},
      {entry(R"("last_seen_at":-9223372036854775808)"), nullptr},
      {entry(R"("self_update":null)"), "invalid type"},
      {R"({"id":"d1","name":"Box","is_self":null,"via_account":true,"account_online":true,"shares":false,"requires_pairing":false,"ssh":false})",
       "invalid type"},
      {entry(R"("direct":{"rtt_ms":3,"endpoint":null,"note":null})"), "missing field `share`"},
      {entry(R"("direct":{"share":true})"), nullptr},
      {entry(R"("direct":[null,null,null,false])"), nullptr},
      {entry(R"("direct":[null,null,false])"), "invalid type"},
      {R"(["d1","Box",null,false,true,true,false,null,false,null,null,null,false])", nullptr},
      {R"(["d1","Box",null,false,true,true,false,null,false,null,null,null])", "invalid length"},
      // Seventeen elements: the record codec's own wording for a long array.
      {R"(["d1","Box",null,false,true,true,false,null,false,null,null,null,false,"1.0",true,true,1])",
       ""},
      {"\"d1\"", "invalid type"},
      {R"({"id":"","name":"","is_self":false,"via_account":false,"account_online":false,"shares":false,"requires_pairing":false,"ssh":false})",
       nullptr},
  };
  for (const auto& c : cases) {
    auto d = Device::from_json(c.text);
    if (!c.error_part) {
      EXPECT_TRUE(d.ok()) << c.text << ": " << (d.ok() ? "" : d.error().message());
    } else {
      // Stops the whole test when a bad text is accepted, because the next line reads the error,
      // which a successful result does not have.
      ASSERT_FALSE(d.ok()) << c.text;
      // Only a part of the message is matched. An empty part is found in any message, so the row
      // with seventeen elements asks for no more than a failure.
      EXPECT_NE(d.error().message().find(c.error_part), std::string::npos)
          << c.text << ": " << d.error().message();
    }
  }
  // Thirteen values end at `ssh`; the three fields after it must take their defaults.
  auto arr = Device::from_json(R"(["d1","Box",null,false,true,true,false,null,false,null,null,null,false])");
  ASSERT_TRUE(arr.ok());
  EXPECT_FALSE(arr->version);
  EXPECT_FALSE(arr->self_update || arr->server);
  // A peer may stop after its key and name, but an endpoint of two values lacks its `kind` and
  // fails.
  auto peer_arr = peer_from_json_value(*base::codec::parse(R"(["k","n"])"));
  ASSERT_TRUE(peer_arr.ok());
  EXPECT_TRUE(peer_arr->endpoints.empty());
  EXPECT_FALSE(endpoint_from_json_value(*base::codec::parse(R"(["h",1])")).ok());
}

TEST(DeviceEntry, WrittenEntryHasSixteenKeysAndReadsBack) {
  // Starts from defaults and leaves `app`, `is_self` and some others unset, so the expected text
  // shows both filled and untouched fields.
  Device d;
  d.id = "peer:0011223344556677";
  d.name = "Box";
  d.shares = true;
  Peer p;
  p.public_key = "wumbrapk1.x";
  p.name = "Box";
  p.endpoints = {{"10.0.0.3", 47430, NetKind::lan}};
  d.peer = p;
  DirectStatus st;
  st.rtt_ms = 7;
  st.endpoint = p.endpoints[0];
  st.share = true;
  d.direct = st;
  // The largest value the field holds; together with the negative time below it shows that neither
  // number is narrowed or loses its sign on the way.
  d.relay_rtt = 4294967295u;
  d.last_seen_at = -5;
  d.version = "1.2.3";
  d.server = true;

  const std::string text = text_of(d.serialize());
  EXPECT_EQ(text,
            R"({"id":"peer:0011223344556677","name":"Box","app":null,"is_self":false,"via_account":false,)"
            R"("account_online":false,"shares":true,"peer":{"publicKey":"wumbrapk1.x","name":"Box",)"
            R"("endpoints":[{"host":"10.0.0.3","port":47430,"kind":"lan"}],"wumbraDeviceId":null,"addedAt":0},)"
            R"("requires_pairing":false,"direct":{"rtt_ms":7,"endpoint":{"host":"10.0.0.3","port":47430,"kind":"lan"},)"
            R"("note":null,"share":true},"relay_rtt":4294967295,"last_seen_at":-5,"ssh":false,"version":"1.2.3",)"
            R"("self_update":false,"server":true})");
  // An entry with nothing set still writes sixteen keys: absent optionals appear as null and are
  // not left out.
  Device empty;
  EXPECT_EQ(text_of(empty.serialize()),
            R"({"id":"","name":"","app":null,"is_self":false,"via_account":false,"account_online":false,)"
            R"("shares":false,"peer":null,"requires_pairing":false,"direct":null,"relay_rtt":null,)"
            R"("last_seen_at":null,"ssh":false,"version":null,"self_update":false,"server":false})");

  // Taken before the read, because `measured_at` is not part of the written text and is set while
  // reading. It can only be compared with a lower bound, which is why `direct` is checked by
  // single fields and not as a whole.
  const auto before = std::chrono::steady_clock::now();
  auto back = Device::from_json(text);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(back->peer, d.peer);
  ASSERT_TRUE(back->direct);
  EXPECT_EQ(back->direct->rtt_ms, 7u);
  EXPECT_GE(back->direct->measured_at, before) << "a read status counts as just measured";
  // Writing the entry again covers the fields not compared above, since a value lost in reading
  // would change the text.
  EXPECT_EQ(text_of(back->serialize()), text);
}

TEST(DeviceEntry, ListFailsAsAWholeAndFieldLookupIsExact) {
  const std::string good = entry("");
  EXPECT_EQ(devices_from_json("[" + good + "," + good + "]")->size(), 2u);
  // The middle entry has only an `id`. The good entries on both sides do not save the list, and no
  // partial list is returned.
  EXPECT_FALSE(devices_from_json("[" + good + ",{\"id\":\"x\"}," + good + "]").ok());
  // Positions count from 0, so 0 and 15 are the two ends of the sixteen keys. The match is exact,
  // and a capital letter is enough to give -1.
  EXPECT_EQ(Device::deserialize_field("id"), 0);
  EXPECT_EQ(Device::deserialize_field("server"), 15);
  EXPECT_EQ(Device::deserialize_field("Server"), -1);
  // The lookup goes by the JSON key, not by the C++ member `public_key`, and `alias` at 6 is the
  // last of the seven.
  EXPECT_EQ(peer_deserialize_field("publicKey"), 0);
  EXPECT_EQ(peer_deserialize_field("public_key"), -1);
  EXPECT_EQ(peer_deserialize_field("alias"), 6);
}

}  // namespace
}  // namespace mirvane::core::peer
