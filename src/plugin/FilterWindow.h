#pragma once
// A small window of the plug-in, described as data: a title and a content
// view whose controls carry tags, texts and, for buttons, an action. The
// installed WindowPresenter shows it; whoever presents it presses a button
// through press().
#include <functional>
#include <string>
#include <vector>

namespace umbrix::plugin {

struct WindowControl {
    enum class Kind { View, TextField, Button };
    Kind kind = Kind::View;
    int tag = 0;
    std::string text;
    std::vector<WindowControl> subviews;
    std::function<void()> action;  // buttons
};

class FilterWindow {
public:
    std::string title;
    WindowControl contentView;

    // The first control with `tag`, depth first: the content view's
    // subviews in order, each examined before its own subviews; null when
    // none has it.
    WindowControl* controlWithTag(int tag);
    // Runs the action of the button with `tag`; false when there is none.
    bool press(int tag);
};

}  // namespace umbrix::plugin
