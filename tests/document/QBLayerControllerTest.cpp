// The layer stack: the layer list and its undo, the image and crop, change
// notifications and display flags, and the stored form.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "document/QBLayerController.h"
#include "document/QBMask.h"
#include "effects/model/QBParameter.h"
#include "imaging/QBCropDescription.h"
#include "imaging/QBImage.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/dispatch/ProcessingQueues.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoContext.h"

namespace {

namespace archive = umbrix::archive;

// Fills interleaved pixels of four floats. The first channel stays 1 and the third 0.5, while the
// second and fourth repeat every 7 and 5 pixels, so neighbours differ: pixel 8 gets 8 % 7 = 1,
// stored as 1/7, and 8 % 5 = 3, stored as 0.6.
std::shared_ptr<QBImage> picture(std::size_t w, std::size_t h) {
    auto img = QBImage::createWithSize(w, h);
    float* p = img->data();
    for (std::size_t i = 0; i < w * h; ++i) {
        p[4 * i] = 1;
        p[4 * i + 1] = float(i % 7) / 7.0f;
        p[4 * i + 2] = 0.5f;
        p[4 * i + 3] = float(i % 5) / 5.0f;
    }
    return img;
}

// Answers the same stored result for whatever image it is asked about; an empty optional means no
// face. A test sets `face` before make(), because the image goes in there.
struct FakeDetector : QBFaceDetector {
    std::optional<umbrix::Rect> face;
    std::optional<umbrix::Rect> firstFace(const QBImage&) override { return face; }
};

// Writes whatever keys it is given under the controller's class name.
class StoredController : public archive::Archivable {
public:
    // The function runs when the object is encoded, not here, so whatever it captures by reference
    // must live until the archive has been written.
    explicit StoredController(std::function<void(archive::Encoder&)> keys) : _keys(std::move(keys)) {}
    // The archive records this name, so decoding builds a QBLayerController from keys that the
    // test chose freely, including ones a real controller would not write.
    std::string archiveClassName() const override { return QBLayerController::kClassName; }
    void encodeWithCoder(archive::Encoder& coder) const override { _keys(coder); }

private:
    std::function<void(archive::Encoder&)> _keys;
};

// Declaration order matters: the scoped installers refer to the queue and the undo manager
// declared before them, and members are destroyed in reverse, so each installer goes before its
// target. The token comes after `posted`, which its callback appends to.
class QBLayerControllerTest : public ::testing::Test {
protected:
    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed{main};
    umbrix::UndoManager undo;
    umbrix::ScopedUndoContext undoContext{&undo};
    std::shared_ptr<FakeDetector> detector = std::make_shared<FakeDetector>();
    std::vector<umbrix::Notification> posted;
    umbrix::ObserverToken token;

    void SetUp() override { QBLayerController::registerArchiveClass(); }

    // Builds a stack whose setup leaves no trace: the image work is run out and the undo steps
    // dropped before the observer is added, so `posted` holds only what the test itself causes. A
    // width of 0 skips the image. There is one token, so a second call replaces the observer of
    // the first controller, while `posted` keeps its old entries.
    std::shared_ptr<QBLayerController> make(std::size_t w = 40, std::size_t h = 30) {
        auto c = QBLayerController::create();
        c->setFaceDetector(detector);
        if (w) c->setImage(picture(w, h));
        settle();
        undo.removeAllActions();
        token = umbrix::NotificationCenter::defaultCenter().addObserver(
            "", c.get(), [this](const umbrix::Notification& n) { posted.push_back(n); });
        return c;
    }
    // Lets every hand-off run out: queued work on the image-processing queue
    // and the main-queue turns it leads to (a mask's notification reaches the
    // layer, the layer's report the stack, the stack's display request).
    void settle() {
        // Each round first drains the processing queue, then gives the main queue one turn. Work
        // which that turn queues is picked up by the next round, so a chain of several hand-offs
        // needs several rounds.
        for (int i = 0; i < 4; ++i) {
            umbrix::imageProcessingQueue().sync([] {});
            main.runOnce();
        }
    }
    // Lists the names from the bottom layer up, the order of layers(). A layer without a name
    // shows as "?" and so fails a comparison instead of being dropped.
    std::vector<std::string> names(QBLayerController& c) {
        std::vector<std::string> out;
        for (const auto& l : c.layers()) out.push_back(l->name().value_or("?"));
        return out;
    }
    // Counts since the last posted.clear(); a test that checks one step on its own has to clear
    // first.
    int count(const char* name) {
        int n = 0;
        for (const auto& p : posted) n += p.name == name;
        return n;
    }
    // Searches from the newest entry back, so it answers the index of the latest layer count
    // change that carries one, and nullopt if there is none. The value keeps its stored type: the
    // tests compare with an unsigned number after an insertion and a signed one after a removal.
    std::optional<umbrix::UserInfo::Value> changedIndex() {
        for (auto it = posted.rbegin(); it != posted.rend(); ++it)
            if (it->name == QBLayerControllerLayerCountDidChangeNotification)
                if (const auto* v = it->userInfo.find(QBChangedIndexKey)) return *v;
        return std::nullopt;
    }
};

TEST_F(QBLayerControllerTest, ANewStackHasLayerZeroOnTheOriginalSourceWithoutUndo) {
    auto c = make(0);
    const auto list = c->layers();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->name(), std::optional<std::string>("Layer 0"));
    EXPECT_TRUE(list[0]->useOriginalSource());
    EXPECT_EQ(list[0]->parent(), c.get());
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(c->orientation(), 1);
}

