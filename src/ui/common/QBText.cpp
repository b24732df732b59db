/*
 * Converts key and comment to UTF-8 for the localization lookup and the result back to QString.
 */
#include "ui/common/QBText.h"

#include "platform/foundation/Localization.h"

QString QBText::localized(const QString& key, const QString& comment) {
    if (key.isEmpty()) return key;
    // Named arrays keep the bytes alive while the views point into them.
    const QByteArray k = key.toUtf8(), c = comment.toUtf8();
    return QString::fromStdString(umbrix::Localization::string(std::string_view(k.constData(), size_t(k.size())),
                                                               std::string_view(c.constData(), size_t(c.size()))));
}
