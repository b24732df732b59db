#pragma once
// One preview render of the whole picture, fitted into a box, for the gallery
// targets whose panels show what a render reports (histogram, side panel).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <memory>

#include "document/QBLayerController.h"
#include "imaging/QBImage.h"

// Asks for the render and runs the event loop until it answers (at most a
// minute), so its notifications have reached the panels when this returns.
inline void renderFittedPreviewAndWait(const std::shared_ptr<QBLayerController>& stack, double boxWidth,
                                       double boxHeight) {
    if (!stack || !stack->sourceImage()) return;
    const auto source = stack->sourceImage();
    const double w = double(source->imageWidth()), h = double(source->imageHeight());
    const double fit = std::min({1.0, boxWidth / w, boxHeight / h});
    stack->setProcessRect({0, 0, w, h}, {std::round(w * fit), std::round(h * fit)});
    bool answered = false;
    stack->getOutputImages([&answered](std::shared_ptr<QBImage>, std::shared_ptr<QBImage>) { answered = true; });
    QElapsedTimer waited;
    waited.start();
    while (!answered && waited.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}
