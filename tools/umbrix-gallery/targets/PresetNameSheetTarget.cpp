// Gallery target "preset-name-sheet": the sheet that asks for a new preset's
// name, open over a window as the outline's add-preset action opens it.
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBGalleryRegistry.h"
#include "ui/common/QBText.h"
#include "ui/panels/presets/QBPresetCreationPanel.h"

namespace {

QWidget* makeWindow(const QBGalleryContext&) {
    auto* root = new QBBackgroundView;
    root->setBackgroundColor(QBColors::white(52));
    root->setWindowTitle(QStringLiteral("preset-name-sheet"));
    root->resize(460, 220);
    return root;
}

void openSheet(QWidget* window) {
    QBPresetCreationPanel::runPanelForWindow(window, QBText::localized(QStringLiteral("Enter preset name:")),
                                             QStringLiteral("Untitled"), QBText::localized(QStringLiteral("Add")),
                                             nullptr);
}

const QBGalleryRegistrar registrar({QStringLiteral("preset-name-sheet"),
                                    QStringLiteral("the preset name sheet over a window (add)"), makeWindow,
                                    openSheet, {}});

}  // namespace
