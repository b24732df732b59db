#pragma once
// A GL view that shows one picture through the colour-managed display layer,
// filling the view. It follows the monitor profile of its own screen.
#include <QOpenGLWidget>
#include <memory>

#include "ui/canvas/QBImageDisplayLayer.h"

class QBDisplayProfile;
class QBImage;

class QBDisplayView : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit QBDisplayView(QWidget* parent = nullptr);
    ~QBDisplayView() override;

    void setImage(std::shared_ptr<QBImage> image);
    QBImageDisplayLayer& layer() { return layer_; }
    QBDisplayProfile& displayProfile() { return *profile_; }

    // Device pixels per point used for drawing: the screen's, unless set
    // (0 restores the screen's).
    void setContentsScale(qreal scale);
    qreal contentsScale() const;

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void releaseGL();

    QBImageDisplayLayer layer_;
    QBDisplayProfile* profile_ = nullptr;
    qreal contentsScale_ = 0;
};
