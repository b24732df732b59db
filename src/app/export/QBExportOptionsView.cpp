/*
 * Builds the export option controls and keeps the chosen type and a working copy of the picture's
 * properties in step with them. Initialisation sets the controls and then calls the same handlers
 * a user's choice triggers, so page, stored type and properties agree from the start. The type
 * pop-up is tied to the type list by index alone, so both must keep one order. Quality and
 * compression are written when they change, while depth is read when the properties are asked for.
 * Once the view is in a dialog, each type change also rewrites the dialog's filter and file name.
 */
#include "app/export/QBExportOptionsView.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "imaging/ImageExport.h"
#include "imaging/ImageProperties.h"
#include "imaging/ImageTypes.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Settings.h"

namespace {

QString optionsText(const char* text) { return QString::fromStdString(umbrix::localized(text)); }

// The title is translated when the pop-up is filled, and the code travels as item data. Row order
// matters, because kDefaultCompressionIndex selects LZW by position.
struct ExportCompressionItem {
    const char* title;
    int code;
};
// TIFF compression items; each item's data is its TIFF code.
constexpr ExportCompressionItem kExportCompressionItems[] = {
    {"None", umbrix::kTIFFCompressionNone},
    {"LZW", umbrix::kTIFFCompressionLZW},
    {"ZIP", umbrix::kTIFFCompressionDeflate},
    {"PackBits", umbrix::kTIFFCompressionPackBits},
};

void storeExportType(const std::string& type) {
    umbrix::Settings::standard().set(QBExportOptionsView::kPreviousExportImageTypeKey, type);
}

}  // namespace

const std::vector<std::string>& QBExportOptionsView::excludedTypes() {
    // Types that are not for photographs. (Icon sets, texture formats and
    // depth JPEGs of other platforms have no encoder here.)
    static const std::vector<std::string> excluded = {umbrix::kTypeBMP, umbrix::kTypeTGA, umbrix::kTypeSGI,
                                                      umbrix::kTypeICO, umbrix::kTypePBM};
    return excluded;
}

// Starts from what the encoders report and removes the excluded types. erase_if keeps the
// remaining order, which the pop-up's indexes depend on.
std::vector<std::string> QBExportOptionsView::saveTypes() {
    std::vector<std::string> types = umbrix::writableImageTypeIdentifiers();
    const auto& excluded = excludedTypes();
    std::erase_if(types, [&](const std::string& t) {
        return std::find(excluded.begin(), excluded.end(), t) != excluded.end();
    });
    return types;
}

std::vector<std::string> QBExportOptionsView::readableSaveTypes() {
    std::vector<std::string> names;
    // One name is pushed for each type, so name i belongs to type i. Skipping an entry here would
    // shift every later choice in the pop-up.
    for (const std::string& t : saveTypes()) names.push_back(umbrix::readableNameForTypeIdentifier(t));
    return names;
}

// The caller owns the view, which has no parent yet. Adding it to a dialog's layout makes the
// dialog its parent, so the caller must then release the pointer or destroy the view before the
// dialog.
std::unique_ptr<QBExportOptionsView> QBExportOptionsView::exportOptionsViewWithMetadata(
    std::shared_ptr<const umbrix::ImageProperties> metadata, std::optional<std::string> type, int depth) {
    auto view = std::make_unique<QBExportOptionsView>();
    view->initializeWithMetadata(std::move(metadata), std::move(type), depth);
    return view;
}

QBExportOptionsView::QBExportOptionsView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("QBExportOptionsView"));
    buildViews();
}

QBExportOptionsView::~QBExportOptionsView() = default;

