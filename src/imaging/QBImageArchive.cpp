// Keyed archive form of QBImage. Nothing stored by the application holds an
// image, but an archive may come from anywhere, so the reader checks every
// size before it copies bytes.
#include <cmath>
#include <cstring>

#include "imaging/QBImage.h"
#include "platform/archive/ClassRegistry.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"

namespace archive = umbrix::archive;

namespace {

// Turns an image into keyed archive values and back. encodeWithCoder writes sizes, depths,
// properties, pixels, colour profiles and the two camera records under keys named after the
// fields; initWithCoder reads the same keys, checks the numbers against each other and only then
// copies pixel bytes. The properties pass through toObject and toDictionary on the way out, and
// through fromObject and fromDictionary on the way in. The archive library reaches initWithCoder
// through this function, which both the static registrar and registerArchiveClass enter under the
// class name.
std::shared_ptr<archive::Archivable> decodeImage(archive::Decoder& coder) {
    return QBImage::initWithCoder(coder);
}

[[maybe_unused]] const archive::ClassRegistrar registrar("QBImage", {"QBImage", "NSObject"}, decodeImage);

// Property values: numbers, strings and arrays of numbers; groups are nested
// dictionaries of those. Non-finite reals cannot be archived and are left out.
bool toObject(const umbrix::PropertyValue& v, archive::Object* out) {
    // Integers and reals stay apart, so an integer 6 comes back from fromObject as the integer 6
    // and not as 6.0.
    if (auto* i = std::get_if<std::int64_t>(&v)) {
        *out = archive::Object::number(archive::Number(*i));
    } else if (auto* d = std::get_if<double>(&v)) {
        if (!std::isfinite(*d)) return false;
        *out = archive::Object::number(archive::Number(*d));
    } else if (auto* s = std::get_if<std::string>(&v)) {
        *out = archive::Object::string(*s);
    } else if (auto* a = std::get_if<std::vector<double>>(&v)) {
        // One non-finite number drops the whole array: {1.0, NaN} leaves no entry at all, since
        // leaving out just the bad item would shift the numbers behind it.
        std::vector<archive::Object> items;
        for (double x : *a) {
            if (!std::isfinite(x)) return false;
            items.push_back(archive::Object::number(archive::Number(x)));
        }
        *out = archive::Object::array(std::move(items));
    } else {
        return false;
    }
    return true;
}

// Entries that toObject refuses are skipped and writing goes on, so an image read back simply
// lacks those keys.
archive::Dictionary toDictionary(const umbrix::PropertyDictionary& dict) {
    archive::Dictionary d;
    for (const auto& [key, value] : dict) {
        archive::Object o;
        if (toObject(value, &o)) d.set(key, std::move(o));
    }
    return d;
}

// The inverse of toObject. Array items become doubles whether they were stored as integers or
// reals, because number arrays are held as std::vector<double>. An empty result makes
// fromDictionary give up.
std::optional<umbrix::PropertyValue> fromObject(const archive::Object& o) {
    if (o.isString()) return umbrix::PropertyValue(o.stringValue());
    if (o.isNumber()) {
        const archive::Number& n = o.numberValue();
        if (n.isReal()) return umbrix::PropertyValue(n.doubleValue());
        return umbrix::PropertyValue(n.int64Value());
    }
    if (o.isArray()) {
        std::vector<double> vals;
        for (const archive::Object& item : o.arrayValue().items) {
            if (!item.isNumber()) return std::nullopt;
            vals.push_back(item.numberValue().doubleValue());
        }
        return umbrix::PropertyValue(std::move(vals));
    }
    return std::nullopt;
}

// A dictionary value becomes a group, everything else a top-level property. Nesting ends there: a
// dictionary inside a group gets no value from fromObject and fails the read. On false *props may
// be half filled, and initWithCoder drops it.
bool fromDictionary(const archive::Dictionary& d, umbrix::ImageProperties* props) {
    for (std::size_t i = 0; i < d.keys.size(); ++i) {
        const archive::Object& value = d.values[i];
        if (value.isDictionary()) {
            umbrix::PropertyDictionary& group = props->group(d.keys[i]);
            const archive::Dictionary& g = value.dictionaryValue();
            for (std::size_t k = 0; k < g.keys.size(); ++k) {
                auto v = fromObject(g.values[k]);
                if (!v) return false;
                group[g.keys[k]] = std::move(*v);
            }
        } else {
            auto v = fromObject(value);
            if (!v) return false;
            props->set(d.keys[i], std::move(*v));
        }
    }
    return true;
}

}  // namespace

