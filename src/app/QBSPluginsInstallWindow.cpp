/*
 * Finds, compares and installs the filter plug-in for the current user, with a small dialog in
 * front. The static functions do the file work without touching the window: some find the folders
 * and this program's path, which installationState and install then take as arguments. A caller
 * starts the dialog directly or lets the check decide whether it shows. Whichever way it closes,
 * the finished signal runs the stored completion.
 */
#include "app/QBSPluginsInstallWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/files/AtomicFile.h"
#include "platform/foundation/Localization.h"

namespace fs = std::filesystem;

namespace {

QString text(const char* key) { return QString::fromStdString(umbrix::localized(key)); }

// No value means the file is missing, not a regular file or cannot be opened; a file of no bytes
// gives an empty string instead.
std::optional<std::string> readWhole(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// The writer and the check share this line, newline included, because the check compares whole
// files byte for byte.
std::string pathLine(const fs::path& executable) { return executable.string() + "\n"; }

}  // namespace

QBSPluginsInstallWindow::QBSPluginsInstallWindow(const QString& productName, const QString& pluginApplicationName,
                                                 const QString& installerUUID, QWidget* parent)
    : QDialog(parent), uuid_(installerUUID) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("QBSPluginsInstallWindow"));
    setWindowTitle(text("Install Plug-ins"));
    message_ = new QLabel(this);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message_->setText(text("%1 installs the \u201c%2\u201d filter plug-in for your user only, into the folder\n%3\n"
                           "No password is needed.")
                          .arg(productName, pluginApplicationName, QString::fromStdString(pluginFolder().string())));
    installButton_ = new QPushButton(text("Install"), this);
    cancelButton_ = new QPushButton(text("Cancel"), this);
    installButton_->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelButton_);
    buttons->addWidget(installButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message_);
    layout->addLayout(buttons);
    connect(installButton_, &QPushButton::clicked, this, &QBSPluginsInstallWindow::installClicked);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    // finished follows accept and reject alike. The completion is moved into a local before it
    // runs, and an empty one is skipped.
    connect(this, &QDialog::finished, this, [this] {
        if (auto completion = std::move(completion_)) completion();
    });
}

void QBSPluginsInstallWindow::startForWindow(QWidget* window, std::function<void()> completion) {
    completion_ = std::move(completion);
    // setParent without flags would turn the dialog into an embedded child, so its own flags are
    // passed back. It also hides the widget, so it must come before show.
    if (window && !parentWidget()) setParent(window, windowFlags());
    setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    show();
    raise();
}

void QBSPluginsInstallWindow::chekAndReinstallPluginsIfNeedsForWindow(QWidget* window) {
    // kMissing does nothing here: a user who never installed the plug-in is not asked.
    if (installationState(pluginSourceFolder(), pluginFolder(), executablePath()) == State::kOutdated) {
        startForWindow(window, nullptr);
        return;
    }
    // The window was never shown, so no close will delete it; the caller must not use it after
    // this call.
    deleteLater();
}

void QBSPluginsInstallWindow::installClicked() {
    std::string error;
    if (install(pluginSourceFolder(), pluginFolder(), executablePath(), &error)) {
        accept();
        return;
    }
    message_->setText(text("The plug-in could not be installed: %1").arg(QString::fromStdString(error)));
}

// ---- The files ----

fs::path QBSPluginsInstallWindow::pluginSourceFolder() {
    if (const char* dir = std::getenv("UMBRIX_FILTER_PLUGIN_DIR"); dir && *dir) return dir;
#ifdef UMBRIX_FILTER_PLUGIN_BUILD_DIR
    std::error_code ec;
    // The build folder counts only while it holds the plug-in; otherwise /opt/a/bin/app leads to
    // /opt/a/lib/umbrix-rw.
    if (fs::is_regular_file(fs::path(UMBRIX_FILTER_PLUGIN_BUILD_DIR) / kPluginFileName, ec))
        return UMBRIX_FILTER_PLUGIN_BUILD_DIR;
#endif
    return executablePath().parent_path().parent_path() / "lib" / "umbrix-rw";
}

fs::path QBSPluginsInstallWindow::pluginFolder() {
    fs::path base;
    // A relative XDG_DATA_HOME is ignored, and HOME is tried instead.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') base = x;
    else if (const char* home = std::getenv("HOME"); home && *home) base = fs::path(home) / ".local" / "share";
    return base / "umbrix-filter-host" / "plug-ins";
}

fs::path QBSPluginsInstallWindow::executablePath() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self;
}

QBSPluginsInstallWindow::State QBSPluginsInstallWindow::installationState(const fs::path& from, const fs::path& to,
                                                                        const fs::path& executable) {
    const auto installed = readWhole(to / kPluginFileName);
    if (!installed) return State::kMissing;
    const auto built = readWhole(from / kPluginFileName);
    const auto manifest = readWhole(from / kManifestFileName);
    // An unreadable source does not make the installed copy outdated; only differing bytes do.
    if (built && *built != *installed) return State::kOutdated;
    // Comparing optionals makes an absent installed manifest differ from the built one. The path
    // file below behaves the same: absent or naming another program, it means outdated.
    if (manifest && readWhole(to / kManifestFileName) != manifest) return State::kOutdated;
    if (readWhole(to / kPathFileName) != pathLine(executable)) return State::kOutdated;
    return State::kCurrent;
}

bool QBSPluginsInstallWindow::install(const fs::path& from, const fs::path& to, const fs::path& executable,
                                      std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    if (executable.empty() || !executable.is_absolute()) return fail("this program's own path is unknown");
    // Both sources are read before the folder is made, so a missing one leaves the target
    // untouched.
    const auto plugin = readWhole(from / kPluginFileName);
    if (!plugin) return fail("the plug-in \"" + (from / kPluginFileName).string() + "\" cannot be read");
    const auto manifest = readWhole(from / kManifestFileName);
    if (!manifest) return fail("the manifest \"" + (from / kManifestFileName).string() + "\" cannot be read");
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec) return fail("the folder \"" + to.string() + "\" cannot be made: " + ec.message());
    // The plug-in goes last, and a failed write stops the chain. Since installationState takes the
    // plug-in file as the sign of an installation, a first attempt that breaks off early still
    // reads as kMissing.
    return umbrix::writeFileAtomically(to / kManifestFileName, *manifest, error) &&
           umbrix::writeFileAtomically(to / kPathFileName, pathLine(executable), error) &&
           umbrix::writeFileAtomically(to / kPluginFileName, *plugin, error);
}
