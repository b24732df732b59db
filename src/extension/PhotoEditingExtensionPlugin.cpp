/*
 * Gives the host a new editing controller for its parent widget.
 */
#include "extension/PhotoEditingExtensionPlugin.h"

#include "extension/PhotoEditingViewController.h"

ContentEditingController* PhotoEditingExtensionPlugin::create(QWidget* parent) {
    return new PhotoEditingViewController(parent);
}
