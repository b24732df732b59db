#pragma once
// The root object of libumbrix_rw_extension.so: makes the editing
// controller. Its metadata (extension.json, made from extension.json.in at
// configure time) names the extension.
#include <QObject>

#include "extension/qb_content_editing.h"

class PhotoEditingExtensionPlugin : public QObject, public ContentEditingExtension {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ContentEditingExtension_iid FILE "extension.json")
    Q_INTERFACES(ContentEditingExtension)
public:
    ContentEditingController* create(QWidget* parent) override;
};
