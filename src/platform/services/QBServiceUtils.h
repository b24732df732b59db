#pragma once
// Small helpers of the services layer.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QBServiceUtils {
public:
    // The application's name as it is written: every occurrence of "umbrix rw"
    // in any letter case (one or more spaces, tabs or no-break spaces between
    // the two words) becomes "Umbrix RW".
    static std::string fixedApplicationNameInString(std::string_view text);

    // The edition suffix the shell names itself with ("RW").
    static void setProVersionSuffix(std::string_view suffix);
    static std::string proVersionSuffix();
    // The library-extension build reports that it ran; recorded locally only.
    static void reportAsRun();
    static bool reportedAsRun();

    // The language the interface runs in: the primary subtag, in lower case,
    // of the first preferred language ("en_US.UTF-8" -> "en"); "en" when none
    // is known. The preferred languages come from the installed provider,
    // else from LANGUAGE, then LC_ALL, LC_MESSAGES or LANG.
    static std::string actualLocalization();
    using LanguagesProvider = std::function<std::vector<std::string>()>;
    // Installs the provider (null: the environment again); answers the previous one.
    static LanguagesProvider setPreferredLanguagesProvider(LanguagesProvider provider);
    static std::string primaryLanguageSubtag(std::string_view language);

    // A plausible e-mail address: one "@" with a local part of letters,
    // digits and !#$%&'*+/=?^_`{|}~.- (no leading, trailing or doubled dot)
    // and a domain of at least two dot-separated labels of letters, digits
    // and inner hyphens, the last at least two letters; nothing else.
    static bool validateEmail(std::string_view address);

    // The newsletter sign-up. The completion gets success or failure; the
    // installed service decides (this program sends nothing by itself: the
    // default service fails at once). The address is never logged or kept.
    using SubscribeCompletion = std::function<void(bool success)>;
    using SubscriptionService =
        std::function<void(const std::string& address, bool approve, SubscribeCompletion completion)>;
    static void subscribeUserWithEmail(const std::string& address, bool approve, SubscribeCompletion completion);
    // Installs the service (null: the default); answers the previous one.
    static SubscriptionService setSubscriptionService(SubscriptionService service);
};
