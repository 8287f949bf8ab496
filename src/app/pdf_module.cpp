// The PDF module's entry point (desktop/pdfview/pdf_engine.h): QtPdf with
// the file preview's page view, loaded with the first PDF shown.
#include "desktop/pdfpages/pdf_pages.h"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) const mirvane::desktop::PdfEngine* mirvane_pdf_engine() {
  return &mirvane::desktop::pdf_pages();
}

static_assert(std::is_same_v<decltype(&mirvane_pdf_engine), mirvane::desktop::PdfEngineEntry>);
