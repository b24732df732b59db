#pragma once
// A row of page dots, the current page's dot in a second image; a click on a
// dot selects it and sends the action (also when it was already selected).
#include <QPixmap>
#include <QRectF>
#include <QWidget>
#include <functional>

class QBPageControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qint64 numberOfItems READ numberOfItems WRITE setNumberOfItems NOTIFY numberOfItemsChanged)
    Q_PROPERTY(qint64 selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY selectedIndexChanged)
public:
    explicit QBPageControl(QWidget* parent = nullptr);

    qint64 numberOfItems() const { return numberOfItems_; }
    // Unchanged values announce nothing and do not redraw.
    void setNumberOfItems(qint64 n);
    qint64 selectedIndex() const { return selectedIndex_; }
    void setSelectedIndex(qint64 i);

    void setAction(std::function<void(QBPageControl*)> action) { action_ = std::move(action); }

    // The dots ("Paging" and "Paging_Active" until set).
    QPixmap backgroundImage() const;
    void setBackgroundImage(const QPixmap& p) { background_ = p; }
    QPixmap selectedBackgroundImage() const;
    void setSelectedBackgroundImage(const QPixmap& p) { selectedBackground_ = p; }

    // Dot i in layout coordinates (origin at the lower left).
    QRectF rectForItemIndex(qint64 i) const;
    static QRectF rectForItemIndex(qint64 i, qint64 count, const QSizeF& bounds);

Q_SIGNALS:
    void numberOfItemsChanged();
    void selectedIndexChanged();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    qint64 numberOfItems_ = 0;
    qint64 selectedIndex_ = 0;
    std::function<void(QBPageControl*)> action_;
    QPixmap background_, selectedBackground_;
};
