#pragma once
// A divider in an effect's parameter list, or a tab header that starts a tab
// of the group's panel section. Range 0..0, default 0, empty identifier. The
// class name (with two p's) is stored in documents.
#include "effects/model/QBParameter.h"

class QBSepparatorParameter : public QBParameter {
public:
    static constexpr const char* kClassName = "QBSepparatorParameter";

    static std::shared_ptr<QBSepparatorParameter> parameterWithName(Text name, bool isTab);

    bool representsTab() const { return _representsTab; }
    void setRepresentsTab(bool t) { _representsTab = t; }

    std::shared_ptr<QBParameter> copy() const override;
    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(umbrix::archive::Encoder& coder) const override;
    static bool decodeSeparator(QBSepparatorParameter& p, umbrix::archive::Decoder& coder);

protected:
    void copySeparatorInto(QBSepparatorParameter& target) const;

private:
    bool _representsTab = false;
};
