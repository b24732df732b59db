#pragma once
// Shared pieces of the plug-in tests: the in-process entry point, a log
// recorder, exchanges that keep, invert or resize the picture, and a fixture
// that installs them and puts the defaults back afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/filter-host/FilterHost.h"
#include "plugin/PluginHooks.h"
#include "plugin/Selectors.h"

namespace umbrix::plugin::testing {

inline void entry(std::int16_t selector, void* record, intptr_t* data, std::int16_t* result) {
    pluginMain(selector, record, data, result);
}

class MemoryLog final : public LogSink {
public:
    void write(std::string_view line) override { lines.emplace_back(line); }
    bool contains(const std::string& part) const {
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> lines;
};

// Hands back what `transform` makes of a copy of the picture, and records
// what it was given.
class TestExchange final : public FilterExchange {
public:
    std::function<std::unique_ptr<HostImage>(const HostImage&)> transform;
    int calls = 0;
    std::unique_ptr<HostImage> received;
    ImageProperties properties;
    std::string presetPath;
    bool displayDialog = false;
    std::optional<std::string> title;

    std::unique_ptr<HostImage> filteredImage(const HostImage& image, const ImageProperties& props,
                                             const std::string& path, bool dialog,
                                             const std::optional<std::string>& name) override {
        ++calls;
        received = image.clone();
        properties = props;
        presetPath = path;
        displayDialog = dialog;
        title = name;
        return transform ? transform(image) : image.clone();
    }
};

// Inverts every colour component of 8 and 16-bit pictures.
inline std::unique_ptr<HostImage> inverted(const HostImage& image) {
    auto out = image.clone();
    for (int y = 0; y < out->height(); ++y) {
        std::uint8_t* row = out->row(y);
        for (int x = 0; x < out->width(); ++x)
            for (int k = 0; k < std::min(3, out->channels()); ++k) {
                const std::size_t i = std::size_t(x) * std::size_t(out->channels()) + std::size_t(k);
                if (out->bitsPerComponent() == 8) row[i] = std::uint8_t(255 - row[i]);
                else reinterpret_cast<std::uint16_t*>(row)[i] = std::uint16_t(65535 - reinterpret_cast<std::uint16_t*>(row)[i]);
            }
    }
    return out;
}

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        log = std::make_shared<MemoryLog>();
        exchange = std::make_shared<TestExchange>();
        setLogSink(log);
        setExchange(exchange);
        setScriptingRecord(nullptr);
        setAboutPresenter(nullptr);
    }
    void TearDown() override {
        setLogSink(nullptr);
        setExchange(nullptr);
        setScriptingRecord(nullptr);
        setAboutPresenter(nullptr);
    }

    std::unique_ptr<filterhost::FilterHost> makeHost(filterhost::HostDocument doc, filterhost::HostOptions options = {}) {
        return std::make_unique<filterhost::FilterHost>(std::move(doc), &entry, options);
    }

    std::shared_ptr<MemoryLog> log;
    std::shared_ptr<TestExchange> exchange;
};

// A document whose samples run through every value of its range.
inline filterhost::HostDocument everyValueDocument(int width, int height, int depth, int planes) {
    filterhost::HostDocument doc(width, height, depth, planes);
    const std::uint32_t full = depth == 8 ? 255u : 32768u;
    // Each plane runs through every value once the document has more pixels
    // than the range has values (7919 is prime to 256 and 32769).
    std::uint32_t i = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, ++i)
            for (int k = 0; k < planes; ++k) doc.setSample(k, x, y, (i * 7919u + std::uint32_t(k) * 101u) % (full + 1));
    return doc;
}

}  // namespace umbrix::plugin::testing
