#pragma once
// The texture-overlay row: a button with the chosen texture's thumbnail and
// name, the blend-mode pop-up with its label, and a prompt while no texture is
// chosen. The button opens the texture picker in the popover.
//
// A texture chosen in the picker clears the active layer's preset and
// replaces the parameter's value list as one undo step; the popover stays
// open. A blend-mode change replaces the list with a new texture carrying the
// mode (the old one is left as it was), keeping the preset.
//
// Title: an identifier of exactly two space-separated words shows the first
// localized, a space and the second as it is; any other identifier is
// localized whole. The thumbnail is made on the global queue; a texture that
// turns out empty there (a user file that cannot be read) shows the prompt
// and disables the pop-up.
#include <QString>
#include <memory>
#include <vector>

#include "platform/foundation/ObserverToken.h"
#include "ui/panels/cells/QBCellView.h"

class QBAbstractButton;
class QBButton;
class QBCustomCellParameter;
class QBDirtAndScratchesTypeSelectionController;
class QBPopUpButton;
class QBTexture;
class QLabel;

class QBDirtAndScratchesCell : public QBCellView {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "QBDirtAndScratchesCell";
    static constexpr int kDesignWidth = 290;
    static constexpr int kDesignHeight = 92;

    explicit QBDirtAndScratchesCell(QWidget* parent = nullptr);
    ~QBDirtAndScratchesCell() override;

    static QString titleForTextureID(const QString& textureID);

    void setItem(QBCellItem item) override;
    std::shared_ptr<QBCustomCellParameter> parameter() const;
    std::shared_ptr<QBTexture> selectedTexture() const { return selectedTexture_; }
    void setSelectedTexture(std::shared_ptr<QBTexture> texture);

    void validateUI();
    void adjustUI();
    void onShowSelectionPanel(QBAbstractButton* sender);
    void popupButtonValueChanged(QBAbstractButton* sender);
    // What the picker reports: a texture, or null when it closes.
    void pick(const std::shared_ptr<QBTexture>& texture);

    // Whether the shown texture is empty (as far as known: a user file is
    // checked off the interface thread).
    bool textureIsEmpty() const { return textureEmpty_; }
    // Thumbnail asked for and not arrived yet.
    bool pictogramPending() const { return pictogramPending_; }

    QBButton* button() const { return button_; }
    QBPopUpButton* popupButton() const { return popupButton_; }
    QLabel* blendModeTextField() const { return blendModeTextField_; }
    QLabel* selectTextureView() const { return selectTextureView_; }
    QBDirtAndScratchesTypeSelectionController* selectionController();

private:
    void observeItem();
    void valueChanged();

    QBDirtAndScratchesTypeSelectionController* selectionController_ = nullptr;
    std::shared_ptr<QBTexture> selectedTexture_;
    QBButton* button_ = nullptr;
    QBPopUpButton* popupButton_ = nullptr;
    QLabel* blendModeTextField_ = nullptr;
    QLabel* selectTextureView_ = nullptr;
    std::vector<umbrix::ObserverToken> observations_;
    std::uint64_t itemGeneration_ = 0;
    std::uint64_t pictogramGeneration_ = 0;
    bool textureEmpty_ = true;
    bool pictogramPending_ = false;
};
