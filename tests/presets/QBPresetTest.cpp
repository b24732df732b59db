// Preset files: reading, writing, identity, favourite marks, names and the
// strict reader.
#include "presets/QBPreset.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <cstdlib>
#include <random>

#include "document/QBLayer.h"
#include "document/QBPresetForm.h"
#include "effects/model/QBCustomCellParameter.h"
#include "effects/textures/QBTexture.h"
#include "imaging/QBToneCurve.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/foundation/Settings.h"

namespace fs = std::filesystem;
using umbrix::archive::Dictionary;
using umbrix::archive::Object;

namespace {

// The value is set after the slider is made with 0, so it is a change from the initial value and
// not a new initial value.
QBParameterRef slider(const char* name, const char* identifier, float value) {
    auto p = QBParameter::parameterWithName(std::string(name), -100, 100, 0, std::string(identifier));
    p->setValue(value);
    return p;
}

// The cell starts with a straight line between two points and gets the wanted curve as an update,
// so the initial curve and the current one stay apart.
QBParameterRef curveCell(std::vector<umbrix::Point> points) {
    auto p = QBCustomCellParameter::parameterWithCellClass(
        "QBToneCurveCell", QBValueList{Object(QBToneCurve::curveWithPoints({{0, 0}, {1, 1}}, 0.5))}, std::string());
    std::static_pointer_cast<QBCustomCellParameter>(p)->updateValues(
        QBValueList{Object(QBToneCurve::curveWithPoints(points, 0.5))}, false);
    return p;
}

// The outer key names the group and the inner one the parameter. Every call builds new parameter
// objects, so a test can alter its result without touching another sample.
QBPresetParameters sample() {
    QBPresetParameters parameters;
    parameters["QBBasicTuneGroup"]["QBExposureEffect_Exposure"] = slider("Exposure", "QBExposureEffect_Exposure", 20);
    parameters["QBBasicTuneGroup"]["QBContrastEffect_contrast"] = slider("Contrast", "QBContrastEffect_contrast", -35);
    parameters["QBCurveGroup"][""] = curveCell({{0, 0}, {0.3f, 0.2f}, {0.7f, 0.85f}, {1, 1}});
    return parameters;
}

class QBPresetTest : public ::testing::Test {
protected:
    fs::path dir;
    fs::path previousSettings;
    umbrix::ManualMainQueue main;
    // Declared after the queue it refers to and so destroyed before it: the installation ends
    // while the queue still exists.
    umbrix::ScopedMainQueue installed{main};

    void SetUp() override {
        // The process number and the test name keep runs at the same time out of each other's
        // folders; the removal below clears what an earlier run with the same number may have
        // left.
        dir = fs::temp_directory_path() /
              ("umbrix-preset-test-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The settings are shared by the whole process. The tests write favourite marks there, so
        // the file is redirected into the test folder and the old path is kept for TearDown.
        previousSettings = umbrix::Settings::standard().file();
        umbrix::Settings::standard().setFile(dir / "settings.conf");
    }
    void TearDown() override {
        // The settings are pointed back first, so that they no longer use a file in the folder
        // about to be removed.
        umbrix::Settings::standard().setFile(previousSettings);
        fs::remove_all(dir);
    }

    // Writes past the preset classes, so a test can place contents that save() would not produce.
    // The folder must exist already.
    void writeBytes(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    }
};

TEST_F(QBPresetTest, RoundTripKeepsParametersIdentifierAndHash) {
    auto preset = QBPreset::initWithPath(dir / "Soft Look.qbp");
    ASSERT_NE(preset, nullptr);
    preset->setParameters(sample());
    ASSERT_TRUE(preset->save());

    auto back = QBPreset::initWithPath(dir / "Soft Look.qbp");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->name(), "Soft Look");
    EXPECT_EQ(back->amount(), 100);
    EXPECT_TRUE(back->hasParameters());
    EXPECT_EQ(back->presetID(), preset->presetID());
    // Checks the length on its own, since two empty identifiers would also pass the comparison
    // above.
    EXPECT_EQ(back->presetID().size(), 32u);
    EXPECT_EQ(back->hash(), preset->hash());
    EXPECT_TRUE(back->isEqual(*preset));
    // Writing what was read gives the same bytes, so archiving does not depend on which object
    // does it.
    EXPECT_EQ(back->archivedData(), preset->archivedData());