// Does by an explicit call what the static registrar does at start-up. The call also makes the
// linker keep this object file when it sits in a static library, where an unreferenced one may be
// left out.
void QBImage::registerArchiveClass() {
    archive::registerClass("QBImage", {"QBImage", "NSObject"}, decodeImage);
}

// initWithCoder looks for exactly these key texts, so after renaming one, older archives read as
// if the value were absent. The swap path is not written.
void QBImage::encodeWithCoder(archive::Encoder& coder) const {
    coder.encodeInt64(static_cast<std::int64_t>(_imageHeight), "_imageHeight");
    coder.encodeInt64(static_cast<std::int64_t>(_imageWidth), "_imageWidth");
    coder.encodeInt64(static_cast<std::int64_t>(_bitsPerPixel), "_bitsPerPixel");
    coder.encodeInt64(static_cast<std::int64_t>(_bitsPerComponent), "_bitsPerComponent");
    coder.encodeInt64(static_cast<std::int64_t>(_bytesPerRow), "_bytesPerRow");
    coder.encodeInt64(_originalBitsPerComponent, "_originalBitsPerComponent");
    coder.encodeInt64(_exportDepth, "_exportDepth");
    coder.encodeInt64(static_cast<std::int64_t>(_originalAlphaInfo), "_originalAlphaInfo");
    if (_imageProperties) {
        archive::Dictionary d = toDictionary(_imageProperties->topLevel());
        // Groups share one dictionary with the top-level entries, as nested dictionaries, which is
        // how fromDictionary tells them apart.
        for (const auto& [name, group] : _imageProperties->groups())
            d.set(name, archive::Object::dictionary(toDictionary(group)));
        coder.encodeDictionary(d, "_imageProperties");
    }
    if (!_type.empty()) coder.encodeString(_type, "_type");
    coder.encodeBool(_restoreAlpha, "_restoreAlpha");
    coder.encodeInt32(_mode, "_mode");
    if (!_data.empty()) {
        // Only the rows are written, not spare bytes behind them: 100 x 50 pixels have 1600 bytes
        // a row and give 80000 bytes. A shorter buffer or an overflowing product fails the archive
        // before anything is read past the end.
        std::size_t bytes = 0;
        if (!umbrix::checkedMultiply(_bytesPerRow, _imageHeight, &bytes) || bytes > _data.size()) {
            coder.fail("image buffer smaller than its rows");
            return;
        }
        coder.encodeData(archive::Data(_data.bytes(), _data.bytes() + bytes), "_data");
    }
    if (_colorSpace && _colorSpace->hasData()) coder.encodeData(_colorSpace->bytes(), "_colorSpace");
    if (_originalColorSpace && _originalColorSpace->hasData())
        coder.encodeData(_originalColorSpace->bytes(), "_originalColorSpace");
    // Both records are stored as their bytes in memory, so the archive depends on their field
    // order, padding and the machine's byte order. Changing either struct makes existing archives
    // unreadable or, at equal size, wrongly read.
    const auto* cam = reinterpret_cast<const std::uint8_t*>(&_camData);
    coder.encodeData(archive::Data(cam, cam + sizeof(CamData)), "_camData");
    const auto* exif = reinterpret_cast<const std::uint8_t*>(&_exifData);
    coder.encodeData(archive::Data(exif, exif + sizeof(ExifData)), "_exifData");
}

