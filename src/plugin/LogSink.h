#pragma once
// Where the plug-in's diagnostics go: the system log in the shipped plug-in,
// a recorder in tests. Lines never carry pixel data or file contents.
#include <string_view>

namespace umbrix::plugin {

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(std::string_view line) = 0;
};

}  // namespace umbrix::plugin
