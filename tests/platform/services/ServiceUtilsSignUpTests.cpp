// The language, address and sign-up helpers of the services layer.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/services/QBServiceUtils.h"

TEST(QBServiceUtils, ValidatesAddresses) {
    // Apart from length, the rows cover the split at a single @, where dots may stand in the local
    // part, and the form of each host label.
    const std::pair<const char*, bool> cases[] = {
        {"ann@example.org", true},
        {"first.last+news@mail.example.co.uk", true},
        {"o'brien@example.ie", true},
        {"a@b.cd", true},
        {"", false},
        {"ann", false},
        {"ann@", false},
        {"@example.org", false},
        {"ann@example", false},          // one label
        {"ann@example.c", false},        // a one-letter top level
        {"ann@example.123", false},      // a numeric top level
        {"ann@@example.org", false},
        {"ann@exa@mple.org", false},
        {".ann@example.org", false},
        {"ann.@example.org", false},
        {"an..n@example.org", false},
        {"ann@-example.org", false},
        {"ann@example-.org", false},
        {"ann@exa_mple.org", false},
        {"ann@example..org", false},
        {"ann smith@example.org", false},
        {" ann@example.org", false},     // callers trim first
        {"ann@example.org\n", false},
        {"ann;rm -rf@example.org", false},
        {"\xC3\xA4nn@example.org", false},  // non-ASCII local part
    };
    // The address goes into the failure message because one assertion serves the whole table and
    // would not tell which row broke.
    for (const auto& [address, valid] : cases) EXPECT_EQ(QBServiceUtils::validateEmail(address), valid) << address;
}

TEST(QBServiceUtils, ActualLocalizationIsThePrimarySubtagOfTheFirstLanguage) {
    struct Row {
        std::vector<std::string> languages;
        const char* expected;
    };
    // "de_DE.UTF-8" is cut at the underscore, "pt-BR" at the hyphen, and "EN" is lowered. "C"
    // names no language, so the next entry counts; with nothing usable left the answer is "en".
    const Row rows[] = {
        {{"en_US.UTF-8"}, "en"}, {{"de_DE.UTF-8", "en_US"}, "de"}, {{"pt-BR"}, "pt"}, {{"EN"}, "en"},
        {{"C", "fr_FR"}, "fr"},  {{"POSIX"}, "en"},               {{}, "en"},
    };
    for (const Row& row : rows) {
        // The provider captures the row by reference, so the previous one must be back before the
        // iteration ends.
        const auto previous = QBServiceUtils::setPreferredLanguagesProvider([&] { return row.languages; });
        EXPECT_EQ(QBServiceUtils::actualLocalization(), row.expected);
        QBServiceUtils::setPreferredLanguagesProvider(previous);
    }
    // Without a provider: LANGUAGE first, then the locale variables.
    setenv("LANGUAGE", "nl:en", 1);
    EXPECT_EQ(QBServiceUtils::actualLocalization(), "nl");
    // LANGUAGE is asked first and would hide the LC_ALL value set next.
    unsetenv("LANGUAGE");
    setenv("LC_ALL", "sv_SE.UTF-8", 1);
    EXPECT_EQ(QBServiceUtils::actualLocalization(), "sv");
    unsetenv("LC_ALL");
}

TEST(QBServiceUtils, TheSignUpFailsWithoutAServiceAndOtherwiseAsksIt) {
    int calls = 0;
    // Starts as true, so only a completion called with false can satisfy the check below.
    bool answer = true;
    QBServiceUtils::subscribeUserWithEmail("ann@example.org", true, [&](bool ok) {
        ++calls;
        answer = ok;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(answer) << "nothing is sent without a configured service";

    std::string seen;
    // The fake service answers with the approve flag it was given. The answer is false from the
    // first part, so turning true shows that both the flag and the completion got through.
    const auto previous = QBServiceUtils::setSubscriptionService(
        [&](const std::string& address, bool approve, QBServiceUtils::SubscribeCompletion done) {
            seen = address;
            done(approve);
        });
    QBServiceUtils::subscribeUserWithEmail("bo@example.org", true, [&](bool ok) { answer = ok; });
    EXPECT_EQ(seen, "bo@example.org");
    EXPECT_TRUE(answer);
    // The service refers to a local string, so it must not stay installed after the test returns.
    QBServiceUtils::setSubscriptionService(previous);
}
