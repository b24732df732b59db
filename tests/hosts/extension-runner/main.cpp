// extension-runner --extension LIB [--answer-alerts] [--size WxH]
// See ExtensionRunner.h for what it says and understands.
#include <QApplication>
#include <QStringList>
#include <cstdio>

#include "ExtensionRunner.h"

// Returns 2 for a bad command line, 1 when the extension cannot be opened, and otherwise the
// status the event loop ends with.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QString plugin;
    bool answerAlerts = false;
    QSize size(1400, 900);
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--extension") && i + 1 < args.size()) plugin = args[++i];
        else if (args[i] == QLatin1String("--answer-alerts")) answerAlerts = true;
        else if (args[i] == QLatin1String("--size") && i + 1 < args.size()) {
            const QStringList wh = args[++i].split(QLatin1Char('x'));
            // "800x600" gives 800 by 600; a value that does not split into exactly two parts
            // leaves the size as it was.
            if (wh.size() == 2) size = QSize(wh[0].toInt(), wh[1].toInt());
        } else {
            std::fprintf(stderr, "usage: extension-runner --extension LIB [--answer-alerts] [--size WxH]\n");
            return 2;
        }
    }
    // QSize counts zero as valid, so the size test turns away negative sides.
    if (plugin.isEmpty() || !size.isValid()) {
        std::fprintf(stderr, "usage: extension-runner --extension LIB [--answer-alerts] [--size WxH]\n");
        return 2;
    }
    int status = 1;
    {
        ExtensionRunner runner(plugin, answerAlerts, size);
        // A failed open skips the event loop, so status keeps its 1.
        if (runner.open()) status = app.exec();
    }
    return status;
}
