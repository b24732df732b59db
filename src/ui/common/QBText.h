#pragma once
// Texts shown to the user: the landed localization through Qt strings.
#include <QString>

class QBText {
public:
    // The translation of `key` (the English text), or the key itself.
    static QString localized(const QString& key, const QString& comment = QString());
    static QString fromStd(const std::string& s) { return QString::fromStdString(s); }
};
