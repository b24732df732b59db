/*
 * Turns a key event into a string by trying its typed text, then a character rebuilt from the key
 * code, then Qt's portable key name.
 */
#include "ui/common/QBKeyEquivalent.h"

#include <QKeySequence>

QString keyEquivalent(const QKeyEvent& event) {
    const QString text = event.text();
    // Control combinations can carry a control character as text, which is not printable and so
    // falls through to the key code.
    if (!text.isEmpty() && text.at(0).isPrint()) return text;
    const int key = event.key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        const QChar letter(char16_t('a' + (key - Qt::Key_A)));
        return (event.modifiers() & Qt::ShiftModifier) ? QString(letter.toUpper()) : QString(letter);
    }
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) return QString(QChar(char16_t(key)));
    if (key == 0 || key == Qt::Key_unknown) return {};
    return QKeySequence(key).toString(QKeySequence::PortableText);
}
