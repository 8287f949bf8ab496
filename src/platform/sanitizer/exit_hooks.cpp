// A sanitizer report that meets the leak check at exit ends the program
// instead of hanging it.
//
// The leak check at exit holds the loader's lock while it waits for the
// sanitizer's thread registry; a report in another thread holds the
// registry while it waits for the loader's lock to find the modules of its
// stack. When a thread faults while the program exits, both wait for good.
// The leak check runs here instead, from an exit handler that runs just
// before the sanitizer's own (which it then leaves with nothing to do), and the two
// exclude each other: a report that begins while the check runs prints its
// stack unsymbolized and ends the program; a check that would begin while a
// report prints waits for the report to end the program.
//
// Linked into every program of a sanitizer build; nothing else calls it.
#include <sanitizer/lsan_interface.h>

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

enum State : int { idle, reporting, checking };
std::atomic<int> g_state{idle};

void say(const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(2, text, size);
    if (n <= 0) return;
    text += n;
    size -= static_cast<std::size_t>(n);
  }
}

void say(const char* text) { say(text, std::strlen(text)); }

void say_hex(std::uintptr_t v) {
  char out[2 + 2 * sizeof v];
  std::size_t at = sizeof out;
  do {
    out[--at] = "0123456789abcdef"[v & 0xf];
    v >>= 4;
  } while (v != 0 && at > 2);
  out[--at] = 'x';
  out[--at] = '0';
  say(out + at, sizeof out - at);
}

// The return addresses of this thread's frames, by their frame pointers
// (the sanitizer build keeps them): the loader's lock is not needed.
void say_raw_stack() {
  auto* frame = static_cast<std::uintptr_t*>(__builtin_frame_address(0));
  for (int depth = 0; frame && depth < 64; ++depth) {
    const std::uintptr_t pc = frame[1];
    auto* next = reinterpret_cast<std::uintptr_t*>(frame[0]);
    if (pc == 0) break;
    say("    #");
    char digits[3] = {static_cast<char>('0' + depth / 10), static_cast<char>('0' + depth % 10), ' '};
    say(depth < 10 ? digits + 1 : digits, depth < 10 ? 2 : 3);
    say_hex(pc);
    say("\n");
    // A frame lies above the one it called, and not far.
    if (next <= frame || reinterpret_cast<std::uintptr_t>(next) - reinterpret_cast<std::uintptr_t>(frame) > (8u << 20))
      break;
    frame = next;
  }
}

void check_leaks_at_exit() {
  int was = idle;
  if (!g_state.compare_exchange_strong(was, checking)) {
    // A report is printing; it ends the program.
    for (;;) ::pause();
  }
  __lsan_do_leak_check();
  g_state.store(idle);
}

// Registered before any static object of the program is made, so that it
// runs after all of them are destroyed, where the sanitizer's own ran.
__attribute__((constructor(101))) void register_leak_check() { std::atexit(check_leaks_at_exit); }

}  // namespace

extern "C" void __asan_on_error() {
  int was = idle;
  if (g_state.compare_exchange_strong(was, reporting) || was == reporting) return;
  say("==ERROR: the leak check at exit holds the loader's lock this report needs to name its frames; "
      "the stack, unsymbolized (addr2line -f -C -i -e ");
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe);
  if (n > 0) say(exe, static_cast<std::size_t>(n));
  else say("<the program>");
  say(" <address>):\n");
  say_raw_stack();
  std::abort();
}
