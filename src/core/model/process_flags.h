// Process-wide flags set by the entry and the quit paths.
#pragma once

namespace mirvane::core {

// The server-build flag: false in this (desktop) executable. Written once on
// the main thread before any other thread exists.
void set_server_build(bool value);
bool is_server_build();

// Set once by the desktop window's start-up, which reaches devices and
// services through the background service; false in every other role.
void mark_desktop_process();
bool is_desktop_process();

// Set while the application quits; the hub then stops copying the project
// list into the saved preferences.
void mark_app_quitting();
void clear_app_quitting();
bool is_app_quitting();

}  // namespace mirvane::core