std::shared_ptr<QBImage> QBImage::initWithCoder(archive::Decoder& coder) {
    auto reject = [&](const char* why) -> std::shared_ptr<QBImage> {
        coder.fail(std::string("QBImage: ") + why);
        return nullptr;
    };
    // An absent key counts as 0, so an archive without any sizes passes as a 0 x 0 image, provided
    // the camera records are there.
    auto i64 = [&](const char* key) { return coder.decodeInt64(key).value_or(0); };

    const std::int64_t height = i64("_imageHeight");
    const std::int64_t width = i64("_imageWidth");
    const std::int64_t bpp = i64("_bitsPerPixel");
    const std::int64_t bpc = i64("_bitsPerComponent");
    const std::int64_t bpr = i64("_bytesPerRow");
    const std::int64_t originalBits = i64("_originalBitsPerComponent");
    const std::int64_t exportDepth = i64("_exportDepth");
    const std::int64_t alphaInfo = i64("_originalAlphaInfo");
    // A decoder failure has to be caught here, since value_or could otherwise let it pass as a
    // plain 0.
    if (coder.failed()) return nullptr;
    if (width < 0 || height < 0) return reject("negative size");
    // The signs are checked first, because a negative width cast to size_t would become a huge
    // number. `total` is the exact byte count that "_data" has to match.
    std::size_t rowBytes = 0, total = 0;
    if (!umbrix::checkedMultiply(static_cast<std::size_t>(width), 16, &rowBytes) ||
        !umbrix::checkedMultiply(rowBytes, static_cast<std::size_t>(height), &total))
        return reject("size overflows");
    if (bpr < 0 || static_cast<std::size_t>(bpr) != rowBytes) return reject("bytes per row is not 16 x width");
    // Tested before the later cast to 32 bits, which would silently drop the higher bits.
    if (alphaInfo < 0 || alphaInfo > 0xffffffffLL) return reject("alpha info out of range");

    auto img = create();
    img->_imageWidth = static_cast<std::size_t>(width);
    img->_imageHeight = static_cast<std::size_t>(height);
    img->_bytesPerRow = rowBytes;
    // Negative depths become 0 here, but do not get through: the layout test further down looks at
    // the original bpp and bpc and rejects them.
    img->_bitsPerPixel = static_cast<std::size_t>(bpp < 0 ? 0 : bpp);
    img->_bitsPerComponent = static_cast<std::size_t>(bpc < 0 ? 0 : bpc);
    img->_originalBitsPerComponent = originalBits;
    img->_exportDepth = exportDepth;
    img->_originalAlphaInfo = static_cast<std::uint32_t>(alphaInfo);

    if (coder.containsValueForKey("_imageProperties")) {
        archive::Object o = coder.decodeObject("_imageProperties");
        if (coder.failed()) return nullptr;
        if (!o.isNull()) {
            if (!o.isDictionary()) return reject("properties are not a dictionary");
            auto props = std::make_shared<umbrix::ImageProperties>();
            if (!fromDictionary(o.dictionaryValue(), props.get())) return reject("unreadable properties");
            img->_imageProperties = std::move(props);
        }
    }
    img->_type = coder.decodeString("_type").value_or(std::string());
    img->_restoreAlpha = coder.decodeBool("_restoreAlpha").value_or(false);
    img->_mode = coder.decodeInt32("_mode").value_or(0);
    if (coder.failed()) return nullptr;

    // Pixels are optional. An image without them may have depths of 0 and 0, as one from create()
    // has; a 0 x 0 image may carry empty data and gets no buffer.
    std::optional<archive::Data> data = coder.decodeData("_data");
    if (coder.failed()) return nullptr;
    const bool layoutFloat = bpp == 128 && bpc == 32;
    if (data) {
        if (!layoutFloat) return reject("pixels are not 128 bits of 32-bit components");
        if (data->size() != total) return reject("pixel data is not 16 x width x height bytes");
        if (total > 0) img->_data = umbrix::ImageBuffer::copyOf(data->data(), total);
    } else if (!layoutFloat && !(bpp == 0 && bpc == 0)) {
        return reject("pixels are not 128 bits of 32-bit components");
    }

    if (auto cs = coder.decodeData("_colorSpace")) img->_colorSpace = umbrix::IccProfile::fromBytes(std::move(*cs));
    if (auto cs = coder.decodeData("_originalColorSpace"))
        img->_originalColorSpace = umbrix::IccProfile::fromBytes(std::move(*cs));
    // Unlike the profiles, both records are required. Their exact sizes must hold before the
    // memcpy calls, which copy sizeof bytes whatever the archive delivered.
    std::optional<archive::Data> cam = coder.decodeData("_camData");
    std::optional<archive::Data> exif = coder.decodeData("_exifData");
    if (coder.failed()) return nullptr;
    if (!cam || cam->size() != sizeof(CamData)) return reject("camera data is not 320 bytes");
    if (!exif || exif->size() != sizeof(ExifData)) return reject("shooting data is not 16 bytes");
    std::memcpy(&img->_camData, cam->data(), sizeof(CamData));
    std::memcpy(&img->_exifData, exif->data(), sizeof(ExifData));
    return img;
}
