#pragma once
// The small grey caption the gallery targets put beside what they show.
#include <QLabel>
#include <QPalette>

#include "ui/common/QBColors.h"
#include "ui/common/QBFonts.h"

inline QLabel* galleryCaption(const QString& text) {
    auto* l = new QLabel(text);
    l->setFont(QBFonts::roboto(10));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, QBColors::white(150));
    l->setPalette(pal);
    return l;
}
