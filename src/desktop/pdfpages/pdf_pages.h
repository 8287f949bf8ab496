// The PDF module's page view on QtPdf (desktop/pdfview/pdf_engine.h), with
// the module's entry table. Nothing here calls the program's own code, so
// the module loads into any program of this build.
//
// UI thread only, with a QApplication.
#pragma once

#include "desktop/pdfview/pdf_engine.h"

namespace mirvane::desktop {

// The page view and the showing of a document in it, as the module hands
// them out.
const PdfEngine& pdf_pages();

}  // namespace mirvane::desktop
