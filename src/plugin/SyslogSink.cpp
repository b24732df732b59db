/*
 * Passes each line to syslog with its length, as string_view needs no terminator.
 */
#include "plugin/SyslogSink.h"

#include <syslog.h>

namespace umbrix::plugin {

void SyslogSink::write(std::string_view line) {
    ::syslog(LOG_USER | LOG_NOTICE, "QuillbeckPlugin: %.*s", int(line.size()), line.data());
}

}  // namespace umbrix::plugin
