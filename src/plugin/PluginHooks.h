#pragma once
// The pieces of the plug-in that are installed rather than fixed: the log,
// the exchange with the application, the scripting record and the About
// box. Each has a default; installing null restores it.
#include <memory>

#include "plugin/AboutPresenter.h"
#include "plugin/FilterExchange.h"
#include "plugin/LogSink.h"
#include "plugin/ScriptingRecord.h"

namespace umbrix::plugin {

void setLogSink(std::shared_ptr<LogSink> sink);                       // default: the system log
void setExchange(std::shared_ptr<FilterExchange> exchange);           // default: none (every run cancels)
void setScriptingRecord(std::shared_ptr<ScriptingRecord> scripting);  // default: UnrecordedScripting
void setAboutPresenter(std::shared_ptr<AboutPresenter> presenter);    // default: TextAboutPresenter

LogSink& logSink();
FilterExchange* exchange();
ScriptingRecord& scriptingRecord();
AboutPresenter& aboutPresenter();

// A printf-style line to the installed sink.
void pluginLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace umbrix::plugin
