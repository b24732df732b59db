// The built-in presets as the build makes them (resources/presets table,
// written by umbrix-cli preset build into the build tree's resources folder).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "document/QBLayer.h"
#include "document/QBLayerCoordinator.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/foundation/Settings.h"
#include "presets/QBPresetManager.h"
#include "presets/QBPresetRenderer.h"
#include "presets/QBPresetScene.h"

namespace {

namespace fs = std::filesystem;

// The presets and pictures must have been built into this folder before the tests run.
const fs::path kResources = fs::path(UMBRIX_BINARY_DIR) / "resources";

// The built-in presets read through the process's catalogue: built-in side
// from the build tree, the user's side and settings in a private folder.
class QBBuiltInPresetsTest : public ::testing::Test {
protected:
    // Done once for the suite and before any test asks for the shared manager, because that
    // manager belongs to the whole process. The first test checks that it took its built-in root
    // from here.
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("umbrix-builtin-presets-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        umbrix::Settings::standard().setFile(dir_ / "settings.conf");
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        ::setenv("UMBRIX_RESOURCES_DIR", kResources.c_str(), 1);
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    umbrix::ManualMainQueue main;
    // The queue is new for each test and is uninstalled before `main` is destroyed, as members go
    // in reverse order.
    umbrix::ScopedMainQueue installed{main};
    static fs::path dir_;
};
fs::path QBBuiltInPresetsTest::dir_;

TEST_F(QBBuiltInPresetsTest, TenGroupsOfFourToSixWithUniqueNamesAndIdentifiers) {
    QBPresetManager& manager = QBPresetManager::sharedManager();
    ASSERT_EQ(manager.roots().builtIn, kResources / "Presets");
    const auto groups = manager.defaultPresetGroups();
    const auto& order = QBPresetManager::orderedPresetGroupsNames();
    ASSERT_EQ(groups.size(), 10u);
    // The catalogue counts two groups beyond the ten default ones.
    EXPECT_EQ(manager.presetGroupsCount(), 12u);
    std::vector<QBPresetRef> all;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(groups[i]->name(), order[i]);
        EXPECT_GE(groups[i]->presetList().size(), 4u) << groups[i]->name();
        EXPECT_LE(groups[i]->presetList().size(), 6u) << groups[i]->name();
        for (const QBPresetRef& p : groups[i]->presetList()) all.push_back(p);
    }
    // The presets of all groups are compared in one list, so a name or identifier shared between
    // two groups is caught too. With at most 60 presets that is at most 1770 pairs.
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_TRUE(all[i]->hasParameters()) << all[i]->name();
        for (std::size_t j = i + 1; j < all.size(); ++j) {
            EXPECT_FALSE(QBPresetManager::namesEqualIgnoringCase(all[i]->name(), all[j]->name())) << all[i]->name();
            EXPECT_NE(all[i]->presetID(), all[j]->presetID()) << all[i]->name() << " / " << all[j]->name();
        }
        // Found again by the catalogue's pair.
        EXPECT_EQ(manager.presetWithName(all[i]->name(), all[i]->presetID()), all[i]);
    }
}

TEST_F(QBBuiltInPresetsTest, ActivatingByNameAndIdentifierAppliesThePresetToTheActiveLayer) {
    QBPresetManager& manager = QBPresetManager::sharedManager();
    ASSERT_EQ(manager.defaultPresetGroups().size(), 10u);
    const QBPresetRef preset = manager.defaultPresetGroups()[2]->presetList().at(1);
    const QBPresetRef other = manager.defaultPresetGroups()[5]->presetList().at(0);
    // The coordinator is shared by the process, so it is reset here and again at the end to keep
    // an active layer or preset from reaching other tests.
    QBLayerCoordinator::resetSharedCoordinator();
    auto layer = QBLayer::velmoraLayer();
    QBLayerCoordinator::activateLayer(layer);

    // Unknown pairs change nothing: a wrong identifier, a name that does
    // not go with the identifier, nothing at all.
    QBLayerCoordinator::activatePresetWithName(preset->name(), "0123456789abcdef0123456789abcdef");
    QBLayerCoordinator::activatePresetWithName(other->name(), preset->presetID());
    QBLayerCoordinator::activatePresetWithName("", "");
    EXPECT_EQ(QBLayerCoordinator::activePreset(), nullptr);

    QBLayerCoordinator::activatePresetWithName(preset->name(), preset->presetID());
    EXPECT_EQ(QBLayerCoordinator::activePreset(), preset);
    // Counts the comparisons really made, since the loop would also pass if it skipped every
    // parameter.
    std::size_t checked = 0;
    for (const auto& [group, stored] : *preset->parameters())
        for (const auto& [identifier, parameter] : stored) {
            // A preset may store values without an identifier or for parameters this layer does
            // not have; those cannot be compared.
            if (identifier.empty() || !layer->parameterWithIdentifier(identifier)) continue;
            EXPECT_FLOAT_EQ(layer->parameterWithIdentifier(identifier)->value(), parameter->value()) << identifier;
            ++checked;
        }
    EXPECT_GT(checked, 0u);
    QBLayerCoordinator::resetSharedCoordinator();
}

// A rendered picture's pixels as R, G, B floats.
std::vector<float> rgbOf(const QBImage& image) {
    // Pixels are four floats each with no gap between rows, and the first of the four is left out.
    // A 150 by 100 picture therefore gives 45000 values.
    std::vector<float> rgb;
    const float* p = image.data();
    for (std::size_t i = 0; i < image.imageWidth() * image.imageHeight(); ++i, p += 4)
        rgb.insert(rgb.end(), {p[1], p[2], p[3]});
    return rgb;
}

