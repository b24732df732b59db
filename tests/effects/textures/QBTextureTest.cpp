/*
 * Checks the texture catalogue, the texture objects and the overlay that blends a texture into a
 * picture. A fixture writes a small catalogue into a temporary folder and installs its manager as
 * the shared default, through which textures then find their file and starting blend mode. The
 * overlay is tested on raw float buffers for blend values, cropping and equality of its two forms,
 * then through the effect with a catalogue image. The last test follows thumbnails into their
 * cache folder.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <random>

#include <sys/stat.h>
#include <unistd.h>

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "effects/model/QBEffectRegistry.h"
#include "effects/textures/QBDirtAndScratchesEffect.h"
#include "effects/textures/QBDirtAndScratchesGroup.h"
#include "effects/textures/QBTexture.h"
#include "effects/textures/QBTextureThumbnail.h"
#include "platform/files/AtomicFile.h"
#include "effects/textures/QBTexturesManager.h"
#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"

namespace fs = std::filesystem;
using umbrix::archive::KeyedArchiver;
using umbrix::archive::KeyedUnarchiver;
using umbrix::archive::Object;

namespace {

// The folder is created first, so callers can name any nested path. The assertions leave this
// helper only; after a failed write the calling test goes on without the file.
void writePng(const fs::path& file, int w, int h, int seed = 0) {
    fs::create_directories(file.parent_path());
    std::vector<uint8_t> px(size_t(w) * h * 3);
    // Each byte depends on position, channel and seed, so files with different seeds hold
    // different pixels. With seed 1 the first pixel is (1, 51, 101); the mask wraps larger sums at
    // 256.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) px[(size_t(y) * w + x) * 3 + c] = uint8_t((x * 37 + y * 11 + c * 50 + seed) & 255);
    auto out = OIIO::ImageOutput::create(file.string());
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->open(file.string(), OIIO::ImageSpec(w, h, 3, OIIO::TypeDesc::UINT8)));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, px.data()));
    out->close();
}

// Covers the cases the blend mode test needs: two known names, one name without a mode ("Hard
// Mix") and an unrelated key that has to survive loading.
const char* kPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>x</key><dict><key>DefaultBlendMode</key><string>Multiply</string><key>Other</key><string>kept</string></dict>
<key>y</key><dict><key>DefaultBlendMode</key><string>Hard Mix</string></dict>
<key>z</key><dict><key>DefaultBlendMode</key><string>Screen</string></dict>
</dict></plist>)";

// A catalogue of its own in a temporary resources folder:
//   UmbrixTextures/A/x.png, UmbrixTextures/A/Nested/y.png, UmbrixTextures/B/z.png,
//   UmbrixTextures/B/notes.txt, and a 1 x 1 user image outside it.
class TextureCatalogue : public ::testing::Test {
protected:
    // Runs before every test of the fixture, so each one may delete or replace files without
    // affecting the next.
    void SetUp() override {
        // Process id and test name keep tests that run at the same time out of each other's
        // folders.
        dir = fs::temp_directory_path() / ("umbrix-textures-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run with the same process id might have left, since extra
        // files would change the lists.
        fs::remove_all(dir);
        const fs::path root = dir / "UmbrixTextures";
        writePng(root / "A" / "x.png", 16, 8, 1);
        writePng(root / "A" / "Nested" / "y.png", 12, 12, 2);
        writePng(root / "B" / "z.png", 8, 8, 3);
        std::ofstream(root / "B" / "notes.txt") << "not an image";
        std::ofstream(dir / "DefaultTextureParameters.plist") << kPlist;
        // A readable image of 1 x 1 that the tests expect to be refused as a texture.
        writePng(dir / "user" / "tiny.png", 1, 1);
        writePng(dir / "user" / "mine.png", 10, 10, 4);
        manager = std::make_shared<QBTexturesManager>(dir);
        // QBTexture's factory functions take no manager and look identifiers up through this
        // default, so it has to be in place before a test creates a texture.
        QBTexturesManager::setDefaultManager(manager);
    }
    void TearDown() override {
        // The default is shared by the whole process. It is cleared before the folder goes, so
        // later tests do not resolve textures against deleted files.
        QBTexturesManager::setDefaultManager(nullptr);
        fs::remove_all(dir);
    }
    fs::path dir;
    std::shared_ptr<QBTexturesManager> manager;
};

// Turns a list into comparable names, keeping its order; a texture without an identifier appears
// as "?".
std::vector<std::string> ids(const std::vector<std::shared_ptr<QBTexture>>& list) {
    std::vector<std::string> out;
    for (const auto& t : list) out.push_back(t->textureID().value_or("?"));
    return out;
}

// Uses EXPECT because the ASSERT macros need a function that returns void. A failed read comes
// back as null, which callers have to check.
std::shared_ptr<QBTexture> roundTrip(const std::shared_ptr<QBTexture>& t) {
    auto bytes = KeyedArchiver::archivedData(Object(t));
    EXPECT_TRUE(bytes.ok());
    auto back = KeyedUnarchiver::unarchive(bytes.value());
    EXPECT_TRUE(back.ok());
    return back.ok() ? back.value().as<QBTexture>() : nullptr;
}

}  // namespace

// The map has a key for each folder and also for each file, including the text file. A folder's
// list holds the images at any depth below it, whereas an image's own key leads to an empty list.
TEST_F(TextureCatalogue, NestedFoldersListImagesUnderEveryFolderAboveAndWarnOnDuplicates) {
    const auto& lists = manager->textures();
    std::vector<std::string> keys;
    for (const auto& [k, v] : lists) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"A", "A/Nested", "A/Nested/y.png", "A/x.png", "B", "B/notes.txt",
                                              "B/z.png"}));
    EXPECT_EQ(ids(lists.at("A")), (std::vector<std::string>{"y", "x"}));  // depth first, names in order
    EXPECT_EQ(ids(lists.at("A/Nested")), std::vector<std::string>{"y"});
    EXPECT_TRUE(lists.at("A/x.png").empty());
    EXPECT_EQ(ids(lists.at("B")), std::vector<std::string>{"z"});  // the text file is not an image
    EXPECT_NE(&manager->textures(), &manager->allTextures());

    // Identifiers are file names without the extension. y occurs in two lists but has one entry
    // here.
    EXPECT_EQ(manager->textureIDtoTextureMap().size(), 3u);
    EXPECT_EQ(manager->duplicateWarnings(), 1u);  // y is listed under "A" and "A/Nested"
    EXPECT_EQ(manager->pathForTextureWithID("y"), (dir / "UmbrixTextures" / "A" / "Nested" / "y.png").string());
    EXPECT_FALSE(manager->pathForTextureWithID("nothing"));
    EXPECT_TRUE(manager->defaultTexture()->isEmpty());
}

TEST_F(TextureCatalogue, MissingFolderAndPlistGiveEmptyCatalogue) {
    // A separate manager, so the shared default stays as the fixture set it.
    QBTexturesManager empty(dir / "nowhere");
    EXPECT_TRUE(empty.textures().empty());
    EXPECT_TRUE(empty.textureIDtoTextureMap().empty());
    EXPECT_FALSE(empty.defaultParamsForTexture(std::string("x")));
}

TEST_F(TextureCatalogue, DefaultBlendModesFromThePropertyList) {
    auto params = manager->defaultParamsForTexture(std::string("x"));
    ASSERT_TRUE(params);
    ASSERT_TRUE(params->find("DefaultBlendMode"));
    // The property list holds the name "Multiply"; loading replaces it with the index 4 that the
    // overlay works with.
    EXPECT_EQ(params->find("DefaultBlendMode")->numberValue().int64Value(), 4);
    EXPECT_TRUE(params->find("Other"));

    // An unknown name removes the key: the texture starts at Normal.
    auto unknown = manager->defaultParamsForTexture(std::string("y"));
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(unknown->find("DefaultBlendMode"));
    // Without a usable entry a texture starts at 0, Normal. That goes for y, whose name was
    // dropped, and for an identifier the list does not contain.
    EXPECT_EQ(QBTexture::textureWithID(std::string("y"), std::nullopt)->blendMode(), 0);
    EXPECT_EQ(QBTexture::textureWithID(std::string("x"), std::nullopt)->blendMode(), 4);
    EXPECT_EQ(QBTexture::textureWithID(std::string("z"), std::nullopt)->blendMode(), 5);
    EXPECT_EQ(QBTexture::textureWithID(std::string("none"), std::nullopt)->blendMode(), 0);

    // Another resource name drops the loaded list; names are never paths.
    manager->setPlistFileName("../DefaultTextureParameters");
    EXPECT_FALSE(manager->defaultParamsForTexture(std::string("x")));
    manager->setPlistFileName("DefaultTextureParameters");
    EXPECT_TRUE(manager->defaultParamsForTexture(std::string("x")));

    for (const char* name : {"Normal", "Soft Light", "Overlay", "Multiply", "Screen"})
        EXPECT_TRUE(QBTexturesManager::blendModeForName(name)) << name;
    EXPECT_FALSE(QBTexturesManager::blendModeForName("Color Burn"));
}

// A catalogue identifier decides which file is used, and a path given along with it is overridden.
// Saved settings therefore keep working when the installation has moved.
TEST_F(TextureCatalogue, CatalogueTexturesResolveByIdentifierOnly) {
    const std::string catalogue = *manager->pathForTextureWithID("x");
    // An outdated path (another machine, an older installation).
    auto outdated = QBTexture::textureWithID(std::string("x"), std::string("/old/place/x.png"));
    EXPECT_FALSE(outdated->isEmpty());
    EXPECT_EQ(outdated->texturePath(), catalogue);
    ASSERT_TRUE(outdated->image());
    // x.png is 16 wide and mine.png is 10, so the width tells which file was read.
    EXPECT_EQ(outdated->image()->imageWidth(), 16u);

    // A stored path to another readable image is ignored for a catalogue identifier.
    auto elsewhere = QBTexture::textureWithID(std::string("x"), (dir / "user" / "mine.png").string());
    EXPECT_FALSE(elsewhere->isEmpty());
    EXPECT_EQ(elsewhere->texturePath(), catalogue);
}

TEST_F(TextureCatalogue, TexturesOfOneCatalogueFileShareTheirPixels) {
    auto first = QBTexture::textureWithID(std::string("x"), std::nullopt);
    auto second = QBTexture::textureWithID(std::string("x"), std::string("/old/place/x.png"));
    ASSERT_TRUE(first->image());
    // Compares pointers: both textures must hold the same image object, not merely equal pixels.
    // The outdated path given to the second makes no difference.
    EXPECT_EQ(second->image(), first->image());
    EXPECT_NE(QBTexture::textureWithID(std::string("z"), std::nullopt)->image(), first->image());

    // User files are read for each texture: the file may change between them.
    const std::string mine = (dir / "user" / "mine.png").string();
    auto a = QBTexture::textureWithPath(mine), b = QBTexture::textureWithPath(mine);
    ASSERT_TRUE(a->image());
    EXPECT_NE(a->image(), b->image());

    // A catalogue file replaced on disk is read again; once nobody holds a
    // picture it is gone.
    const fs::path file = *manager->pathForTextureWithID("x");
    // A weak pointer watches the old picture without keeping it alive.
    const std::weak_ptr<QBImage> old = first->image();
    fs::remove(file);
    // The new file has another size, so a stale picture would show in the width. `first` and
    // `second` still hold the old one at this point.
    writePng(file, 20, 6, 5);
    auto third = QBTexture::textureWithID(std::string("x"), std::nullopt);
    ASSERT_TRUE(third->image());
    EXPECT_EQ(third->image()->imageWidth(), 20u);
    // These two are the last owners in the test. If the picture then expires, whatever shares it
    // between textures holds no owning reference of its own.
    first.reset();
    second.reset();
    EXPECT_TRUE(old.expired());
}

// Every path here must end in an empty texture without hanging or failing the render: a missing
// file, a pipe, a device, a link to that device, an image that is too small and a file with the
// wrong content.
TEST_F(TextureCatalogue, UnreadableUserFilesGiveAnEmptyTexture) {
    const fs::path fifo = dir / "user" / "pipe.png";
    // Opening a pipe for reading normally blocks until somebody writes to it, so a loader that
    // simply opened the path would stall the test here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = dir / "user" / "zero.png";
    // Reads from /dev/zero never end, and the link hides the device behind an ordinary image name.
    fs::create_symlink("/dev/zero", zero);
    std::ofstream(dir / "user" / "broken.png") << "not a png";

    for (const std::string& path : {(dir / "user" / "gone.png").string(), fifo.string(), std::string("/dev/zero"),
                                   zero.string(), (dir / "user" / "tiny.png").string(),
                                   (dir / "user" / "broken.png").string()}) {
        auto t = QBTexture::textureWithPath(path);
        // An empty texture ignores this, as the check for blend mode 0 below shows.
        t->setBlendMode(3);
        EXPECT_TRUE(t->isEmpty()) << path;
        EXPECT_FALSE(t->textureID()) << path;
        EXPECT_FALSE(t->texturePath()) << path;
        EXPECT_EQ(t->blendMode(), 0) << path;
        EXPECT_FALSE(t->image()) << path;

        // The render finishes and leaves the picture as it was.
        QBDirtAndScratchesEffect effect;
        effect.setTexture(QBTexture::textureWithPath(path), false);
        // At full amount, so an unchanged picture cannot be explained by a strength of zero.
        effect.parameterWithIdentifier(QBDirtAndScratchesEffect::amountIdentifier())->setValue(100);
        auto img = QBImage::createWithSize(4, 3);
        // Four by three pixels of four lanes make 48 floats, all within 0..1, so even a plain
        // clamp would leave them alone.
        for (size_t i = 0; i < 48; ++i) img->data()[i] = float(i) / 48.0f;
        std::vector<float> before(img->data(), img->data() + 48);
        // Passing no preprocessor is allowed here; the effect has to cope with null.
        effect.processImage(img, img, nullptr, nullptr);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), img->data())) << path;
    }

    auto user = QBTexture::textureWithPath((dir / "user" / "mine.png").string());
    // User files keep the extension in their identifier, unlike catalogue textures.
    EXPECT_EQ(user->textureID(), std::string("mine.png"));
    EXPECT_FALSE(user->isEmpty());
    EXPECT_FALSE(user->isCatalogueTexture());
}

TEST_F(TextureCatalogue, ArchiveEqualityAndCopy) {
    // Catalogue textures are stored without a path; user textures keep theirs.
    auto catalogue = QBTexture::textureWithID(std::string("x"), manager->pathForTextureWithID("x"));
    // x would start at 4 from the property list, so 5 proves that the archived mode is restored
    // and not looked up again.
    catalogue->setBlendMode(5);
    auto back = roundTrip(catalogue);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->textureID(), std::string("x"));
    // The path is gone, yet the texture is not empty, because its identifier still leads to the
    // catalogue file. Equality does not depend on the path either, since the original was created
    // with one.
    EXPECT_FALSE(back->texturePath());
    EXPECT_EQ(back->blendMode(), 5);
    EXPECT_FALSE(back->isEmpty());
    EXPECT_TRUE(back->isEqual(*catalogue));

    const std::string gone = (dir / "user" / "gone.png").string();
    auto user = QBTexture::textureWithID(std::string("gone.png"), gone);
    // The file does not exist, but a texture with identifier and path still keeps its blend mode.
    // That lets settings survive while a user's file is away.
    user->setBlendMode(1);
    auto userBack = roundTrip(user);
    ASSERT_TRUE(userBack);
    // Reading does not look at the file.
    EXPECT_EQ(userBack->texturePath(), gone);
    EXPECT_EQ(userBack->blendMode(), 1);
    EXPECT_TRUE(userBack->isEmpty());

    EXPECT_FALSE(roundTrip(QBTexture::emptyTexture())->textureID());

    // Two empty textures never compare equal; copies keep their blend mode.
    EXPECT_FALSE(QBTexture::emptyTexture()->isEqual(*QBTexture::emptyTexture()));
    EXPECT_EQ(QBTexture::emptyTexture()->hash(), 0u);
    auto x = QBTexture::textureWithID(std::string("x"), manager->pathForTextureWithID("x"));
    // Makes sure the starting mode is 4, so that the 1 set next is a real change for the copy to
    // carry over.
    ASSERT_EQ(x->blendMode(), 4);
    x->setBlendMode(1);
    auto copy = x->copy();
    EXPECT_EQ(copy->blendMode(), 1);
    EXPECT_TRUE(copy->isEqual(*x));
    EXPECT_EQ(copy->hash(), x->hash());
    copy->setBlendMode(0);
    // The blend mode is part of equality, and changing it on the copy does not reach the original,
    // or the two would still be equal.
    EXPECT_FALSE(copy->isEqual(*x));
}

// ----------------------------------------------------------------------------
// The overlay's pixel path.

namespace {

// One value everywhere makes the result independent of where the texture is sampled, so blend
// arithmetic can be checked alone. Alpha is 1.
std::vector<float> uniformTexture(size_t w, size_t h, float v) {
    std::vector<float> t(w * h * 4, v);
    for (size_t i = 0; i < w * h; ++i) t[i * 4] = 1.0f;
    return t;
}

// Calls the overlay on packed buffers and returns the result. Row strides are given in floats,
// four per pixel, and the slider amount of -100..100 is converted by strength() first.
std::vector<float> run(std::vector<float> in, size_t w, size_t h, const std::vector<float>& tex, size_t tw,
                       size_t th, int mode, float amount, umbrix::Size original, umbrix::Rect crop) {
    std::vector<float> out(in.size());
    QBDirtAndScratchesEffect::overlay(in.data(), out.data(), w, h, w * 4, tex.data(), tw, th, tw * 4, mode,
                                      QBDirtAndScratchesEffect::strength(amount), original, crop);
    return out;
}

}  // namespace

// Rows run eight pixels a step where the processor allows: bit for bit the
// one-pixel form in every blend mode, on widths with tails, a crop that
// samples the texture between texels, a negative and a positive amount, and
// picture values outside 0..1, signed zeros, NaN and infinities.
TEST(QBDirtAndScratchesEffect, EightPixelStepsEqualThePlainForm) {
    const float specials[] = {0.0f, -0.0f, 1.0f, -0.4f, 1.6f, NAN, INFINITY, -INFINITY, 0.5f};
    // The fixed seed repeats the same sequence on every run, so a failure can be reproduced.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_int_distribution<int> pick(0, int(std::size(specials)) - 1);
    const size_t tw = 23, th = 17;
    std::vector<float> tex(tw * th * 4);
    for (float& v : tex) v = unit(rng);
    // The widths cover the eight-pixel step: 1 and 7 are tail alone, 8 is one full step, 9 leaves
    // one pixel over, and 31 is three steps and seven pixels.
    for (const size_t w : {1u, 7u, 8u, 9u, 31u}) {
        const size_t h = 5;
        std::vector<float> in(w * h * 4);
        // About 15 percent of the values are special ones, scattered so that they meet ordinary
        // numbers within the same step.
        for (float& v : in) v = unit(rng) < 0.15f ? specials[pick(rng)] : unit(rng);
        for (const int mode : {0, 1, 3, 4, 5})
            for (const float amount : {-70.0f, 45.0f}) {
                // The picture is 1.7 times the rendered part. The crop reaches 1.3 times the width
                // and 1.2 times the height, so it lies inside and starts at a fractional position
                // for most widths.
                const umbrix::Size original{double(w) * 1.7, double(h) * 1.7};
                const umbrix::Rect crop(0.3 * double(w), 0.2 * double(h), double(w), double(h));
                std::vector<float> vector(in.size()), plain(in.size());
                QBDirtAndScratchesEffect::overlay(in.data(), vector.data(), w, h, w * 4, tex.data(), tw, th, tw * 4,
                                                  mode, QBDirtAndScratchesEffect::strength(amount), original, crop);
                // The final argument, false, selects the one-pixel form; all other arguments equal
                // those of the call above.
                QBDirtAndScratchesEffect::overlay(in.data(), plain.data(), w, h, w * 4, tex.data(), tw, th, tw * 4,
                                                  mode, QBDirtAndScratchesEffect::strength(amount), original, crop,
                                                  false);
                // Comparing bytes tells -0.0 from 0.0. Two NaNs are accepted whatever their bits,
                // since the payload may depend on the instructions used.
                for (size_t i = 0; i < in.size(); ++i)
                    EXPECT_TRUE(std::memcmp(&vector[i], &plain[i], sizeof(float)) == 0 ||
                                (std::isnan(vector[i]) && std::isnan(plain[i])))
                        << "w " << w << " mode " << mode << " amount " << amount << " at " << i << ": " << vector[i]
                        << " vs " << plain[i];
            }
    }
}

TEST(QBDirtAndScratchesEffect, Parameters) {
    QBDirtAndScratchesEffect effect;
    const auto& params = effect.parameters();
    ASSERT_EQ(params.size(), 2u);
    auto cell = effect.textureParameter();
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->cellClass(), std::string("QBDirtAndScratchesCell"));
    EXPECT_EQ(cell->identifier().value_or(""), "");
    EXPECT_TRUE(effect.texture()->isEmpty());
    EXPECT_EQ(params[1]->identifier(), std::string("QBDirtAndScratchesEffect_Amount"));
    EXPECT_EQ(params[1]->minValue(), -100);
    EXPECT_EQ(params[1]->maxValue(), 100);
    EXPECT_EQ(params[1]->defaultValue(), 0);

    // With no texture, Amount alone counts as a change but does not notify.
    EXPECT_FALSE(effect.hasChangedValues());
    params[1]->setValue(20);
    EXPECT_TRUE(effect.hasChangedValues());
    // Starts as true, so the false below must have been written by the call. It then stays false
    // for the texture parameter, where the call has to turn it to true.
    bool notify = true;
    effect.parameterChanged(*params[1], &notify);
    EXPECT_FALSE(notify);
    effect.parameterChanged(*cell, &notify);
    EXPECT_TRUE(notify);

    // Strength is signed: a negative amount moves the picture away from the blend result instead
    // of toward it.
    EXPECT_EQ(QBDirtAndScratchesEffect::strength(0), 0.0f);
    EXPECT_FLOAT_EQ(QBDirtAndScratchesEffect::strength(100), 1.0f);
    EXPECT_FLOAT_EQ(QBDirtAndScratchesEffect::strength(-100), -1.0f);

    auto group = QBEffectRegistry::shared().makeGroup("QBDirtAndScratchesGroup");
    ASSERT_TRUE(group);
    EXPECT_EQ(group->name(), "Texture Overlay");
}

// At amount 0 every mode leaves just the clamp to 0..1. Normal at 100 stops halfway between
// picture and texture: 0.4 and 0.8 give 0.6, and -100 goes the same distance the other way, to
// 0.2.
TEST(QBDirtAndScratchesEffect, AmountZeroClampsAndNormalMovesHalfway) {
    const size_t w = 5, h = 3;
    std::vector<float> in(w * h * 4);
    // The ramp runs from -0.3 to about 1.27, so values get cut at both ends, on the alpha lane
    // too.
    for (size_t i = 0; i < in.size(); ++i) in[i] = -0.3f + 1.6f * float(i) / float(in.size());
    auto tex = uniformTexture(4, 4, 0.8f);
    const umbrix::Size orig{double(w), double(h)};
    const umbrix::Rect crop(0, 0, double(w), double(h));
    // 17 has no blend formula of its own and checks that an unknown index is harmless at amount 0.
    for (int mode : {0, 1, 3, 4, 5, 17}) {
        auto out = run(in, w, h, tex, 4, 4, mode, 0, orig, crop);
        for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], std::clamp(in[i], 0.0f, 1.0f)) << mode;
    }
    std::vector<float> mid(w * h * 4, 0.4f);
    auto toward = run(mid, w, h, tex, 4, 4, 0, 100, orig, crop);
    auto away = run(mid, w, h, tex, 4, 4, 0, -100, orig, crop);
    for (size_t p = 0; p < w * h; ++p) {
        EXPECT_FLOAT_EQ(toward[p * 4], 0.4f);  // alpha untouched
        for (int c = 1; c < 4; ++c) {
            EXPECT_NEAR(toward[p * 4 + c], 0.6f, 1e-6f);
            EXPECT_NEAR(away[p * 4 + c], 0.2f, 1e-6f);
        }
    }
}

TEST(QBDirtAndScratchesEffect, BlendTable) {
    // `c` is the picture, `t` the texture. The expected values are written as the formula with its
    // numbers: soft light for 0.25 and 0.8 is 0.1 + 0.3 = 0.4, and overlay for 0.6 and 0.1 is 1 -
    // 0.72 = 0.28.
    struct Case {
        int mode;
        float c, t, expected;  // Amount 100
    } cases[] = {
        {1, 0.25f, 0.5f, 2 * 0.25f * 0.5f + 0.0f * 0.5f},  // t = 0.5 takes the square-root branch
        {1, 0.25f, 0.8f, 2 * 0.25f * 0.2f + 0.6f * 0.5f},
        {1, 0.25f, 0.2f, 0.6f * 0.0625f + 2 * 0.25f * 0.2f},
        {3, 0.4f, 0.9f, 2 * 0.4f * 0.9f},                  // switches on the picture
        {3, 0.6f, 0.1f, 1 - 2 * 0.4f * 0.9f},
        {4, 0.5f, 0.5f, 0.25f},
        {9, 0.5f, 0.5f, 0.25f},                            // any other index multiplies
        {5, 0.5f, 0.5f, 0.75f},
    };
    for (const auto& k : cases) {
        std::vector<float> in(4 * 4, k.c);
        auto out = run(in, 2, 2, uniformTexture(3, 3, k.t), 3, 3, k.mode, 100, {2, 2}, umbrix::Rect(0, 0, 2, 2));
        EXPECT_NEAR(out[1], k.expected, 1e-5f) << "mode " << k.mode << " c " << k.c << " t " << k.t;
        auto neg = run(in, 2, 2, uniformTexture(3, 3, k.t), 3, 3, k.mode, -100, {2, 2}, umbrix::Rect(0, 0, 2, 2));
        // A negative amount mirrors the blend around the picture value. For overlay with 0.6 and
        // 0.28 that is 1.2 - 0.28 = 0.92.
        EXPECT_NEAR(neg[1], std::clamp(2 * k.c - k.expected, 0.0f, 1.0f), 1e-5f) << "negative, mode " << k.mode;
    }
}

TEST(QBDirtAndScratchesEffect, CropShowsTheTextureOfTheFullRender) {
    // A texture of another aspect than the picture, with a horizontal and vertical ramp.
    const size_t tw = 40, th = 25;
    std::vector<float> tex(tw * th * 4);
    for (size_t y = 0; y < th; ++y)
        for (size_t x = 0; x < tw; ++x) {
            // Lanes 1 and 2 are ramps along x and y, so a shift or a wrong scale shows as a
            // difference. Lane 3 jumps between neighbouring texels and reacts to small sampling
            // errors.
            float* p = &tex[(y * tw + x) * 4];
            p[0] = 1;
            p[1] = float(x) / tw;
            p[2] = float(y) / th;
            p[3] = float((x * 7 + y * 3) % 11) / 11.0f;
        }
    const size_t W = 64, H = 48;
    // The picture is one gray, so whatever varies in the output comes from the texture.
    std::vector<float> picture(W * H * 4, 0.5f);
    auto full = run(picture, W, H, tex, tw, th, 0, 100, {double(W), double(H)}, umbrix::Rect(0, 0, double(W), double(H)));
    // The crop (16, 8, 32, 24) in y-up coordinates: buffer rows H - 8 - 24 ... H - 8.
    const size_t cx = 16, cy = 8, cw = 32, ch = 24;
    std::vector<float> part(cw * ch * 4, 0.5f);
    // The original size stays 64 x 48 although the buffer is 32 x 24; size and crop together tell
    // the overlay which part of the texture belongs here.
    auto cropped = run(part, cw, ch, tex, tw, th, 0, 100, {double(W), double(H)},
                       umbrix::Rect(double(cx), double(cy), double(cw), double(ch)));
    double worst = 0;
    for (size_t r = 0; r < ch; ++r)
        for (size_t x = 0; x < cw; ++x)
            for (int c = 0; c < 4; ++c) {
                const float a = cropped[(r * cw + x) * 4 + c];
                // Converts the y-up crop to buffer rows: 48 - 8 - 24 = 16, so row 0 of the cropped
                // render lies on row 16 of the full one, and column 0 on column 16.
                const float b = full[((H - cy - ch + r) * W + cx + x) * 4 + c];
                worst = std::max(worst, double(std::fabs(a - b)));
            }
    EXPECT_LT(worst, 1e-5);
    // The texture is not squeezed into the crop: the cropped render differs
    // from a full render of the crop alone.
    auto squeezed = run(part, cw, ch, tex, tw, th, 0, 100, {double(cw), double(ch)},
                        umbrix::Rect(0, 0, double(cw), double(ch)));
    EXPECT_NE(squeezed, cropped);
}

TEST_F(TextureCatalogue, EffectRendersACatalogueTexture) {
    QBDirtAndScratchesEffect effect;
    auto t = QBTexture::textureWithID(std::string("x"), std::nullopt);
    // x would start at Multiply, which on a black picture gives black and would hide the texture.
    t->setBlendMode(0);
    effect.setTexture(t, false);
    EXPECT_TRUE(effect.hasChangedValues());
    effect.parameterWithIdentifier(QBDirtAndScratchesEffect::amountIdentifier())->setValue(100);
    // The same size as x.png, so each pixel falls on one texel and no interpolation blurs the
    // comparison.
    auto img = QBImage::createWithSize(16, 8);
    for (size_t i = 0; i < 16 * 8 * 4; ++i) img->data()[i] = i % 4 == 0 ? 1.0f : 0.0f;
    QBPreprocessor pre;
    pre.setImage(img, nullptr, {16, 8}, umbrix::Rect(0, 0, 16, 8), CamData{});
    effect.processImage(img, img, nullptr, &pre);
    // Halfway toward the texture: at the texel centres the texture itself shows.
    const auto& texImage = *t->image();
    // Over black, halfway means half the texel value. Picture and texture are read with the same
    // row index, so an upside-down texture would fail as well.
    for (size_t y = 0; y < 8; y += 3)
        for (size_t x = 0; x < 15; x += 4)
            for (int c = 1; c < 4; ++c)
                EXPECT_NEAR(img->data()[(y * 16 + x) * 4 + c],
                            std::clamp(texImage.data()[(y * 16 + x) * 4 + c], 0.0f, 1.0f) * 0.5f, 1e-4f);
}

// Redirects the data folder into the fixture's directory, so the cache starts empty and its files
// can be counted.
TEST_F(TextureCatalogue, ThumbnailsAreCachedByContentAndSide) {
    const fs::path data = dir / "xdg";
    // The value is copied into a string because setenv may invalidate the pointer. Afterwards
    // `old` serves only to tell an unset variable from an empty one.
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    const fs::path previews = QBTextureThumbnail::texturesPreviewsFolderPath();
    EXPECT_EQ(previews, data / "Quillbeck Software" / "Umbrix" / "Textures" / "Previews");

    // The empty texture: a blank square, no file.
    auto empty = QBTextureThumbnail::squareThumbnailWithSide(*QBTexture::emptyTexture(), 8, true);
    EXPECT_EQ(empty->side, 8);
    EXPECT_TRUE(std::all_of(empty->rgba.begin(), empty->rgba.end(), [](uint8_t b) { return b == 0; }));
    // is_empty() throws for a missing path, so the folder must exist by now even though no
    // thumbnail has been stored.
    EXPECT_TRUE(fs::is_empty(previews));

    auto x = QBTexture::textureWithID(std::string("x"), std::nullopt);
    auto plain = QBTextureThumbnail::squareThumbnailWithSide(*x, 6, false);
    auto framed = QBTextureThumbnail::squareThumbnailWithSide(*x, 6, true);
    // Same texture and side, with and without a frame, must give two cache files; sharing one
    // would return the wrong picture for the other.
    EXPECT_EQ(std::distance(fs::directory_iterator(previews), fs::directory_iterator()), 2);
    EXPECT_EQ(framed->rgba[0], 255);  // border colour (1.0, 0.806, 0.451)
    // Colours are rounded to bytes, not cut off: 0.806 * 255 = 205.5 becomes 206.
    EXPECT_EQ(framed->rgba[1], 206);
    EXPECT_EQ(framed->rgba[2], 115);
    EXPECT_NE(plain->rgba, framed->rgba);
    // Read back from the cache: same size.
    auto again = QBTextureThumbnail::squareThumbnailWithSide(*x, 6, false);
    EXPECT_EQ(again->side, 6);
    EXPECT_EQ(again->rgba.size(), plain->rgba.size());
    // A cache write that fails still answers the thumbnail and leaves no file behind.
    umbrix::setAtomicFileFailingStep(umbrix::AtomicFileStep::kRename);
    auto uncached = QBTextureThumbnail::squareThumbnailWithSide(*x, 7, false);
    // The failing step is a global setting and has to be reset, or later file writes in this
    // process would fail too. Side 7 had not been requested before, so the call above did need to
    // write a new file.
    umbrix::setAtomicFileFailingStep(umbrix::AtomicFileStep::kNone);
    EXPECT_EQ(uncached->side, 7);
    // Still the two files for side 6: neither the thumbnail nor a temporary file remains after the
    // failed rename.
    EXPECT_EQ(std::distance(fs::directory_iterator(previews), fs::directory_iterator()), 2);

    // The environment belongs to the whole process, so the earlier state is restored, including
    // the case where the variable was not set at all.
    if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
}
