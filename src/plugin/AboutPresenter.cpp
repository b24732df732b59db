/*
 * Prints the box's title and text on standard error, then logs the text without the title.
 */
#include "plugin/AboutPresenter.h"

#include <cstdio>

#include "plugin/PluginHooks.h"

namespace umbrix::plugin {

void TextAboutPresenter::show(const AboutBox& box) {
    std::fprintf(stderr, "%s\n%s\n", box.title.c_str(), box.text.c_str());
    pluginLog("About: %s", box.text.c_str());
}

}  // namespace umbrix::plugin