TEST_F(QBLayerControllerTest, NewLayersAreNamedByCountAndTheStackHoldsTen) {
    auto c = make();
    c->addLayerAboveLayer(c->layers().back());
    c->addLayerAboveLayer(c->layers().back());
    settle();
    // The name comes from the number of layers before the insertion: three are there, so the
    // fourth is "Layer 3", and as it goes on top its index is 3 as well.
    auto fourth = c->addLayerAboveLayer(c->layers().back());
    EXPECT_EQ(fourth->name(), std::optional<std::string>("Layer 3"));
    EXPECT_EQ(changedIndex(), umbrix::UserInfo::Value(std::uint64_t(3)));
    EXPECT_EQ(fourth->originalSize(), (umbrix::Size{40, 30}));
    ASSERT_TRUE(fourth->currentMask());
    EXPECT_TRUE(fourth->currentMask()->firstLayerMode());
    // The camera data is read on the image-processing queue, as the other tests here do with data
    // the render work uses.
    runSynchronouslyOnImageProcessingQueue([&] { EXPECT_FALSE(CamDataIsRaw(fourth->camData())); });
    while (c->layerCount() < 9) c->addLayerAboveLayer(c->layers().back());
    // Nine layers still leave room for one; the insertion below makes it ten and closes the stack.
    EXPECT_TRUE(c->canAddLayer());
    c->addLayerAboveLayer(nullptr);  // above none: the bottom
    EXPECT_FALSE(c->canAddLayer());
    // Name and position part here: nine layers existed, which gives "Layer 9", but the layer sits
    // at index 0 and the notification carries 0.
    EXPECT_EQ(c->layers()[0]->name(), std::optional<std::string>("Layer 9"));
    EXPECT_EQ(changedIndex(), umbrix::UserInfo::Value(std::uint64_t(0)));
}

TEST_F(QBLayerControllerTest, DuplicatingTheBottomLayerRendersFromBelowAndUndoes) {
    auto c = make();
    auto bottom = c->layers()[0];
    // A value set on purpose, so that the copy can be told from a newly made layer.
    bottom->parameterWithIdentifier("QBWhiteBalanceEffect_Temperature")->setValue(20);
    settle();
    // Drops the step that setting the parameter may have left, so that the single undo below can
    // only be the insertion.
    undo.removeAllActions();
    auto copy = c->insertCopiedLayer(bottom, bottom);
    settle();
    ASSERT_TRUE(copy);
    EXPECT_EQ(names(*c), (std::vector<std::string>{"Layer 0", "Layer 0 copy"}));
    // The bottom layer works on the original source, but its copy lies above another layer and
    // must take that layer's output, so the flag is not copied along.
    EXPECT_FALSE(copy->useOriginalSource());
    EXPECT_EQ(copy->parameterWithIdentifier("QBWhiteBalanceEffect_Temperature")->value(), 20.0f);
    runSynchronouslyOnImageProcessingQueue([&] {
        const CamData def = CamDataDefault();
        const CamData got = copy->camData();
        // Compares the whole structure byte by byte, so every field has to be back at its default,
        // not just a few chosen ones.
        EXPECT_EQ(std::memcmp(&got, &def, sizeof def), 0);
    });
    undo.undo();
    settle();
    EXPECT_EQ(names(*c), (std::vector<std::string>{"Layer 0"}));
    // Undo does more than take the layer out of the list: the copy gets its original-source flag
    // back and loses its parent. The test still holds the copy, so it can look at it afterwards.
    EXPECT_TRUE(copy->useOriginalSource());
    EXPECT_EQ(copy->parent(), nullptr);
}

