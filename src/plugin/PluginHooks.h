#pragma once
// The pieces of the plug-in that are installed rather than fixed: the log,
// the exchange with the application and its settings, the scripting record,
// the About box and the presenter of the plug-in's windows. Each has a
// default; installing null restores it.
#include <memory>

#include "plugin/AboutPresenter.h"
#include "plugin/FilterExchange.h"
#include "plugin/LogSink.h"
#include "plugin/QBFilterController_292B1519B7C54EF8AB4E53719E157E0C.h"
#include "plugin/ScriptingRecord.h"
#include "plugin/WindowPresenter.h"

namespace umbrix::plugin {

void setLogSink(std::shared_ptr<LogSink> sink);                       // default: the system log
// default: none, Start runs the exchange with the application
void setExchange(std::shared_ptr<FilterExchange> exchange);
void setExchangeSettings(const ExchangeSettings& settings);             // default: ExchangeSettings{}
void setScriptingRecord(std::shared_ptr<ScriptingRecord> scripting);  // default: DescriptorScripting
void setAboutPresenter(std::shared_ptr<AboutPresenter> presenter);    // default: TextAboutPresenter
void setWindowPresenter(std::shared_ptr<WindowPresenter> presenter);  // default: TextWindowPresenter

LogSink& logSink();
FilterExchange* exchange();
const ExchangeSettings& exchangeSettings();
ScriptingRecord& scriptingRecord();
AboutPresenter& aboutPresenter();
WindowPresenter& windowPresenter();

// A printf-style line to the installed sink.
void pluginLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace umbrix::plugin
