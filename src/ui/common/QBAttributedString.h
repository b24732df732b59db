#pragma once
// A text with the few attributes the interface sets on whole texts: font,
// colour, underline and a drop shadow. Shadow offsets are in layout
// coordinates (y up): (1, -1) is one point right and one point down.
#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>
#include <optional>

struct QBTextShadow {
    QColor color;
    QPointF offset;
    friend bool operator==(const QBTextShadow&, const QBTextShadow&) = default;
};

struct QBAttributedString {
    QString text;
    std::optional<QFont> font;
    std::optional<QColor> color;
    std::optional<bool> underline;
    std::optional<QBTextShadow> shadow;

    bool isEmpty() const { return text.isEmpty(); }
    // The attributes of `other` that are set replace these.
    void addAttributes(const QBAttributedString& other) {
        if (other.font) font = other.font;
        if (other.color) color = other.color;
        if (other.underline) underline = other.underline;
        if (other.shadow) shadow = other.shadow;
    }
};
