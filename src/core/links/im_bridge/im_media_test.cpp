/*
 * Tests the naming helpers on their own, then the download against a stub HTTP server, then the
 * outbound record against files in a temporary folder. The download cases run the coroutine to its
 * end with run_async and read the saved file back, so name, folder and content are checked
 * together. Both directions are tried at exactly the size limit and one byte above it.
 */
#include "core/links/im_bridge/im_media.h"

#include "base/base64.h"
#include "base/files.h"
#include "core/model/threads/labels.h"
#include "platform/process.h"
#include "run_async.h"
#include "stub_http.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;
using mirvane::testing::run_async;
using mirvane::testing::StubHttp;
using Answer = StubHttp::Answer;

// The port is what follows the last colon, because the URL's scheme has a colon as well.
jovix::SidecarEndpoint endpoint_for(const StubHttp& stub) {
  const std::string url = stub.url();
  const auto port = static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
  return jovix::SidecarEndpoint{url, "jovix_local_t", port};
}

// Kind and file name default to empty, so a case that gives just an id exercises the fallbacks for
// naming.
im::EventMediaRef media(std::string id, std::string kind = "", std::string filename = "") {
  im::EventMediaRef r;
  r.id = std::move(id);
  r.kind = std::move(kind);
  r.filename = std::move(filename);
  return r;
}

TEST(ImMediaNames, ExtensionsDispositionsFoldersAndSafeNames) {
  struct Ext {
    std::string type, kind, want;
  };
  // The rows with "application/octet-stream" reach the choice by kind, since that type is not in
  // the table. The last row shows that a kind in another letter case is not recognised.
  for (const auto& c : std::vector<Ext>{{"image/JPEG; charset=x", "", "jpg"},
                                        {" application/pdf ", "", "pdf"},
                                        {"text/plain;charset=utf-8", "", "txt"},
                                        {"application/octet-stream", "video", "mp4"},
                                        {"application/octet-stream", "image", "png"},
                                        {"application/octet-stream", "audio", "ogg"},
                                        {"application/octet-stream", "file", "bin"},
                                        {"", "Image", "bin"}})
    EXPECT_EQ(im_bridge_media_extension(c.type, c.kind), c.want) << c.type << " " << c.kind;

  struct Disp {
    std::string value;
    std::optional<std::string> want;
  };
  // An absent name is expected as nullopt, not as an empty string: "inline" has no name parameter,
  // and "FILENAME" does not match the lower-case form.
  for (const auto& c : std::vector<Disp>{{"attachment; filename=x.png", "x.png"},
                                         {"attachment; filename=\"x.png\"", "x.png"},
                                         {"attachment; filename*=UTF-8''%E6%97%A5.txt", "\xE6\x97\xA5.txt"},
                                         {"attachment; filename*=UTF-8''%FF%zz.txt", "\xEF\xBF\xBD%zz.txt"},
                                         // The first name given wins.
                                         {"attachment; filename=a.txt; filename*=UTF-8''b.txt", "a.txt"},
                                         {"attachment; FILENAME=a.txt", std::nullopt},
                                         {"inline", std::nullopt}})
    EXPECT_EQ(im_bridge_disposition_filename(c.value), c.want) << c.value;

  EXPECT_EQ(im_bridge_dir_component("acc_1.x"), "acc_1_x");
  EXPECT_EQ(im_bridge_dir_component(""), "default");
  // The three bytes of this character make one underscore, not three.
  EXPECT_EQ(im_bridge_dir_component("wx-\xE6\x97\xA5"), "wx-_");

  struct Safe {
    std::string in, want;
  };
  // Rows with folders keep what follows the last separator of either kind. ".." and the empty name
  // leave nothing usable, and one byte that is not UTF-8 discards the whole name, its extension
  // included.
  for (const auto& c : std::vector<Safe>{{"../../report.pdf", "report.pdf"},
                                         {"a:b*c.txt", "a_b_c.txt"},
                                         {"dir\\x.png", "x.png"},
                                         {"tab\there.txt", "tab_here.txt"},
                                         {"..", "file"},
                                         {"", "file"},
                                         {"bad\xFF.txt", "file"},
                                         {"\xE6\x97\xA5 notes.md", "\xE6\x97\xA5 notes.md"}})
    EXPECT_EQ(im_bridge_safe_file_name(c.in), c.want) << c.in;
}

