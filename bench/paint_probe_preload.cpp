// The cold-start benchmark's probe inside a real program it does not link:
// a shared object the benchmark preloads (LD_PRELOAD) into the program,
// which installs the paint probe when the program makes its application.
// The watched windows are named by the environment: PAINT_PROBE_CLASS, the
// class a watched top-level window inherits, and PAINT_PROBE_WINDOWS, how
// many of them must have painted (1 when unset).
#include "paint_probe.h"

#include <QCoreApplication>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>

namespace {

void install_probe() {
  const char* cls = std::getenv("PAINT_PROBE_CLASS");
  const char* count = std::getenv("PAINT_PROBE_WINDOWS");
  const std::string name = cls ? cls : "QWidget";
  const size_t wanted = count ? static_cast<size_t>(std::atoi(count)) : 1;
  auto painted = std::make_shared<std::set<QWidget*>>();
  auto* probe = new PaintProbe([painted, name, wanted](QWidget* w) {
    if (!w->inherits(name.c_str())) return false;
    painted->insert(w);
    return painted->size() >= wanted;
  });
  probe->setParent(qApp);
  qApp->installEventFilter(probe);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(install_probe)
