/*
 * Provides the file-dialog save panel and the slot that can replace it. current() answers the
 * installed panel, or a dialog-backed one built on first use. The slot is a plain pointer that
 * owns nothing.
 */
#include "ui/common/QBSavePanel.h"

#include <QFileDialog>

namespace {

class FileDialogSavePanel final : public QBSavePanel {
public:
    std::optional<QString> runSave(QWidget* window, const QString& suggestedName,
                                   const QString& fileType) override {
        const QString suffix = QStringLiteral(".") + fileType;
        QFileDialog dialog(window);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(QStringLiteral("*") + suffix);
        dialog.setDefaultSuffix(fileType);
        dialog.selectFile(suggestedName + suffix);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        QString path = dialog.selectedFiles().constFirst();
        // The default suffix only fills in a name that has none. For type "png", "a.PNG" is kept,
        // while "a.jpg" becomes "a.jpg.png".
        if (!path.endsWith(suffix, Qt::CaseInsensitive)) path += suffix;
        return path;
    }
};

QBSavePanel* installedSavePanel = nullptr;

}  // namespace

QBSavePanel& QBSavePanel::current() {
    static FileDialogSavePanel fileDialog;
    return installedSavePanel ? *installedSavePanel : fileDialog;
}

QBSavePanel* QBSavePanel::setCurrent(QBSavePanel* panel) {
    QBSavePanel* previous = installedSavePanel;
    installedSavePanel = panel;
    return previous;
}
