#pragma once
// A window whose content can be darkened (by an overlay that shows a dialog
// over it, for instance) and whose background may be a tiled pattern.
// QBDimmWindow is the implementation the program's windows use.
#include <QPixmap>
#include <QWidget>

class QBAbstractDimmWindow : public QWidget {
    Q_OBJECT
public:
    explicit QBAbstractDimmWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Window)
        : QWidget(parent, flags) {}

    virtual bool dimmed() const = 0;
    void setDimmed(bool dim) { setDimmed(dim, false); }
    virtual void setDimmed(bool dim, bool animated) = 0;
    // The tiled window background; a null pixmap means none.
    virtual QPixmap patternImage() const = 0;
    virtual void setPatternImage(const QPixmap& image) = 0;
};
