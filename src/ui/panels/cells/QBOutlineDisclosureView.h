#pragma once
// The rotating disclosure arrow of group headers and other expandable
// sections. The image is drawn collapsed (pointing right) over the whole view;
// expanded turns it a quarter turn clockwise, animated over 0.2 s unless asked
// otherwise. A view that is not expandable draws at half opacity.
#include <QPixmap>
#include <QString>
#include <QWidget>

class QVariantAnimation;

class QBOutlineDisclosureView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTurnDurationMs = 200;

    explicit QBOutlineDisclosureView(QWidget* parent = nullptr);

    bool expanded() const { return expanded_; }
    // Turns with animation.
    void setExpanded(bool expanded) { setExpanded(expanded, true); }
    void setExpanded(bool expanded, bool animated);

    bool expandable() const { return expandable_; }
    void setExpandable(bool expandable);
    // 1 when expandable, 0.5 otherwise.
    qreal imageOpacity() const { return expandable_ ? 1.0 : 0.5; }

    QString imageName() const { return imageName_; }
    // The image is looked up by name when drawn, at the device's ratio.
    void setImageName(const QString& name);
    QPixmap image() const;
    void setImage(const QPixmap& image);

    // The arrow's turn in degrees, counter-clockwise positive (y up): 0
    // collapsed, −90 expanded; in between while turning.
    double angle() const { return angle_; }
    bool isTurning() const;
    // The duration of the last turn that was animated, in milliseconds.
    int lastTurnDuration() const { return lastTurnDuration_; }

    // Re-applies the current state without animation (after a layout).
    void relayout();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    static double targetAngle(bool expanded) { return expanded ? -90.0 : 0.0; }

    bool expanded_ = false;
    bool expandable_ = true;
    QString imageName_;
    QPixmap image_;
    double angle_ = 0;
    int lastTurnDuration_ = 0;
    QVariantAnimation* animation_ = nullptr;
};
