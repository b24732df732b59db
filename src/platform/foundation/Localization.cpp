/*
 * Keeps one process-wide translator function behind a mutex; a lookup asks it first and falls back
 * to the key as the text.
 */
#include "platform/foundation/Localization.h"

#include <mutex>
#include <utility>

namespace umbrix {

namespace {
std::mutex gTranslatorMutex;
Localization::Translator& translator() {
    static Localization::Translator* const t = new Localization::Translator;
    return *t;
}
}  // namespace

std::string Localization::string(std::string_view key, std::string_view comment) {
    Translator t;
    {
        // The copy lets the translator run outside the lock, so it may itself call localized or
        // setTranslator without deadlocking.
        std::lock_guard<std::mutex> lock(gTranslatorMutex);
        t = translator();
    }
    if (t) {
        if (std::optional<std::string> text = t(key, comment)) return std::move(*text);
    }
    return std::string(key);
}

Localization::Translator Localization::setTranslator(Translator next) {
    std::lock_guard<std::mutex> lock(gTranslatorMutex);
    return std::exchange(translator(), std::move(next));
}

std::string localized(std::string_view key, std::string_view comment) { return Localization::string(key, comment); }

}  // namespace umbrix
