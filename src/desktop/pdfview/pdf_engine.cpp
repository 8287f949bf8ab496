/*
 * Fetches the PDF module's table through the shared module loader, which gets a static atomic slot
 * that lasts between calls.
 */
#include "desktop/pdfview/pdf_engine.h"

#include "core/links/service/program_module.h"

#include <atomic>

namespace mirvane::desktop {

base::Result<const PdfEngine*> load_pdf_engine() {
  static std::atomic<const PdfEngine*> loaded{nullptr};
  return core::load_program_table(loaded, core::kPdfModuleName, "the PDF module is missing: {path}",
                                  kPdfEngineEntry);
}

}  // namespace mirvane::desktop
