// Gallery targets of sharing:
//   "share-grid"     the grid popover ("Share To:" and "Open In:") under a
//                    button of a dark window, the pointer over "mail"
//   "share-popover"  the share popover with its services beside a button
//   "share-icons"    every plate and disc, at the gallery's scale
#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPalette>

#include "app/share/QBShareController.h"
#include "app/share/QBShareImages.h"
#include "app/share/QBShareViewController.h"
#include "platform/foundation/Localization.h"
#include "ui/common/QBAbstractButton.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBGalleryRegistry.h"
#include "ui/common/QBImageStore.h"

namespace {

// Registers three gallery entries during static initialization, each with a builder that returns a
// window. The two popover entries add a second callback that opens the popover on that window; the
// icon sheet is complete once built. The popover builders put a button named "anchor" into a dark
// window, and the second callbacks look it up by that name, so anchorButton and both lookups must
// keep the same string. The windows are created without a parent, so ownership passes to whoever
// calls the builder.
QWidget* darkWindow(const QSize& size) {
    auto* window = new QWidget;
    window->resize(size);
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    // The colour goes on the Window role because that is the role the automatic background fill
    // uses; 0.2 per channel is 51 of 255.
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.2, 0.2, 0.2));
    window->setPalette(palette);
    return window;
}

QBButton* anchorButton(QWidget* window, const QString& title, QRect frame) {
    auto* button = new QBButton(window);
    button->setObjectName(QStringLiteral("anchor"));
    button->setTitle(title);
    button->setFontColor(QColor::fromRgbF(0.85, 0.85, 0.85));
    button->setGeometry(frame);
    return button;
}

const QBGalleryRegistrar gridRegistrar(
    {QStringLiteral("share-grid"), QStringLiteral("The sharing grid popover: Share To and Open In, three to a row"),
     [](const QBGalleryContext&) {
         QWidget* window = darkWindow(QSize(420, 600));
         window->setWindowTitle(QStringLiteral("share-grid"));
         anchorButton(window, QStringLiteral("Share"), QRect(180, 12, 60, 28));
         return window;
     },
     [](QWidget* window) {
         auto* anchor = window->findChild<QWidget*>(QStringLiteral("anchor"));
         // The first lambda ignores the name it receives, so a choice in the grid does nothing
         // here. The second answers false for "aperture" alone and true for any other name.
         QBShareController::showFromView(anchor, [](const QString&) {},
                                         [](const QString& name) { return name != QStringLiteral("aperture"); });
         // Both lookups may come back null; the grid then stays as it opened, with no button shown
         // as hovered.
         if (QBShareController* grid = QBShareController::current()) {
             if (QBAbstractButton* mail = grid->buttonNamed(QStringLiteral("mail"))) {
                 // Dividing by 2.0 keeps the half point of an odd size: a width of 45 gives 22.5.
                 // The event below needs this one point in the button's, the window's and the
                 // screen's coordinates.
                 const QPointF centre(mail->width() / 2.0, mail->height() / 2.0);
                 QEnterEvent enter(centre, mail->mapTo(window, centre), mail->mapToGlobal(centre));
                 // sendEvent delivers at once and leaves the real pointer where it is, so the
                 // button has handled the event before this callback returns.
                 QApplication::sendEvent(mail, &enter);
             }
         }
     },
     {}});

const QBGalleryRegistrar popoverRegistrar(
    {QStringLiteral("share-popover"), QStringLiteral("The share popover: Export... and the sharing services"),
     [](const QBGalleryContext&) {
         QWidget* window = darkWindow(QSize(420, 300));
         window->setWindowTitle(QStringLiteral("share-popover"));
         anchorButton(window, QStringLiteral("Share"), QRect(20, 20, 60, 28));
         return window;
     },
     [](QWidget* window) {
         auto* controller = QBShareViewController::shareViewControllerWithType(1, window);
         controller->setPopoverPosition(3);
         // Drops the completion without calling it, so image preparation never reports back in
         // this target.
         controller->setPrepareImagesHandler([](QBShareManager::Completion) {});
         controller->showFromView(window->findChild<QWidget*>(QStringLiteral("anchor")));
     },
     {}});

const QBGalleryRegistrar iconsRegistrar(
    {QStringLiteral("share-icons"), QStringLiteral("The sharing plates and the items' discs"),
     [](const QBGalleryContext& context) {
         // Runs ahead of the loop below, which asks the image store for the sharing images by
         // name.
         QBShareImages::registerImages();
         QWidget* window = darkWindow(QSize(520, 420));
         window->setWindowTitle(QStringLiteral("share-icons"));
         auto* grid = new QGridLayout(window);
         int i = 0;
         QStringList names{"share_btn", "share_btn_on", "share_btn_over", "share_smugmug_icon"};
         for (const QString& item : QBShareImages::itemNames()) names << QStringLiteral("share_") + item;
         for (const QString& name : names) {
             auto* label = new QLabel(window);
             label->setPixmap(QBImageStore::named(name, context.scale));
             label->setToolTip(name);
             label->setAlignment(Qt::AlignCenter);
             // Five to a row: the four fixed names take columns 0 to 3 of row 0, the first item's
             // disc takes column 4, and i = 7 lands in row 1, column 2.
             grid->addWidget(label, i / 5, i % 5);
             ++i;
         }
         return window;
     },
     {},
     {}});

}  // namespace
