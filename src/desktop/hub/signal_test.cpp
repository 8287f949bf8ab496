#include "desktop/hub/signal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace mirvane::desktop {
namespace {

// An observer that connects others while it runs (as a page built in answer
// to a change does) keeps running on its own captures, and those it
// connected hear from the next notify on.
TEST(Signal, ObserversConnectedDuringANotifyHearTheNextOne) {
  Signal<int> changed;
  std::vector<std::string> heard;
  auto name = std::make_shared<std::string>("first");
  bool built = false;
  changed.connect([&, name](int n) {
    if (!built) {
      built = true;
      // Enough of them that a growing array would have moved this one.
      for (int i = 0; i < 64; ++i)
        changed.connect([&heard, i](int m) {
          if (i == 0) heard.push_back("late " + std::to_string(m));
        });
    }
    heard.push_back(*name + " " + std::to_string(n));
  });
  changed.connect([&heard](int n) { heard.push_back("second " + std::to_string(n)); });
  changed.notify(1);
  EXPECT_EQ(heard, (std::vector<std::string>{"first 1", "second 1"}));
  changed.notify(2);
  EXPECT_EQ(heard, (std::vector<std::string>{"first 1", "second 1", "first 2", "second 2", "late 2"}));
}

}  // namespace
}  // namespace mirvane::desktop