// Pages are added in the order of the Page enum, because typeDidChange selects them by number. The
// widgets belong to their Qt parents, and the members are plain pointers into that tree.
void QBExportOptionsView::buildViews() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 8, 12, 8);
    outer->setSpacing(6);

    auto* typeRow = new QHBoxLayout;
    auto* typeLabel = new QLabel(optionsText("Format:"), this);
    popUpButton_ = new QComboBox(this);
    popUpButton_->setObjectName(QStringLiteral("typePopUpButton"));
    popUpButton_->setMinimumWidth(180);
    typeLabel->setBuddy(popUpButton_);
    typeRow->addStretch(1);
    typeRow->addWidget(typeLabel);
    typeRow->addWidget(popUpButton_);
    typeRow->addStretch(1);
    outer->addLayout(typeRow);

    tabView_ = new QStackedWidget(this);
    tabView_->setObjectName(QStringLiteral("optionsTabView"));
    // Page 0: no options.
    tabView_->addWidget(new QWidget(tabView_));
    // Page 1: the quality of lossy types.
    auto* qualityPage = new QWidget(tabView_);
    auto* qualityRow = new QHBoxLayout(qualityPage);
    qualityRow->setContentsMargins(0, 0, 0, 0);
    qualitySlider_ = new QSlider(Qt::Horizontal, qualityPage);
    qualitySlider_->setObjectName(QStringLiteral("qualitySlider"));
    qualitySlider_->setRange(0, 100);
    qualitySlider_->setMinimumWidth(220);
    qualityRow->addStretch(1);
    qualityRow->addWidget(new QLabel(optionsText("Quality:"), qualityPage));
    qualityRow->addWidget(new QLabel(optionsText("Least"), qualityPage));
    qualityRow->addWidget(qualitySlider_);
    qualityRow->addWidget(new QLabel(optionsText("Best"), qualityPage));
    qualityRow->addStretch(1);
    tabView_->addWidget(qualityPage);
    // Page 2: TIFF compression and depth.
    auto* tiffPage = new QWidget(tabView_);
    auto* tiffRow = new QHBoxLayout(tiffPage);
    tiffRow->setContentsMargins(0, 0, 0, 0);
    compressionPopUpButton_ = new QComboBox(tiffPage);
    compressionPopUpButton_->setObjectName(QStringLiteral("compressionPopUpButton"));
    for (const ExportCompressionItem& item : kExportCompressionItems)
        compressionPopUpButton_->addItem(optionsText(item.title), item.code);
    depthPopUpButton_ = new QComboBox(tiffPage);
    depthPopUpButton_->setObjectName(QStringLiteral("depthPopUpButton"));
    depthPopUpButton_->addItem(optionsText("8 bits/channel"), 8);
    depthPopUpButton_->addItem(optionsText("16 bits/channel"), 16);
    tiffRow->addStretch(1);
    tiffRow->addWidget(new QLabel(optionsText("Compression:"), tiffPage));
    tiffRow->addWidget(compressionPopUpButton_);
    tiffRow->addSpacing(16);
    tiffRow->addWidget(new QLabel(optionsText("Depth:"), tiffPage));
    tiffRow->addWidget(depthPopUpButton_);
    tiffRow->addStretch(1);
    tabView_->addWidget(tiffPage);
    outer->addWidget(tabView_);

    // The combo boxes report activated, which Qt sends for a user's choice and not for
    // setCurrentIndex, so code that sets an index must call the handler itself. The slider's
    // valueChanged also fires for setValue. The depth pop-up needs no handler because depth()
    // reads it directly.
    connect(popUpButton_, &QComboBox::activated, this, [this] { typeDidChange(); });
    connect(compressionPopUpButton_, &QComboBox::activated, this, [this] { compressionDidChange(); });
    connect(qualitySlider_, &QSlider::valueChanged, this, [this] { qualityDidChange(); });
}

// Made at first use as a copy, so the shared metadata is never changed. Setting the quality after
// the copy means a quality in the source metadata gives way to the default of 0.85.
umbrix::ImageProperties& QBExportOptionsView::properties() {
    if (!imageProperties_) {
        imageProperties_ = std::make_unique<umbrix::ImageProperties>(metadata_ ? *metadata_ : umbrix::ImageProperties());
        imageProperties_->group(umbrix::kImagePropertyTIFFDictionary);
        imageProperties_->set(umbrix::kImageDestinationLossyCompressionQuality, kDefaultQuality);
    }
    return *imageProperties_;
}

// The depth goes in at this moment, since no handler stores it when the type or the depth pop-up
// changes. The caller gets a copy, and later changes to the controls do not reach it.
umbrix::ImageProperties QBExportOptionsView::imageProperties() {
    umbrix::ImageProperties& p = properties();
    p.set(umbrix::kImagePropertyDepth, std::int64_t(depth()));
    return p;
}

void QBExportOptionsView::initializeWithMetadata(std::shared_ptr<const umbrix::ImageProperties> metadata,
                                                 std::optional<std::string> type, int depth) {
    metadata_ = std::move(metadata);
    // Dropping the old copy makes the next properties() call start again from the new metadata.
    // Without it, a second initialisation would keep the previous picture's values.
    imageProperties_.reset();
    if (!type) type = umbrix::Settings::standard().stringValue(kPreviousExportImageTypeKey);
    const std::vector<std::string> types = saveTypes();
    // A stored type may be empty or no longer offered. Either way the search fails and JPEG is
    // used.
    type_ = std::find(types.begin(), types.end(), *type) != types.end() ? *type : std::string(umbrix::kTypeJPEG);
    storeExportType(type_);

    popUpButton_->clear();
    for (const std::string& name : readableSaveTypes()) popUpButton_->addItem(QString::fromStdString(name));
    popUpButton_->setCurrentIndex(int(std::find(types.begin(), types.end(), type_) - types.begin()));
    // Filling the pop-up and setting its index does not send activated, so the page, the setting
    // and the dialog limits are brought up to date by this call.
    typeDidChange();

    // The slider shows the properties' quality (qualityDidChange would store
    // the slider's own value if they had none).
    const std::optional<double> quality = properties().number(umbrix::kImageDestinationLossyCompressionQuality);
    {
        // With signals blocked, setting the slider does not write its whole-number value back into
        // the properties. 0.85 becomes 85, and lround prevents a product just under a whole number
        // from being cut down by one.
        const QSignalBlocker blocker(qualitySlider_);
        qualitySlider_->setValue(int(std::lround(quality.value_or(kDefaultQuality) * 100.0)));
    }
    if (!quality) qualityDidChange();

    compressionPopUpButton_->setCurrentIndex(kDefaultCompressionIndex);
    // Writes LZW into the properties explicitly, replacing a compression code that came with the
    // source metadata.
    compressionDidChange();
    // Every depth other than 8 selects the 16-bit item, so a picture with 32 bits a channel starts
    // at 16.
    depthPopUpButton_->setCurrentIndex(depth == 8 ? 0 : 1);
}

