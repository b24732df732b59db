/*
 * Gives each test its own preset folders, settings file and main queue, so that tests neither see
 * nor alter the presets of the user running them. SetUp saves the process-wide settings path and
 * environment variables before redirecting them, and TearDown puts them back before deleting the
 * folder. The paths are empty until SetUp has run, so a derived fixture with its own SetUp must
 * call this one first. Tests then fill the folders with writePreset, which takes its parameters
 * from exposure.
 */
#pragma once
// A private world for preset tests: a temporary folder holding the data home
// (XDG_DATA_HOME), the resources folder (UMBRIX_RESOURCES_DIR) and the
// settings file, restored afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "effects/model/QBParameter.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/foundation/Settings.h"
#include "presets/QBPreset.h"

namespace umbrix::test {

class PresetFolderFixture : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::filesystem::path resources;  // UMBRIX_RESOURCES_DIR
    // SetUp only names the resource and preset folders; they come into being when writePreset
    // saves into them.
    std::filesystem::path builtIn;    // resources / "Presets"
    std::filesystem::path userRoot;   // XDG_DATA_HOME / ... / "Presets"
    umbrix::ManualMainQueue main;
    // Declared after `main` so that it is destroyed first, while the queue it refers to still
    // exists.
    umbrix::ScopedMainQueue installed{main};

    void SetUp() override {
        namespace fs = std::filesystem;
        // The process id keeps test programs running side by side apart, and the test name
        // separates tests within one.
        dir = fs::temp_directory_path() / ("umbrix-presets-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        previousSettings_ = umbrix::Settings::standard().file();
        umbrix::Settings::standard().setFile(dir / "settings.conf");
        keep("XDG_DATA_HOME", previousData_);
        keep("UMBRIX_RESOURCES_DIR", previousResources_);
        resources = dir / "resources";
        builtIn = resources / "Presets";
        userRoot = dir / "data" / "Quillbeck Software" / "Umbrix" / "Presets";
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("UMBRIX_RESOURCES_DIR", resources.c_str(), 1);
    }
    void TearDown() override {
        restore("XDG_DATA_HOME", previousData_);
        restore("UMBRIX_RESOURCES_DIR", previousResources_);
        umbrix::Settings::standard().setFile(previousSettings_);
        std::filesystem::remove_all(dir);
    }

    // Parameters with one exposure value (distinct values give distinct
    // presets; nullopt gives a preset without parameters).
    static QBPresetParameters exposure(std::optional<float> value) {
        QBPresetParameters parameters;
        if (!value) return parameters;
        auto p = QBParameter::parameterWithName(std::string("Exposure"), -100, 100, 0,
                                                std::string("QBExposureEffect_Exposure"));
        p->setValue(*value);
        parameters["QBBasicTuneGroup"]["QBExposureEffect_Exposure"] = p;
        return parameters;
    }

    // Writes a preset file (folders made as needed) and answers its object.
    static QBPresetRef writePreset(const std::filesystem::path& path, std::optional<float> value) {
        std::filesystem::create_directories(path.parent_path());
        auto preset = QBPreset::initWithPath(path);
        if (value) preset->setParameters(exposure(value));
        // A failed save is reported without ending the test, since a fatal assertion cannot be
        // used in a function that returns a value.
        EXPECT_TRUE(preset->save()) << path;
        return preset;
    }

private:
    // The value is copied because a later setenv may invalidate the pointer from getenv. An unset
    // variable leaves the slot empty.
    static void keep(const char* name, std::optional<std::string>& slot) {
        if (const char* v = std::getenv(name)) slot = v;
    }
    // A variable that was set to an empty text gets that text back, while one that was not set is
    // removed again.
    static void restore(const char* name, const std::optional<std::string>& slot) {
        if (slot) ::setenv(name, slot->c_str(), 1);
        else ::unsetenv(name);
    }
    std::filesystem::path previousSettings_;
    std::optional<std::string> previousData_, previousResources_;
};

}  // namespace umbrix::test
