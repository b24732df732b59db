/*
 * Converts the engine's resources path to a QString and derives the images folder from it.
 */
#include "ui/common/QBResources.h"

#include <QDir>

#include "platform/foundation/ResourcesDirectory.h"

QString QBResources::directory() {
    return QString::fromStdString(umbrix::foundation::resourcesDirectory().string());
}

QString QBResources::imagesDirectory() { return QDir(directory()).filePath(QStringLiteral("images")); }
