/*
 * Takes over an already filled sample buffer and records its highest index.
 */
#include "imaging/QBToneCurveTable.h"

#include <utility>

QBToneCurveTable::QBToneCurveTable(std::unique_ptr<float[]> buffer, int64_t count)
    : elements_(std::move(buffer)), numElements_(count) {}
