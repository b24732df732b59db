#pragma once
// What the library host checks of pictures (through OpenImageIO).
#include <QSize>
#include <QString>
#include <optional>

namespace picturecheck {

// The upright pixel size of a picture file (its EXIF orientation applied);
// none when it cannot be read.
std::optional<QSize> uprightSize(const QString& path);

// A rendered picture as the library takes it: a TIFF with exactly one
// directory of `expected` pixels at 8 or 16 bits a channel. False with the
// reason otherwise.
bool isRenderedTIFF(const QString& path, QSize expected, QString* why);

// The largest difference between two pictures of the same size over their
// colour channels, in steps of the first one's depth (1/255 or 1/65535);
// none (with the reason) when they cannot be compared.
std::optional<double> largestDifference(const QString& a, const QString& b, QString* why);

}  // namespace picturecheck
