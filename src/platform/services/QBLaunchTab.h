#pragma once
// The launch tab of other applications. Nothing is offered, so its window
// never opens; what it would hand on is kept: the top bar's button it hangs
// from, and the block that prepares the shown picture as a file.
#include <functional>
#include <string>

class QBLaunchTab {
public:
    // Called with the path of the written picture.
    using ImageCompletion = std::function<void(const std::string& path)>;
    // Writes the shown picture and calls the completion with its path (not at
    // all when nothing was written).
    using ImagePrepareBlock = std::function<void(ImageCompletion completion)>;

    static void start() {}
    static void showLaunchTabWindow(const void* /*sender*/) {}

    // The button of the top bar (null: none). Main thread.
    static void setLaunchTabButton(const void* button);
    static const void* launchTabButton();
    // The block (empty: none). Main thread.
    static void setImagePrepareBlock(ImagePrepareBlock block);
    static bool hasImagePrepareBlock();
    // Runs the installed block with `completion`; nothing without one.
    static void prepareImage(ImageCompletion completion);
};
