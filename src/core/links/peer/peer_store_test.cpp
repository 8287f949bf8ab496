/*
 * Drives a PeerStore through its public calls and checks both its memory and the file behind it. A
 * fixture supplies the path, a sign-in switch, a restart counter and a clock moved by hand, so
 * expiry is tested without waiting. File writes are detected by a changed inode, which tells calls
 * that save every time from those that save only on a change. Further tests cover failed saves, a
 * damaged file, pairing codes, pending requests, invites taken from replies and changes from
 * several threads.
 */
#include "core/links/peer/peer_store.h"

#include "log_stamps.h"
#include "base/base64.h"
#include "base/files.h"
#include "core/links/peer/peer_key.h"
#include "core/links/peer/peer_port.h"
#include "core/links/peer/peer_store_file.h"
#include "temp_home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

namespace mirvane::core::peer {
namespace {

namespace fs = std::filesystem;

std::string key(char fill) {
  return std::string(kPeerKeyPrefix) + base::base64url_encode(std::string(32, fill));
}

// A store over a fresh folder that counts the file's writes and the relay
// hosting restarts, with a clock the test moves.
struct Fixture {
  // Has to stay ahead of `file`, whose initializer uses it; members are initialized in the order
  // they are declared.
  mirvane::testing::TempDir dir;
  fs::path file = dir.path() / "home" / "wumbra-peers.json";
  bool signed_in = false;
  int restarts = 0;
  PeerStore::Clock::time_point now = PeerStore::Clock::time_point() + std::chrono::hours(1);

