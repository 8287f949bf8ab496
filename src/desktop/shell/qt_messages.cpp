#include "desktop/shell/qt_messages.h"
#include "base/diag.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace mirvane::desktop {

namespace {

// Written before any window thread exists and read only by the handler.
const char* message_prefix = "cannot open a window";
std::string* last_warning() {
  static auto* s = new std::string;
  return s;
}

void handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
  std::string line = text.toStdString();
  if (auto nl = line.find('\n'); nl != std::string::npos) line.resize(nl);
  if (type != QtFatalMsg) {
    if (type != QtDebugMsg && type != QtInfoMsg) *last_warning() = line;
    return;
  }
  // The warning before the fatal message names the cause ("could not
  // connect to display"); the fatal one only says that no plugin loaded.
  const std::string cause = last_warning()->empty() ? line : *last_warning();
  base::tell(std::string(message_prefix) + ": " + cause);
  ::_exit(1);
}

}  // namespace

void install_qt_message_handler(const char* prefix) {
  message_prefix = prefix;
  qInstallMessageHandler(handle);
}

}  // namespace mirvane::desktop
