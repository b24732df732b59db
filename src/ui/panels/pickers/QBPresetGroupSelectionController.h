#pragma once
// The preset-group picker: one image button per preset group in a grid of
// four columns, 5 points apart, each button the size of the last image plus
// 2 points (the image on a 1-point margin: clear, or orange when pushed), and
// a close button. The picker answers with an index into its list of images
// and a flag saying that it closed the popover.
//
// A group button closes the popover first and then calls the callback with
// its index; the close button calls it with the pushed index (kNotFound when
// none is pushed) and then closes the popover. The images are taken once.
#include <QColor>
#include <QPixmap>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

class QBAbstractButton;
class QBButton;

class QBPresetGroupSelectionController : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kNotFound = std::numeric_limits<qint64>::max();
    static constexpr int kColumns = 4;
    static constexpr double kGap = 5.0;
    static constexpr int kMargin = 8;
    using Callback = std::function<void(qint64 index, bool closed)>;

    static QBPresetGroupSelectionController* presetGroupSelectionControllerWithCallback(Callback callback);
    explicit QBPresetGroupSelectionController(Callback callback = nullptr, QWidget* parent = nullptr);

    const std::vector<QPixmap>& images() const { return images_; }
    // Taken only while none are stored; later calls change nothing.
    void setImages(std::vector<QPixmap> images);
    Callback callback() const { return callback_; }
    void setCallback(Callback callback) { callback_ = std::move(callback); }

    void fillGroupsView();
    void setSelectedIndex(qint64 index);
    qint64 selectedIndex() const;
    void buttonPressed(QBAbstractButton* sender);
    void closeButtonPressed();
    void dismiss();

    static QPixmap normalStateImageWithImage(const QPixmap& image);
    static QPixmap pushedStateImageWithImage(const QPixmap& image);
    // A picture 2 points wider and higher filled with `color`, the image at (1, 1).
    static QPixmap imageWithImage(const QPixmap& image, const QColor& color);

    QWidget* groupsView() const { return groupsView_; }
    const std::vector<QBButton*>& groupButtons() const { return groupButtons_; }
    QBButton* closeButton() const { return closeButton_; }

private:
    void layoutPicker();

    std::vector<QBButton*> groupButtons_;
    std::vector<QPixmap> images_;
    bool imagesTaken_ = false;
    Callback callback_;
    QWidget* groupsView_ = nullptr;
    QBButton* closeButton_ = nullptr;
};
