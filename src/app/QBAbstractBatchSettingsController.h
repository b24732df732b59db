#pragma once
// The base of the settings view the batch window shows: a widget that holds
// the batch settings and says when the user changed them.
#include <QWidget>

#include "app/batch/QBBatchSettings.h"

class QBAbstractBatchSettingsController : public QWidget {
    Q_OBJECT
public:
    explicit QBAbstractBatchSettingsController(QWidget* parent = nullptr) : QWidget(parent) {}

    virtual QBBatchSettings batchSettings() const = 0;
    virtual void setBatchSettings(const QBBatchSettings& settings) = 0;

    // Tells the batch window that the settings changed.
    void settingsDidChange() { Q_EMIT settingsChanged(); }

Q_SIGNALS:
    void settingsChanged();
};
