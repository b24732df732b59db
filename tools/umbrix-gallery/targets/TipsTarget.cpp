// Gallery targets of the shell's overlays:
//   "tips"             the tips screen ("--tip N" shows tip N, 1 to 5)
//   "tips-welcome"     the welcome screen ("--language de" shows it as in German)
//   "acknowledgements" the acknowledgements window
// The tips window counts its openings in the settings: the targets keep that
// count in a scratch file, never in the user's settings.
#include <QTemporaryDir>
#include <filesystem>

#include "app/QBAcknowledgementWindow.h"
#include "app/QBTipsWindow.h"
#include "platform/foundation/Settings.h"
#include "platform/services/QBServiceUtils.h"
#include "ui/common/QBGalleryRegistry.h"

namespace {

QWidget* makeTipsWindow(const QBGalleryContext& context, bool welcome) {
    const std::string language = context.option(QStringLiteral("language"), QStringLiteral("en")).toStdString();
    const auto previousLanguages =
        QBServiceUtils::setPreferredLanguagesProvider([language] { return std::vector<std::string>{language}; });
    auto& settings = umbrix::Settings::standard();
    const std::filesystem::path userFile = settings.file();
    QTemporaryDir scratch;
    settings.setFile(std::filesystem::path(scratch.path().toStdString()) / "settings.conf");
    const int tip = std::clamp(context.option(QStringLiteral("tip"), QStringLiteral("1")).toInt(), 1, 5);
    settings.set(QBTipsWindow::kTipIndexKey, std::int64_t(tip - 1));
    QBTipsWindow::setHideWelcomeScreen(!welcome);
    auto* window = new QBTipsWindow();
    window->setWindowTitle(welcome ? QStringLiteral("tips-welcome") : QStringLiteral("tips"));
    settings.setFile(userFile);
    QBServiceUtils::setPreferredLanguagesProvider(previousLanguages);
    return window;
}

const QBGalleryRegistrar tipsRegistrar({QStringLiteral("tips"),
                                        QStringLiteral("The tips window: a tip's picture and text, page dots, sign-up"),
                                        [](const QBGalleryContext& c) { return makeTipsWindow(c, false); },
                                        {},
                                        {QStringLiteral("tip"), QStringLiteral("language")}});

const QBGalleryRegistrar welcomeRegistrar({QStringLiteral("tips-welcome"),
                                           QStringLiteral("The tips window's welcome screen with its sign-up"),
                                           [](const QBGalleryContext& c) { return makeTipsWindow(c, true); },
                                           {},
                                           {QStringLiteral("language")}});

const QBGalleryRegistrar acknowledgementsRegistrar(
    {QStringLiteral("acknowledgements"),
     QStringLiteral("The acknowledgements: the notices of the libraries and fonts we build on"),
     [](const QBGalleryContext&) -> QWidget* {
         auto* window = new QBAcknowledgementWindow();
         window->setWindowTitle(QStringLiteral("acknowledgements"));
         return window;
     },
     {},
     {}});

}  // namespace
