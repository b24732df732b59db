#pragma once
// Shows the plug-in's About box.
#include <string>

namespace umbrix::plugin {

struct AboutBox {
    std::string title;  // the application's name
    std::string text;   // name, version and web address, one a line
    void* parentWindow = nullptr;
};

class AboutPresenter {
public:
    virtual ~AboutPresenter() = default;
    virtual void show(const AboutBox& box) = 0;
};

// Without a window system of its own, the plug-in prints the box on the
// host's standard error and in the log.
class TextAboutPresenter final : public AboutPresenter {
public:
    void show(const AboutBox& box) override;
};

}  // namespace umbrix::plugin
