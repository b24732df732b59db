#pragma once
// Lookup of the texts shown to the user. Callers pass the English text as the
// key (and a comment for translators, often the key itself, possibly empty) and
// use the answer at once. Without a translation for the key the answer is the
// key itself, unchanged (including texts with line breaks such as "No\nFrame").
//
// A translation table (for instance one loaded by the interface from its
// translation files) is installed with setTranslator.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace umbrix {

class Localization {
public:
    using Translator = std::function<std::optional<std::string>(std::string_view key, std::string_view comment)>;

    static std::string string(std::string_view key, std::string_view comment = {});
    // The same lookup under the name the callers of the services framework use.
    static std::string localizedStringForKey(std::string_view key, std::string_view comment = {}) {
        return string(key, comment);
    }

    // Installs the translation table (null: none). Answers the previous one.
    static Translator setTranslator(Translator translator);
};

// Shorthand for Localization::string.
std::string localized(std::string_view key, std::string_view comment = {});

}  // namespace umbrix

// The services framework's localization class, as the callers name it.
using QBSLocalization = umbrix::Localization;
