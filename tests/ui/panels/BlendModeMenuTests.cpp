// The blend-mode menu of the pop-up buttons.
#include <gtest/gtest.h>

#include <map>

#include "platform/foundation/Localization.h"
#include "ui/common/QBPopUpButton.h"
#include "ui/panels/Umbrix_Blend_Modes.h"

TEST(QBBlendModeMenu, FillsThePopUpInMenuOrderWithModesAsTags) {
    // The translator is shared by the whole process, so the one in force is kept here and put back
    // at the end for later tests.
    auto previous = umbrix::Localization::setTranslator(
        [](std::string_view key, std::string_view) -> std::optional<std::string> {
            // The transparent comparator lets find() take the string_view key without building a
            // std::string.
            static const std::map<std::string, std::string, std::less<>> table = {{"Soft Light", "Weiches Licht"},
                                                                                  {"Multiply", "Multiplizieren"}};
            auto it = table.find(key);
            // An entry outside the table keeps its English title: the expected list has Overlay
            // beside Weiches Licht.
            if (it == table.end()) return std::nullopt;
            return it->second;
        });
    QBPopUpButton button;
    QBBlendModeMenu::fill(button);
    std::vector<std::pair<int, QString>> items;
    // Tag and text are read in action order, so a wrong order fails just as a wrong tag does.
    for (QAction* a : button.popUpMenu()->actions()) items.emplace_back(QBPopUpButton::tagOfItem(a), a->text());
    const std::vector<std::pair<int, QString>> expected = {
        {0, QStringLiteral("Normal")},   {1, QStringLiteral("Weiches Licht")}, {3, QStringLiteral("Overlay")},
        {4, QStringLiteral("Multiplizieren")}, {5, QStringLiteral("Screen")},   {6, QStringLiteral("Luminosity")},
        {7, QStringLiteral("Color")}};
    EXPECT_EQ(items, expected);
    EXPECT_EQ(button.selectedTag(), 0);
    EXPECT_EQ(button.title(), QStringLiteral("Normal"));
    button.selectItemWithTag(4);
    EXPECT_EQ(button.title(), QStringLiteral("Multiplizieren"));
    // No item carries tag 2, so the request leaves the selection at 4.
    button.selectItemWithTag(2);  // Hard Light is not offered
    EXPECT_EQ(button.selectedTag(), 4);
    EXPECT_EQ(QBBlendModeMenu::title(1), QStringLiteral("Weiches Licht"));
    umbrix::Localization::setTranslator(previous);
}
