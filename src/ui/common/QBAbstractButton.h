#pragma once
// The base of the interface's image buttons.
//
// State: `pushed`. A click on a toggling button (behaviour 0, the default)
// flips `pushed` first and then sends the action, so the action sees the new
// state; a momentary button (behaviour 1) is pushed only while the mouse is
// down. `setPushed` never sends the action.
//
// The button takes clicks only while it is enabled and both of its enabled
// flags, "buttonEnabled" and "buttonEnabled2" (what a cell binds to its
// item's flag and to the panel-wide switch), are on.
//
// Look: state images (normal, pushed) or three-part images by base name
// ("<name>_left/_center/_right"; pushed without a pushed name: the normal
// name's "_left_on/_center_on/_right_on" when there are such images), a title with font size, colours, alignment
// and offset, and a pictogram at a position code (0 left edge, 1 above the
// title, 2 right edge, 3 below the title, 4 centred). The action is a typed
// callback called synchronously with the button.
#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <QPointF>
#include <QVariant>
#include <functional>

class QBAbstractButton : public QAbstractButton {
    Q_OBJECT
public:
    enum Behavior { Toggle = 0, Momentary = 1 };
    enum PictogramPosition { PictogramLeft = 0, PictogramAbove = 1, PictogramRight = 2, PictogramBelow = 3,
                             PictogramCentered = 4 };
    using Action = std::function<void(QBAbstractButton*)>;

    explicit QBAbstractButton(QWidget* parent = nullptr);
    ~QBAbstractButton() override;

    bool isPushed() const { return pushed_; }
    void setPushed(bool pushed);

    bool buttonEnabled() const { return buttonEnabled_; }
    void setButtonEnabled(bool on);
    bool buttonEnabled2() const { return buttonEnabled2_; }
    void setButtonEnabled2(bool on);
    // Enabled, and both flags on.
    bool isUsable() const;

    int behavior() const { return behavior_; }
    void setBehavior(int behavior) { behavior_ = behavior; }

    void setTitle(const QString& title);
    QString title() const { return text(); }
    void setFontSize(qreal size);
    qreal fontSize() const { return fontSize_; }
    void setTextOffset(QPointF offset);
    QPointF textOffset() const { return textOffset_; }
    // The title offset new buttons start with (the application sets (0, 2) at launch).
    static void setDefaultTextOffset(QPointF offset);
    static QPointF defaultTextOffset();
    void setAlignment(Qt::Alignment alignment);
    Qt::Alignment alignment() const { return alignment_; }
    void setFontColor(const QColor& color);
    QColor fontColor() const { return fontColor_; }
    void setSelectedFontColor(const QColor& color);
    QColor selectedFontColor() const { return selectedFontColor_; }

    void setNormalStateImage(const QPixmap& image);
    void setPushedStateImage(const QPixmap& image);
    void setNormalStateThreeImageName(const QString& name);
    void setPushedStateThreeImageName(const QString& name);
    QString normalStateThreeImageName() const { return normalThree_; }
    QString pushedStateThreeImageName() const { return pushedThree_; }

    void setPictogram(const QPixmap& image);
    QPixmap pictogram() const { return pictogram_; }
    void setPictogramPosition(int position);
    int pictogramPosition() const { return pictogramPosition_; }

    QVariant representedObject() const { return represented_; }
    void setRepresentedObject(const QVariant& object) { represented_ = object; }

    void setAction(Action action) { action_ = std::move(action); }
    bool hasAction() const { return static_cast<bool>(action_); }
    // Sends the action now (as a click does after its toggle).
    void sendAction();

    QSize sizeHint() const override;

    // Where the pictogram goes in a button of `bounds` with a title of
    // `titleWidth` (0 without title).
    static QRectF pictogramRect(const QRectF& bounds, const QSizeF& pictogram, int position, qreal titleWidth);

protected:
    // Runs once on every creation path; subclasses extend it.
    virtual void commonInit();
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void changeEvent(QEvent*) override;

    // Paints the background images of the current state.
    void paintBackground(QPainter& p);

private:
    void onClicked();

    bool pushed_ = false;
    bool buttonEnabled_ = true;
    bool buttonEnabled2_ = true;
    int behavior_ = Toggle;
    qreal fontSize_ = 11;
    QPointF textOffset_;
    Qt::Alignment alignment_ = Qt::AlignCenter;
    QColor fontColor_;
    QColor selectedFontColor_;
    QPixmap normalImage_, pushedImage_, pictogram_;
    QString normalThree_, pushedThree_;
    int pictogramPosition_ = PictogramLeft;
    QVariant represented_;
    Action action_;
};
