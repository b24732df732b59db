#pragma once
// The panel-wide enabled switch that every outline cell binds as "enabled2":
// one observable flag, "content".
#include "platform/foundation/PropertyNotifier.h"

class QBEnabledStateController : public umbrix::PropertyNotifier {
public:
    bool content() const { return content_; }
    // Announces "content" when it changes.
    void setContent(bool content);

private:
    bool content_ = true;
};