TEST(ImMediaDownload, SavesUnderTheAccountFolderWithTheNameItCanFind) {
  // Writing to a connection the other end has closed raises SIGPIPE, which by default ends the
  // process. The stub could be doing so when the client gives up on the oversized body.
  platform::ignore_broken_pipe_signal();
  mirvane::testing::TempHome home;
  // Exactly 26,214,400 bytes, the largest body accepted; "huge" adds one byte to it.
  const std::string limit_body(kImMediaLimit, 'x');
  StubHttp stub({
      {"/v1/media/m1", Answer{200, "%PDF", {{"Content-Type", "application/pdf"}}}},
      {"/v1/media/m2", Answer{200, "png", {{"Content-Type", "image/png"},
                                           {"Content-Disposition", "attachment; filename=\"shot.png\""}}}},
      {"/v1/media/m3", Answer{200, "", {{"Content-Type", "image/JPEG; charset=x"}}}},
      {"/v1/media/big", Answer{200, limit_body, {}}},
      {"/v1/media/huge", Answer{200, limit_body + "y", {}}},
  });
  const auto ep = endpoint_for(stub);
  // The account id used below is "acc_1.x"; its dot becomes "_" in the folder name.
  const fs::path dir = app_images_dir() / "im" / "acc_1_x";

  struct Case {
    im::EventMediaRef ref;
    std::string file;
    std::string body;
  };
  // Each row leaves out one more source of a name. "m1" has a name in the event, "
  // ../../report.pdf ", which is trimmed, loses its folders and gets the id in front. "m3" also
  // shows that an empty body is saved as an empty file, unlike outbound files, where empty ones
  // are refused.
  const std::vector<Case> cases = {
      // The event's name first, with its folders taken off.
      {media("m1", "file", " ../../report.pdf "), "m1_report.pdf", "%PDF"},
      // Then the gateway's Content-Disposition.
      {media("m2", "image"), "m2_shot.png", "png"},
      // Then the id and the extension of the content type; empty is kept.
      {media("m3", "image"), "m3_m3.jpg", ""},
      {media("big"), "big_big.bin", limit_body},
  };
  for (const auto& c : cases) {
    auto saved = run_async(im_bridge_download_media(ep, "acc_1.x", c.ref));
    ASSERT_TRUE(saved.ok()) << c.ref.id << ": " << saved.error().full();
    EXPECT_EQ(*saved, dir / c.file);
    auto bytes = base::read_file(*saved);
    ASSERT_TRUE(bytes.ok());
    // Compared inside EXPECT_TRUE so that a mismatch does not print 25 MB of text.
    EXPECT_TRUE(*bytes == c.body) << c.ref.id;
  }

  struct Refusal {
    im::EventMediaRef ref;
    std::string error;
  };
  // "gone" has no entry in the stub, which answers 404. The full error text is compared, so these
  // refusals must come without the context that a failed exchange adds.
  for (const auto& c : std::vector<Refusal>{{media("huge"), "jovix media exceeds 25 MB limit"},
                                            {media("gone"), "jovix media download HTTP 404"}}) {
    auto r = run_async(im_bridge_download_media(ep, "acc_1.x", c.ref));
    ASSERT_FALSE(r.ok()) << c.ref.id;
    EXPECT_EQ(r.error().full(), c.error);
  }
  // The size is checked before anything is written, so the name this download would have had must
  // not exist.
  EXPECT_FALSE(fs::exists(dir / "huge_huge.bin"));

  // An id that is a path stays one name in the account folder.
  StubHttp odd({{"/v1/media/..%2F..%2Fx", Answer{200, "z", {}}}});
  // The id takes two forms: percent-encoded it is one segment of the request path, and on disk
  // "../../x" becomes "______x", giving "______x_n.txt" directly in the account's folder.
  auto escaped = run_async(im_bridge_download_media(endpoint_for(odd), "a", media("../../x", "", "n.txt")));
  ASSERT_TRUE(escaped.ok()) << escaped.error().full();
  EXPECT_EQ(escaped->parent_path(), app_images_dir() / "im" / "a");

  // No gateway: the attachment id names the failure.
  auto ep_gone = ep;
  // Nothing is expected to listen on port 1, so the exchange itself fails instead of returning a
  // status.
  ep_gone.port = 1;
  auto unreachable = run_async(im_bridge_download_media(ep_gone, "a", media("m9")));
  ASSERT_FALSE(unreachable.ok());
  // Just the prefix is compared, as the rest is the connection error's own text.
  EXPECT_TRUE(unreachable.error().full().starts_with("failed downloading jovix media m9: ")) << unreachable.error().full();
}

TEST(ImMediaOutbound, RegularFilesInTheLimitWithTheirTypes) {
  mirvane::testing::TempDir dir;
  // EXPECT is used here because ASSERT returns without a value, which a lambda that returns a path
  // cannot do.
  auto file = [&](const std::string& name, const std::string& body) {
    const fs::path p = dir.path() / name;
    EXPECT_TRUE(base::write_file_atomic(p, body).ok());
    return p;
  };
  struct Case {
    std::string name, type;
  };
  // The rows cover an extension in upper case, one with two dots where the last part counts, and a
  // name with no dot at all.
  for (const auto& c : std::vector<Case>{{"notes.MD", "text/plain"},
                                         {"photo.jpeg", "image/jpeg"},
                                         {"archive.tar.gz", "application/octet-stream"},
                                         {"Makefile", "application/octet-stream"},
                                         {"data.json", "application/json"}}) {
    auto m = im_bridge_outbound_media(file(c.name, "hello"));
    ASSERT_TRUE(m.has_value()) << c.name;
    EXPECT_EQ(m->contentType, c.type) << c.name;
    EXPECT_EQ(m->filename, c.name);
    EXPECT_EQ(m->data, base::base64_encode("hello"));
    // The bytes travel inside the record, so no media id is set.
    EXPECT_FALSE(m->mediaId.has_value());
  }
  EXPECT_FALSE(im_bridge_outbound_media(file("empty.txt", "")).has_value());
  // One byte over the limit is refused; the next line shows that the limit itself is accepted.
  EXPECT_FALSE(im_bridge_outbound_media(file("big.bin", std::string(kImMediaLimit + 1, 'x'))).has_value());
  EXPECT_TRUE(im_bridge_outbound_media(file("limit.bin", std::string(kImMediaLimit, 'x'))).has_value());
  EXPECT_FALSE(im_bridge_outbound_media(dir.path() / "missing.png").has_value());
  // A pipe is never opened (reading it would wait for a writer).
  const fs::path fifo = dir.path() / "pipe.txt";
  // The pipe has a listed extension, so it is the file type and not the name that gets it refused.
  // A folder is refused by the same test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(im_bridge_outbound_media(fifo).has_value());
  EXPECT_FALSE(im_bridge_outbound_media(dir.path()).has_value());
}

}  // namespace
}  // namespace mirvane::core
