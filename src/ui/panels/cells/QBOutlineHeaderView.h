#pragma once
// The header row of an effect group: the "header" strip behind the row, the
// disclosure arrow, the group's title, a checkbox that switches the group on
// or off and a reset button.
//
// The title tells whether the group changes the picture: amber while one of
// its effects has a changed value and the group is on (also under the
// pointer), white under the pointer otherwise, the default grey when checked
// and the inactive grey when not. It is recomputed when the pointer enters or
// leaves, when the item changes and when any parameter of the group changes
// its value.
//
// Bindings: "checked" (the group's "enabled"), "expanded" (the group's
// "expanded", bound by setItem) and "enabled" (the panel-wide switch; the
// header's enabled state is its checkbox's). A click left of the title's end
// and below its top turns the arrow and sends the left action; the checkbox
// sends the right action; the reset button performs `resetAction`.
#include <QByteArray>
#include <QColor>
#include <optional>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/ObserverToken.h"
#include "ui/panels/cells/QBCellView.h"

class QBButton;
class QBOutlineDisclosureView;
class QBStretchImageView;
class QGraphicsOpacityEffect;
class QPropertyAnimation;

class QBOutlineHeaderView : public QBCellView {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "QBOutlineHeaderView";
    static constexpr double kDesignWidth = 280;
    static constexpr double kDesignHeight = 26;

    // Which title colour applies (first match wins, in this order).
    enum class TitleTone { Editing, ChangesMouseOver, MouseOver, Changes, Default, Inactive };
    static TitleTone titleTone(bool editing, bool pointerInside, bool hasChanges, bool checked);

    // Frames of the parts in a W × H row, in layout coordinates (y up).
    struct Layout {
        umbrix::Rect arrow, icon, title, checkbox, reset;
    };
    static Layout layoutFor(double width, double height, bool withIcon);
    // The clickable title area: from the origin to the title's top-right.
    static umbrix::Rect titleHitRect(const umbrix::Rect& titleFrame);

    explicit QBOutlineHeaderView(QWidget* parent = nullptr);
    ~QBOutlineHeaderView() override;

    static QBOutlineHeaderView* cell() { return cellOf<QBOutlineHeaderView>(); }
    static double cellHeight() { return cellHeightOf<QBOutlineHeaderView>(); }

    // The "header" strip behind the row.
    QBStretchImageView* imageView() const { return imageView_; }
    QBOutlineDisclosureView* disclosureView() const { return disclosureView_; }
    QBButton* stateButton() const { return stateButton_; }
    QBButton* resetButton() const { return resetButton_; }

    void setItem(QBCellItem item) override;

    bool expanded() const;
    // Turns the arrow without animation.
    void setExpanded(bool expanded);

    virtual bool checked() const;
    // Ignored while the header is disabled.
    void setChecked(bool checked);

    // The checkbox's enabled state.
    bool enabled() const override;
    void setEnabled(bool enabled) override;

    bool showsRightItem() const;
    void setShowsRightItem(bool shows);

    void setTitle(const QString& title);
    QString title() const;

    void setResetButtonHidden(bool hidden);
    bool isResetButtonShouldBeHidden() const { return resetButtonShouldBeHidden_; }
    void setResetButtonShouldBeHidden(bool hidden);
    QByteArray resetAction() const { return resetAction_; }
    void setResetAction(const QByteArray& action) { resetAction_ = action; }

    virtual QColor textColorDefault() const;
    virtual QColor textColorInactive() const;
    virtual QColor textColorGroupHasChanges() const;
    virtual QColor textColorGroupHasChangesMouseOver() const;
    void setTextColorDefault(const QColor& c) { colorDefault_ = c; }
    void setTextColorInactive(const QColor& c) { colorInactive_ = c; }
    void setTextColorGroupHasChanges(const QColor& c) { colorChanges_ = c; }
    void setTextColorGroupHasChangesMouseOver(const QColor& c) { colorChangesOver_ = c; }

    QColor textColor() const override;
    void updateTextColor();
    bool hasChangesInGroup() const;
    bool pointerInside() const;

    void addGroupChangesObservers();
    void removeGroupChangesObservers();

    // The checkbox's and the reset button's actions.
    void stateChanged();
    void onReset();

protected:
    void setBoundValue(const QString& binding, bool value) override;
    virtual bool hasIcon() const { return false; }
    // Places the parts for the current size (subclasses add theirs).
    virtual void layoutParts();
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseEntered();
    void mouseExited();

private:
    QBStretchImageView* imageView_ = nullptr;
    QBOutlineDisclosureView* disclosureView_ = nullptr;
    QBButton* stateButton_ = nullptr;
    QBButton* resetButton_ = nullptr;
    QGraphicsOpacityEffect* resetFade_ = nullptr;
    QPropertyAnimation* resetFadeIn_ = nullptr;
    QGraphicsOpacityEffect* stateAlpha_ = nullptr;
    bool resetButtonShouldBeHidden_ = false;
    QByteArray resetAction_;
    std::optional<QColor> colorDefault_, colorInactive_, colorChanges_, colorChangesOver_;
    std::vector<umbrix::ObserverToken> valueObservers_;
};
