// The PNG pictures of chart and map cards for the transcript: rendered on
// the blocking pool (the draw shows a placeholder meanwhile), one job per
// picture however often it is drawn, and remembered by content in a
// bounded table. Used on the UI thread only; jobs report back through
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

class CardPictures {
 public:
  // Renders an SVG text at a scale into a PNG file; nothing on failure.
  using Render = std::function<std::optional<std::filesystem::path>(const std::string& svg, float scale)>;

  // `changed` runs on the UI thread whenever a picture became ready or
  // failed, so the transcript can repaint.
  CardPictures(BlockingRunner runner, Post post, Render render, std::function<void()> changed,
               std::size_t capacity = 256);
  CardPictures(const CardPictures&) = delete;
  CardPictures& operator=(const CardPictures&) = delete;

  enum class State : std::uint8_t { pending, ready, failed };
  struct Picture {
    State state = State::pending;
    std::filesystem::path path;
  };

  // The picture of `svg` at `scale`: ready, failed, or pending while its
  // one job runs (started by the first request).
  Picture get(const std::string& svg, float scale);

  std::size_t size() const { return entries_.size(); }

 private:
  struct Key {
    std::string svg;
    float scale;
    friend bool operator<(const Key& a, const Key& b) {
      return a.scale != b.scale ? a.scale < b.scale : a.svg < b.svg;
    }
  };
  void finish(const Key& key, std::optional<std::filesystem::path> path);
  void evict();

  BlockingRunner runner_;
  Post post_;
  Render render_;
  std::function<void()> changed_;
  std::size_t capacity_;
  std::map<Key, Picture> entries_;
  std::list<Key> order_;  // least recently added first
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace mirvane::desktop
