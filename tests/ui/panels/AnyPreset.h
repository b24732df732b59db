#pragma once
// A preset record for tests where only its identity matters: no values.
#include <memory>

#include "document/QBPresetSource.h"

class AnyPreset : public QBPresetSource {
public:
    std::shared_ptr<const QBPresetParameters> parameters() const override {
        return std::make_shared<QBPresetParameters>();
    }
    double amount() const override { return 100; }
    bool deleted() const override { return false; }
};
