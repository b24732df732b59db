/*
 * Shows one preset as a thumbnail with a name, a favourite star, an amount slider and a context
 * menu. The constructor builds the child widgets once, and refresh then copies the preset's state
 * into them and asks the delegate for a preview. Slider moves by the user activate the preset with
 * that amount, while layer notifications flow back through validateSlider. Both directions share
 * the slider, so code that sets it must raise validating_ first, or the change would be taken for
 * a user's.
 */
#include "ui/panels/strip/QBPresetCellController.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSlider>
#include <QtMath>
#include <cmath>

#include "document/QBLayer.h"
#include "document/QBLayerCoordinator.h"
#include "document/QBNotificationNames.h"
#include "platform/files/AtomicFile.h"
#include "platform/foundation/NotificationCenter.h"
#include "presets/QBPresetManager.h"
#include "ui/common/QBAlertPresenter.h"
#include "ui/common/QBAnimations.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBFonts.h"
#include "ui/common/QBImageStore.h"
#include "ui/common/QBSavePanel.h"
#include "ui/common/QBText.h"
#include "ui/panels/presets/QBPresetAmount.h"
#include "ui/panels/presets/QBPresetCreationPanel.h"
#include "ui/panels/strip/QBFileReveal.h"

namespace {

// Shared by all cells of the process. The menu's titles are fixed when a cell is built but
// itemSelected reads the flag at click time, so changing it in between would make the clicked
// position mean a different command.
bool cellsInHostBuild = false;

constexpr int kCellFrameInset = 4;  // the selection frame's distance to the cell's edge
constexpr int kCellFrameWidth = 2;  // the frame around the thumbnail
constexpr int kCellStarSize = 16;

// A five-pointed star filling `size`, drawn filled (on) or as an outline (off).
void drawPresetStar(QPainter& p, const QSizeF& size, bool on) {
    QPainterPath star;
    const QPointF c(size.width() / 2, size.height() / 2 + 0.5);
    // For the 16-point star the centre is (8, 8.5), the outer radius 8 - 1.5 = 6.5 and the inner
    // 2.925; the margin leaves room for the strokes.
    const qreal outer = std::min(size.width(), size.height()) / 2 - 1.5, inner = outer * 0.45;
    for (int i = 0; i < 10; ++i) {
        const qreal r = i % 2 ? inner : outer;
        // Ten corners 36 degrees apart, starting straight up at -90 degrees. Even indices lie on
        // the outer radius and odd ones on the inner, which makes the five points.
        const qreal a = -M_PI / 2 + i * M_PI / 5;
        const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        if (i == 0) star.moveTo(pt);
        else star.lineTo(pt);
    }
    star.closeSubpath();
    p.setRenderHint(QPainter::Antialiasing);
    // The wider dark stroke goes first; the 1-point coloured one then covers only its middle and
    // leaves a dark rim on both sides.
    p.setPen(QPen(QColor(0, 0, 0, 120), 2.0));
    p.drawPath(star);
    p.setPen(QPen(on ? QBColors::orange() : QColor(235, 235, 235), 1.0));
    p.setBrush(on ? QBColors::orange() : QColor(0, 0, 0, 60));
    p.drawPath(star);
}

void registerStarImages() {
    // The static's initializer runs once per process, so building many cells registers the two
    // painters a single time.
    static const bool once = [] {
        QBImageStore::registerPainter(QStringLiteral("preset_star_on"), QSizeF(kCellStarSize, kCellStarSize),
                                      [](QPainter& p, const QSizeF& s) { drawPresetStar(p, s, true); });
        QBImageStore::registerPainter(QStringLiteral("preset_star_off"), QSizeF(kCellStarSize, kCellStarSize),
                                      [](QPainter& p, const QSizeF& s) { drawPresetStar(p, s, false); });
        return true;
    }();
    (void)once;
}

qreal cellScreenRatio() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

}  // namespace

