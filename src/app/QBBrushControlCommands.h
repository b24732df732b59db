/*
 * Adapts the tool bar to the command interface the tool states work with, so that they need no
 * knowledge of the widget behind it.
 */
#pragma once
// The mask and brush commands of the tool states over the canvas's brush and
// gradient tool bar (QBBrushControlController).
#include <QPointer>

#include "app/QBActionStateTargets.h"

class QBBrushControlController;

class QBBrushControlCommands final : public QBBrushCommandsPart {
public:
    explicit QBBrushControlCommands(QBBrushControlController* bar);
    QBBrushControlController* bar() const;

    void setEraseMaskEnabled(bool on) override;
    bool eraseMaskEnabled() const override;
    void setGradientModeActive(bool active) override;
    bool gradientModeActive() const override;
    bool showMaskEnabled() const override;
    void toggleShowMask() override;
    void clearMask() override;
    void invertMask() override;
    void fillMask() override;
    void fillLuminance() override;
    void increaseRadius() override;
    void decreaseRadius() override;
    void increaseSoftness() override;
    void decreaseSoftness() override;
    void hideAllPopups() override;
    void setOptionKeyPressed(bool pressed) override;
    void setOpacity(int opacity) override;
    int opacity() const override;

private:
    // Not owned. QPointer becomes null when the bar is deleted, so this object may outlive it; a
    // plain pointer would be left dangling.
    QPointer<QBBrushControlController> bar_;
};