    const auto& p = *back->parameters();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p.at("QBBasicTuneGroup").at("QBExposureEffect_Exposure")->value(), 20);
    EXPECT_EQ(p.at("QBBasicTuneGroup").at("QBContrastEffect_contrast")->value(), -35);
    auto curve = std::dynamic_pointer_cast<QBCustomCellParameter>(p.at("QBCurveGroup").at(""));
    // The cast gives null if the entry came back as another kind of parameter, so this is checked
    // before the cell is used.
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->cellClass(), std::optional<std::string>("QBToneCurveCell"));
    ASSERT_TRUE(curve->values() && curve->values()->size() == 1);
    auto tone = (*curve->values())[0].as<QBToneCurve>();
    ASSERT_NE(tone, nullptr);
    // Four points are those of the sample; a cell that had kept its initial curve would have two.
    EXPECT_EQ(tone->controlPoints().size(), 4u);

    // The preset owns copies: changing the source changes nothing.
    QBPresetParameters source = sample();
    preset->setParameters(source);
    const std::string id = preset->presetID();
    // Changes the very object that was handed to setParameters. If the preset shared it, its
    // identifier would change with the value.
    source["QBBasicTuneGroup"]["QBExposureEffect_Exposure"]->setValue(50);
    EXPECT_EQ(preset->presetID(), id);
}

TEST_F(QBPresetTest, MissingFileEmptyPresetAndOlderListForm) {
    auto preset = QBPreset::initWithPath(dir / "New.qbp");
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->name(), "New");
    EXPECT_EQ(preset->path(), dir / "New.qbp");
    EXPECT_FALSE(preset->hasParameters());
    // Having no parameters still gives a dictionary to read, an empty one and not a null.
    EXPECT_TRUE(preset->parameters()->empty());
    // Opening a path that does not exist creates nothing on disk; the file comes with save().
    EXPECT_FALSE(fs::exists(dir / "New.qbp"));
    ASSERT_TRUE(preset->save());
    EXPECT_TRUE(fs::exists(dir / "New.qbp"));
    // A saved preset without parameters reads back as a valid one, unlike a damaged file, which
    // gives null.
    auto empty = QBPreset::initWithPath(dir / "New.qbp");
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->hasParameters());

    // The older form: a list under the key reads as no parameters.
    Dictionary root;
    // The archive is built by hand, since save() writes a dictionary under this key.
    root.set(QBPresetParametersKey, Object::array({Object::string("x")}));
    auto bytes = umbrix::archive::KeyedArchiver::archivedData(Object::dictionary(root));
    ASSERT_TRUE(bytes);
    writeBytes(dir / "Old.qbp", *bytes);
    auto old = QBPreset::initWithPath(dir / "Old.qbp");
    ASSERT_NE(old, nullptr);
    EXPECT_FALSE(old->hasParameters());
    // Every preset without parameters has the same identifier.
    EXPECT_EQ(old->presetID(), empty->presetID());
    // No file was ever made at this path, and the name differs too, so neither goes into the
    // identifier.
    EXPECT_EQ(QBPreset::initWithPath(dir / "Other.qbp")->presetID(), empty->presetID());
}