QBPresetCellController::QBPresetCellController(QBPresetRef preset, QBPresetCellControllerDelegate* delegate,
                                               QBPresetManager* manager, QWidget* parent)
    : QWidget(parent), preset_(std::move(preset)), delegate_(delegate), manager_(manager) {
    setFixedSize(kCellWidth, kCellHeight);
    setAttribute(Qt::WA_Hover);
    auto& center = umbrix::NotificationCenter::defaultCenter();
    opacityObservation_ = center.addObserver(kQBLayerDidChangeOpacityNotification, nullptr,
                                             [this](const umbrix::Notification&) { validateSlider(); });
    activeLayerObservation_ = center.addObserver(QBActiveLayerDidChangeNotification, nullptr,
                                                 [this](const umbrix::Notification&) { validateSlider(); });
    loadView();
}

QBPresetCellController::~QBPresetCellController() = default;

// The size is in device pixels, not widget units: a screen ratio of 2 doubles both sides, and
// fractional ratios are rounded to whole pixels.
QSize QBPresetCellController::previewSize() {
    const qreal ratio = cellScreenRatio();
    return QSize(int(std::lround(kThumbnailWidth * ratio)), int(std::lround(kThumbnailHeight * ratio)));
}

void QBPresetCellController::setExtensionBuild(bool on) { cellsInHostBuild = on; }

// A title's position is the index that itemSelected receives, so the order here and the cases
// there must change together.
QStringList QBPresetCellController::menuTitles() {
    QStringList titles{QBText::localized(QStringLiteral("Show in Finder")), QBText::localized(QStringLiteral("Delete")),
                       QBText::localized(QStringLiteral("Rename"))};
    if (!cellsInHostBuild) titles << QBText::localized(QStringLiteral("Export..."));
    titles << QBText::localized(QStringLiteral("Update with Current Settings"));
    return titles;
}

// A manager passed to the constructor wins; without one the cell uses the creation panel's.
QBPresetManager& QBPresetCellController::manager() const {
    return manager_ ? *manager_ : QBPresetCreationPanel::presetManager();
}

