/*
 * Presents windows as text: orderFront and update both walk the whole view tree and print its
 * non-empty text fields, while an alert prints its message and returns at once.
 */
#include "plugin/WindowPresenter.h"

#include <cstdio>

#include "plugin/PluginHooks.h"

namespace umbrix::plugin {

namespace {

void printTexts(const WindowControl& view, const std::string& title) {
    for (const WindowControl& sub : view.subviews) {
        if (sub.kind == WindowControl::Kind::TextField && !sub.text.empty()) {
            std::fprintf(stderr, "%s: %s\n", title.c_str(), sub.text.c_str());
            pluginLog("%s", sub.text.c_str());
        }
        // Every control is descended into, whatever its kind, so nested text fields are found too.
        printTexts(sub, title);
    }
}

}  // namespace

void TextWindowPresenter::orderFront(FilterWindow& window) { printTexts(window.contentView, window.title); }

void TextWindowPresenter::update(FilterWindow& window) { printTexts(window.contentView, window.title); }

// Printed text cannot be taken back, so hiding does nothing.
void TextWindowPresenter::orderOut(FilterWindow&) {}

void TextWindowPresenter::alert(const AlertBox& box) {
    std::fprintf(stderr, "%s: %s\n", box.title.c_str(), box.message.c_str());
    pluginLog("%s: %s", box.title.c_str(), box.message.c_str());
}

}  // namespace umbrix::plugin
