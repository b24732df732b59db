#include "ui/common/QBResources.h"

#include <QDir>
#include <cstdlib>

#ifndef UMBRIX_DEFAULT_RESOURCES_DIR
#define UMBRIX_DEFAULT_RESOURCES_DIR "resources"
#endif

QString QBResources::directory() {
    if (const char* env = std::getenv("UMBRIX_RESOURCES_DIR"); env && *env) return QString::fromLocal8Bit(env);
    return QStringLiteral(UMBRIX_DEFAULT_RESOURCES_DIR);
}

QString QBResources::imagesDirectory() { return QDir(directory()).filePath(QStringLiteral("images")); }
