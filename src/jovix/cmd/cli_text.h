// The language of the command line: its messages are written in English
// and shown in Chinese when the process locale asks for Chinese. The web
// console keeps its own language switch.
#pragma once

#include "jovix/internal/config/config.h"
#include "jovix/internal/console/errors.h"

#include <string>
#include <string_view>

namespace jovix::cmd {

// Whether the locale is Chinese: the first name that is set, not empty and
// neither "C" nor "POSIX", out of LANGUAGE's ':'-separated entries, LC_ALL,
// LC_MESSAGES and LANG, begins with "zh".
bool chinese_locale(const config::EnvLookup& env = config::process_env);

// `english` in the process's language: as it stands, or its Chinese text
// under a Chinese locale when the table has one. Placeholders "{}" are kept.
std::string cli_text(std::string_view english);

// The command line's usage text (commands, environment) in the process's
// language.
std::string cli_usage();

// A console refusal told on the command line: its English wording chosen by
// its code, or the console's own (Chinese) message under a Chinese locale or
// for a code the table lacks.
std::string cli_refusal(const console::ErrUser& refusal);

}  // namespace jovix::cmd
