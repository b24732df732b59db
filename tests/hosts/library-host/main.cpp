// library-host: edits one picture of a private library with an editing
// extension in its own process (see LibraryHost.h), or compares two pictures.
//
//   library-host --runner PROG --plugin LIB --library DIR --asset NAME
//                [--import FILE] [--key KEY]... [--cancel] [--timeout SECONDS]
//                [--screenshot PNG] [--report JSON]
//   library-host compare A B [--lsb N]
//
// The report (JSON) says what each step saw; the status is 0 when the edit
// was committed or cancelled as asked, 1 when it failed, 2 for bad usage.
// compare prints the largest difference in steps of A's depth and answers 0
// when it is at most N (default 1).
#include <QCoreApplication>
#include <QJsonDocument>
#include <QStringList>
#include <cstdio>

#include "LibraryHost.h"
#include "PictureCheck.h"
#include "platform/files/AtomicFile.h"

namespace {

int usage(FILE* to = stderr) {
    std::fprintf(to,
                 "usage: library-host --runner PROG --plugin LIB --library DIR --asset NAME [--import FILE]\n"
                 "                    [--key KEY]... [--cancel] [--timeout SECONDS] [--screenshot PNG] [--report JSON]\n"
                 "       library-host compare A B [--lsb N]\n");
    return to == stderr ? 2 : 0;
}

int compare(const QStringList& args) {
    if (args.size() != 2 && !(args.size() == 4 && args[2] == QLatin1String("--lsb"))) return usage();
    const double allowed = args.size() == 4 ? args[3].toDouble() : 1.0;
    QString why;
    const std::optional<double> largest = picturecheck::largestDifference(args[0], args[1], &why);
    if (!largest) {
        std::fprintf(stderr, "library-host: compare: %s\n", qPrintable(why));
        return 1;
    }
    std::printf("largest difference %.3f steps\n", *largest);
    return *largest <= allowed + 1e-6 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (!args.isEmpty() && args.first() == QLatin1String("compare")) return compare(args.mid(1));
    if (args.contains(QLatin1String("--help"))) return usage(stdout);
    LibraryHost::Options o;
    QString reportPath;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--cancel")) o.cancel = true;
        else if (!hasValue) return usage();
        else if (a == QLatin1String("--runner")) o.runner = args[++i];
        else if (a == QLatin1String("--plugin")) o.plugin = args[++i];
        else if (a == QLatin1String("--library")) o.library = args[++i];
        else if (a == QLatin1String("--asset")) o.asset = args[++i];
        else if (a == QLatin1String("--import")) o.importFile = args[++i];
        else if (a == QLatin1String("--key")) o.keys << args[++i];
        else if (a == QLatin1String("--screenshot")) o.screenshot = args[++i];
        else if (a == QLatin1String("--report")) reportPath = args[++i];
        else if (a == QLatin1String("--timeout")) {
            bool ok = false;
            const double seconds = args[++i].toDouble(&ok);
            if (!ok || seconds <= 0) return usage();
            o.timeoutMs = int(seconds * 1000);
        } else
            return usage();
    }
    if (o.runner.isEmpty() || o.plugin.isEmpty() || o.library.isEmpty() || o.asset.isEmpty()) return usage();
    LibraryHost host(o);
    const int status = host.run();
    const QByteArray report = QJsonDocument(host.report()).toJson();
    std::fwrite(report.constData(), 1, std::size_t(report.size()), stdout);
    if (!reportPath.isEmpty()) {
        umbrix::AtomicFile out(reportPath.toStdString());
        if (!out.ok() || !out.write(report.constData(), std::size_t(report.size())) || !out.commit())
            std::fprintf(stderr, "library-host: the report could not be written: %s\n", out.error().c_str());
    }
    return status;
}
