#pragma once
// One layer's row content in the layers panel: the mask thumbnail, the name
// (renamed in place after a double click), the checkbox that switches the
// layer on and off, and the opacity slider (0-100).
//
// The row writes straight to its layer: the name (undoable), the enabled
// flag (no undo) and the opacity (one undo step a slider gesture). It follows
// the layer's opacity while its slider is idle, the layer's mask (replaced or
// painted), and the current document's orientation and crop. Changes of other
// layers and masks are ignored. Inactive rows (above the active layer) show
// the checkbox off and let clicks through to the row (which selects it).
//
// Renaming: a double click in the label opens the editing field over it;
// Return commits a non-empty name (an empty one keeps the field open); a
// click anywhere outside the label cancels and shows the name again. The
// rename's undo holds the layer (weakly) with both names and refreshes every
// row that shows the layer when it runs.
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "platform/foundation/ObserverToken.h"

class QBButton;
class QBLayer;
class QBMask;
class QBSlider;
class QLineEdit;

class QBLayerTableCellView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 290;
    static constexpr int kHeight = 44;
    static constexpr QSize kThumbnailSize{40, 30};

    explicit QBLayerTableCellView(QWidget* parent = nullptr);
    ~QBLayerTableCellView() override;

    std::shared_ptr<QBLayer> cellLayer() const { return cellLayer_; }
    // Ignored when unchanged; none ends every observation and empties the thumbnail.
    void setCellLayer(const std::shared_ptr<QBLayer>& layer);

    bool canDisableLayer() const { return canDisableLayer_; }
    void setCanDisableLayer(bool on);
    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    bool active() const { return active_; }
    void setActive(bool on);

    QBSlider* slider() const { return slider_; }
    QBButton* checkBox() const { return checkBox_; }
    QLabel* textField() const { return textField_; }
    QLineEdit* editTextField() const { return editTextField_; }
    QLabel* imageView() const { return imageView_; }
    // The full name shown (the label itself may show it shortened).
    QString labelText() const { return labelText_; }
    bool isEditing() const;
    // The thumbnail as last drawn (null when empty).
    QImage thumbnail() const { return thumbnail_; }
    // How many times the thumbnail was drawn.
    int thumbnailRedraws() const { return thumbnailRedraws_; }

    // The rename monitor's report of a left mouse-down at a screen position.
    void mouseDownAt(QPointF globalPosition, bool doubleClick);
    void setEditingEnabled(bool on);
    // Commits the editing field's text (Return).
    void endTextEditing();
    // Renames the layer with undo and shows the name.
    void setLayerName(const QString& name);

    // Redraws the thumbnail now.
    void maskUpdate();

    // The undoable rename of `layer` to `name`: the inverse is registered
    // with the layer's present name, then every row showing the layer shows
    // the new name.
    static void renameLayer(const std::shared_ptr<QBLayer>& layer, const QString& name);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void checkboxPushed();
    void sliderChanged(QBSlider* slider);
    void validateSliderValue();
    void observeMask(const std::shared_ptr<QBMask>& mask);
    void unsubscribeMask();
    // Asks for one thumbnail redraw at the end of this main-loop turn.
    void scheduleMaskUpdate();
    void setLabelText(const QString& text);
    void applyActive();

    bool canDisableLayer_ = false;
    bool enabled_ = true;
    bool active_ = true;
    std::shared_ptr<QBLayer> cellLayer_;
    QBSlider* slider_ = nullptr;
    QBButton* checkBox_ = nullptr;
    QLineEdit* editTextField_ = nullptr;
    QLabel* textField_ = nullptr;
    QLabel* imageView_ = nullptr;
    QString labelText_;
    QImage thumbnail_;
    bool maskUpdatePending_ = false;
    int thumbnailRedraws_ = 0;

    umbrix::ObserverToken orientationObservation_;
    umbrix::ObserverToken cropObservation_;
    umbrix::ObserverToken opacityObservation_;
    umbrix::ObserverToken maskKeyObservation_;
    umbrix::ObserverToken maskObservation_;
};