// Siblings created later lie on top, so the order here is also the stacking: selection frame,
// thumbnail, star, name, slider. The flag set at the start is needed by the refresh call further
// down, which otherwise returns at once.
void QBPresetCellController::loadView() {
    registerStarImages();
    viewIsLoaded_ = true;

    const QRect frame(kCellFrameInset, kCellFrameInset, kThumbnailWidth + 2 * kCellFrameWidth, kThumbnailHeight + 2 * kCellFrameWidth);
    selectionView_ = new QBBackgroundView(this);
    selectionView_->setGeometry(frame);
    // The decorative children let mouse events through, so a press on the frame, thumbnail or name
    // reaches the cell's own mousePressEvent.
    selectionView_->setAttribute(Qt::WA_TransparentForMouseEvents);

    backgroundImageView_ = new QBBackgroundView(this);
    // Shrinks the frame by its width on each side, which gives back exactly the thumbnail size:
    // the frame starts at 4, the picture at 6, and the 2-pixel border between them shows the
    // selection colour.
    backgroundImageView_->setGeometry(frame.adjusted(kCellFrameWidth, kCellFrameWidth, -kCellFrameWidth, -kCellFrameWidth));
    backgroundImageView_->setContentMode(2);
    backgroundImageView_->setBackgroundColor(QBColors::white(30));
    backgroundImageView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    fade_ = new QGraphicsOpacityEffect(backgroundImageView_);
    // The thumbnail stays invisible until showThumbnail has a picture to fade in.
    fade_->setOpacity(0.0);
    backgroundImageView_->setGraphicsEffect(fade_);

    favoriteButton_ = new QBButton(this);
    favoriteButton_->setGeometry(frame.right() - kCellStarSize - 2, frame.top() + 3, kCellStarSize, kCellStarSize);
    favoriteButton_->setNormalStateImage(QBImageStore::named(QStringLiteral("preset_star_off"), cellScreenRatio()));
    favoriteButton_->setPushedStateImage(QBImageStore::named(QStringLiteral("preset_star_on"), cellScreenRatio()));
    favoriteButton_->setAction([this](QBAbstractButton*) { toggleFavorite(); });

    textField_ = new QLabel(this);
    textField_->setGeometry(0, frame.bottom() + 3, kCellWidth, 16);
    textField_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    textField_->setFont(QBFonts::roboto(11));
    QPalette palette = textField_->palette();
    palette.setColor(QPalette::WindowText, QBColors::white(210));
    textField_->setPalette(palette);
    textField_->setAttribute(Qt::WA_TransparentForMouseEvents);

    amountSlider_ = new QSlider(Qt::Horizontal, this);
    amountSlider_->setRange(0, 100);
    amountSlider_->setTracking(true);
    amountSlider_->setFocusPolicy(Qt::NoFocus);
    amountSlider_->setGeometry(frame.left() + 8, frame.bottom() - 20, frame.width() - 16, 16);
    auto* sliderAlpha = new QGraphicsOpacityEffect(amountSlider_);
    sliderAlpha->setOpacity(0.9);
    amountSlider_->setGraphicsEffect(sliderAlpha);
    // A press opens a new gesture with nothing written yet; amountSliderDidChangeValue uses both
    // flags to decide about undo.
    connect(amountSlider_, &QSlider::sliderPressed, this, [this] {
        sliderPressed_ = true;
        gestureWritten_ = false;
    });
    connect(amountSlider_, &QSlider::sliderReleased, this, [this] { sliderPressed_ = false; });
    // QSlider also emits valueChanged for setValue calls from code. The guard keeps those from
    // activating the preset.
    connect(amountSlider_, &QSlider::valueChanged, this, [this](int v) {
        if (!validating_) amountSliderDidChangeValue(v);
    });

    if (!preset_) return;
    backgroundImageView_->setBackgroundImage(QPixmap());
    updateSelection();
    validating_ = true;
    amountSlider_->setValue(100);
    validating_ = false;
    refresh();
    prepareContextMenu();
    // Comes last because updateSelection sets the slider's visibility as well; a new cell starts
    // with it hidden.
    amountSlider_->hide();
}

// Brings the widgets in line with the preset without touching the preset. It runs at load and
// again after the settings were updated, when the preview has to be made anew.
void QBPresetCellController::refresh() {
    if (!viewIsLoaded_ || !preset_) return;
    textField_->setText(QString::fromStdString(preset_->name()));
    textField_->setToolTip(textField_->text());
    favoriteButton_->setPushed(preset_->favorite());
    validating_ = true;
    amountSlider_->setValue(int(std::lround(preset_->amount())));
    validating_ = false;
    if (delegate_ && delegate_->canGeneratePreviewForCell(this)) {
        // The preview may arrive after the cell has been deleted; the guarded pointer is null by
        // then and the picture is dropped.
        QPointer<QBPresetCellController> self(this);
        delegate_->generatePreviewForCell(this, [self](const QPixmap& image) {
            if (self) self->showThumbnail(image);
        });
    }
}

