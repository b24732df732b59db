#pragma once
// The selector handlers and the entry point behind the exported PluginMain.
#include <cstdint>

namespace umbrix::plugin {

void DoAbout();
void DoParameters();
void DoPrepare();
void DoStart();
void DoContinue();
void DoFinish();

// What the exported entry point runs.
void pluginMain(std::int16_t selector, void* record, intptr_t* data, std::int16_t* result);

// The About box's web address (a build setting).
const char* webAddress();

}  // namespace umbrix::plugin
