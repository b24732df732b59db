#include "platform/services/QBServiceUtils.h"

#include <atomic>
#include <cctype>
#include <mutex>

namespace {

constexpr std::string_view kFirst = "umbrix";
constexpr std::string_view kSecond = "rw";
constexpr std::string_view kName = "Umbrix RW";
constexpr std::string_view kNoBreakSpace = "\xC2\xA0";

bool matchesWord(std::string_view text, std::size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
    return true;
}

// Length of the run of spaces at `at` (0 when none).
std::size_t spaceRun(std::string_view text, std::size_t at) {
    std::size_t i = at;
    for (;;) {
        if (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        else if (text.substr(i).starts_with(kNoBreakSpace)) i += kNoBreakSpace.size();
        else break;
    }
    return i - at;
}

bool isWordChar(std::string_view text, std::size_t at) {
    return at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_');
}

}  // namespace

std::string QBServiceUtils::fixedApplicationNameInString(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // Whole words only: "umbrixrw" or "Umbrix RWX" are left alone.
        const bool startsWord = i == 0 || !isWordChar(text, i - 1);
        if (startsWord && matchesWord(text, i, kFirst)) {
            const std::size_t gap = spaceRun(text, i + kFirst.size());
            const std::size_t second = i + kFirst.size() + gap;
            if (gap > 0 && matchesWord(text, second, kSecond) && !isWordChar(text, second + kSecond.size())) {
                out += kName;
                i = second + kSecond.size();
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

namespace {
std::mutex gSuffixLock;
std::string gSuffix;
std::atomic<bool> gReportedAsRun{false};
}  // namespace

void QBServiceUtils::setProVersionSuffix(std::string_view suffix) {
    std::lock_guard lock(gSuffixLock);
    gSuffix = suffix;
}

std::string QBServiceUtils::proVersionSuffix() {
    std::lock_guard lock(gSuffixLock);
    return gSuffix;
}

void QBServiceUtils::reportAsRun() { gReportedAsRun = true; }
bool QBServiceUtils::reportedAsRun() { return gReportedAsRun; }
