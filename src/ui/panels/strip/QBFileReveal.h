#pragma once
// Shows a file in the desktop's file manager without opening it: the file
// manager is asked over the session bus to show the item; when none answers,
// the file's folder is opened instead. The file itself is never handed to an
// opener, so a preset is never "run" by whatever program claims its type.
#include <QString>
#include <QUrl>

class QBFileReveal {
public:
    // Shows `path` selected in a file-manager window.
    static void reveal(const QString& path);
    // The folder opened when no file manager answers: the file's own folder.
    static QUrl fallbackUrl(const QString& path);
};
