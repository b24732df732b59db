/*
 * Keeps the button and the prepare block in process-wide statics and passes a completion on to the
 * block; with no block installed the completion is dropped without being called.
 */
#include "platform/services/QBLaunchTab.h"

#include <utility>

namespace {
const void* gButton = nullptr;

// Made on first use, so it does not depend on the order of static initialisation.
QBLaunchTab::ImagePrepareBlock& prepareBlock() {
    static QBLaunchTab::ImagePrepareBlock block;
    return block;
}
}  // namespace

void QBLaunchTab::setLaunchTabButton(const void* button) { gButton = button; }

const void* QBLaunchTab::launchTabButton() { return gButton; }

void QBLaunchTab::setImagePrepareBlock(ImagePrepareBlock block) { prepareBlock() = std::move(block); }

bool QBLaunchTab::hasImagePrepareBlock() { return bool(prepareBlock()); }

void QBLaunchTab::prepareImage(ImageCompletion completion) {
    // A copy: the block may install another while it runs.
    const ImagePrepareBlock block = prepareBlock();
    if (block) block(std::move(completion));
}
