// The language of the command line: its messages are written in English
// and shown in Simplified or Traditional Chinese when the process locale
// asks for that language. The web console keeps its own language switch.
#pragma once

#include "jovix/internal/config/config.h"
#include "jovix/internal/console/errors.h"

#include <string>
#include <string_view>
#include <type_traits>

namespace jovix::cmd {

enum class CliLanguage { english, simplified_chinese, traditional_chinese };
static_assert(std::is_trivially_destructible_v<CliLanguage>);

// The language of the first locale name that names one, out of LANGUAGE's
// ':'-separated entries, LC_ALL, LC_MESSAGES and LANG
// (base::preferred_locales): Chinese as it is written there (zh-TW, zh-HK,
// zh-Hant: Traditional), English for any other language or none.
CliLanguage cli_language(const config::EnvLookup& env = config::process_env);

// `english` in the process's language: as it stands, or its Chinese text
// under a Chinese locale when the table has one. Placeholders "{}" are kept.
std::string cli_text(std::string_view english);

// The command line's usage text (commands, environment) in the process's
// language.
std::string cli_usage();

// A console refusal told on the command line: its wording chosen by its
// code in the process's language, or the console's own (Simplified Chinese)
// message for a code the table lacks.
std::string cli_refusal(const console::ErrUser& refusal);

}  // namespace jovix::cmd
