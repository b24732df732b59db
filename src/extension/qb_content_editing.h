#pragma once
// Our content-editing interface between a photo library (the host) and an
// editing extension loaded into it as a Qt plug-in. The host hands the
// extension a picture to edit (ContentEditingInput), embeds the extension's
// view, and later asks for the result (ContentEditingOutput: a rendered file
// and an adjustment record) or cancels.
//
// This interface is our own: no real photo-library application loads it, and
// no binary compatibility with any is claimed. It is header-only and holds no
// data of its own, so the host and the plug-in can each compile it.
//
// The plug-in's root object implements ContentEditingExtension (IID below);
// its JSON metadata names the extension: "identifier" (also the format
// identifier of its adjustment records), "principalClass" and "displayName".
#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtPlugin>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QWidget;

// What an extension stores with a picture to describe its edit.
struct AdjustmentData {
    QString formatIdentifier;
    QString formatVersion;
    QByteArray data;
};

// The picture to edit, as the host hands it over.
struct ContentEditingInput {
    // The picture's file (the original, or the last rendered picture when the
    // extension declined the stored record).
    QUrl fullSizeImageURL;
    // The stored record when the extension said it can take it up.
    std::optional<AdjustmentData> adjustmentData;
    // A small rendering of the picture for show while the file loads.
    QImage displaySizeImage;
    // EXIF orientation of the file, 1 ... 8.
    int fullSizeImageOrientation = 1;
    QString uniformTypeIdentifier;
    // Where the host wants the rendered picture: a fresh ".tiff" path in its
    // private folder, which the host commits once the edit is finished.
    QUrl renderedContentURL;
};

// The result of an edit.
class ContentEditingOutput {
public:
    explicit ContentEditingOutput(const ContentEditingInput& input) : renderedContentURL_(input.renderedContentURL) {}

    QUrl renderedContentURL() const { return renderedContentURL_; }
    void setAdjustmentData(AdjustmentData data) { adjustmentData_ = std::move(data); }
    const std::optional<AdjustmentData>& adjustmentData() const { return adjustmentData_; }

private:
    QUrl renderedContentURL_;
    std::optional<AdjustmentData> adjustmentData_;
};

// The extension's side of an edit. The host calls every method on its
// interface thread.
class ContentEditingController : public QObject {
public:
    // Gets the output, or null when the edit failed. It may be called on any
    // thread; hosts hand it to their interface thread.
    using Completion = std::function<void(std::unique_ptr<ContentEditingOutput> output)>;
    // Whether the picture of the edit could be read; false ends the edit.
    using LoadObserver = std::function<void(bool loaded)>;

    explicit ContentEditingController(QObject* parent = nullptr) : QObject(parent) {}
    ~ContentEditingController() override = default;

    // The view the host embeds (made on the first call).
    virtual QWidget* view() = 0;
    // Whether the extension takes up `data` stored by an earlier edit.
    virtual bool canHandleAdjustmentData(const AdjustmentData& data) = 0;
    virtual void startContentEditing(const ContentEditingInput& input, const QImage& placeholder) = 0;
    virtual void finishContentEditing(Completion completion) = 0;
    // Whether the host asks the user before discarding the edit.
    virtual bool shouldShowCancelConfirmation() = 0;
    virtual void cancelContentEditing() = 0;

    void setLoadObserver(LoadObserver observer) { loadObserver_ = std::move(observer); }

protected:
    void contentEditingDidLoad(bool loaded) {
        if (loadObserver_) loadObserver_(loaded);
    }

private:
    LoadObserver loadObserver_;
};

// The plug-in's root object.
class ContentEditingExtension {
public:
    virtual ~ContentEditingExtension() = default;
    // A new controller whose view will live in `parent` (the host keeps it).
    virtual ContentEditingController* create(QWidget* parent) = 0;
};

#define ContentEditingExtension_iid "org.umbrix.ContentEditingController/1.0"
Q_DECLARE_INTERFACE(ContentEditingExtension, ContentEditingExtension_iid)
