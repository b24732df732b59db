/*
 * Turns a document's export image into one printed page. The document prepares its image first,
 * then the print dialog runs on the process-wide printer, and the accepted settings give the paper
 * measures from which the document works out its layout. The bitmap is then converted to a Qt
 * picture and painted at the printer's resolution. Page setup edits that same printer, so its
 * choices carry over to later prints.
 */
#include "app/QBDocumentPrinting.h"

#include <QColorSpace>
#include <QImage>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPointer>
#include <QPrinter>
#include <cstring>

#include "document/QBDocument.h"
#include "document/QBUserInteraction.h"
#include "imaging/PlatformBitmap.h"

namespace {
// One sample as 0..255.
inline std::uint8_t printSample8(const std::uint8_t* p, const umbrix::PlatformBitmap& b) {
    switch (b.bitsPerComponent) {
        case 8: return *p;
        case 16: {
            std::uint16_t v;
            std::memcpy(&v, p, 2);
            if (!b.littleEndian) v = std::uint16_t((v >> 8) | (v << 8));
            // Keeps the high byte, so 0x12FF becomes 0x12 without rounding.
            return std::uint8_t(v >> 8);
        }
        default: {
            float f;
            std::memcpy(&f, p, 4);
            // NaN fails comparison with itself and becomes 0. Clamping to 0..1 must come before
            // the cast, because converting an out-of-range float to an integer is undefined.
            f = f != f ? 0.f : (f < 0.f ? 0.f : (f > 1.f ? 1.f : f));
            // Adding 0.5 rounds to nearest: 0.5 gives 128.0 and so 128.
            return std::uint8_t(f * 255.f + 0.5f);
        }
    }
}
}  // namespace

QImage QBDocumentPrinting::toQImage(const umbrix::PlatformBitmap& b) {
    const int bytesPer = b.bitsPerComponent / 8;
    const bool alpha = b.alpha != umbrix::PlatformBitmap::AlphaPosition::None;
    const int colours = b.components - (alpha ? 1 : 0);
    // A row may be padded but not shorter than its pixels: 10 pixels of four 16-bit components
    // need at least 80 bytes. An empty size or another component layout gives a null image, which
    // printTo reports as an error.
    if (b.width == 0 || b.height == 0 || (bytesPer != 1 && bytesPer != 2 && !(bytesPer == 4 && b.isFloat)) ||
        (colours != 1 && colours != 3) || b.bytesPerRow < b.width * std::size_t(b.components * bytesPer))
        return {};
    QImage out(int(b.width), int(b.height), alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (out.isNull()) return {};
    const int first = b.alpha == umbrix::PlatformBitmap::AlphaPosition::First ? 1 : 0;
    const int outComponents = alpha ? 4 : 3;
    for (std::size_t y = 0; y < b.height; ++y) {
        const std::uint8_t* in = b.row(y);
        std::uint8_t* o = out.scanLine(int(y));
        for (std::size_t x = 0; x < b.width; ++x, in += b.components * bytesPer, o += outComponents) {
            // Grey repeats its single sample in all three channels. With 16-bit samples and alpha
            // first, red starts at byte 2 of the pixel and alpha at byte 0; with alpha last, red
            // is at 0 and alpha at 6.
            for (int c = 0; c < 3; ++c) o[c] = printSample8(in + (first + (colours == 1 ? 0 : c)) * bytesPer, b);
            if (alpha) o[3] = printSample8(in + (first ? 0 : colours) * bytesPer, b);
        }
    }
    if (!b.icc.empty()) {
        const QColorSpace space = QColorSpace::fromIccProfile(
            QByteArray(reinterpret_cast<const char*>(b.icc.data()), qsizetype(b.icc.size())));
        // This only tags the picture with its profile; the samples stay unchanged.
        if (space.isValid()) out.setColorSpace(space);
    }
    return out;
}

QPrinter& QBDocumentPrinting::printer() {
    // Never deleted, so the returned reference stays valid until the process ends.
    static QPrinter* shared = new QPrinter(QPrinter::HighResolution);
    return *shared;
}

void QBDocumentPrinting::runPageLayout(QWidget* window) {
    QPageSetupDialog dialog(&printer(), window);
    dialog.exec();
}

bool QBDocumentPrinting::printTo(QBDocument& document, QPrinter& printer, QString* error) {
    // The page in points, the imageable rectangle from the paper's top-left.
    const QRectF paper = printer.pageLayout().fullRect(QPageLayout::Point);
    const QRectF imageable = printer.pageLayout().paintRect(QPageLayout::Point);
    QBPrintInfo info;
    info.paperSize = {paper.width(), paper.height()};
    info.imageableRect = {imageable.x(), imageable.y(), imageable.width(), imageable.height()};
    QBError failure;
    const std::optional<QBPrintOperation> operation = document.printOperationWithSettings(info, &failure);
    if (!operation) {
        if (error) *error = QString::fromStdString(failure.localizedDescription);
        return false;
    }
    const QImage picture = toQImage(*operation->image);
    if (picture.isNull() || operation->layout.scale <= 0) {
        if (error) *error = QStringLiteral("The picture cannot be printed.");
        return false;
    }
    // Paint in paper coordinates: the layout's rectangle is in points.
    printer.setFullPage(true);
    QPainter painter;
    if (!painter.begin(&printer)) {
        if (error) *error = QStringLiteral("The printer cannot be used.");
        return false;
    }
    // A point is 1/72 inch: at 600 dpi, an image 144 points wide covers 1200 dots.
    const double dotsPerPoint = printer.resolution() / 72.0;
    const umbrix::Rect& r = operation->layout.imageRect;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(r.origin.x * dotsPerPoint, r.origin.y * dotsPerPoint, r.size.width * dotsPerPoint,
                             r.size.height * dotsPerPoint),
                      picture);
    painter.end();
    return true;
}

void QBDocumentPrinting::printDocument(const std::shared_ptr<QBDocument>& document, QWidget* window) {
    if (!document) return;
    // The callback holds the document weakly, so a pending print does not keep it alive; if it has
    // gone, nothing is shown.
    std::weak_ptr<QBDocument> weak = document;
    QPointer<QWidget> parent(window);
    document->printDocument([weak, parent] {
        auto doc = weak.lock();
        if (!doc) return;
        QPrinter& shared = printer();
        QPrintDialog dialog(&shared, parent);
        dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
        if (dialog.exec() != QDialog::Accepted) return;
        QString error;
        if (!printTo(*doc, shared, &error)) QBUserInteraction::current().presentError(error.toStdString());
    });
}