TEST_F(QBLayerControllerTest, MovesEndDirectlyAboveTheGivenPosition) {
    struct Case {
        int layer;
        // An index into the list as it stands before the move; -1 means below all layers. With {0,
        // 2}, "Layer 0" leaves the list, "Layer 1" and "Layer 2" close up, and it lands above
        // "Layer 2", at the top.
        long above;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {2, -1, {"Layer 2", "Layer 0", "Layer 1"}},  // the top to the bottom
        {0, 2, {"Layer 1", "Layer 2", "Layer 0"}},   // the bottom to the top
        {0, 0, {"Layer 0", "Layer 1", "Layer 2"}},   // above itself: stays
        {1, 2, {"Layer 0", "Layer 2", "Layer 1"}},
    };
    for (const Case& k : cases) {
        // Each case starts from a new stack of three layers, so no case depends on the order
        // another one left behind.
        auto c = make();
        c->addLayerAboveLayer(c->layers().back());
        c->addLayerAboveLayer(c->layers().back());
        settle();
        undo.removeAllActions();
        // `posted` outlives the loop turn and also holds the two additions, so it must be emptied
        // right before the move for the counts below to hold.
        posted.clear();
        c->moveLayer(c->layers()[std::size_t(k.layer)], k.above);
        settle();
        EXPECT_EQ(names(*c), k.expected) << k.layer << " above " << k.above;
        // A move leaves no undo step and is not announced as a change of the layer count; all it
        // causes is one request to redraw.
        EXPECT_FALSE(undo.canUndo());
        EXPECT_EQ(count(QBLayerControllerLayerCountDidChangeNotification), 0);
        EXPECT_EQ(count(QBLayerControllerDidChangeStateNotification), 1);
    }
}

