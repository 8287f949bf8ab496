// The PNG pictures of chart and map cards for the transcript: rendered on
// the blocking pool (the draw shows a placeholder meanwhile), one job per
// picture however often it is drawn, and remembered by content in a
// bounded table. The job also decodes the picture for drawing, so the UI
// thread never reads or decodes a file; the table keeps the decoded
// pictures of the newest entries within a byte budget (the older ones keep
// their file only). Used on the UI thread only; jobs report back through
// `post`.
#pragma once

#include "desktop/service/blocking_job.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace mirvane::desktop {

// What a view draws of a picture; the card views define it.
struct DecodedPicture;

class CardPictures {
 public:
  // A rendered picture: its PNG file and, when the renderer decoded it,
  // what the views draw (defined by them) with its size in bytes.
  struct Rendered {
    Rendered(std::filesystem::path file) : path(std::move(file)) {}  // NOLINT: a file alone
    Rendered(std::filesystem::path file, std::shared_ptr<const DecodedPicture> picture, std::size_t size)
        : path(std::move(file)), decoded(std::move(picture)), bytes(size) {}
    std::filesystem::path path;
    std::shared_ptr<const DecodedPicture> decoded;
    std::size_t bytes = 0;
  };
  // Renders an SVG text at a scale into a PNG file, on the pool; nothing on
  // failure.
  using Render = std::function<std::optional<Rendered>(const std::string& svg, float scale)>;

  // `changed` runs on the UI thread whenever a picture became ready or
  // failed, so the transcript can repaint.
  CardPictures(BlockingRunner runner, Post post, Render render, std::function<void()> changed,
               std::size_t capacity = 256, std::size_t decoded_budget = kDecodedBudget);
  static constexpr std::size_t kDecodedBudget = std::size_t(48) << 20;
  CardPictures(const CardPictures&) = delete;
  CardPictures& operator=(const CardPictures&) = delete;

  enum class State : std::uint8_t { pending, ready, failed };
  struct Picture {
    State state = State::pending;
    std::filesystem::path path;
    // The decoded picture of a ready one, while the budget keeps it.
    std::shared_ptr<const DecodedPicture> decoded;
  };

  // The picture of `svg` at `scale`: ready, failed, or pending while its
  // one job runs (started by the first request).
  Picture get(const std::string& svg, float scale);
  // The same without starting a job: nothing for a picture never asked
  // for or no longer in the table.
  std::optional<Picture> find(const std::string& svg, float scale) const;

  std::size_t size() const { return entries_.size(); }

 private:
  struct Key {
    std::string svg;
    float scale;
    friend bool operator<(const Key& a, const Key& b) {
      return a.scale != b.scale ? a.scale < b.scale : a.svg < b.svg;
    }
  };
  struct Entry {
    Picture picture;
    std::size_t bytes = 0;
  };
  void finish(const Key& key, std::optional<Rendered> rendered);
  void evict();
  // Drops the decoded pictures of the oldest entries but `keep` while the
  // table is beyond its budget.
  void trim_decoded(const Entry* keep);

  BlockingRunner runner_;
  Post post_;
  Render render_;
  std::function<void()> changed_;
  std::size_t capacity_;
  std::size_t decoded_budget_;
  std::size_t decoded_bytes_ = 0;
  std::map<Key, Entry> entries_;
  std::list<Key> order_;  // least recently added first
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace mirvane::desktop
