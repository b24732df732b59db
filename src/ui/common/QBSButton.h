#pragma once
// The skinned push button: it draws itself from named interface images and
// draws its titles in the interface's type style.
//
// Background: the image set before `initialize`, else a custom three-part
// skin "<skin>_left/_center/_right" with its on-state set "..._on" (the on
// set falls back to the normal parts), else the default "button_*" skin, each
// drawn at the button's frame size. Looks by state: normal (the default
// image), highlighted (the image named `highlightedImageName`), disabled (the
// image named `disabledImageName`; without it the default image at half
// opacity and a grey title), on (the alternate image and the alternate
// title).
//
// Titles are translated; they carry a soft shadow (black at half alpha at
// `shadowOffset`, y up), an optional underline in the title's colour and, for
// a centred title beside an icon, a first-line indent that centres icon and
// title together. Geometry given here (icon and arrow frames) is bottom-up,
// in points, as the layout rules compute it; painting converts it once.
//
// Made in code, the button initializes itself one main-loop turn after
// creation, so its creator can set the properties first; `awakeFromNib`
// initializes at once instead.
#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <functional>
#include <optional>

class QBSButton : public QAbstractButton {
    Q_OBJECT
public:
    using Action = std::function<void(QBSButton*)>;
    enum State { Off = 0, On = 1 };

    // One title as it is drawn.
    struct Title {
        QString text;
        QColor color;
        QFont font;
        bool underline = false;
        QColor underlineColor;
        Qt::Alignment alignment = Qt::AlignHCenter;
        qreal indent = 0;  // first-line indent
        float baselineOffset = 0;
        QColor shadowColor;
        QPointF shadowOffset;  // y up
    };

    // `deferInitialize`: the code path (initialize one turn later); false for
    // a button described by data, whose maker calls awakeFromNib.
    explicit QBSButton(QWidget* parent = nullptr, bool deferInitialize = true);
    ~QBSButton() override;

    void awakeFromNib() { initialize(); }
    void initialize();
    bool isInitialized() const { return initialized_; }

    // ---- Properties ----
    bool dropDown() const { return dropDown_; }
    void setDropDown(bool on) { dropDown_ = on; }
    bool hasMomentaryStyle() const { return hasMomentaryStyle_; }
    void setHasMomentaryStyle(bool on) { hasMomentaryStyle_ = on; }
    bool momentaryAction() const { return momentaryAction_; }
    void setMomentaryAction(bool on) { momentaryAction_ = on; }
    // A click flips the state before the action (a push-on push-off button).
    bool toggles() const { return toggles_; }
    void setToggles(bool on) { toggles_ = on; }
    QString disabledImageName() const { return disabledImageName_; }
    void setDisabledImageName(const QString& name) { disabledImageName_ = name; }
    QString highlightedImageName() const { return highlightedImageName_; }
    void setHighlightedImageName(const QString& name) { highlightedImageName_ = name; }
    QString iconImageName() const { return iconImageName_; }
    void setIconImageName(const QString& name) { iconImageName_ = name; }
    QString threePartImageName() const { return threePartImageName_; }
    void setThreePartImageName(const QString& name) { threePartImageName_ = name; }
    double baselineOffset() const { return baselineOffset_; }
    void setBaselineOffset(double offset) { baselineOffset_ = offset; }
    double horizontalOffset() const { return horizontalOffset_; }
    void setHorizontalOffset(double offset) { horizontalOffset_ = offset; }
    bool underlineText() const { return underlineText_; }
    void setUnderlineText(bool on) { underlineText_ = on; }
    QPointF shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(QPointF offset) { shadowOffset_ = offset; }
    bool noNeedWantsLayer() const { return noNeedWantsLayer_; }
    void setNoNeedWantsLayer(bool on) { noNeedWantsLayer_ = on; }
    // 0.95 grey until set.
    QColor buttonFontColor();
    void setButtonFontColor(const QColor& color) { buttonFontColor_ = color; }
    // The button font colour until set.
    QColor selectedButtonFontColor();
    void setSelectedButtonFontColor(const QColor& color) { selectedButtonFontColor_ = color; }
    QFont buttonFont() const { return font_; }
    void setButtonFont(const QFont& font) { font_ = font; }
    Qt::Alignment alignment() const { return alignment_; }
    void setAlignment(Qt::Alignment alignment) { alignment_ = alignment; }
    // The image the maker gives (used as the normal image by initialize).
    void setImage(const QPixmap& image);

    // ---- Titles ----
    QString titleKey() const { return titleKey_; }
    QString alternateTitleKey() const { return alternateTitleKey_; }
    void setTitle(const QString& key);
    void setAlternateTitle(const QString& key);
    const Title& attributedTitle() const { return title_; }
    const Title& attributedAlternateTitle() const { return alternateTitle_; }
    // Test hook: the title width used for the icon arithmetic instead of the
    // measured one (negative: measure).
    void setTitleWidthOverride(qreal width) { titleWidthOverride_ = width; }

    // ---- State and looks ----
    int state() const { return state_; }
    void setState(int state);
    // Hides the widget's own: the button's enabled state. Without a disabled
    // image the widget itself is disabled too.
    void setEnabled(bool enabled);
    bool isEnabled() const { return isEnabledInternally_; }
    void superSetEnabled(bool enabled) { QWidget::setEnabled(enabled); }
    bool isHighlighted() const { return isHighlighted_; }
    void highlightOnMouse(bool on);
    void validateState();

    const QPixmap& defaultImage() const { return defaultImage_; }
    const QPixmap& alternateImage() const { return alternateImage_; }
    // The image the current look shows (before the on state picks the
    // alternate one).
    const QPixmap& currentImage() const { return image_; }
    bool hasIcon() const { return !icon_.isNull(); }
    // Bottom-up frames in points; invalid when absent.
    QRectF iconFrame() const { return hasIcon() ? iconFrame_ : QRectF(); }
    qreal iconAlpha() const { return iconAlpha_; }
    QRectF dropDownArrowFrame() const { return arrowFrame_; }

    void setAction(Action action) { action_ = std::move(action); }
    void sendAction();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    Title buildTitle(const QString& key, const QColor& color, bool alternate);
    QPixmap threePartImage(const QString& base, const QString& suffix) const;
    qreal imageRatio() const;
    void onClicked();

    bool dropDown_ = false;
    bool isEnabledInternally_ = true;
    bool isHighlighted_ = false;
    bool hasMomentaryStyle_ = false;
    bool momentaryAction_ = false;
    bool toggles_ = false;
    bool underlineText_ = false;
    bool noNeedWantsLayer_ = false;
    bool initialized_ = false;
    QString disabledImageName_, highlightedImageName_, iconImageName_, threePartImageName_;
    double baselineOffset_ = 0, horizontalOffset_ = 0;
    std::optional<QColor> buttonFontColor_, selectedButtonFontColor_;
    QPointF shadowOffset_{1.0, -1.0};
    QFont font_;
    Qt::Alignment alignment_ = Qt::AlignHCenter;

    QString titleKey_, alternateTitleKey_;
    Title title_, alternateTitle_;
    qreal titleWidthOverride_ = -1;

    int state_ = Off;
    QPixmap defaultImage_, alternateImage_, image_, givenImage_;
    QPixmap icon_, arrow_;
    QRectF iconFrame_, arrowFrame_;
    qreal iconAlpha_ = 1.0;
    Action action_;
};
