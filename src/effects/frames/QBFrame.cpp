/*
 * Stores, compares and names a photo frame, and moves it to and from a keyed archive. The
 * registrar hooks decodeFrame up to the archive's class name, and encodeWithCoder writes the same
 * keys that decodeFrame reads, so the two must change together.
 */
#include "effects/frames/QBFrame.h"

#include <cmath>
#include <cstdio>

#include "effects/model/QBStringHash.h"
#include "platform/archive/ClassRegistry.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"

using umbrix::archive::Decoder;
using umbrix::archive::Encoder;

namespace {

// Runs during static initialisation. A failed decode gives null, so a half-filled frame does not
// get out.
umbrix::archive::ClassRegistrar registrar(QBFrame::kClassName, {QBFrame::kClassName, "NSObject"},
                                          [](Decoder& coder) -> std::shared_ptr<umbrix::archive::Archivable> {
                                              auto frame = std::make_shared<QBFrame>();
                                              if (!QBFrame::decodeFrame(*frame, coder)) return nullptr;
                                              return frame;
                                          });

// The longest result, with two 11-character negative numbers, has 38 characters and fits the
// buffer.
std::string formatted(const char* format, int32_t a, int32_t b) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

}  // namespace

std::shared_ptr<QBFrame> QBFrame::emptyFrame() { return std::make_shared<QBFrame>(); }

bool QBFrame::isEmpty() const { return _cat_name && _cat_name->empty() && _name && _name->empty(); }

std::optional<std::string> QBFrame::previewImageName() const {
    if (isEmpty()) return std::nullopt;
    return formatted("frame_preview_%i_g%i", _frm_idx, _gal_idx);
}

std::string QBFrame::frameImageName() const {
    if (isEmpty()) return "frame_1";
    return formatted("frame_%i_g%i", _frm_idx, _gal_idx);
}

// An absent name differs from "", and a NaN scale makes a frame unequal even to itself.
bool QBFrame::isEqual(const QBFrame& o) const {
    return _cat_name == o._cat_name && _name == o._name && _gal_idx == o._gal_idx && _frm_idx == o._frm_idx &&
           _under == o._under && _simple_frame == o._simple_frame && _scale == o._scale;
}

// Equal frames have equal names and so equal hashes; frames that differ in other fields merely
// collide.
uint64_t QBFrame::hash() const { return qbTextHash(_name); }

std::shared_ptr<QBValueObject> QBFrame::copyValue() const { return std::make_shared<QBFrame>(*this); }

bool QBFrame::isEqualToValue(const QBValueObject& other) const {
    auto o = dynamic_cast<const QBFrame*>(&other);
    return o && isEqual(*o);
}

void QBFrame::encodeWithCoder(Encoder& coder) const {
    // Absent names are left out rather than written as "", which would turn the frame into the
    // empty one on reading.
    if (_cat_name) coder.encodeString(*_cat_name, "_cat_name");
    if (_name) coder.encodeString(*_name, "_name");
    coder.encodeInt32(_gal_idx, "_gal_idx");
    coder.encodeInt32(_frm_idx, "_frm_idx");
    coder.encodeInt32(_under, "_under");
    coder.encodeInt32(_simple_frame, "_simple_frame");
    coder.encodeFloat(_scale, "_scale");
}

// Fills the frame field by field, so after false it may be partly overwritten and must be dropped.
bool QBFrame::decodeFrame(QBFrame& frame, Decoder& coder) {
    frame._cat_name = coder.decodeString("_cat_name");
    frame._name = coder.decodeString("_name");
    frame._gal_idx = coder.decodeInt32("_gal_idx").value_or(0);
    frame._frm_idx = coder.decodeInt32("_frm_idx").value_or(0);
    frame._under = coder.decodeInt32("_under").value_or(0);
    frame._simple_frame = coder.decodeInt32("_simple_frame").value_or(0);
    if (coder.failed()) return false;
    // Read as a plain number so that stored values beyond float range are
    // kept within bounds rather than refused; only non-numbers are refused.
    if (auto n = coder.decodeNumber("_scale")) {
        const double v = n->doubleValue();
        // Tested before the clamp because NaN fails both comparisons there and would be stored.
        if (!std::isfinite(v)) {
            coder.fail("QBFrame: the frame scale is not a finite number");
            return false;
        }
        // For example -1 becomes 0, 9.5 becomes 4 and 1.5 stays. Without the key the frame keeps
        // its scale.
        frame._scale = v < 0.0 ? 0.0f : v > double(kMaxStoredScale) ? kMaxStoredScale : static_cast<float>(v);
    }
    return !coder.failed();
}
