// The application's document controller on a recording main window: the
// start-up choice, the open window, delayed shows, files from outside, the
// save question, broken pictures, menu rules, the Help menu and quitting.
#include <gtest/gtest.h>

#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <csignal>

#include "app/QBDocumentController.h"
#include "app/QBMainMenu.h"
#include "document/QBDocument.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Settings.h"
#include "platform/services/QBApplicationNotifications.h"
#include "platform/services/QBSPluginModeManager.h"
#include "ui/common/ModalSession.h"
#include "ui/support/UiTestSupport.h"
#include "WindowTestFixture.h"

namespace {

using apptest::documentFile;

// The main window as the tests see it: what it was asked to show.
class RecordingMainWindow : public QBMainWindowControllerBase {
public:
    RecordingMainWindow() : window_(new QWidget) { window_->resize(200, 150); }
    ~RecordingMainWindow() override { delete window_; }
    QWidget* window() override { return window_; }
    void setDocument(std::shared_ptr<QBDocument> document) override {
        if (document) shown.push_back(document);
        QBMainWindowControllerBase::setDocument(std::move(document));
    }
    bool isCropMode() const override { return crop; }
    bool isGradientMode() const override { return gradient; }
    bool hasSheet() override { return sheet; }

    std::vector<std::shared_ptr<QBDocument>> shown;
    bool crop = false, gradient = false, sheet = false;

private:
    QWidget* window_;
};

class DocumentControllerTest : public apptest::WindowTest {
protected:
    void SetUp() override {
        apptest::WindowTest::SetUp();
        recording = nullptr;
        a = picture("a.png", Qt::red, 16, 12);
        b = picture("b.png", Qt::blue, 16, 12);
        c = picture("c.png", Qt::green, 16, 12);
        broken = dir.filePath(QStringLiteral("broken.jpg"));
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is no picture");
        f.close();
        native = dir.filePath(QStringLiteral("work.qbd"));
    }
    void TearDown() override {
        if (QFileDialog* panel = controller->doesOpenPanelPresent()) panel->reject();
        apptest::WindowTest::TearDown();
    }
    std::unique_ptr<QBMainWindowControllerBase> makeWindow() override {
        auto w = std::make_unique<RecordingMainWindow>();
        recording = w.get();
        return w;
    }

    void setRecent(const QStringList& paths) {
        umbrix::Settings::List list;
        for (const QString& p : paths) list.push_back(p.toStdString());
        umbrix::Settings::standard().set(DocumentControllerBase::kRecentDocumentsKey, list);
    }
    // Waits for the delayed show (or the open window) to have happened.
    bool waitShown(std::size_t count = 1) {
        return uitest::waitUntil([&] { return recording && recording->shown.size() >= count && !controller->isShowPending(); });
    }
    // Shows `path` as the current document.
    std::shared_ptr<QBDocument> showFile(const QString& path) {
        controller->openWithURL(path);
        EXPECT_TRUE(uitest::waitUntil([&] { return controller->currentDocument() && documentFile(controller->currentDocument()) == path; }));
        return controller->currentDocument();
    }

