#pragma once
// Page Setup and Print for the current document, on the document's own
// print rules: the export image, centred on the paper with one margin on all
// four sides (the largest inset of the printer's imageable area), shrunk to
// fit inside it, one page.
//
// The page settings live for the process, shared by every document. Main
// thread only.
#include <QString>
#include <memory>

class QBDocument;
class QImage;
class QPrinter;
class QWidget;
namespace umbrix {
struct PlatformBitmap;
}

class QBDocumentPrinting {
public:
    QBDocumentPrinting() = delete;

    // The process's printer settings (made on first use).
    static QPrinter& printer();
    // The page setup dialog over `window`.
    static void runPageLayout(QWidget* window);
    // Makes the export image, then shows the print dialog over `window` and
    // prints when accepted. Errors are presented.
    static void printDocument(const std::shared_ptr<QBDocument>& document, QWidget* window);
    // Prints the document's held export image on `printer` (no dialog);
    // false with the reason in `error` without an export image or when the
    // printer cannot be painted on.
    static bool printTo(QBDocument& document, QPrinter& printer, QString* error);
    // The bitmap as a picture Qt can draw (8 or 16 bits, grey or colour,
    // with or without alpha); null for a layout it cannot read.
    static QImage toQImage(const umbrix::PlatformBitmap& bitmap);
};
