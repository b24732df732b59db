/*
 * Gives the application a dark look by setting the Fusion style, a palette of greys with an orange
 * highlight, and the Roboto font. It needs an existing QApplication to act on widgets.
 */
#include "ui/common/QBAppearance.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

#include "ui/common/QBColors.h"
#include "ui/common/QBFonts.h"

void QBAppearance::apply() {
    // create() answers null when the style is unavailable, and the current style then stays.
    // setStyle takes ownership of the object.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    QPalette pal;
    pal.setColor(QPalette::Window, QBColors::white(45));
    pal.setColor(QPalette::WindowText, QBColors::white(220));
    pal.setColor(QPalette::Base, QBColors::white(28));
    pal.setColor(QPalette::AlternateBase, QBColors::white(38));
    pal.setColor(QPalette::Text, QBColors::white(225));
    pal.setColor(QPalette::Button, QBColors::white(55));
    pal.setColor(QPalette::ButtonText, QBColors::white(225));
    pal.setColor(QPalette::Highlight, QBColors::orange());
    pal.setColor(QPalette::HighlightedText, QBColors::white(20));
    pal.setColor(QPalette::ToolTipBase, QBColors::white(50));
    pal.setColor(QPalette::ToolTipText, QBColors::white(230));
    pal.setColor(QPalette::PlaceholderText, QBColors::white(120));
    // setColor without a group writes all groups, so the disabled colours must come after the
    // general ones or be overwritten.
    pal.setColor(QPalette::Disabled, QPalette::WindowText, QBColors::white(120));
    pal.setColor(QPalette::Disabled, QPalette::Text, QBColors::white(120));
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, QBColors::white(120));
    QApplication::setPalette(pal);
    if (QBFonts::robotoAvailable()) QApplication::setFont(QBFonts::roboto(12));
}
