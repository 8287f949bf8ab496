// The PDF module (mirvane-pdf.so beside the executable): QtPdf, with the
// libraries it brings, and the page view on it, loaded when the first PDF
// is shown rather than with the window. The module needs nothing of the
// program's own code, so any program of this build (the tests too) can
// load it.
#pragma once

#include "base/result.h"

#include <functional>

class QByteArray;
class QWidget;

namespace mirvane::desktop {

// What the module makes.
struct PdfEngine {
  // A page view under `parent`, owned by it: every page one below another,
  // fitted to the view's width, empty until `show_pdf`. `on_read_error` is
  // called when a document shown turns out unreadable after `show_pdf`
  // returned.
  QWidget* (*pdf_view)(QWidget* parent, std::function<void()> on_read_error);
  // Shows the document `data` in `view` (made by `pdf_view`), in place of
  // the one it showed. False when `data` is no readable PDF or has no page.
  bool (*show_pdf)(QWidget* view, const QByteArray& data);
};

// The module's entry point that gives its table.
inline constexpr const char* kPdfEngineEntry = "mirvane_pdf_engine";
using PdfEngineEntry = const PdfEngine* (*)();

// The module's table, loading it on the first call; the error names the
// file and why it cannot be used. UI thread only.
base::Result<const PdfEngine*> load_pdf_engine();

}  // namespace mirvane::desktop
