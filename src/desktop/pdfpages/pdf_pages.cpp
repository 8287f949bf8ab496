/*
 * Builds a QtPdf page view and loads documents into it from bytes in memory. `pdf_pages` hands out
 * a constant table of two functions; the one that shows a document casts the widget back to the
 * class the other one created. A load failure reaches the caller either as the result of `show`
 * or, when it comes later, through the callback.
 */
#include "desktop/pdfpages/pdf_pages.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QPdfView>

namespace mirvane::desktop {

namespace {

// The view with the document it shows and the bytes the document reads.
class PdfPages : public QPdfView {
 public:
  PdfPages(QWidget* parent, std::function<void()> on_read_error)
      : QPdfView(parent), document_(new QPdfDocument(this)), bytes_(new QBuffer(this)) {
    setPageMode(QPdfView::PageMode::MultiPage);
    setZoomMode(QPdfView::ZoomMode::FitToWidth);
    setDocument(document_);
    // A document read later than the call that started it.
    QObject::connect(document_, &QPdfDocument::statusChanged, this,
                     [on_read_error = std::move(on_read_error)](QPdfDocument::Status status) {
                       if (status == QPdfDocument::Status::Error && on_read_error) on_read_error();
                     });
  }
  // The document and the buffer are children, deleted by the QObject base after the view part is
  // gone, so the view lets go of the document first.
  ~PdfPages() override { setDocument(nullptr); }

  bool show(const QByteArray& data) {
    // The document reads from the buffer, so it closes first; QBuffer ignores `setData` while it
    // is open.
    document_->close();
    bytes_->close();
    bytes_->setData(data);
    bytes_->open(QIODevice::ReadOnly);
    document_->load(bytes_);
    const auto status = document_->status();
    // A document still loading counts as shown; its later failure goes to `on_read_error`.
    return status != QPdfDocument::Status::Error &&
           !(status == QPdfDocument::Status::Ready && document_->pageCount() == 0);
  }

 private:
  QPdfDocument* document_;
  QBuffer* bytes_;
};

QWidget* make_pdf_view(QWidget* parent, std::function<void()> on_read_error) {
  return new PdfPages(parent, std::move(on_read_error));
}

bool show_pdf(QWidget* view, const QByteArray& data) { return static_cast<PdfPages*>(view)->show(data); }

}  // namespace

const PdfEngine& pdf_pages() {
  static constexpr PdfEngine pages{make_pdf_view, show_pdf};
  return pages;
}

}  // namespace mirvane::desktop
