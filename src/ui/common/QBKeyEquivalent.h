#pragma once
// The key equivalent of a key event: the character string of the key, as the
// window's key handling compares it (exact, case-sensitive). Printable text
// as typed; with Control or Meta held (where Qt gives no text) the key's own
// letter, lower case unless Shift is held; other keys by their Qt name.
#include <QKeyEvent>
#include <QString>

QString keyEquivalent(const QKeyEvent& event);