TEST_F(QBLayerControllerTest, RemovalPostsTheIndexBelowAndUndoReinsertsAboveIt) {
    auto c = make();
    c->addLayerAboveLayer(c->layers().back());
    c->addLayerAboveLayer(c->layers().back());
    settle();
    undo.removeAllActions();
    auto removed = c->layers()[2];
    c->removeLayer(removed);
    settle();
    // The layer at index 2 is gone, so the notification names the one below it: 2 - 1 = 1, as a
    // signed number.
    EXPECT_EQ(changedIndex(), umbrix::UserInfo::Value(std::int64_t(1)));
    EXPECT_EQ(removed->parent(), nullptr);
    EXPECT_EQ(names(*c), (std::vector<std::string>{"Layer 0", "Layer 1"}));
    undo.undo();
    settle();
    EXPECT_EQ(names(*c), (std::vector<std::string>{"Layer 0", "Layer 1", "Layer 2"}));
    // The stack takes back the very same layer object, not a rebuilt one, so pointers held
    // elsewhere stay good.
    EXPECT_EQ(c->layers()[2], removed);
    EXPECT_EQ(changedIndex(), umbrix::UserInfo::Value(std::uint64_t(2)));

    // The bottom layer and a layer of another stack stay where they are.
    posted.clear();
    // Also needed for the canUndo() check below, which would otherwise see what the removal and
    // its undo left behind.
    undo.removeAllActions();
    c->removeLayer(c->layers()[0]);
    c->removeLayer(QBLayer::velmoraLayer());
    settle();
    EXPECT_EQ(c->layerCount(), 3u);
    EXPECT_TRUE(posted.empty());
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(QBLayerControllerTest, CropAndOrientationChangeOnlyForNewValues) {
    auto c = make();
    const auto crop = c->cropDescription();
    ASSERT_TRUE(crop);
    EXPECT_EQ(c->sourceImage(), c->image());  // the identity crop works on the image itself
    // Passing the crop already in force and the orientation already set must cost nothing: no
    // notification, no undo step.
    c->setCropDescription(crop, true);
    c->setOrientation(1);
    settle();
    EXPECT_TRUE(posted.empty());
    EXPECT_FALSE(undo.canUndo());

    auto cut = QBCropDescription::descriptionForImageSize({40, 30});
    cut->setCropRect({4, 3, 20, 10});
    c->setCropDescription(cut);
    // The start is announced within the call, while the crop itself is still the old one until the
    // queues run; a caller must not read the new crop straight after setting it.
    EXPECT_EQ(count(QBLayerControllerApplyingCropDescriptionDidStart), 1);
    EXPECT_EQ(c->cropDescription(), crop);  // applied on the next turn
    settle();
    EXPECT_EQ(count(QBLayerControllerApplyingCropDescriptionDidFinish), 1);
    EXPECT_EQ(c->cropDescription(), cut);
    // The rectangle is {4, 3, 20, 10}, origin then size, so the source image becomes 20 wide. The
    // layers receive the same description object.
    EXPECT_EQ(c->sourceImage()->imageWidth(), 20u);
    EXPECT_EQ(c->layers()[0]->cropDescription(), cut);
    c->setOrientation(6);
    // The orientation, unlike the crop, takes effect and is announced before the call returns.
    EXPECT_EQ(c->image()->orientation(), 6);
    EXPECT_EQ(count(QBLayerControllerDidChangeOrientationNotification), 1);
    settle();
    undo.undo();  // the orientation, a step of its own
    settle();
    EXPECT_EQ(c->orientation(), 1);
    // The first undo touches the orientation only. The second then brings back the identity crop
    // the stack started with, the same object as before.
    EXPECT_EQ(c->cropDescription(), cut);
    undo.undo();
    settle();
    EXPECT_EQ(c->cropDescription(), crop);
}

TEST_F(QBLayerControllerTest, TheThumbnailFitsFiveHundredAndCarriesTheFacePoint) {
    // The centre of this face is (10 + 40 / 2, 20 + 60 / 2) = (30, 50). The stack keeps it as a
    // fraction of the image with y counted from the other edge: 30 / 400 = 0.075 and 1 - 50 / 300,
    // about 0.833.
    detector->face = umbrix::Rect{10, 20, 40, 60};
    auto small = make(400, 300);
    // A picture already below the limit keeps its size, yet the thumbnail is an image of its own
    // and not the source image shared.
    EXPECT_NE(small->thumbnail(), small->sourceImage());
    EXPECT_EQ(small->thumbnail()->imageWidth(), 400u);
    EXPECT_EQ(small->thumbnail()->imageHeight(), 300u);
    EXPECT_DOUBLE_EQ(small->preferedFacePoint().x, 30.0 / 400.0);
    EXPECT_DOUBLE_EQ(small->preferedFacePoint().y, 1.0 - 50.0 / 300.0);

    detector->face.reset();
    auto large = make(4000, 3000);
    // The longer side sets the scale: 500 / 4000 = 1/8, which turns 3000 into 375 and keeps the
    // proportions.
    EXPECT_EQ(large->thumbnail()->imageWidth(), 500u);
    EXPECT_EQ(large->thumbnail()->imageHeight(), 375u);
    // Without a face the point is (0, 0), so a caller cannot tell it from a face at that corner.
    EXPECT_EQ(large->preferedFacePoint(), (umbrix::Point{0, 0}));
}

TEST_F(QBLayerControllerTest, AChangedLayerResetsOnlyTheLayersAboveIt) {
    auto c = make();
    for (int i = 0; i < 3; ++i) c->addLayerAboveLayer(c->layers().back());
    settle();
    const auto list = c->layers();
    posted.clear();
    auto input = picture(8, 6);
    // Gives every layer an input so that each context holds an image; without this the empty
    // contexts checked below would prove nothing.
    runSynchronouslyOnImageProcessingQueue([&] {
        for (const auto& l : list) l->setInputImage(input, input, {8, 6}, {0, 0, 8, 6});
    });
    // Reports the change directly instead of through a parameter, so that only the stack's own
    // reaction is tested. Layer 1 keeps its input, since only what comes after it depends on its
    // output.
    c->childDidChangeState(*list[1], nullptr);
    settle();
    runSynchronouslyOnImageProcessingQueue([&] {
        EXPECT_TRUE(list[0]->imageContext().image());
        EXPECT_TRUE(list[1]->imageContext().image());
        EXPECT_FALSE(list[2]->imageContext().image());
        EXPECT_FALSE(list[3]->imageContext().image());
    });
    EXPECT_EQ(count(QBLayerControllerDidChangeStateNotification), 1);
}

TEST_F(QBLayerControllerTest, DisplayRequestsCoalescePerController) {
    auto a = make(0);
    // Made without make(), which would move the fixture's token to this controller; both stacks
    // get observers and counters of their own instead.
    auto b = QBLayerController::create();
    int fromA = 0, fromB = 0;
    auto ta = umbrix::NotificationCenter::defaultCenter().addObserver(
        QBLayerControllerDidChangeStateNotification, a.get(), [&](const umbrix::Notification&) { ++fromA; });
    auto tb = umbrix::NotificationCenter::defaultCenter().addObserver(
        QBLayerControllerDidChangeStateNotification, b.get(), [&](const umbrix::Notification&) { ++fromB; });
    // Ten requests within one turn end in a single notification.
    for (int i = 0; i < 10; ++i) a->setNeedsDisplay();
    settle();
    EXPECT_EQ(fromA, 1);
    // Two controllers in one turn each post theirs; one with notifications
    // off posts nothing and takes nothing from the other.
    b->setShouldPostNotifications(false);
    b->setNeedsDisplay();
    a->setNeedsDisplay();
    settle();
    EXPECT_EQ(fromA, 2);
    EXPECT_EQ(fromB, 0);
    b->setShouldPostNotifications(true);
    a->setNeedsDisplay();
    b->setNeedsDisplay();
    settle();
    EXPECT_EQ(fromA, 3);
    // The one notification comes from the request made after notifications were switched on again.
    EXPECT_EQ(fromB, 1);
}

TEST_F(QBLayerControllerTest, SliderGesturesSetTheModifyingState) {
    auto c = make(0);
    auto parameter = QBParameter::parameterWithName("Amount", 0, 100, 0, std::string("Test_Amount"));
    // Posts what a slider would post. The sender is just the address of a local, so the controller
    // can react only to the name and the user info.
    auto slide = [&](std::int8_t state, bool withParameter) {
        umbrix::UserInfo info{{"value", state}};
        if (withParameter) info.setObject<QBParameter>(QBSliderRepresentedObjectKey, parameter);
        umbrix::NotificationCenter::defaultCenter().post(QBSliderDidChangeStateNotification, &info, info);
    };
    struct Case {
        std::int8_t state;
        bool withParameter;
        bool modifying;
    };
    // The gesture lasts from its first step (2) through the further ones (3)
    // to the release (4); a slider that edits no parameter changes nothing.
    const std::vector<Case> cases{{2, true, true}, {3, true, true}, {3, false, true}, {4, true, false},
                                  {1, true, false}, {2, false, false}, {3, true, true}, {4, false, true}};
    for (const Case& k : cases) {
        slide(k.state, k.withParameter);
        // The cast matters for the message: an std::int8_t would be streamed as a character, not a
        // number.
        EXPECT_EQ(c->isModifying(), k.modifying) << int(k.state) << (k.withParameter ? " parameter" : " other");
    }
}

TEST_F(QBLayerControllerTest, DisplayFlagsPostAndRedisplayAsEachOneShould) {
    auto c = make(0);
    c->setShowHighlightsClipping(false);  // unchanged: still announced
    c->setShowShadowsClipping(true);
    settle();
    EXPECT_EQ(count(QBLayerControllerClippingModeChangedNotification), 2);
    // Both setters ask for a redraw, but within one turn, so the two requests merge into one.
    EXPECT_EQ(count(QBLayerControllerDidChangeStateNotification), 1);
    posted.clear();
    c->setShowMask(true);  // announced once, on a change only
    c->setShowMask(true);
    EXPECT_EQ(count(QBLayerControllerShowMaskDidChangeNotification), 1);
    posted.clear();
    c->setIntensityZoneColors({QBColor{}});
    // The queues have not run since setShowMask(), so the empty `posted` after the next settle()
    // also shows that the mask flag asks for no redraw.
    c->setShowAlternateMode(true);  // no gesture: stored only
    settle();
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(c->showMask());
    // The visible zones, unlike their colours, do cause a redraw.
    c->setVisibleIntensityZones({1, 3});
    settle();
    EXPECT_EQ(count(QBLayerControllerDidChangeStateNotification), 1);
}

TEST_F(QBLayerControllerTest, TheStoredStackComesBackWithItsCropPendingUntilTheImage) {
    auto c = make();
    c->addLayerAboveLayer(c->layers().back());
    auto cut = QBCropDescription::descriptionForImageSize({40, 30});
    cut->setCropRect({2, 2, 30, 20});
    c->setCropDescription(cut, false);
    c->setOrientation(3);
    auto mask = c->layers()[1]->mask();
    // The mask bytes are changed on the image-processing queue, where render work runs, so the two
    // cannot meet. The mask has one byte per pixel, 40 to a row: the first 40 * 15 bytes are rows
    // 0 to 14.
    runSynchronouslyOnImageProcessingQueue([&] {
        mask->setFirstLayerMode(false);
        std::memset(mask->committedBytes(), 0, 40 * 30);
        std::memset(mask->committedBytes(), 200, 40 * 15);  // the top half
    });
    settle();
    auto data = c->archivedData();
    ASSERT_TRUE(data) << data.error().message;
    std::string error;
    auto back = QBLayerController::controllerWithData(*data, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->orientation(), 3);
    EXPECT_EQ(names(*back), (std::vector<std::string>{"Layer 0", "Layer 1"}));
    EXPECT_EQ(back->layers()[1]->parent(), back.get());
    // The decoded crop cannot be put in force before an image is there to check it against, so it
    // waits in unarchivedDescription() until setImage().
    EXPECT_FALSE(back->cropDescription());
    ASSERT_TRUE(back->unarchivedDescription());
    back->setFaceDetector(detector);
    // A picture of twice the size: the layers follow it, the painted mask resampled.
    back->setImage(picture(80, 60));
    settle();
    ASSERT_TRUE(back->cropDescription());
    EXPECT_FALSE(back->unarchivedDescription());
    EXPECT_EQ(back->cropDescription()->imageSize(), (umbrix::Size{80, 60}));  // did not fit: identity
    auto resized = back->layers()[1];
    EXPECT_EQ(resized->originalSize(), (umbrix::Size{80, 60}));
    auto m = resized->currentMask();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->width(), 80u);
    EXPECT_FALSE(m->firstLayerMode());
    // In the 60-row mask the painted half covers rows 0 to 29. Rows 5 and 55 lie far from that
    // edge, where resampling could mix the two values.
    EXPECT_EQ(m->committedBytes()[80 * 5 + 10], 200);
    EXPECT_EQ(m->committedBytes()[80 * 55 + 10], 0);
    // Layer 0 was never painted, so its mask comes back in first-layer mode, while the painted one
    // stays out of it.
    EXPECT_TRUE(back->layers()[0]->currentMask()->firstLayerMode());

    // The same picture size keeps the decoded crop.
    auto again = QBLayerController::controllerWithData(*data, &error);
    ASSERT_TRUE(again) << error;
    again->setFaceDetector(detector);
    again->setImage(picture(40, 30));
    settle();
    EXPECT_EQ(again->cropDescription()->cropRect(), (umbrix::Rect{2, 2, 30, 20}));
    EXPECT_EQ(again->sourceImage()->imageWidth(), 30u);
}