  // The callbacks hold a pointer to this fixture, so it must outlive the store and stay in place.
  // The tests declare the store after it, which destroys the store first.
  PeerStore::Options options() {
    PeerStore::Options o;
    o.signed_in = [this] { return signed_in; };
    o.restart_hosting = [this] { ++restarts; };
    o.now = [this] { return now; };
    // A fixed wall clock, separate from `now`, gives added_at a value the tests can name.
    o.unix_now = [] { return uint64_t{1700000000}; };
    return o;
  }
  std::unique_ptr<PeerStore> open() { return std::make_unique<PeerStore>(file, options()); }
  // The file's modification counter: its inode changes with every atomic
  // replacement.
  ino_t inode() const {
    // A missing file counts as inode 0, so its first creation also shows as a change.
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  // Neither result is checked, so call this only once a readable file is there.
  PeersFile on_disk() const { return *parse_peers_file(*base::read_file(file)); }
};

TEST(PeerStore, NewStoreHasDefaultsAndWritesNothing) {
  Fixture f;
  auto s = f.open();
  EXPECT_EQ(s->snapshot(), PeersFile{});
  // With no choice stored, the sharing mode reads as 2.
  EXPECT_EQ(s->share_mode(), 2);
  EXPECT_FALSE(s->strict());
  EXPECT_FALSE(s->device_name());
  EXPECT_FALSE(fs::exists(f.file));
  // Names are trimmed at both ends. One made only of control characters leaves nothing and clears
  // the name, and one of 150 characters is cut to 100.
  s->set_device_name("  Laptop\t");
  EXPECT_EQ(f.on_disk().device_name, "Laptop");
  s->set_device_name("\x01\x02");
  EXPECT_FALSE(s->device_name());
  s->set_device_name(std::string(150, 'n'));
  EXPECT_EQ(s->device_name(), std::string(100, 'n'));
}

TEST(PeerStore, PendingConfirmedFindAndForget) {
  Fixture f;
  f.signed_in = true;
  auto s = f.open();
  const std::string a = key('a'), b = key('b');
  s->add_pending(a, "A", {{"10.0.0.1", 1, NetKind::lan}}, "relay-a");
  s->add_pending(b, "B", {}, std::nullopt);
  EXPECT_FALSE(s->find_paired(peer_device_id(a))) << "pending devices are not paired";
  // Only pending devices exist at this point, so the setting does not stick, yet the restart below
  // is counted.
  s->set_strict(true);
  EXPECT_FALSE(s->strict()) << "strict needs a paired device";
  EXPECT_EQ(f.restarts, 1);

  s->mark_confirmed(a);
  ASSERT_TRUE(s->find_paired(peer_device_id(a)));
  // A paired device is found by the id derived from its key or by its relay id.
  EXPECT_EQ(s->find_paired("relay-a")->public_key, a);
  EXPECT_FALSE(s->find_paired(a)) << "the key text is no device id";
  s->set_alias(peer_device_id(a), " Desk ");
  s->set_strict(true);
  EXPECT_TRUE(s->strict());

  // Adding a paired device again makes it pending, keeps alias and time,
  // and moves it to the end.
  s->add_pending(a, "A2", {}, std::nullopt);
  auto snap = s->snapshot();
  ASSERT_EQ(snap.peers.size(), 2u);
  EXPECT_EQ(snap.peers[1].public_key, a);
  EXPECT_TRUE(snap.peers[1].pending);
  EXPECT_EQ(snap.peers[1].alias, "Desk");
  EXPECT_EQ(snap.peers[1].added_at, 1700000000u);
  EXPECT_EQ(f.on_disk(), snap);

  s->mark_confirmed(a);
  DirectStatus st;
  st.rtt_ms = 5;
  // Set so that the check after forget can show that the status goes together with the entry.
  s->set_direct_status(a, st);
  s->forget(a);
  EXPECT_FALSE(s->strict()) << "the last paired device went";
  EXPECT_FALSE(s->direct_status(a));
  // While signed in, the counts fit one restart for each set_strict and forget call: 1 after the
  // refused strict, 3 after the accepted one and this forget, and 4 once an unknown key is
  // forgotten.
  EXPECT_EQ(f.restarts, 3);
  EXPECT_EQ(s->snapshot().peers.size(), 1u);

  // A key no entry has still writes the file.
  auto before = f.inode();
  s->mark_confirmed(key('z'));
  EXPECT_NE(f.inode(), before);
  before = f.inode();
  // False says that no entry had the key; the save and the restart happen all the same.
  EXPECT_FALSE(s->forget(key('z')));
  EXPECT_NE(f.inode(), before) << "forgetting an unknown key saves too";
  EXPECT_EQ(f.restarts, 4);
}

TEST(PeerStore, AliasesGoToTheEntryOrTheMap) {
  Fixture f;
  auto s = f.open();
  const std::string a = key('a');
  s->add_pending(a, "A", {}, "relay-a");
  const std::string id = peer_device_id(a);
  // The steps share one store, so each row builds on those before it. The derived id changes only
  // the entry, an id no entry has goes only to the map, and the relay id of an entry sets both. An
  // alias with nothing printable clears both places.
  struct Step {
    std::string id, alias;
    std::optional<std::string> entry_alias;
    std::optional<std::string> map_alias;  // under `id`
  } steps[] = {
      {id, "one", "one", std::nullopt},
      {"peer:0000000000000000", "other", "one", "other"},
      {"relay-a", "two", "two", "two"},
      {"relay-a", " \x01 ", std::nullopt, std::nullopt},
      {"relay-z", "z", std::nullopt, "z"},
  };
  for (const auto& st : steps) {
    s->set_alias(st.id, st.alias);
    EXPECT_EQ(s->snapshot().peers[0].alias, st.entry_alias) << st.id << " " << st.alias;
    // alias() answers from the map alone, which is why the first step expects nothing here
    // although the entry has its alias.
    EXPECT_EQ(s->alias(st.id), st.map_alias) << st.id << " " << st.alias;
  }
}

TEST(PeerStore, TwoStepChangesWriteOnlyWhenSomethingChanges) {
  Fixture f;
  auto s = f.open();
  const std::string a = key('a');
  s->add_pending(a, "A", {{"h", 1, NetKind::lan}}, std::nullopt);
  auto last = f.inode();
  // Each call compares with the previous call and moves the mark on, so it covers just the changes
  // made in between. Leaving one out would blame an earlier write on a later step.
  auto wrote = [&] {
    auto now = f.inode();
    bool w = now != last;
    last = now;
    return w;
  };
  s->add_server("srv");
  EXPECT_TRUE(wrote());
  s->add_server("srv");
  EXPECT_FALSE(wrote());
  EXPECT_TRUE(s->is_server("srv"));
  s->remove_server("other");
  EXPECT_FALSE(wrote());
  s->remove_server("srv");
  EXPECT_TRUE(wrote());
  EXPECT_FALSE(s->is_server("srv"));

  // An unknown key writes nothing here, unlike mark_confirmed and forget, which save in any case.
  s->set_relay_device_id(key('q'), "r");
  EXPECT_FALSE(wrote());
  s->set_relay_device_id(a, "r");
  EXPECT_TRUE(wrote());
  s->set_relay_device_id(a, "r");
  EXPECT_FALSE(wrote());

  Invite inv;
  inv.public_key = a;
  inv.name = "A";
  // Empty endpoints and a missing relay id in an invite mean "no news": the stored values stay, so
  // with an equal name there is nothing to write.
  s->refresh_peer(inv);  // same name, no endpoints, no relay id
  EXPECT_FALSE(wrote());
  inv.name = "A renamed";
  s->refresh_peer(inv);
  EXPECT_TRUE(wrote());
  auto p = s->snapshot().peers[0];
  EXPECT_EQ(p.name, "A renamed");
  EXPECT_EQ(p.endpoints, (std::vector<Endpoint>{{"h", 1, NetKind::lan}})) << "never erased";
  EXPECT_EQ(p.relay_device_id, "r");
  EXPECT_TRUE(p.pending);
  // Host and port are the same as before; a different kind alone is enough to replace the
  // endpoint.
  inv.endpoints = {{"h", 1, NetKind::tailscale}};
  inv.relay_device_id = "r2";
  s->refresh_peer(inv);
  EXPECT_TRUE(wrote());
  p = s->snapshot().peers[0];
  EXPECT_EQ(p.endpoints[0].kind, NetKind::tailscale);
  EXPECT_EQ(p.relay_device_id, "r2");
}

TEST(PeerStore, SharingSettings) {
  // Mode 2 is raised to 1 and gives true, and mode 1 needs no change and gives false. Mode 0 and
  // strict are refused, strict even in mode 2, and a failed save gives an error with the mode
  // still 2.
  struct Case {
    int share;
    bool strict;
    bool fail_save;
    std::optional<bool> result;  // none: refused with an error
    int share_after;
  } cases[] = {
      {2, false, false, true, 1},
      {1, false, false, false, 1},
      {0, false, false, std::nullopt, 0},
      {2, true, false, std::nullopt, 2},
      {2, false, true, std::nullopt, 2},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto s = f.open();
    s->add_pending(key('a'), "A", {}, std::nullopt);
    // set_strict(true) holds only with a confirmed device, so the strict case depends on this
    // call.
    s->mark_confirmed(key('a'));
    s->set_share_mode(c.share);
    s->set_strict(c.strict);
    if (c.fail_save) {
      // A folder in the way of the file makes every save fail.
      fs::remove(f.file);
      fs::create_directory(f.file);
    }
    auto r = s->allow_account_devices();
    EXPECT_EQ(r.ok(), c.result.has_value()) << c.share;
    if (r.ok()) {
      EXPECT_EQ(*r, *c.result);
    } else if (!c.fail_save) {
      // Only refusals are held to this wording; for the failed save the test asks just for an
      // error.
      EXPECT_EQ(r.error().message(),
                "this server's sharing settings do not allow access by account devices");
    }
    // After the failed save the mode must be 2 again, whereas a device name set during a failed
    // save is kept, as the next test shows.
    EXPECT_EQ(s->share_mode(), c.share_after);
  }
}

TEST(PeerStore, FailedSaveKeepsTheChangeAndSaysSoOnce) {
  Fixture f;
  auto s = f.open();
  // The folder takes the file's own path after the store has loaded, so the load found nothing and
  // only the save fails.
  fs::create_directories(f.file);
  ::testing::internal::CaptureStderr();
  s->set_device_name("kept");
  std::string err = mirvane::testing::without_log_stamps(::testing::internal::GetCapturedStderr());
  EXPECT_EQ(s->device_name(), "kept");
  EXPECT_EQ(err.rfind("mirvane: cannot save paired devices: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST(PeerStore, UnusableFileIsKeptAsideNotLost) {
  Fixture f;
  fs::create_directories(f.file.parent_path());
  // The entry has a valid key but no name, so it is left out and the whole file counts as
  // unusable.
  const std::string damaged = "{\"peers\": [{\"publicKey\": \"" + key('a') + "\"}]}";
  std::ofstream(f.file) << damaged;
  auto s = f.open();
  EXPECT_TRUE(s->snapshot().peers.empty());
  EXPECT_EQ(*base::read_file(f.file), damaged) << "loading writes nothing";
  ::testing::internal::CaptureStderr();
  // The first change triggers the first save, and this is when the damaged file is renamed.
  s->set_device_name("x");
  std::string err = mirvane::testing::without_log_stamps(::testing::internal::GetCapturedStderr());
  int kept = 0;
  for (auto& e : fs::directory_iterator(f.file.parent_path()))
    if (e.path().filename().string().starts_with("wumbra-peers.json.bad-")) {
      ++kept;
      EXPECT_EQ(*base::read_file(e.path()), damaged);
    }
  EXPECT_EQ(kept, 1);
  EXPECT_NE(err.find("wumbra-peers.json.bad-"), std::string::npos) << err;
}

TEST(PeerStore, AuthorizationSecretNewestWinsAndExpires) {
  Fixture f;
  auto s = f.open();
  EXPECT_FALSE(s->pairing_secret());
  EXPECT_FALSE(s->pairing_secret_time_left());
  s->set_authorization_secret("first");
  f.now += std::chrono::seconds(100);
  s->set_authorization_secret("second");
  EXPECT_EQ(s->pairing_secret(), "second");
  // The 600 seconds run from the second code; counted from the first, 500 would be left.
  EXPECT_EQ(s->pairing_secret_time_left(), std::chrono::seconds(600));
  f.now += std::chrono::seconds(599);
  EXPECT_EQ(s->pairing_secret_time_left(), std::chrono::seconds(1));
  // At exactly 600 seconds the code is already gone: the end of its life is not included.
  f.now += std::chrono::seconds(1);
  EXPECT_FALSE(s->pairing_secret());
  EXPECT_FALSE(s->pairing_secret_time_left());
}

// The first device to ask with a code holds it; another is refused, the
// same one may ask again, and a new code is free again.
TEST(PeerStore, AnAuthorizationSecretIsClaimedByOneDevice) {
  Fixture f;
  auto s = f.open();
  // No code has been set yet, so there is nothing to claim.
  EXPECT_FALSE(s->claim_authorization_secret("code", key('A')));
  s->set_authorization_secret("code");
  // A wrong code does not use up the claim; the right one still succeeds on the next line.
  EXPECT_FALSE(s->claim_authorization_secret("other", key('A')));
  EXPECT_TRUE(s->claim_authorization_secret("code", key('A')));
  EXPECT_FALSE(s->claim_authorization_secret("code", key('B')));
  EXPECT_TRUE(s->claim_authorization_secret("code", key('A')));
  s->set_authorization_secret("next");
  // Setting a new code ends the old one even for the device that held it.
  EXPECT_FALSE(s->claim_authorization_secret("code", key('A')));
  EXPECT_TRUE(s->claim_authorization_secret("next", key('B')));
  // Expiry also ends the claim of the device that holds the code.
  f.now += std::chrono::seconds(600);
  EXPECT_FALSE(s->claim_authorization_secret("next", key('B')));
}

TEST(PeerStore, PendingRequestsReplaceByKeyAndStopAtTwenty) {
  Fixture f;
  auto s = f.open();
  // The keys run from 'A' to 'T', twenty different ones, so 'z' below is new and finds the list
  // full.
  for (int i = 0; i < 20; ++i)
    EXPECT_TRUE(s->push_pending_request({"n" + std::to_string(i), key(static_cast<char>('A' + i)), {}}));
  EXPECT_FALSE(s->push_pending_request({"late", key('z'), {}}));
  EXPECT_TRUE(s->push_pending_request({"again", key('A'), {}})) << "the older one makes room";
  auto list = s->pending_requests();
  ASSERT_EQ(list.size(), 20u);
  EXPECT_EQ(list.back().name, "again");
  // The repeated key left the front and was added at the end, so 'B' is now the oldest and the
  // size is still 20.
  EXPECT_EQ(list.front().public_key, key('B'));
}

TEST(PeerStore, DirectStatusIsKeyedByExactText) {
  Fixture f;
  auto s = f.open();
  DirectStatus st;
  st.rtt_ms = 12;
  st.endpoint = Endpoint{"h", 2, NetKind::custom};
  // The measuring time is set by the caller and has to come back unchanged, not replaced by the
  // store's clock.
  st.measured_at = PeerStore::Clock::time_point() + std::chrono::seconds(5);
  s->set_direct_status(key('a'), st);
  auto got = s->direct_status(key('a'));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->rtt_ms, 12u);
  EXPECT_EQ(got->measured_at, st.measured_at);
  EXPECT_FALSE(s->direct_status(peer_device_id(key('a'))));
  EXPECT_FALSE(s->direct_status(key('b')));
}

TEST(PeerStore, TakeInviteRefreshesOnlyFromTheSameDevice) {
  Fixture f;
  auto s = f.open();
  const std::string a = key('a');
  s->add_pending(a, "A", {}, std::nullopt);
  // Taken once before the loop; its key decides whose invites count.
  const Peer stored = s->snapshot().peers[0];
  auto code_for = [](const std::string& pk, const std::string& name) {
    InviteBody body;
    body.name = name;
    body.pk = pk;
    body.eps = {{"10.0.0.9", 47430, "lan"}};
    return invite_text(body);
  };
  struct Case {
    std::string reply;
    // All cases run on one store, so the only one that changes the name comes last. Before it come
    // a missing invite, one that is not text, one that does not decode and one with another
    // device's key.
    std::string name_after;
  } cases[] = {
      {"{}", "A"},
      {"{\"invite\": 5}", "A"},
      {"{\"invite\": \"mirvane1.!\"}", "A"},
      {"{\"invite\": \"" + code_for(key('b'), "Other") + "\"}", "A"},
      {"{\"invite\": \"" + code_for(a, "A new") + "\"}", "A new"},
  };
  for (const auto& c : cases) {
    auto reply = base::codec::parse(c.reply);
    ASSERT_TRUE(reply.ok()) << c.reply;
    peer_take_invite(*s, stored, *reply);
    EXPECT_EQ(s->snapshot().peers[0].name, c.name_after) << c.reply;
  }
  // The device was added without endpoints, so this one came from the accepted invite.
  EXPECT_EQ(s->snapshot().peers[0].endpoints.size(), 1u);
}

TEST(PeerStore, ConcurrentChangesAllLandInTheFile) {
  Fixture f;
  auto s = f.open();
  // Every server name is unique, which makes 8 × 10 = 80, while each thread keeps rewriting one
  // alias of its own, which makes 8. A lost change would lower a count.
  constexpr int kThreads = 8, kEach = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        s->add_server("srv-" + std::to_string(t) + "-" + std::to_string(i));
        s->set_alias("relay-" + std::to_string(t), "alias " + std::to_string(i));
      }
    });
  // All threads have to finish before the file and the snapshot are compared, or a late change
  // could make them differ.
  for (auto& th : threads) th.join();
  auto disk = f.on_disk();
  EXPECT_EQ(disk.servers.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(disk.aliases.size(), static_cast<size_t>(kThreads));
  EXPECT_EQ(disk, s->snapshot());
}

}  // namespace
}  // namespace mirvane::core::peer
