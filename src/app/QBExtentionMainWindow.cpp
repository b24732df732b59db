/*
 * Registers the shell's pictures when the window is made, ahead of the lookup in orderFront, which
 * is done anew for the current pixel ratio at each call.
 */
#include "app/QBExtentionMainWindow.h"

#include "app/QBShellImages.h"
#include "app/QBTopBarView.h"
#include "ui/common/QBImageStore.h"

QBExtentionMainWindow::QBExtentionMainWindow(QWidget* parent) : QBDimmWindow(parent) {
    QBShellImages::registerImages();
}

void QBExtentionMainWindow::orderFront(QObject*) {
    if (!QBTopBarView::extensionBuild()) {
        show();
        raise();
    }
    setPatternImage(QBImageStore::named(QStringLiteral("top_bar"), devicePixelRatioF()));
}
