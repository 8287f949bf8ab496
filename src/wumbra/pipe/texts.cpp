#include "wumbra/pipe/texts.h"

#include <atomic>

namespace wumbra {

namespace {
std::atomic<Translator> g_translator{nullptr};
}

void set_translator(Translator t) { g_translator.store(t, std::memory_order_release); }

std::string translate(std::string_view english) {
  Translator t = g_translator.load(std::memory_order_acquire);
  return t ? t(english) : std::string(english);
}

}  // namespace wumbra
