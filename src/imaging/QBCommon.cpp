/*
 * Supplies the application's display name and puts it in place of each "umbrix" found in a text,
 * whatever its case.
 */
#include "imaging/QBCommon.h"

#include <cctype>

std::string QBCommon::applicationName() { return "Umbrix RW"; }

std::string QBCommon::stringWithCorrectAppNameFromString(const std::string& text) {
    static const std::string word = "umbrix";
    const std::string name = applicationName();
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        bool match = i + word.size() <= text.size();
        for (std::size_t k = 0; match && k < word.size(); ++k)
            match = std::tolower(static_cast<unsigned char>(text[i + k])) == word[k];
        if (match) {
            out += name;
            // Skips the matched input only; the inserted name contains the word itself but is
            // never scanned again.
            i += word.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}
