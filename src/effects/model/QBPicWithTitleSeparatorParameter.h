/*
 * Adds an image name to the separator parameter and overrides copying and archiving so that the
 * name travels with it. The name is set on creation, copying or decoding; there is no setter.
 */
#pragma once
// A section title with a pictogram drawn beside it.
#include "effects/model/QBSepparatorParameter.h"

class QBPicWithTitleSeparatorParameter : public QBSepparatorParameter {
public:
    static constexpr const char* kClassName = "QBPicWithTitleSeparatorParameter";

    static std::shared_ptr<QBPicWithTitleSeparatorParameter> parameterWithName(Text name,
                                                                               std::string pictogramImageName);

    const std::string& pictogramImageName() const { return _pictogramImageName; }

    std::shared_ptr<QBParameter> copy() const override;
    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(umbrix::archive::Encoder& coder) const override;
    // Fills an object made by the caller; on false its contents may be incomplete.
    static bool decodePic(QBPicWithTitleSeparatorParameter& p, umbrix::archive::Decoder& coder);

private:
    std::string _pictogramImageName;
};
