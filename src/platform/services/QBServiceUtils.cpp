/*
 * Corrects the application's name in text, picks the interface language, checks e-mail addresses
 * and passes newsletter sign-ups to an installed service. The text and address checks work on
 * their argument alone; the rest shares process-wide state, with the suffix under gSuffixLock, the
 * two installed callbacks under gServiceLock and the run flag in an atomic. The callbacks are
 * copied under the lock and called after it is released, so a callback may itself call the setters
 * without a deadlock.
 */
#include "platform/services/QBServiceUtils.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace {

constexpr std::string_view kFirst = "umbrix";
constexpr std::string_view kSecond = "rw";
constexpr std::string_view kName = "Umbrix RW";
// U+00A0 in UTF-8 takes two bytes, so spaceRun has to advance by the constant's length and not by
// one.
constexpr std::string_view kNoBreakSpace = "\xC2\xA0";

// Only `text` is folded, so `word` must already be in lower case. `at` must not exceed
// text.size(), or the unsigned subtraction wraps; the callers reach at most the end of what they
// have matched.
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
        // For "UMBRIX  rw!" the gap is 2 and the second word starts at 8; the fixed name is
        // written once and the scan goes on at 10, with the "!".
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

namespace {
std::mutex gServiceLock;
QBServiceUtils::LanguagesProvider gLanguages;
QBServiceUtils::SubscriptionService gSubscription;

// Splits LANGUAGE at its colons and skips empty items, so "de::fr" gives "de" and "fr"; the locale
// variables follow as a fallback.
std::vector<std::string> environmentLanguages() {
    std::vector<std::string> out;
    if (const char* language = std::getenv("LANGUAGE")) {
        std::string_view rest = language;
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            const std::string_view item = rest.substr(0, colon);
            if (!item.empty()) out.emplace_back(item);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    // The first of these that is not empty ends the search, so LC_ALL hides LC_MESSAGES and LANG.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            out.emplace_back(value);
            break;
        }
    }
    return out;
}

// isalnum follows the C locale, which may count bytes from 128 up as letters; the second test
// keeps those out.
bool isAsciiAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 && static_cast<unsigned char>(c) < 128; }
}  // namespace

// A string that begins with a separator gives an empty tag, which actualLocalization passes over.
std::string QBServiceUtils::primaryLanguageSubtag(std::string_view language) {
    std::string tag;
    for (const char c : language) {
        if (c == '-' || c == '_' || c == '.' || c == '@') break;
        tag += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return tag;
}

QBServiceUtils::LanguagesProvider QBServiceUtils::setPreferredLanguagesProvider(LanguagesProvider provider) {
    std::lock_guard lock(gServiceLock);
    // The old provider goes back to the caller, who can install it again later.
    return std::exchange(gLanguages, std::move(provider));
}

std::string QBServiceUtils::actualLocalization() {
    LanguagesProvider provider;
    {
        // The provider runs on this copy, outside the lock. When it returns an empty list the
        // answer is "en"; the environment is not asked as well.
        std::lock_guard lock(gServiceLock);
        provider = gLanguages;
    }
    const std::vector<std::string> languages = provider ? provider() : environmentLanguages();
    for (const std::string& language : languages) {
        const std::string tag = primaryLanguageSubtag(language);
        // "C" and "POSIX" name no language.
        if (!tag.empty() && tag != "c" && tag != "posix") return tag;
    }
    return "en";
}

bool QBServiceUtils::validateEmail(std::string_view address) {
    const std::size_t at = address.find('@');
    if (at == std::string_view::npos || at == 0 || address.find('@', at + 1) != std::string_view::npos) return false;
    const std::string_view local = address.substr(0, at), domain = address.substr(at + 1);
    if (local.size() > 64 || domain.empty() || address.size() > 254) return false;
    constexpr std::string_view kLocalSpecials = "!#$%&'*+/=?^_`{|}~-";
    // Starting as if a dot came before makes a leading dot fail the doubled-dot test; the check
    // after the loop catches a trailing one.
    char previous = '.';
    for (const char c : local) {
        if (c == '.') {
            if (previous == '.') return false;
        } else if (!isAsciiAlnum(c) && kLocalSpecials.find(c) == std::string_view::npos) {
            return false;
        }
        previous = c;
    }
    if (previous == '.') return false;
    std::size_t labels = 0;
    std::string_view rest = domain, last;
    // Takes one label per round up to the next dot. "a..b" yields an empty label and fails, and
    // `last` ends as the label after the final dot.
    while (true) {
        const std::size_t dot = rest.find('.');
        const std::string_view label = rest.substr(0, dot);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (const char c : label)
            if (!isAsciiAlnum(c) && c != '-') return false;
        ++labels;
        last = label;
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    if (labels < 2 || last.size() < 2) return false;
    for (const char c : last)
        if (!std::isalpha(static_cast<unsigned char>(c))) return false;
    return true;
}

QBServiceUtils::SubscriptionService QBServiceUtils::setSubscriptionService(SubscriptionService service) {
    std::lock_guard lock(gServiceLock);
    return std::exchange(gSubscription, std::move(service));
}

// The completion is moved into the service, which then decides when to call it. Without a service
// it is called with false before this function returns; an empty completion is allowed there.
void QBServiceUtils::subscribeUserWithEmail(const std::string& address, bool approve, SubscribeCompletion completion) {
    SubscriptionService service;
    {
        std::lock_guard lock(gServiceLock);
        service = gSubscription;
    }
    if (service) {
        service(address, approve, std::move(completion));
        return;
    }
    // No sign-up service is configured: nothing leaves this machine.
    if (completion) completion(false);
}