void QBPresetCellController::showThumbnail(const QPixmap& image) {
    backgroundImageView_->setBackgroundImage(image);
    const int duration = QBAnimations::duration(250);
    if (duration <= 0) {
        fade_->setOpacity(1.0);
        return;
    }
    // No start value is set, so the fade begins at the current opacity. A second picture on a cell
    // already at 1.0 is simply swapped without a visible fade.
    auto* animation = new QPropertyAnimation(fade_, "opacity", fade_);
    animation->setDuration(duration);
    animation->setEndValue(1.0);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

qreal QBPresetCellController::thumbnailOpacity() const { return fade_ ? fade_->opacity() : 0.0; }

void QBPresetCellController::setSelected(bool selected) {
    selected_ = selected;
    updateSelection();
}

void QBPresetCellController::updateSelection() {
    selectionView_->setBackgroundColor(selected_ ? QBColors::orange() : QBColors::darkGray());
    setSliderShown(selected_);
}

void QBPresetCellController::setSliderShown(bool shown) {
    if (amountSlider_) amountSlider_->setVisible(shown);
}

void QBPresetCellController::enterEvent(QEnterEvent* e) {
    hovered_ = true;
    setCursor(Qt::ArrowCursor);
    // Hovering brings the slider back only on the selected cell. Leaving hides it in any case,
    // while selecting a cell shows it even without a new enter event.
    if (selected_) setSliderShown(true);
    QWidget::enterEvent(e);
}

void QBPresetCellController::leaveEvent(QEvent* e) {
    hovered_ = false;
    setSliderShown(false);
    QWidget::leaveEvent(e);
}

// Selection is reported on the press, not the release. Other buttons go to the base class.
void QBPresetCellController::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        Q_EMIT clicked(this);
        e->accept();
        return;
    }
    QWidget::mousePressEvent(e);
}

void QBPresetCellController::toggleFavorite() {
    // The button's pushed state is the source here, so the button must have switched before its
    // action runs.
    if (preset_) preset_->setFavorite(favoriteButton_->isPushed());
}

void QBPresetCellController::amountSliderDidChangeValue(int value) {
    if (!preset_) return;
    // One step per gesture: only the first change after the press (or a change
    // without a press) registers undo.
    const bool undoable = !(sliderPressed_ && gestureWritten_);
    // Set only during a press. A drag through 80, 79 and 78 passes undoable as true, false, false,
    // whereas wheel steps, which come without a press, each pass true.
    if (sliderPressed_) gestureWritten_ = true;
    QBPresetAmount::activateWithAmount(preset_, value, undoable);
}

// Follows the active layer's opacity, but only in the cell whose preset is the very object that is
// active. Every other cell returns early and keeps its amount.
void QBPresetCellController::validateSlider() {
    if (!preset_ || QBLayerCoordinator::activePreset().get() != preset_.get()) return;
    const QBLayerRef layer = QBLayerCoordinator::activeLayer();
    if (!layer) return;
    const float opacity = layer->opacity();
    // Without the guard, an opacity change would move the slider, which would activate the preset
    // again in answer to its own notification.
    validating_ = true;
    amountSlider_->setValue(int(std::lround(opacity)));
    validating_ = false;
    // The preset keeps the exact opacity and only the slider is rounded: 62.6 shows as 63 but is
    // stored as 62.6.
    preset_->setAmount(opacity);
}

void QBPresetCellController::prepareContextMenu() {
    // Presets that cannot be edited get no menu at all, so menu_ is only used by the handler
    // connected below, after it has been created.
    if (!preset_ || !manager().isItemEditable(*preset_)) return;
    menu_ = new QMenu(this);
    const QStringList titles = menuTitles();
    for (int i = 0; i < titles.size(); ++i) {
        QAction* action = menu_->addAction(titles[i]);
        // The position is captured rather than the title, so the command does not depend on the
        // language.
        connect(action, &QAction::triggered, this, [this, i] { itemSelected(i); });
    }
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { menu_->popup(mapToGlobal(at)); });
}