void QBExportOptionsView::typeDidChange() {
    const std::vector<std::string> types = saveTypes();
    const int index = popUpButton_->currentIndex();
    // An index of -1, which an empty pop-up gives, leaves the previous type in place.
    if (index >= 0 && index < int(types.size())) type_ = types[std::size_t(index)];
    if (type_ == umbrix::kTypeTIFF) tabView_->setCurrentIndex(kTIFFPage);
    else if (type_ == umbrix::kTypeJPEG || type_ == umbrix::kTypeJPEG2000) tabView_->setCurrentIndex(kQualityPage);
    else tabView_->setCurrentIndex(kNoOptionsPage);
    storeExportType(type_);
    limitPanelToType();
}

void QBExportOptionsView::compressionDidChange() {
    properties().set(umbrix::kImagePropertyTIFFDictionary, umbrix::kImagePropertyTIFFCompression,
                     std::int64_t(compressionPopUpButton_->currentData().toInt()));
}

void QBExportOptionsView::qualityDidChange() {
    properties().set(umbrix::kImageDestinationLossyCompressionQuality, qualitySlider_->value() / 100.0);
}

// The depth pop-up counts for TIFF alone. Its 16-bit choice stays set while another type is shown,
// but a JPEG still reports 8.
int QBExportOptionsView::depth() const {
    if (type_ == umbrix::kTypeJPEG2000) return 16;
    if (type_ == umbrix::kTypeTIFF && depthPopUpButton_->currentIndex() == 1) return 16;
    return 8;
}

int QBExportOptionsView::currentPage() const { return tabView_->currentIndex(); }

void QBExportOptionsView::addViewToSavePanel(QFileDialog* panel) {
    panel_ = panel;
    if (!panel) return;
    // The dialog's own layout (it is never the platform's dialog).
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    // rowCount() is the first row after the existing ones, so the view lands below them and spans
    // the full width. In a grid of 4 rows and 3 columns it takes row 4, columns 0 to 2. Qt's own
    // widgets must exist by now, which is why the option is set first.
    if (auto* grid = qobject_cast<QGridLayout*>(panel->layout()))
        grid->addWidget(this, grid->rowCount(), 0, 1, grid->columnCount());
    else if (panel->layout())
        panel->layout()->addWidget(this);
    limitPanelToType();
}

void QBExportOptionsView::limitPanelToType() {
    if (!panel_) return;
    const umbrix::ImageTypeEntry* entry = nullptr;
    for (const auto& e : umbrix::imageTypeTable())
        if (type_ == e.identifier) entry = &e;
    if (!entry) return;
    QStringList patterns;
    for (const char* ext : entry->extensions) patterns << QStringLiteral("*.") + QString::fromLatin1(ext);
    // The first extension in the table is the one given to file names, while the filter accepts
    // them all. The entry must therefore have at least one extension.
    const QString extension = QString::fromLatin1(entry->extensions.front());
    panel_->setNameFilter(QStringLiteral("%1 (%2)").arg(QString::fromStdString(umbrix::readableNameForTypeIdentifier(type_)),
                                                        patterns.join(QLatin1Char(' '))));
    panel_->setDefaultSuffix(extension);
    // The name's extension follows the type: a picture extension is
    // replaced, anything else keeps its dots and gets the type's.
    auto* nameEdit = panel_->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!nameEdit) return;
    QString name = nameEdit->text();
    if (name.isEmpty()) return;
    const QString suffix = QFileInfo(name).suffix();
    // The added 1 removes the dot as well. "photo.jpg" loses four characters and becomes "photo",
    // while "shoot.v2" stays whole if "v2" is no picture extension, and then gets the new
    // extension after it.
    if (!suffix.isEmpty() && !umbrix::typeIdentifierForExtension(suffix.toStdString()).empty())
        name.chop(suffix.size() + 1);
    nameEdit->setText(name + QLatin1Char('.') + extension);
}
