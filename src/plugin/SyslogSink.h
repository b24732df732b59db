#pragma once
// Writes each line to the system log. The plug-in lives in the host's
// process, so it leaves the host's syslog identity alone and tags its own
// lines instead.
#include "plugin/LogSink.h"

namespace umbrix::plugin {

class SyslogSink final : public LogSink {
public:
    void write(std::string_view line) override;
};

}  // namespace umbrix::plugin
