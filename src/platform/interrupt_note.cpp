#include "platform/interrupt_note.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <memory>
#include <vector>
#include <unistd.h>

namespace mirvane::platform {

namespace {

// The note the handler writes: set before the handler is installed; every
// note is kept, since a handler under way may still read a replaced one.
std::atomic<const std::string*> g_note{nullptr};

extern "C" void write_note_and_exit(int) {
  if (const std::string* note = g_note.load()) {
    const char* at = note->data();
    size_t left = note->size();
    while (left > 0) {
      const ssize_t n = ::write(STDERR_FILENO, at, left);
      if (n <= 0) break;
      at += n;
      left -= static_cast<size_t>(n);
    }
  }
  // Then the interrupt's own end, so that a calling shell or script sees
  // it (status 130): the default action, once this handler returns.
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::raise(SIGINT);
}

}  // namespace

void exit_on_interrupt_with_note(std::string note) {
  static auto& notes = *new std::vector<std::unique_ptr<const std::string>>;
  notes.push_back(std::make_unique<const std::string>(std::move(note)));
  g_note.store(notes.back().get());
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = write_note_and_exit;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace mirvane::platform