TEST_F(QBLayerControllerTest, OlderStacksAndDamagedStacks) {
    std::vector<QBLayerRef> keep;
    auto layers = [&](int n) {
        std::vector<archive::Object> items;
        for (int i = 0; i < n; ++i) {
            // The test holds on to each layer it makes, whatever the archive objects do with
            // theirs.
            keep.push_back(QBLayer::velmoraLayer());
            keep.back()->setName("L" + std::to_string(i));
            items.emplace_back(keep.back());
        }
        return items;
    };
    // Writes an archive with exactly the given keys and reads it back as a controller. A failed
    // decode gives a null result and fills `error`.
    auto decode = [&](std::function<void(archive::Encoder&)> keys, std::string* error) {
        auto data =
            archive::KeyedArchiver::archivedData(archive::Object::instance(std::make_shared<StoredController>(keys)));
        EXPECT_TRUE(data);
        return QBLayerController::controllerWithData(*data, error);
    };
    std::string error;
    // The layer list as the first unkeyed object.
    auto older = decode([&](archive::Encoder& c) { c.encodeObject(archive::Object::array(layers(2))); }, &error);
    ASSERT_TRUE(older) << error;
    EXPECT_EQ(names(*older), (std::vector<std::string>{"L0", "L1"}));
    // The archive holds the layer list alone; the orientation falls back to 1.
    EXPECT_EQ(older->orientation(), 1);

    // One more than the stack may hold. The archive is refused as a whole instead of being cut to
    // ten, and the message names the limit.
    auto eleven = decode([&](archive::Encoder& c) { c.encodeArray(layers(11), "_layers"); }, &error);
    EXPECT_FALSE(eleven);
    EXPECT_NE(error.find("at most 10"), std::string::npos) << error;
    // A string where the list belongs must make the decode fail too, not yield an empty stack.
    auto wrong = decode([&](archive::Encoder& c) { c.encodeString("x", "_layers"); }, &error);
    EXPECT_FALSE(wrong);
}

}  // namespace