    QString a, b, c, broken, native;
    RecordingMainWindow* recording = nullptr;
};

TEST_F(DocumentControllerTest, TheStartUpChoice) {
    enum Top { kNone, kImage, kNative };
    struct Row {
        Top top;
        bool customDialog;
        bool host;
        bool expectWindow;  // else the document of `expect`
    };
    const Row rows[] = {
        {kNone, false, false, true},    {kNone, true, false, true},     {kImage, false, false, false},
        {kImage, true, false, true},    {kNative, false, false, true},  {kNative, true, false, true},
        {kNone, false, true, false},    {kNone, true, true, false},     {kImage, false, true, false},
        {kImage, true, true, false},    {kNative, false, true, false},  {kNative, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "top " << row.top << " flag " << row.customDialog << " host " << row.host);
        TearDown();
        SetUp();
        if (row.top == kImage) setRecent({a, c});
        if (row.top == kNative) setRecent({native, a});
        umbrix::Settings::standard().set(QBDocumentController::kShouldOpenCustomOpenDialog, row.customDialog);
        if (row.host) QBSPluginModeManager::sharedManager().parseArguments({b.toStdString(), "-QBPluginMode"});
        controller->openUntitledDocumentAndDisplay(true);
        ASSERT_TRUE(uitest::waitUntil([&] { return openWindowCalls > 0 || (recording && !recording->shown.empty()); }));
        uitest::settle();
        if (row.expectWindow) {
            EXPECT_EQ(openWindowCalls, 1);
            EXPECT_TRUE(!recording || recording->shown.empty());
            EXPECT_TRUE(controller->documents().empty());
        } else {
            EXPECT_EQ(openWindowCalls, 0);
            ASSERT_EQ(recording->shown.size(), 1u);
            EXPECT_EQ(documentFile(recording->shown[0]), row.host ? b : a);
        }
    }
}

TEST_F(DocumentControllerTest, TheOpenWindowsAnswers) {
    // A recent picture: opened 0.01 s later. The window lists pictures only.
    setRecent({native, c});
    openWindowAnswer = {a, false};
    controller->runCustomOpenDialog();
    EXPECT_EQ(openWindowRecent, QStringList{c});
    EXPECT_TRUE(controller->documents().empty());  // not at once
    ASSERT_TRUE(waitShown());
    EXPECT_EQ(documentFile(recording->shown[0]), a);

    // Browse: the open panel, in the folder of the last picture opened, sized from the screen.
    TearDown();
    SetUp();
    QDir(dir.path()).mkdir(QStringLiteral("last"));
    controller->setLastOpenedFileDirectoryURL(dir.filePath(QStringLiteral("last")));
    openWindowAnswer = {std::nullopt, false};
    controller->runCustomOpenDialog();
    ASSERT_TRUE(uitest::waitUntil([&] { return controller->doesOpenPanelPresent() != nullptr; }));
    QFileDialog* panel = controller->doesOpenPanelPresent();
    EXPECT_EQ(panel->metaObject(), &QFileDialog::staticMetaObject);
    EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(panel->directory().absolutePath(), QDir(dir.filePath(QStringLiteral("last"))).absolutePath());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const int h = int(std::floor(screen.height() * 0.5));
    EXPECT_EQ(panel->geometry().height(), h);
    EXPECT_EQ(panel->geometry().width(), int(std::floor(h * 1.6)));
    // Choosing a file opens it and remembers its folder.
    panel->selectFile(b);
    QMetaObject::invokeMethod(panel, "accept");
    ASSERT_TRUE(waitShown());
    EXPECT_EQ(documentFile(recording->shown[0]), b);
    EXPECT_EQ(controller->lastOpenedFileDirectoryURL(), QFileInfo(b).absolutePath());

    // Cancelled: no document, no panel, the application goes on.
    TearDown();
    SetUp();
    openWindowAnswer = {std::nullopt, true};
    controller->runCustomOpenDialog();
    uitest::settle();
    EXPECT_TRUE(controller->documents().empty());
    EXPECT_EQ(controller->doesOpenPanelPresent(), nullptr);
    EXPECT_FALSE(controller->isShowPending());
    EXPECT_EQ(terminations, 0);
}

TEST_F(DocumentControllerTest, OfTwoShowsWithinHalfASecondOnlyTheSecondIsShown) {
    QString error;
    auto first = controller->makeDocumentWithContentsOfURL(a, DocumentControllerBase::kImageType, &error);
    controller->addDocument(first);
    auto second = controller->makeDocumentWithContentsOfURL(b, DocumentControllerBase::kImageType, &error);
    controller->addDocument(second);
    EXPECT_EQ(controller->lastShowedDocument(), second);
    ASSERT_TRUE(waitShown());
    uitest::settle();
    ASSERT_EQ(recording->shown.size(), 1u);
    EXPECT_EQ(recording->shown[0], second);
    EXPECT_FALSE(controller->containsDocument(first));  // closed by that show
    EXPECT_EQ(controller->documents().size(), 1u);
}

TEST_F(DocumentControllerTest, OfTwoFilesAtOnceOnlyTheFirstOpens) {
    controller->applicationOpenFiles({a, b});
    ASSERT_TRUE(waitShown());
    uitest::settle();
    ASSERT_EQ(recording->shown.size(), 1u);
    EXPECT_EQ(documentFile(recording->shown[0]), a);
    EXPECT_EQ(controller->documents().size(), 1u);
    EXPECT_EQ(controller->recentDocumentURLs().front(), a);
}

TEST_F(DocumentControllerTest, TheSaveQuestionBeforeAFileReplacesChangedWork) {
    struct Row {
        const char* what;
        int answer;       // 1 Yes, 0 No, -1 Cancel
        bool saveWorks;
        int saves;        // expected save attempts
        bool replaced;    // b shown in the end
    };
    const Row rows[] = {
        {"Yes, the save fails", 1, false, 1, false},
        {"Yes", 1, true, 1, true},
        {"No", 0, true, 0, true},
        {"Cancel", -1, true, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        auto current = showFile(a);
        ASSERT_TRUE(current);
        controller->setDocumentEdited(current, true);
        std::vector<QBAlert> questions;
        controller->setSaveQuestionRunner([&](const QBAlert& alert, std::function<void(int)> end) {
            questions.push_back(alert);
            EXPECT_TRUE(controller->isSaveQuestionShown());
            end(row.answer);
        });
        int saves = 0;
        controller->setDocumentSaver([&](const std::shared_ptr<QBDocument>& d, std::function<void(bool)> done) {
            ++saves;
            EXPECT_EQ(d, current);
            done(row.saveWorks);
        });
        controller->applicationOpenFiles({b});
        uitest::waitUntil([&] { return !questions.empty() && (saves >= row.saves); });
        uitest::settle();
        if (row.replaced) {
            ASSERT_TRUE(uitest::waitUntil([&] { return documentFile(controller->currentDocument()) == b; }));
        }
        uitest::settle();
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].messageText, "Would you like to save changes?");
        EXPECT_EQ(questions[0].informativeText, "");
        EXPECT_EQ(questions[0].buttons, (std::vector<std::string>{"Yes", "No", "Cancel"}));
        EXPECT_EQ(saves, row.saves);
        EXPECT_FALSE(controller->isShowPending());
        EXPECT_FALSE(controller->saveCallback());
        EXPECT_EQ(documentFile(controller->currentDocument()), row.replaced ? b : a);
        EXPECT_EQ(controller->documents().size(), 1u);
        EXPECT_TRUE(alerts.empty());  // no second question on the way
    }
}

