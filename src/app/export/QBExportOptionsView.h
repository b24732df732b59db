#pragma once
// The options the export's save dialog shows under its file list: the file
// type (every type our encoders write, less a fixed list), the quality of
// lossy types, and the compression and depth of TIFF. The chosen type is
// remembered in the settings under PreviousExportImageTypeKey as soon as the
// dialog opens and whenever it changes.
//
// imageProperties() are what the writer gets: the picture's own metadata,
// the lossy quality, the TIFF compression code in "{TIFF}" and the depth.
//
// Main thread only.
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QFileDialog;
class QSlider;
class QStackedWidget;

namespace umbrix {
class ImageProperties;
}

class QBExportOptionsView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kPreviousExportImageTypeKey = "PreviousExportImageTypeKey";
    // Options pages.
    enum Page { kNoOptionsPage = 0, kQualityPage = 1, kTIFFPage = 2 };
    static constexpr double kDefaultQuality = 0.85;
    static constexpr int kDefaultCompressionIndex = 1;  // LZW

    // A view initialised with the picture's metadata (may be null), a type
    // (none: the stored one) and the picture's bits a channel.
    static std::unique_ptr<QBExportOptionsView> exportOptionsViewWithMetadata(
        std::shared_ptr<const umbrix::ImageProperties> metadata, std::optional<std::string> type, int depth);

    explicit QBExportOptionsView(QWidget* parent = nullptr);
    ~QBExportOptionsView() override;

    void initializeWithMetadata(std::shared_ptr<const umbrix::ImageProperties> metadata,
                                std::optional<std::string> type, int depth);
    // Puts the view under the dialog's file list and limits the dialog to
    // the chosen type (its name filter and the file name's extension).
    void addViewToSavePanel(QFileDialog* panel);

    const std::string& type() const { return type_; }
    // 16 for TIFF with the 16-bit item and always for JPEG 2000; else 8.
    int depth() const;
    // The writer's properties, with the depth of now.
    umbrix::ImageProperties imageProperties();

    // The offered types and their names, in the same order.
    static std::vector<std::string> saveTypes();
    static std::vector<std::string> readableSaveTypes();
    // The types never offered.
    static const std::vector<std::string>& excludedTypes();

    // The options page shown now.
    int currentPage() const;
    QComboBox* popUpButton() const { return popUpButton_; }
    QSlider* qualitySlider() const { return qualitySlider_; }
    QComboBox* compressionPopUpButton() const { return compressionPopUpButton_; }
    QComboBox* depthPopUpButton() const { return depthPopUpButton_; }

    // The actions of the type, compression and quality controls.
    void typeDidChange();
    void compressionDidChange();
    void qualityDidChange();

private:
    void buildViews();
    umbrix::ImageProperties& properties();
    void limitPanelToType();

    std::shared_ptr<const umbrix::ImageProperties> metadata_;
    std::unique_ptr<umbrix::ImageProperties> imageProperties_;
    std::string type_;
    QComboBox* popUpButton_ = nullptr;
    QStackedWidget* tabView_ = nullptr;
    QSlider* qualitySlider_ = nullptr;
    QComboBox* compressionPopUpButton_ = nullptr;
    QComboBox* depthPopUpButton_ = nullptr;
    QFileDialog* panel_ = nullptr;
};
