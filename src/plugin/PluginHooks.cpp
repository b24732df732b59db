/*
 * Holds the plug-in's replaceable pieces in one static object and formats log lines for the
 * installed sink. Setters swap a shared_ptr and getters hand out what it points to, so a reference
 * obtained earlier may dangle once its piece is replaced. The log, scripting record and presenters
 * are dereferenced unchecked, which works because their setters turn null into a fresh default;
 * the exchange alone may be null.
 */
#include "plugin/PluginHooks.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "plugin/DescriptorScripting.h"
#include "plugin/SyslogSink.h"

namespace umbrix::plugin {

namespace {

// All selectors arrive on the host's main thread, one at a time, so the
// installed pieces need no lock.
struct Hooks {
    std::shared_ptr<LogSink> log = std::make_shared<SyslogSink>();
    std::shared_ptr<FilterExchange> exchange;
    ExchangeSettings exchangeSettings;
    std::shared_ptr<ScriptingRecord> scripting = std::make_shared<DescriptorScripting>();
    std::shared_ptr<AboutPresenter> about = std::make_shared<TextAboutPresenter>();
    std::shared_ptr<WindowPresenter> windows = std::make_shared<TextWindowPresenter>();
};

// Built on first use, so it does not depend on the order in which other statics are initialised.
Hooks& hooks() {
    static Hooks h;
    return h;
}

}  // namespace

void setLogSink(std::shared_ptr<LogSink> sink) {
    hooks().log = sink ? std::move(sink) : std::make_shared<SyslogSink>();
}

void setExchange(std::shared_ptr<FilterExchange> exchange) { hooks().exchange = std::move(exchange); }

void setScriptingRecord(std::shared_ptr<ScriptingRecord> scripting) {
    hooks().scripting = scripting ? std::move(scripting) : std::make_shared<DescriptorScripting>();
}

void setAboutPresenter(std::shared_ptr<AboutPresenter> presenter) {
    hooks().about = presenter ? std::move(presenter) : std::make_shared<TextAboutPresenter>();
}

void setExchangeSettings(const ExchangeSettings& settings) { hooks().exchangeSettings = settings; }

void setWindowPresenter(std::shared_ptr<WindowPresenter> presenter) {
    hooks().windows = presenter ? std::move(presenter) : std::make_shared<TextWindowPresenter>();
}

LogSink& logSink() { return *hooks().log; }
FilterExchange* exchange() { return hooks().exchange.get(); }
ScriptingRecord& scriptingRecord() { return *hooks().scripting; }
AboutPresenter& aboutPresenter() { return *hooks().about; }
WindowPresenter& windowPresenter() { return *hooks().windows; }
const ExchangeSettings& exchangeSettings() { return hooks().exchangeSettings; }

void pluginLog(const char* format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    // The first vsnprintf uses up its argument list, so a second pass needs its own copy.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return;
    }
    // The returned length is that of the whole text without the NUL, even when it was cut: 511
    // fits here, 512 needs the larger buffer of 513 bytes.
    if (std::size_t(n) < sizeof small) {
        va_end(again);
        logSink().write(std::string_view(small, std::size_t(n)));
        return;
    }
    std::vector<char> big(std::size_t(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, again);
    va_end(again);
    logSink().write(std::string_view(big.data(), std::size_t(n)));
}

}  // namespace umbrix::plugin
