/*
 * Checks text lookup with and without an installed translator: a key that has no translation comes
 * back unchanged, line breaks and non-ASCII characters included. The translator is global state,
 * so a test that installs one has to put the previous one back.
 */
#include "platform/foundation/Localization.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace umbrix {
namespace {

TEST(Localization, AnswersTheKeyWhenThereIsNoTranslation) {
    for (const char* key : {"Color Temperature", "Lens Blur", "No\nFrame", "Processing...", "", "Ünïcødé “quoted”"}) {
        EXPECT_EQ(Localization::string(key, key), key);
        EXPECT_EQ(Localization::string(key), key);
        EXPECT_EQ(localized(key, "LensBlur"), key);
        EXPECT_EQ(QBSLocalization::localizedStringForKey(key, ""), key);
    }
    EXPECT_EQ(Localization::string("No\nFrame").find('\n'), 2u);
}

TEST(Localization, UsesAnInstalledTranslationAndFallsBackToTheKey) {
    // std::less<> lets find take the string_view directly, without building a std::string for each
    // lookup.
    const std::map<std::string, std::string, std::less<>> table{{"Layer", "Ebene"}, {"No\nFrame", "Kein\nRahmen"}};
    auto previous = Localization::setTranslator(
        [&](std::string_view key, std::string_view) -> std::optional<std::string> {
            auto it = table.find(key);
            // Returning nullopt means "no translation", and the lookup then answers with the key,
            // as "Tone" shows below.
            if (it == table.end()) return std::nullopt;
            return it->second;
        });
    EXPECT_EQ(Localization::string("Layer", "Layer"), "Ebene");
    EXPECT_EQ(localized("No\nFrame"), "Kein\nRahmen");
    EXPECT_EQ(Localization::string("Tone", "Tone"), "Tone");
    // The translator refers to the local table, so it must be removed before this test returns.
    // "Layer" reading as itself again shows that the earlier state is back.
    Localization::setTranslator(previous);
    EXPECT_EQ(Localization::string("Layer"), "Layer");
}

}  // namespace
}  // namespace umbrix