void QBPresetCellController::itemSelected(int index) {
    if (!preset_) return;
    // In the host build the fourth title is the update.
    if (cellsInHostBuild && index >= Export) ++index;
    const QString name = QString::fromStdString(preset_->name());
    switch (index) {
    case ShowInFinder:
        QBFileReveal::reveal(QString::fromStdString(preset_->path().string()));
        break;
    case Delete: {
        const QBAlertText alert{QStringLiteral("%1 '%2'?").arg(QBText::localized(QStringLiteral("Remove preset")), name),
                                QString(),
                                {QBText::localized(QStringLiteral("Yes")), QBText::localized(QStringLiteral("Cancel"))}};
        // The answer is compared with the position of "Yes" in the button list, so reordering the
        // buttons would turn Cancel into a removal. Any other answer keeps the preset.
        if (QBAlertPresenter::current().runModal(window(), alert) == 0) manager().removePreset(preset_);
        break;
    }
    case Rename: {
        // The panel reports through a callback, by which time the cell may be gone. An unchanged
        // name is skipped, so no rename is attempted for it.
        QPointer<QBPresetCellController> self(this);
        QBPresetCreationPanel::runPanelForWindow(
            window(), QBText::localized(QStringLiteral("Rename preset:")), name,
            QBText::localized(QStringLiteral("Rename")), [self, name](bool cancelled, const QString& newName) {
                if (!cancelled && self && newName != name) self->renameTo(newName);
            });
        break;
    }
    case Export:
        if (const auto path = QBSavePanel::current().runSave(window(), name, QStringLiteral("qbp"))) exportTo(*path);
        break;
    case UpdateWithCurrentSettings:
        updateWithCurrentSettings();
        break;
    default:
        break;
    }
}

bool QBPresetCellController::renameTo(const QString& name) {
    std::string final = name.toStdString();
    QBPresetError error;
    if (!preset_->setName(final, &error)) {
        // The file and the preset keep their old name (and favourite mark).
        QBAlertPresenter::presentError(window(), QString::fromStdString(error.message));
        return false;
    }
    // The label changes only after setName has succeeded, so a refused name never shows in the
    // cell.
    textField_->setText(QString::fromStdString(final));
    textField_->setToolTip(textField_->text());
    return true;
}

bool QBPresetCellController::exportTo(const QString& path) {
    // Written beside the target and renamed over it: an existing file is
    // replaced whole or left as it was.
    const auto bytes = QBPreset::readFileBytes(preset_->path());
    umbrix::AtomicFile file(std::filesystem::path(path.toStdString()));
    // The order matters: the bytes are checked before they are dereferenced, and commit runs only
    // after a complete write. Each failure ends in the same message.
    if (!bytes || !file.ok() || !file.write(bytes->data(), bytes->size()) || !file.commit()) {
        QBAlertPresenter::presentError(window(), QBText::localized(QStringLiteral("Could not export preset.")));
        return false;
    }
    return true;
}

void QBPresetCellController::updateWithCurrentSettings() {
    // The settings are collected before the question is asked, so what gets saved is the state at
    // the click. An empty set stops here and cannot wipe the preset.
    const QBPresetParameters parameters = QBLayerCoordinator::preparePresetParameters();
    if (parameters.empty()) {
        QBAlertPresenter::presentError(window(), QBText::localized(QStringLiteral("No parameters are changed")));
        return;
    }
    const QString message =
        QBText::localized(QStringLiteral("This action will overwrite \"%1\" preset settings. Continue?"))
            .arg(QString::fromStdString(preset_->name()));
    const QBAlertText alert{message, QString(),
                            {QBText::localized(QStringLiteral("OK")), QBText::localized(QStringLiteral("Cancel"))}};
    if (QBAlertPresenter::current().runModal(window(), alert) != 0) return;
    // Kept for the way back: save takes no arguments and works from the preset itself, so the new
    // parameters must be set before it is known whether saving succeeds.
    const std::shared_ptr<const QBPresetParameters> old = preset_->parameters();
    preset_->setParameters(parameters);
    if (preset_->save()) {
        refresh();
        // Activated only once the save has succeeded, after refresh has updated the cell.
        QBLayerCoordinator::activatePreset(preset_);
        return;
    }
    // Puts the former parameters back, so a failed save does not leave the preset in memory with
    // settings that were not stored.
    preset_->setParameters(*old);
    QBAlertPresenter::presentError(window(), QBText::localized(QStringLiteral("Could not save preset.")));
}