TEST_F(QBPresetTest, RenamingNumbersAndCarriesTheMark) {
    auto preset = QBPreset::initWithPath(dir / "Mine.qbp");
    preset->setParameters(sample());
    ASSERT_TRUE(preset->save());
    preset->setFavorite(true);
    // Occupies the wanted name, so the renaming below has to number.
    writeBytes(dir / "Soft Look.qbp", preset->archivedData());

    // The name is passed by reference and comes back as the one really used: "Soft Look" goes in
    // and "Soft Look 2" comes out.
    std::string name = "Soft Look";
    QBPresetError error;
    ASSERT_TRUE(preset->setName(name, &error)) << error.message;
    EXPECT_EQ(name, "Soft Look 2");
    EXPECT_EQ(preset->name(), "Soft Look 2");
    EXPECT_TRUE(fs::exists(dir / "Soft Look 2.qbp"));
    EXPECT_FALSE(fs::exists(dir / "Mine.qbp"));
    EXPECT_TRUE(preset->favorite());
    // A second object read from the new file sees the mark too, so it is not merely a flag in the
    // renamed object.
    EXPECT_TRUE(QBPreset::initWithPath(dir / "Soft Look 2.qbp")->favorite());

    // Names that cannot be file names change nothing.
    for (std::string bad : {std::string(), std::string("a/b"), std::string(".hidden"), std::string("tab\there"),
                            std::string("nul\0x", 5), std::string(252, 'x')}) {
        // setName may write to its argument, so it gets its own copy and the message still shows
        // the name that was tried.
        std::string n = bad;
        QBPresetError e;
        EXPECT_FALSE(preset->setName(n, &e)) << bad;
        EXPECT_EQ(e.message, "This name cannot be used for a preset");
        EXPECT_EQ(e.code, -1);
        EXPECT_EQ(preset->name(), "Soft Look 2");
    }
    // The extension counts towards the usual limit of 255 bytes for a file name: 251 and the four
    // of ".qbp" make 255, while the 252 refused above would make 256.
    EXPECT_TRUE(QBPreset::isUsableName(std::string(251, 'x')));

    // Copying onto an existing file: a conflict, nothing changes.
    EXPECT_FALSE(preset->copyToPath(dir / "Soft Look.qbp", true, &error));
    // Copying differs from renaming here: a taken path is refused and not numbered.
    EXPECT_EQ(error.message, "Preset name conflict");
    EXPECT_EQ(error.code, -1);
    EXPECT_EQ(preset->path(), dir / "Soft Look 2.qbp");
    EXPECT_TRUE(fs::exists(dir / "Soft Look 2.qbp"));

    // A copy that cannot be written leaves the preset as it was.
    EXPECT_FALSE(preset->copyToPath(dir / "missing" / "x.qbp", false, &error));
    // The path changes only once the copy has succeeded, so after a failure the object still
    // points to its existing file.
    EXPECT_EQ(preset->path(), dir / "Soft Look 2.qbp");
    EXPECT_TRUE(preset->favorite());
}

TEST_F(QBPresetTest, NewParametersKeepNameAndMark) {
    auto preset = QBPreset::initWithPath(dir / "Look.qbp");
    preset->setParameters(sample());
    preset->setFavorite(true);
    const std::string id = preset->presetID();
    const auto hash = preset->hash();
    QBPresetParameters changed = sample();
    // A single step, from 20 to 21, must be enough for a new identifier and a new hash.
    changed["QBBasicTuneGroup"]["QBExposureEffect_Exposure"]->setValue(21);
    preset->setParameters(changed);
    EXPECT_NE(preset->presetID(), id);
    EXPECT_NE(preset->hash(), hash);
    EXPECT_EQ(preset->name(), "Look");
    // The identifier has changed, yet the mark is still there: new parameters take it along.
    EXPECT_TRUE(preset->favorite());

    // Same name and values elsewhere: equal, one shared mark.
    fs::create_directories(dir / "other");
    // setParameters has changed the object only, so it must be saved before its file can be
    // copied.
    ASSERT_TRUE(preset->save());
    fs::copy_file(dir / "Look.qbp", dir / "other" / "Look.qbp");
    auto twin = QBPreset::initWithPath(dir / "other" / "Look.qbp");
    ASSERT_NE(twin, nullptr);
    EXPECT_TRUE(twin->isEqual(*preset));
    EXPECT_TRUE(twin->favorite());
    // Changes the name of the object and leaves the file alone. The name counts for equality but
    // not for the mark, so the twin is no longer equal and still a favourite.
    twin->setNameInMemory("Look B");
    EXPECT_FALSE(twin->isEqual(*preset));
    EXPECT_TRUE(twin->favorite());
}

