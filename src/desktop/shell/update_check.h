// The desktop's update check. This build has no checker yet: each request
// to check is answered by one line on standard error.
#pragma once

namespace mirvane::desktop {

class UpdateCheck {
 public:
  // Starts the checker unless MIRVANE_NO_UPDATES is set (to any value);
  // false when it did not start.
  bool start();
  bool started() const { return started_; }
  // A check now; ignored when the checker did not start.
  void request_check();

 private:
  bool started_ = false;
};

}  // namespace mirvane::desktop