TEST_F(DocumentControllerTest, ABrokenPictureIsReportedClosedAndForgotten) {
    setRecent({a, b, c});
    controller->openWithURL(broken);
    ASSERT_TRUE(uitest::waitUntil([&] { return !alerts.empty() && !controller->isShowPending(); }));
    uitest::settle();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].messageText, "The file \u201cbroken.jpg\u201d could not be opened.");
    EXPECT_EQ(alerts[0].informativeText, "It may be damaged or use a file format that Umbrix RW doesn\u2019t recognize.");
    EXPECT_EQ(alerts[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_TRUE(controller->documents().empty());
    EXPECT_TRUE(!recording || recording->shown.empty());
    EXPECT_EQ(controller->recentDocumentURLs(), (QStringList{a, b, c}));

    // The entry that failed goes wherever it stands; the others keep their order.
    controller->removeLastRecentURL(b);
    EXPECT_EQ(controller->recentDocumentURLs(), (QStringList{a, c}));
    // A missing file: the alert, nothing made.
    alerts.clear();
    controller->openWithURL(dir.filePath(QStringLiteral("gone.png")));
    uitest::settle();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].messageText, "The file \u201cgone.png\u201d could not be opened.");
    EXPECT_TRUE(controller->documents().empty());
}

TEST_F(DocumentControllerTest, TheRecentListIsNewestFirstWithoutRepeatsAndAtMostTen) {
    for (int i = 0; i < 12; ++i) controller->noteNewRecentDocumentURL(dir.filePath(QStringLiteral("p%1.png").arg(i)));
    controller->noteNewRecentDocumentURL(dir.filePath(QStringLiteral("p5.png")));
    const QStringList list = controller->recentDocumentURLs();
    ASSERT_EQ(list.size(), 10);
    EXPECT_EQ(list[0], dir.filePath(QStringLiteral("p5.png")));
    EXPECT_EQ(list[1], dir.filePath(QStringLiteral("p11.png")));
    EXPECT_EQ(list.count(dir.filePath(QStringLiteral("p5.png"))), 1);
    EXPECT_EQ(list.last(), dir.filePath(QStringLiteral("p2.png")));
}

TEST_F(DocumentControllerTest, MenuValidation) {
    auto current = showFile(a);
    QBMainMenu& menu = controller->mainMenu();
    menu.setRecentPaths({a});
    const QAction* open = menu.itemWithAction(QStringLiteral("openDocument:"));
    const QAction* save = menu.itemWithAction(QStringLiteral("saveDocument:"));
    const QAction* recent = menu.itemWithAction(QStringLiteral("openRecentDocument:"));
    const QAction* help = QBMainMenu::itemWithTag(menu.helpMenu(), QBMainMenu::kHelpItemTag);
    ASSERT_TRUE(open && save && recent && help);
    enum State { kPlain, kCrop, kGradient, kHost, kModal, kSheet };
    struct Row {
        State state;
        bool open, save, recent, help;
    };
    const Row rows[] = {
        {kPlain, true, true, true, true},      {kCrop, true, false, true, true},
        {kGradient, true, false, true, true},  {kHost, false, false, false, true},
        {kModal, false, true, true, true},     {kSheet, false, true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.state));
        recording->crop = row.state == kCrop;
        recording->gradient = row.state == kGradient;
        recording->sheet = row.state == kSheet;
        QBSPluginModeManager::sharedManager().setPluginMode(row.state == kHost);
        auto check = [&] {
            EXPECT_EQ(controller->validateMenuItem(open), row.open);
            EXPECT_EQ(controller->validateMenuItem(save), row.save);
            EXPECT_EQ(controller->validateMenuItem(recent), row.recent);
            EXPECT_EQ(controller->validateMenuItem(help), row.help);
        };
        if (row.state == kModal) {
            QWidget modal;
            QTimer::singleShot(0, [&] {
                EXPECT_EQ(ModalSession::currentModalWindow(), &modal);
                check();
                ModalSession::stopModal(7);
            });
            EXPECT_EQ(ModalSession::runModal(&modal), 7);
            EXPECT_FALSE(ModalSession::isRunning());
        } else {
            check();
        }
    }
    QBSPluginModeManager::sharedManager().setPluginMode(false);
}

