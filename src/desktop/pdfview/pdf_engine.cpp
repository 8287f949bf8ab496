#include "desktop/pdfview/pdf_engine.h"

#include "core/links/service/program_module.h"

namespace mirvane::desktop {

base::Result<const PdfEngine*> load_pdf_engine() {
  // The module stays loaded once loaded; its table stays valid.
  static const PdfEngine* loaded = nullptr;
  if (loaded) return loaded;
  MIRVANE_TRY(module, core::load_program_module(core::kPdfModuleName, "the PDF module is missing: {path}"));
  auto entry = reinterpret_cast<PdfEngineEntry>(module.symbol(kPdfEngineEntry));
  if (!entry) return core::program_module_unusable(core::kPdfModuleName, std::string("it has no ") + kPdfEngineEntry);
  loaded = entry();
  return loaded;
}

}  // namespace mirvane::desktop
