#pragma once
// A value edited by a panel cell of its own: a tone curve, a texture, a frame,
// a centre point (two numbers), or a preset strip (virtual: fixed presets that
// ignore updates and are never archived).
//
// The cell class is kept by name; the panels map names to their cell views.
// The value list is guarded by a lock so a render on the image-processing
// queue never sees a half-replaced list; change announcements happen after
// the lock is released.
#include <memory>
#include <mutex>
#include <optional>

#include "effects/model/QBParameter.h"
#include "effects/model/QBValueObject.h"

class QBCustomCellParameter : public QBParameter {
public:
    static constexpr const char* kClassName = "QBCustomCellParameter";
    using Values = std::optional<QBValueList>;  // nullopt: no list at all

    static std::shared_ptr<QBCustomCellParameter> parameterWithCellClass(std::string cellClass, Values values,
                                                                         Text identifier);
    static std::shared_ptr<QBCustomCellParameter> parameterWithCellClass(std::string cellClass, Values values) {
        return parameterWithCellClass(std::move(cellClass), std::move(values), std::string());
    }

    Values values() const;
    // See the class comment; every call (but on a virtual parameter) announces "value".
    void updateValues(const Values& values, bool prepareUndo);
    const QBValueList& defaultValues() const { return *_defaultValues; }
    const std::optional<std::string>& cellClass() const { return _cellClass; }
    bool virtualParameter() const { return _virtual; }
    void setVirtualParameter(bool v) { _virtual = v; }

    bool isModified() const override;
    void reset() override;
    void resetNoUndo() override;
    uint64_t hash() const override;

    std::shared_ptr<QBParameter> copy() const override;
    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(umbrix::archive::Encoder& coder) const override;
    static bool decodeCustomCell(QBCustomCellParameter& p, umbrix::archive::Decoder& coder);

private:
    mutable std::mutex _lock;
    Values _values;
    std::shared_ptr<const QBValueList> _defaultValues = std::make_shared<const QBValueList>();
    std::optional<std::string> _cellClass;
    bool _virtual = false;
};
