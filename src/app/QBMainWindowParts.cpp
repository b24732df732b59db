#include "app/QBMainWindowParts.h"

#include <QCursor>
#include <QHash>
#include <QPointer>
#include <algorithm>

#include "imaging/QBCropDescription.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBColors.h"

namespace {

template <typename T>
QHash<QString, QBMainWindowParts::Factory<T>>& table() {
    static QHash<QString, QBMainWindowParts::Factory<T>> factories;
    return factories;
}

template <typename T>
void registerIn(const QString& name, QBMainWindowParts::Factory<T> factory) {
    if (factory) table<T>().insert(name, std::move(factory));
    else table<T>().remove(name);
}

template <typename T>
std::unique_ptr<T> makeFrom(const QString& name) {
    auto it = table<T>().constFind(name);
    return it == table<T>().constEnd() ? nullptr : (*it)();
}

QBBackgroundView* plainBarView() {
    auto* view = new QBBackgroundView;
    view->setBackgroundColor(QBColors::white(38));
    view->setFixedHeight(34);
    view->setMinimumWidth(0);
    view->setMaximumWidth(QWIDGETSIZE_MAX);
    return view;
}

// The bars' slots hold these until the real bars are registered: an empty
// strip that keeps what it is told.
class PlainCropBar final : public QBCropBarPart {
public:
    ~PlainCropBar() override { delete view_.data(); }
    QWidget* view() override {
        if (!view_) view_ = plainBarView();
        return view_;
    }
    void setCallback(Callback callback) override { callback_ = std::move(callback); }
    void setMinimumCropSizeCallback(std::function<umbrix::Size()> callback) override {
        minimum_ = std::move(callback);
    }
    std::shared_ptr<QBCropDescription> cropDescription() const override { return description_; }
    void setCropDescription(const QBCropDescription& description) override { description_ = description.copy(); }

private:
    QPointer<QWidget> view_;
    Callback callback_;
    std::function<umbrix::Size()> minimum_;
    std::shared_ptr<QBCropDescription> description_ = std::make_shared<QBCropDescription>();
};

class PlainBrushBar final : public QBBrushBarPart {
public:
    ~PlainBrushBar() override { delete view_.data(); }
    QWidget* view() override {
        loadView();
        return view_;
    }
    void loadView() override {
        if (view_) return;
        view_ = plainBarView();
        dropdown_ = new QBButton(view_);
        dropdown_->setObjectName(QStringLiteral("brushDropdownButton"));
        dropdown_->setTitle(QStringLiteral("\u25be"));
        dropdown_->setGeometry(8, 5, 24, 24);
    }
    QAbstractButton* dropdownButton() override {
        loadView();
        return dropdown_;
    }
    void setCallback(Callback callback) override { callback_ = std::move(callback); }
    void setZoomSwitchCallback(std::function<void(int)> callback) override { zoomSwitch_ = std::move(callback); }
    void setZoom(double percent) override { zoom_ = percent; }
    void setMinZoom(double, double) override {}
    int brushSize() const override { return size_; }
    double gradientOpacity() const override { return opacity_; }
    void setGradientOpacity(double opacity) override { opacity_ = opacity; }
    void setTiltInRadians(double tilt) override { tilt_ = tilt; }
    void setAngleCorrection(double) override {}
    QCursor currentBrushCursorInAdjustMode(bool) override { return QCursor(Qt::CrossCursor); }
    bool isAdjusting() const override { return false; }
    bool isGradientMode() const override { return false; }
    void setLayerController(const std::shared_ptr<QBLayerController>&) override {}

private:
    QPointer<QWidget> view_;
    QBButton* dropdown_ = nullptr;
    Callback callback_;
    std::function<void(int)> zoomSwitch_;
    double zoom_ = 100, opacity_ = 1.0, tilt_ = 0;
    int size_ = 100;
};

class PlainBrushPopover final : public QBBrushPopoverPart {
public:
    ~PlainBrushPopover() override { delete view_.data(); }
    QWidget* view() override {
        if (!view_) {
            auto* v = new QBBackgroundView;
            v->setBackgroundColor(QBColors::white(30));
            v->resize(232, 170);
            view_ = v;
        }
        return view_;
    }
    void validateSliderValues() override {}
    void setNeedShowsTongue(bool) override {}
    void setBrushController(QBBrushBarPart*) override {}
    bool isAdjusting() const override { return false; }

private:
    QPointer<QWidget> view_;
};

}  // namespace

void QBMainWindowParts::registerCropBar(const QString& name, Factory<QBCropBarPart> factory) {
    registerIn<QBCropBarPart>(name, std::move(factory));
}

void QBMainWindowParts::registerBrushBar(const QString& name, Factory<QBBrushBarPart> factory) {
    registerIn<QBBrushBarPart>(name, std::move(factory));
}

void QBMainWindowParts::registerBrushPopover(const QString& name, Factory<QBBrushPopoverPart> factory) {
    registerIn<QBBrushPopoverPart>(name, std::move(factory));
}

std::unique_ptr<QBCropBarPart> QBMainWindowParts::makeCropBar(const QString& name) {
    if (auto part = makeFrom<QBCropBarPart>(name)) return part;
    return std::make_unique<PlainCropBar>();
}

std::unique_ptr<QBBrushBarPart> QBMainWindowParts::makeBrushBar(const QString& name) {
    if (auto part = makeFrom<QBBrushBarPart>(name)) return part;
    return std::make_unique<PlainBrushBar>();
}

std::unique_ptr<QBBrushPopoverPart> QBMainWindowParts::makeBrushPopover(const QString& name) {
    if (auto part = makeFrom<QBBrushPopoverPart>(name)) return part;
    return std::make_unique<PlainBrushPopover>();
}
