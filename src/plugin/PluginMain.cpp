// The plug-in's only exported symbol.
#include "platform/filterhost/qb_filter_host.h"
#include "plugin/Selectors.h"

// Passes the host's call on unchanged, with C linkage and default visibility so that the host
// finds it by name.
extern "C" __attribute__((visibility("default"))) void PluginMain(int16_t selector, void* record, intptr_t* data,
                                                                  int16_t* result) {
    umbrix::plugin::pluginMain(selector, record, data, result);
}