TEST_F(QBPresetTest, FormerHashCollisionsNowDiffer) {
    // Two sliders of one name with their values swapped, and two equal ones
    // (which cancelled out) against none: the former hashes matched.
    QBPresetParameters a, b, c, d;
    a["G"]["E_a"] = slider("Amount", "E_a", 10);
    a["G"]["E_b"] = slider("Amount", "E_b", 20);
    b["G"]["E_a"] = slider("Amount", "E_a", 20);
    b["G"]["E_b"] = slider("Amount", "E_b", 10);
    // XOR of two equal hashes is zero whatever the value, so this pair and the pair in d would
    // both combine to nothing.
    c["G"]["E_a"] = slider("Amount", "E_a", 5);
    c["G"]["E_b"] = slider("Amount", "E_b", 5);
    d["G"]["E_c"] = slider("Other", "E_c", 0);
    d["G"]["E_d"] = slider("Other", "E_d", 0);
    // Makes sure the example still bites: the parameter hashes combine to the same XOR for both
    // sets, so the difference found below must come from how the preset combines them.
    EXPECT_EQ(a.at("G").at("E_a")->hash() ^ a.at("G").at("E_b")->hash(),
              b.at("G").at("E_a")->hash() ^ b.at("G").at("E_b")->hash());
    // Both objects take the same path and so the same name, which leaves the parameters as the
    // only difference.
    auto pa = QBPreset::initWithPath(dir / "P.qbp"), pb = QBPreset::initWithPath(dir / "P.qbp");
    pa->setParameters(a);
    pb->setParameters(b);
    EXPECT_FALSE(pa->isEqual(*pb));
    EXPECT_NE(pa->hash(), pb->hash());
    auto pc = QBPreset::initWithPath(dir / "P.qbp"), pd = QBPreset::initWithPath(dir / "P.qbp");
    pc->setParameters(c);
    pd->setParameters(d);
    EXPECT_FALSE(pc->isEqual(*pd));
}

// A keyed archive whose "$objects" entry 1 is an array holding itself.
std::vector<std::uint8_t> cyclicArchive() {
    // Nodes put into a dictionary or an array belong to it from then on, so freeing the top at the
    // end frees the whole tree.
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(top, "$version", plist_new_uint(100000));
    plist_t t = plist_new_dict();
    plist_dict_set_item(t, "root", plist_new_uid(1));
    plist_dict_set_item(top, "$top", t);
    plist_t objects = plist_new_array();
    // References count positions in this list, so the order of appending matters: "$null" is 0,
    // the array 1 and its class 2.
    plist_array_append_item(objects, plist_new_string("$null"));
    plist_t array = plist_new_dict();
    plist_t items = plist_new_array();
    // Reference 1 is the array itself. A reader that followed it without keeping track would never
    // come to an end.
    plist_array_append_item(items, plist_new_uid(1));
    plist_dict_set_item(array, "NS.objects", items);
    plist_dict_set_item(array, "$class", plist_new_uid(2));
    plist_array_append_item(objects, array);
    plist_t cls = plist_new_dict();
    plist_dict_set_item(cls, "$classname", plist_new_string("NSArray"));
    plist_t classes = plist_new_array();
    plist_array_append_item(classes, plist_new_string("NSArray"));
    plist_array_append_item(classes, plist_new_string("NSObject"));
    plist_dict_set_item(cls, "$classes", classes);
    plist_array_append_item(objects, cls);
    plist_dict_set_item(top, "$objects", objects);
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(top, &bin, &length);
    // The library's buffer is copied before it is freed, so the result owns its bytes.
    std::vector<std::uint8_t> bytes(bin, bin + length);
    std::free(bin);
    plist_free(top);
    return bytes;
}

