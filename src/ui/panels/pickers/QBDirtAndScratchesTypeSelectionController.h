#pragma once
// The texture picker shown in the popover: the built-in textures in three
// groups ("Paper", "Metal", "Film") as 70-point thumbnail buttons behind a
// group switch, "Load Custom Texture", Reset and Close.
//
// The callback hears a chosen texture, the empty texture (Reset) or null
// (Close, and Load Custom Texture before its open dialog).
//
// Layout, with W the picker's width: numberOfRows (thumbnails a row) =
// trunc((W - 62) / 71), at least one; space = (W - 62) / numberOfRows - 70,
// none with one a row; thumbnail (c, r) at x = floor((space + 70) c + 31 +
// space / 2), y = floor(H - (space + 70) r - space / 2 - 70) with y up.
//
// Thumbnails are made on the global queue and set when they arrive. A user's
// file is checked and decoded there too, before the callback hears it.
#include <QPointF>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QBAbstractButton;
class QBButton;
class QBDirtAndScratchesGroupSelectionControl;
class QBTexture;
class QScrollArea;

class QBDirtAndScratchesTypeSelectionController : public QWidget {
    Q_OBJECT
public:
    using TextureRef = std::shared_ptr<QBTexture>;
    using Callback = std::function<void(const TextureRef& texture)>;
    // Asks the user for one file (parent, title, name filter); none when cancelled.
    using FileChooser = std::function<std::optional<QString>(QWidget* parent, const QString& filter)>;

    static constexpr double kThumbnailSide = 70.0;
    static constexpr int kDefaultWidth = 360;
    static constexpr int kScrollHeight = 96;

    struct Layout {
        int numberOfRows = 0;  // thumbnails in one row
        double space = 0;
    };
    static Layout layoutFor(double width);
    // The thumbnail's origin (x, y up) in a view of `height`.
    static QPointF buttonOrigin(const Layout& layout, int index, double height);
    // The open dialog's name filter: the image files a texture may be made of.
    static QString openFilter();
    static FileChooser defaultFileChooser();

    explicit QBDirtAndScratchesTypeSelectionController(QWidget* parent = nullptr, int width = kDefaultWidth);
    ~QBDirtAndScratchesTypeSelectionController() override;

    // Tag 0 "Paper", 1 "Metal", 2 "Film" (empty when the catalogue lacks it).
    const std::map<int, std::vector<TextureRef>>& groups();

    TextureRef selectedTexture() const { return selectedTexture_; }
    void setSelectedTexture(TextureRef texture);
    Callback callback() const { return callback_; }
    void setCallback(Callback callback) { callback_ = std::move(callback); }
    void setFileChooser(FileChooser chooser) { fileChooser_ = std::move(chooser); }

    void onChangeTexture(QBAbstractButton* sender);
    void onLoadCustomPreset();
    void onReset();
    void onClose();
    void onGroupDidChange();

    void adjustSize();
    void adjustGroupSelection();
    void adjustButtonsSelection();
    void updateGroups();

    int numberOfRows() const { return layout_.numberOfRows; }
    double space() const { return layout_.space; }
    QBDirtAndScratchesGroupSelectionControl* groupSelectionControl() const { return groupSelectionControl_; }
    QWidget* groupsContainer() const { return groupsContainer_; }
    QWidget* groupView(int tag) const;
    QBButton* loadCustomTexturesButton() const { return loadButton_; }
    QBButton* resetButton() const { return resetButton_; }
    QBButton* closeButton() const { return closeButton_; }
    // The thumbnail button of a texture ID (null when none).
    QBButton* buttonForTextureID(const std::string& textureID) const;
    // The thumbnail buttons pushed now.
    std::vector<QBButton*> pushedButtons() const;
    // Thumbnails asked for and not yet set.
    int pendingThumbnails() const { return pendingThumbnails_; }

private:
    void initGroups();
    void addViewForGroupWithID(int tag);
    TextureRef textureOfButton(const QBAbstractButton* button) const;

    std::optional<std::map<int, std::vector<TextureRef>>> groups_;
    std::map<std::string, QBButton*> textureIDToButtonMap_;
    std::map<QBAbstractButton*, TextureRef> buttonTextures_;
    std::map<int, QWidget*> groupViews_;
    TextureRef selectedTexture_;
    Callback callback_;
    FileChooser fileChooser_;
    QBDirtAndScratchesGroupSelectionControl* groupSelectionControl_ = nullptr;
    QScrollArea* scrollView_ = nullptr;
    QWidget* groupsContainer_ = nullptr;
    QBButton* loadButton_ = nullptr;
    QBButton* resetButton_ = nullptr;
    QBButton* closeButton_ = nullptr;
    Layout layout_;
    double containerMinHeight_ = kScrollHeight;
    int pendingThumbnails_ = 0;
};
