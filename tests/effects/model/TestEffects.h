/*
 * The effects override just the hooks a test needs and leave the rest to QBEffect, while the
 * groups decide which effects sit together. A changed parameter passes its effect's
 * parameterChanged, then the group, and ends in RecordingLayer, which turns each delegate call
 * into a short string. Tests address effects and parameters by position, so the order of the lists
 * here is part of what they rely on.
 */
#pragma once
// Small effects and groups used by the model tests, and a layer stand-in that
// records what reaches it.
#include <string>
#include <vector>

#include "effects/model/QBAmountParameter.h"
#include "effects/model/QBCustomCellParameter.h"
#include "effects/model/QBEffect.h"
#include "effects/model/QBGroup.h"
#include "effects/model/QBPicWithTitleSeparatorParameter.h"
#include "effects/model/QBSepparatorParameter.h"

// Like glow: the other sliders are inert while Amount sits at its default.
class TestAmountEffect : public QBEffect {
public:
    static constexpr const char* kClassName = "TestAmountEffect";
    std::string archiveClassName() const override { return kClassName; }
    // New parameter objects are made on each call, so two effects never share sliders. Amount has
    // to stay first because parameterChanged finds it by position.
    QBParameterList defaultParameters() override {
        return {QBParameter::parameterWithName("Amount", 0, 100, 0, std::string(kClassName) + "_Amount"),
                QBParameter::parameterWithName("Smooth", -100, 100, 0, std::string(kClassName) + "_Smooth")};
    }
    // Decides through notify whether the change is passed on; with a null notify there is nothing
    // to decide. Smooth set to 40 while Amount is 0 gives false, and after Amount moves to 10 the
    // same write gives true. Amount itself is recognised by address and gives true even when it
    // returns to its default.
    void parameterChanged(QBParameter& p, bool* notify) override {
        if (!notify) return;
        const auto& amount = parameters()[0];
        *notify = (&p == amount.get()) || amount->value() != amount->defaultValue();
    }
};

// Refuses the bypass, like the colour filter.
class TestBypassRefusingEffect : public QBEffect {
public:
    static constexpr const char* kClassName = "TestBypassRefusingEffect";
    std::string archiveClassName() const override { return kClassName; }
    // The answer does not depend on the CamData passed in, so a group holding this effect reports
    // work to do even when it is switched off.
    bool bypassOnDefaultParametersForCamData(const CamData&) override { return false; }
};

// Separators, then an unnamed centre cell behind them, like the vignette.
class TestCentreEffect : public QBEffect {
public:
    static constexpr const char* kClassName = "TestCentreEffect";
    std::string archiveClassName() const override { return kClassName; }
    // Size is at index 1 and the cell at index 3. Tests write to Size by that index as well as by
    // identifier.
    QBParameterList defaultParameters() override {
        using umbrix::archive::Number;
        using umbrix::archive::Object;
        return {QBPicWithTitleSeparatorParameter::parameterWithName("Title", "title_icon"),
                QBParameter::parameterWithName("Size", 0, 100, 50, std::string(kClassName) + "_Size"),
                QBSepparatorParameter::parameterWithName(std::nullopt, false),
                QBCustomCellParameter::parameterWithCellClass(
                    "QBVignetteControlCell",
                    QBValueList{Object::number(Number(0.5)), Object::number(Number(0.5))})};
    }
};

// Stores whatever parameter list it is given under another effect's class
// name, to make stored shapes that today's class does not have.
class TestStoredShapeEffect : public QBEffect {
public:
    // Both arguments are taken by value and moved into the members, so the caller may pass
    // temporaries.
    TestStoredShapeEffect(std::string storedName, QBParameterList list)
        : _name(std::move(storedName)), _list(std::move(list)) {}
    std::string archiveClassName() const override { return _name; }
    // Hands out the stored list, so repeated calls return the same parameter objects, unlike the
    // effects above, which build new ones.
    QBParameterList defaultParameters() override { return _list; }

private:
    std::string _name;
    QBParameterList _list;
};

class TestGroup : public QBGroup {
public:
    static constexpr const char* kClassName = "TestGroup";
    std::string archiveClassName() const override { return kClassName; }
    std::string name() const override { return "Test"; }
    // The order fixes the indexes that reach the layer: "effect:0" is the amount effect and
    // "effect:1" the centre effect. Each call builds new effects, so groups do not share them.
    std::vector<QBEffectRef> defaultEffects() const override {
        return {std::make_shared<TestAmountEffect>(), std::make_shared<TestCentreEffect>()};
    }
};

class TestBypassGroup : public QBGroup {
public:
    static constexpr const char* kClassName = "TestBypassGroup";
    std::string archiveClassName() const override { return kClassName; }
    std::string name() const override { return "Bypass"; }
    std::vector<QBEffectRef> defaultEffects() const override { return {std::make_shared<TestBypassRefusingEffect>()}; }
};

// Leaves defaultEffects to the base class; the case of a group without effects rests on that.
class TestEmptyGroup : public QBGroup {
public:
    static constexpr const char* kClassName = "TestEmptyGroup";
    std::string archiveClassName() const override { return kClassName; }
    std::string name() const override { return "Empty"; }
};

// Keeps the calls in order of arrival and ignores who sent them. Each callback has its own text,
// so a test can tell which route a change took. Clearing the list between steps is left to the
// test.
struct RecordingLayer : QBGroupDelegate {
    std::vector<std::string> calls;
    void childDidChangeState(QBChild&, const umbrix::UserInfo*) override { calls.push_back("state"); }
    void childDidToggleModifying(QBChild&) override { calls.push_back("modifying"); }
    void groupDidToggleEnabled(QBGroup&, bool e) override { calls.push_back(e ? "enabled:1" : "enabled:0"); }
    void groupDidChangeEffectAtIndex(QBGroup&, std::size_t i) override {
        calls.push_back("effect:" + std::to_string(i));
    }
    void groupEffectDidChangeModifyingState(QBGroup&, QBEffect&) override { calls.push_back("effectModifying"); }
};