TEST_F(QBPresetTest, DamagedFilesGiveNoPreset) {
    auto good = QBPreset::initWithPath(dir / "Good.qbp");
    good->setParameters(sample());
    // The bytes come straight from the object; nothing has to be saved first.
    const auto bytes = good->archivedData();

    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> cases;
    cases.push_back({"truncated", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2)});
    // A fixed seed gives the same noise on every run, so the case cannot pass one day and fail the
    // next.
    std::mt19937 rng(3);
    std::vector<std::uint8_t> noise(4096);
    for (auto& v : noise) v = std::uint8_t(rng());
    cases.push_back({"random", noise});
    // A sound archive of the wrong shape: its root is a string where a preset needs a dictionary.
    auto stringRoot = umbrix::archive::KeyedArchiver::archivedData(Object::string("QBPresetParametersKey"));
    cases.push_back({"string root", *stringRoot});
    // A group entry that is a string, and a parameter entry that is a number.
    Dictionary groups, inner, root1, root2;
    groups.set("QBBasicTuneGroup", Object::string("nope"));
    root1.set(QBPresetParametersKey, Object::dictionary(groups));
    cases.push_back({"string group", *umbrix::archive::KeyedArchiver::archivedData(Object::dictionary(root1))});
    inner.set("QBExposureEffect_Exposure", Object::number(3));
    Dictionary groups2;
    groups2.set("QBBasicTuneGroup", Object::dictionary(inner));
    root2.set(QBPresetParametersKey, Object::dictionary(groups2));
    cases.push_back({"number parameter", *umbrix::archive::KeyedArchiver::archivedData(Object::dictionary(root2))});
    // An unknown class name.
    std::string text(bytes.begin(), bytes.end());
    const auto at = text.find("QBParameter");
    ASSERT_NE(at, std::string::npos);
    std::vector<std::uint8_t> unknown = bytes;
    // Turns the class name into "QBXarameter". The length stays the same, so the offsets inside
    // the archive remain right and the unknown class is the only damage.
    unknown[at + 2] = 'X';
    cases.push_back({"unknown class", unknown});
    cases.push_back({"cyclic", cyclicArchive()});
    std::vector<std::uint8_t> big = bytes;
    // Pads the good archive with zeros to 5 × 1,048,576 = 5,242,880 bytes.
    big.resize(5u << 20, 0);
    cases.push_back({"5 MiB", big});

    for (const auto& [what, data] : cases) {
        const fs::path p = dir / (what + ".qbp");
        writeBytes(p, data);
        EXPECT_EQ(QBPreset::initWithPath(p), nullptr) << what;
        // The same bytes are refused from memory as well, so the checks do not hang on the way
        // through a file.
        EXPECT_EQ(QBPreset::initWithData(data.data(), data.size()), nullptr) << what;
    }
}

TEST_F(QBPresetTest, TextureUnderTheCurveKeyResetsTheCurve) {
    auto layer = QBLayer::velmoraLayer();
    QBGroupRef curves = layer->groupWithIdentifier("QBCurveGroup");
    ASSERT_NE(curves, nullptr);
    std::shared_ptr<QBCustomCellParameter> cell;
    // The cell is found by its class name, since the group may hold other parameters; the cast
    // gives null for those and they are passed over.
    for (const auto& p : curves->parameters())
        if (auto c = std::dynamic_pointer_cast<QBCustomCellParameter>(p); c && c->cellClass() == "QBToneCurveCell")
            cell = c;
    ASSERT_NE(cell, nullptr);
    // The curve is bent first. On an untouched cell the reset checked below could not be told from
    // doing nothing.
    cell->updateValues(QBValueList{Object(QBToneCurve::curveWithPoints({{0, 0}, {0.5f, 0.8f}, {1, 1}}, 0.5))}, false);
    ASSERT_TRUE(cell->isModified());

    QBPresetParameters parameters;
    // The cell class is the right one but the value in it is a texture, so the mismatch shows only
    // when the value itself is looked at.
    auto wrong = QBCustomCellParameter::parameterWithCellClass("QBToneCurveCell",
                                                               QBValueList{Object(QBTexture::emptyTexture())}, std::string());
    parameters["QBCurveGroup"][""] = wrong;
    layer->activateParameters(&parameters);
    // The bent curve is neither kept nor replaced by the texture: the cell is back at its initial
    // state.
    EXPECT_FALSE(cell->isModified());
    ASSERT_TRUE(cell->values() && cell->values()->size() == 1);
    EXPECT_EQ((*cell->values())[0].instanceValue()->archiveClassName(), "QBToneCurve");
}

TEST_F(QBPresetTest, PresetFormHoldsWhatIsModified) {
    auto layer = QBLayer::velmoraLayer();
    // A new layer has nothing modified and gives an empty form.
    EXPECT_TRUE(presetParametersOfGroups(layer->groups()).empty());
    layer->parameterWithIdentifier("QBExposureEffect_Exposure")->setValue(20);
    const QBPresetParameters form = presetParametersOfGroups(layer->groups());
    // Groups in which nothing was changed leave no entry, so one moved slider gives one group with
    // one parameter.
    ASSERT_EQ(form.size(), 1u);
    EXPECT_EQ(form.begin()->second.size(), 1u);
    EXPECT_EQ(form.begin()->second.begin()->first, "QBExposureEffect_Exposure");
}

}  // namespace