// Both lists must have the same length and must not be empty: `b` is read at each index of `a`,
// and the sum is divided by the size of `a`. For {0, 0.5} and {0.1, 0.5} the result is 0.05.
double meanAbsoluteDifference(const std::vector<float>& a, const std::vector<float>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(double(a[i]) - double(b[i]));
    return sum / double(a.size());
}

TEST_F(QBBuiltInPresetsTest, EveryPresetRendersItsOwnUsableLookOnTheScene) {
    QBPresetManager& manager = QBPresetManager::sharedManager();
    ASSERT_EQ(manager.defaultPresetGroups().size(), 10u);
    const auto scene = QBPresetScene::make(150, 100);
    // Rendering without a preset gives the picture that each look must differ from.
    const auto defaults = QBPresetRenderer::render(scene, nullptr);
    ASSERT_TRUE(defaults);
    const std::vector<float> base = rgbOf(*defaults);

    std::vector<std::pair<QBPresetRef, std::vector<float>>> looks;
    for (const QBPresetGroupRef& group : manager.defaultPresetGroups())
        for (const QBPresetRef& preset : group->presetList()) {
            const auto picture = QBPresetRenderer::render(scene, preset);
            main.runOnce();
            ASSERT_TRUE(picture) << preset->name();
            // The size has to match before the comparisons below, which walk two pixel lists by
            // the same index.
            ASSERT_EQ(picture->imageWidth(), 150u);
            ASSERT_EQ(picture->imageHeight(), 100u);
            std::vector<float> rgb = rgbOf(*picture);
            const auto& stored = *preset->parameters();
            // Only presets that store one of these three groups may show colour; any other must
            // keep red, green and blue equal to within 0.0001.
            const bool mayTint = stored.count("QBSplitToningGroup") || stored.count("QBDirtAndScratchesGroup") ||
                                 stored.count("QBPhotoFramesGroup");
            std::size_t finite = 0, extreme = 0, tinted = 0;
            for (std::size_t i = 0; i < rgb.size(); i += 3) {
                const float r = rgb[i], g = rgb[i + 1], b = rgb[i + 2];
                finite += std::isfinite(r) && std::isfinite(g) && std::isfinite(b);
                // Pure black or white as an 8-bit picture shows it.
                const float lo = 0.5f / 255, hi = 254.5f / 255;
                // A component counts as black up to about 0.00196 and as white from about 0.99804,
                // where it would round to 0 or 255. All three must agree, so pure red (1, 0, 0) is
                // neither.
                extreme += (r <= lo && g <= lo && b <= lo) || (r >= hi && g >= hi && b >= hi);
                tinted += std::abs(r - g) > 1e-4f || std::abs(g - b) > 1e-4f;
            }
            const std::size_t pixels = rgb.size() / 3;
            // Finite pixels need a check of their own, because comparisons with NaN are false and
            // such a pixel would count as neither extreme nor tinted.
            EXPECT_EQ(finite, pixels) << preset->name();
            // At most a third of the pixels may be extreme, which is 5000 of the 15000 here.
            // Multiplying avoids the rounding of an integer division.
            EXPECT_LE(extreme * 3, pixels) << preset->name() << ": " << extreme << " pure black or white pixels";
            if (!mayTint) EXPECT_EQ(tinted, 0u) << preset->name() << " is not neutral";
            // The average difference must be at least one step of an 8-bit picture.
            EXPECT_GE(meanAbsoluteDifference(rgb, base), 1.0 / 255) << preset->name() << " looks like the defaults";
            // Each look is compared with those before it, so every pair is checked once and a look
            // is never compared with itself.
            for (const auto& [earlier, seen] : looks)
                EXPECT_GE(meanAbsoluteDifference(rgb, seen), 1.0 / 255)
                    << preset->name() << " looks like " << earlier->name();
            // The pixels are moved away here, so this has to stay after the last use of `rgb`.
            looks.emplace_back(preset, std::move(rgb));
        }
    // Ten groups of at least four presets make 40; fewer would mean that the loop missed some.
    EXPECT_GE(looks.size(), 40u);
}

TEST_F(QBBuiltInPresetsTest, EveryGroupPictureExistsAtBothRatios) {
    QBPresetManager& manager = QBPresetManager::sharedManager();
    ASSERT_EQ(manager.presetGroupsCount(), 12u);
    std::size_t found = 0;
    for (std::size_t i = 0; i < manager.presetGroupsCount(); ++i) {
        const std::string large = manager.imageNameForPresetGroupIndex(i);
        const auto small = manager.thimbNameForPresetGroupIndex(i);
        ASSERT_TRUE(small) << large;
        for (const auto& [name, width, height] :
             {std::tuple{large, 60u, 40u}, std::tuple{*small, 30u, 20u}})
            for (const unsigned ratio : {1u, 2u}) {
                // The picture for ratio 2 carries "@2x" before the extension and has twice the
                // width and height, so a large picture of 60 by 40 becomes 120 by 80.
                const fs::path file =
                    kResources / "images" / (name + (ratio == 2 ? "@2x" : "") + ".png");
                const auto picture = QBImage::imageWithPath(file.string());
                ASSERT_TRUE(picture && picture->hasData()) << file;
                EXPECT_EQ(picture->imageWidth(), width * ratio) << file;
                EXPECT_EQ(picture->imageHeight(), height * ratio) << file;
                ++found;
            }
    }
    // Twelve groups, two sizes and two ratios make 48 files.
    EXPECT_EQ(found, 48u);
}

}  // namespace
