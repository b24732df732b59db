#pragma once
// The value that names one decorative photo frame: category and name as the
// frame picker lists them, the gallery and index of its piece images, the
// simple-frame flag and a size scale. It is the one value of the frame cell of
// QBPhotoFramesEffect. A frame with both names "" is the empty frame (no
// frame at all); a frame read from an archive without names has no name
// strings and is not empty.
//
// Archive class "QBFrame"; keys "_cat_name", "_name" (strings), "_gal_idx",
// "_frm_idx", "_under", "_simple_frame" (32-bit integers), "_scale" (float).
// A stored scale is refused when it is not a finite number and kept within
// 0 ... kMaxStoredScale otherwise.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "effects/model/QBValueObject.h"

namespace umbrix::archive {
class Decoder;
}

class QBFrame : public QBValueObject {
public:
    static constexpr const char* kClassName = "QBFrame";
    static constexpr float kMaxStoredScale = 4.0f;

    // A new frame with empty names and all numbers 0.
    static std::shared_ptr<QBFrame> emptyFrame();

    const std::optional<std::string>& cat_name() const { return _cat_name; }
    const std::optional<std::string>& name() const { return _name; }
    int32_t gal_idx() const { return _gal_idx; }
    int32_t frm_idx() const { return _frm_idx; }
    int32_t under() const { return _under; }
    int32_t simple_frame() const { return _simple_frame; }
    float scale() const { return _scale; }
    void setCat_name(std::optional<std::string> v) { _cat_name = std::move(v); }
    void setName(std::optional<std::string> v) { _name = std::move(v); }
    void setGal_idx(int32_t v) { _gal_idx = v; }
    void setFrm_idx(int32_t v) { _frm_idx = v; }
    void setUnder(int32_t v) { _under = v; }
    void setSimple_frame(int32_t v) { _simple_frame = v; }
    void setScale(float v) { _scale = v; }

    // Both names are "".
    bool isEmpty() const;
    // None for the empty frame, else "frame_preview_<frm_idx>_g<gal_idx>".
    std::optional<std::string> previewImageName() const;
    // "frame_1" for the empty frame, else "frame_<frm_idx>_g<gal_idx>".
    std::string frameImageName() const;

    // Equal names and equal numbers, all seven fields.
    bool isEqual(const QBFrame& other) const;
    // The hash of `name` only.
    uint64_t hash() const;

    std::shared_ptr<QBValueObject> copyValue() const override;
    bool isEqualToValue(const QBValueObject& other) const override;
    uint64_t valueHash() const override { return hash(); }

    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(umbrix::archive::Encoder& coder) const override;
    static bool decodeFrame(QBFrame& frame, umbrix::archive::Decoder& coder);

private:
    std::optional<std::string> _cat_name = std::string();
    std::optional<std::string> _name = std::string();
    int32_t _gal_idx = 0;
    int32_t _frm_idx = 0;
    int32_t _under = 0;
    int32_t _simple_frame = 0;
    float _scale = 0.0f;
};