TEST_F(DocumentControllerTest, TheWelcomeItemFollowsTheFirstLanguage) {
    struct Row {
        QStringList languages;
        bool welcome;
    };
    const Row rows[] = {
        {{QStringLiteral("de_DE")}, false},
        {{QStringLiteral("de_DE.UTF-8"), QStringLiteral("en_US")}, false},
        {{QStringLiteral("en_US")}, true},
        {{QStringLiteral("en_US.UTF-8")}, true},
        {{QStringLiteral("en")}, true},
        {{QStringLiteral("eng")}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.languages.join(QLatin1Char(',')).toStdString());
        TearDown();
        SetUp();
        controller->setPreferredLanguages(row.languages);
        controller->applicationWillFinishLaunching();
        QMenu* help = controller->mainMenu().itemWithTag(QBMainMenu::kHelpMenuTag)->menu();
        QAction* welcome = QBMainMenu::itemWithTag(help, QBMainMenu::kWelcomeItemTag);
        EXPECT_EQ(welcome != nullptr, row.welcome);
        if (welcome) EXPECT_EQ(welcome->text(), QStringLiteral("Welcome to Umbrix RW"));
        EXPECT_EQ(QBMainMenu::itemWithTag(help, QBMainMenu::kHelpItemTag)->text(), QStringLiteral("Umbrix RW Help"));
        EXPECT_FALSE(controller->mainMenu().checkForUpdatesItem()->isVisible());
    }
    // The links menu, and its pages opened as https addresses.
    std::vector<QUrl> opened;
    controller->setURLOpener([&](const QUrl& url) { opened.push_back(url); });
    controller->applicationDidFinishLaunching();
    QMenu* links = controller->mainMenu().itemWithTag(QBMainMenu::kLinksMenuTag)->menu();
    QStringList titles;
    for (QAction* item : links->actions()) titles << item->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Ravenwood Set Help\u2026"), QStringLiteral("Watch Video Tutorials\u2026"),
                                   QStringLiteral("Contact Customer Support\u2026")}));
    for (QAction* item : links->actions()) item->trigger();
    ASSERT_EQ(opened.size(), 3u);
    for (const QUrl& url : opened) EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    // A setting that is no web page is not opened.
    umbrix::Settings::standard().set(QBDocumentController::kSupportURLKey, std::string("file:///etc/passwd"));
    controller->showCustomerSupport();
    EXPECT_EQ(opened.size(), 3u);
    umbrix::Settings::standard().remove(QBDocumentController::kSupportURLKey);
}

TEST_F(DocumentControllerTest, ClosingTheWindowLeavesTheApplicationRunning) {
    controller->applicationWillFinishLaunching();
    EXPECT_FALSE(controller->applicationShouldTerminateAfterLastWindowClosed());
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
    showFile(a);
    QWidget* window = recording->window();
    window->show();
    window->close();
    uitest::settle();
    EXPECT_EQ(terminations, 0);
    // Still working: another picture opens.
    showFile(b);
    EXPECT_EQ(documentFile(controller->currentDocument()), b);
}

TEST_F(DocumentControllerTest, SigtermAbortsTheModalLoopPostsAndTerminates) {
    controller->applicationWillFinishLaunching();
    int posted = 0;
    umbrix::ObserverToken token = umbrix::NotificationCenter::defaultCenter().addObserver(
        kQBApplicationWillTerminateNotification, nullptr, [&](const umbrix::Notification&) {
            ++posted;
            EXPECT_FALSE(ModalSession::isRunning());  // the loop was told to stop first
        });
    QWidget modal;
    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    EXPECT_EQ(ModalSession::runModal(&modal), ModalSession::kAborted);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(terminations, 1);

    // The menu's quit: posted first, then the loop aborted, then terminate.
    controller->exitApp();
    EXPECT_EQ(posted, 2);
    EXPECT_EQ(terminations, 2);
}

}  // namespace
