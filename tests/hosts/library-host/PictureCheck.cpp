/*
 * Opens pictures through OpenImageIO to find their upright size, to check that one is a TIFF of
 * the expected shape, and to measure how far two differ. Each check starts at openInput; the first
 * two need no pixels, while largestDifference has readFloats decode both files whole. Failure
 * comes back as an empty or false result, with the reason in `why`.
 */
#include "PictureCheck.h"

#include <OpenImageIO/imageio.h>
#include <algorithm>
#include <memory>
#include <cmath>
#include <vector>

namespace picturecheck {

namespace {

// Accepts a null `why`, which uprightSize passes. After a failed open there is no reader to ask,
// so the reason comes from the library-wide geterror().
std::unique_ptr<OIIO::ImageInput> openInput(const QString& path, QString* why) {
    auto in = OIIO::ImageInput::open(path.toStdString());
    if (!in && why) *why = QStringLiteral("cannot read %1: %2").arg(path, QString::fromStdString(OIIO::geterror()));
    return in;
}

bool readFloats(const QString& path, OIIO::ImageSpec* spec, std::vector<float>* pixels, QString* why) {
    auto in = openInput(path, why);
    if (!in) return false;
    *spec = in->spec();
    pixels->resize(std::size_t(spec->width) * std::size_t(spec->height) * std::size_t(spec->nchannels));
    // Asking for FLOAT scales unsigned integer samples to 0..1, so 255 in an 8-bit file and 65535
    // in a 16-bit one both arrive as 1.0.
    if (!in->read_image(0, 0, 0, spec->nchannels, OIIO::TypeDesc::FLOAT, pixels->data())) {
        if (why) *why = QStringLiteral("cannot decode %1: %2").arg(path, QString::fromStdString(in->geterror()));
        return false;
    }
    return true;
}

}  // namespace

std::optional<QSize> uprightSize(const QString& path) {
    auto in = openInput(path, nullptr);
    if (!in) return std::nullopt;
    const OIIO::ImageSpec& spec = in->spec();
    const int orientation = spec.get_int_attribute("Orientation", 1);
    // Orientations 5 to 8 include a quarter turn, so a stored 4000 x 3000 with orientation 6
    // answers 3000 x 4000.
    if (orientation >= 5 && orientation <= 8) return QSize(spec.height, spec.width);
    return QSize(spec.width, spec.height);
}

bool isRenderedTIFF(const QString& path, QSize expected, QString* why) {
    auto in = openInput(path, why);
    if (!in) return false;
    if (QString::fromLatin1(in->format_name()) != QLatin1String("tiff")) {
        *why = QStringLiteral("%1 is %2, not a TIFF").arg(path, QString::fromLatin1(in->format_name()));
        return false;
    }
    // Copied rather than referenced, because the seek below may change the reader's current spec.
    const OIIO::ImageSpec spec = in->spec();
    if (in->seek_subimage(1, 0)) {
        *why = QStringLiteral("%1 holds more than one directory").arg(path);
        return false;
    }
    if (QSize(spec.width, spec.height) != expected) {
        *why = QStringLiteral("%1 is %2 x %3, expected %4 x %5")
                   .arg(path)
                   .arg(spec.width)
                   .arg(spec.height)
                   .arg(expected.width())
                   .arg(expected.height());
        return false;
    }
    const int bits = int(spec.format.size()) * 8;
    if (bits != 8 && bits != 16) {
        *why = QStringLiteral("%1 has %2 bits a channel").arg(path).arg(bits);
        return false;
    }
    return true;
}

std::optional<double> largestDifference(const QString& a, const QString& b, QString* why) {
    OIIO::ImageSpec sa, sb;
    std::vector<float> pa, pb;
    if (!readFloats(a, &sa, &pa, why) || !readFloats(b, &sb, &pb, why)) return std::nullopt;
    if (sa.width != sb.width || sa.height != sb.height) {
        *why = QStringLiteral("the pictures differ in size");
        return std::nullopt;
    }
    const int channels = std::min({sa.nchannels, sb.nchannels, 3});
    // A gap of 1/255 counts as 1 step when `a` is 8-bit but as 257 steps when it is 16-bit; the
    // depth of `b` has no say.
    const double steps = sa.format.size() >= 2 ? 65535.0 : 255.0;
    double largest = 0;
    const std::size_t count = std::size_t(sa.width) * std::size_t(sa.height);
    for (std::size_t i = 0; i < count; ++i)
        for (int c = 0; c < channels; ++c) {
            // A grey picture against a colour one: the grey channel stands for all.
            const float va = pa[i * std::size_t(sa.nchannels) + std::size_t(std::min(c, sa.nchannels - 1))];
            const float vb = pb[i * std::size_t(sb.nchannels) + std::size_t(std::min(c, sb.nchannels - 1))];
            largest = std::max(largest, std::fabs(double(va) - double(vb)) * steps);
        }
    return largest;
}

}  // namespace picturecheck
