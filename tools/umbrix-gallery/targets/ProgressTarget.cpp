// Gallery targets "progress" (the drawn indicator spinning from its thread and
// from its timer, stopped, and as pies; the picture spinner and the busy bar)
// and "dim" (a patterned dim window, "--dimmed 0" shows it undimmed).
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "../GalleryCaption.h"
#include "app/QBExtentionMainWindow.h"
#include "app/QBHorizontalProgressView.h"
#include "app/QBProgressIndicator.h"
#include "app/QBSpinner.h"
#include "ui/common/QBGalleryRegistry.h"

namespace {

// Builds two windows: a one-row grid of progress indicators in different states, each with a
// caption beneath, and a main-window class that can be shown dimmed. Both are complete when their
// make function returns, so neither target registers an after-show step. Animations are started
// while the grid is being built.
QWidget* makeProgress(const QBGalleryContext&) {
    auto* window = new QWidget();
    window->setWindowTitle(QStringLiteral("progress"));
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, QColor(44, 44, 44));
    window->setPalette(palette);
    auto* grid = new QGridLayout(window);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setHorizontalSpacing(18);
    int column = 0;
    // Puts the view in row 0 and its caption in row 1 of the same column, then moves on. The order
    // of the calls is therefore the order from left to right, eight columns in all.
    auto add = [&](QWidget* view, const QString& caption) {
        grid->addWidget(view, 0, column, Qt::AlignCenter);
        grid->addWidget(galleryCaption(caption), 1, column, Qt::AlignHCenter | Qt::AlignTop);
        ++column;
    };
    // Gives every indicator the same fixed size and makes the window its owner. It does not start
    // the animation, so the one captioned "stopped" is simply never started.
    auto indicator = [&](const QColor& colour) {
        auto* i = new QBProgressIndicator(window);
        i->setFixedSize(48, 48);
        i->setColor(colour);
        return i;
    };
    QBProgressIndicator* threaded = indicator(Qt::white);
    add(threaded, QStringLiteral("thread"));
    threaded->startAnimation();
    QBProgressIndicator* timed = indicator(QColor(120, 200, 255));
    // The timer mode is chosen before startAnimation, so the animation starts in that mode; the
    // first indicator keeps the default.
    timed->setUsesThreadedAnimation(false);
    add(timed, QStringLiteral("timer"));
    timed->startAnimation();
    add(indicator(Qt::white), QStringLiteral("stopped"));
    // The maximum is set before the value in each round. The third entry has a maximum of 0, so
    // its value of 25 has no whole to be a share of.
    for (const auto& [value, max, caption] : {std::tuple{25.0, 100.0, "25 of 100"}, std::tuple{70.0, 100.0, "70 of 100"},
                                             std::tuple{25.0, 0.0, "no maximum"}}) {
        QBProgressIndicator* pie = indicator(Qt::white);
        pie->setMaxValue(max);
        pie->setDoubleValue(value);
        add(pie, QString::fromLatin1(caption));
    }
    auto* spinner = new QBSpinner(window, QSize(48, 48));
    spinner->setFixedSize(48, 48);
    add(spinner, QStringLiteral("spinner"));
    auto* bar = new QBHorizontalProgressView(window, QSize(140, 48));
    bar->setFixedSize(140, 48);
    add(bar, QStringLiteral("busy bar"));
    return window;
}

QWidget* makeDim(const QBGalleryContext& context) {
    auto* window = new QBExtentionMainWindow();
    window->setWindowTitle(QStringLiteral("dim"));
    window->resize(520, 320);
    auto* layout = new QVBoxLayout(window);
    auto* text = new QLabel(QStringLiteral("The window's content, under the dim layer while an overlay shows."), window);
    text->setStyleSheet(QStringLiteral("color: white; font-size: 15px;"));
    text->setWordWrap(true);
    layout->addWidget(text, 0, Qt::AlignCenter);
    window->orderFront();
    // Only the exact text "0" leaves the window undimmed; "false" or "no" still dims it.
    if (context.option(QStringLiteral("dimmed"), QStringLiteral("1")) != QLatin1String("0")) window->setDimmed(true, false);
    return window;
}

const QBGalleryRegistrar progressRegistrar({QStringLiteral("progress"),
                                            QStringLiteral("Progress indicators: fins, pies, the spinner and the busy bar"),
                                            makeProgress,
                                            {},
                                            {}});

// The option name listed here is the one makeDim reads.
const QBGalleryRegistrar dimRegistrar({QStringLiteral("dim"),
                                       QStringLiteral("The main window's class: the top-bar pattern, dimmed"),
                                       makeDim,
                                       {},
                                       {QStringLiteral("dimmed")}});

}  // namespace
