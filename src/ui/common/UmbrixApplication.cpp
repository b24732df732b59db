#include "ui/common/UmbrixApplication.h"

#include <QAbstractEventDispatcher>
#include <QThread>

#include "platform/dispatch/GlobalQueue.h"
#include "ui/common/QBFonts.h"
#include "ui/common/QtMainQueue.h"

UmbrixApplication::UmbrixApplication(int& argc, char** argv)
    : QApplication(argc, argv), queue_(std::make_unique<QtMainQueue>()) {
    setApplicationName(QStringLiteral("Umbrix RW"));
    setOrganizationName(QStringLiteral("Umbrix"));
    previousQueue_ = umbrix::MainQueue::setCurrent(queue_.get());
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { queue_->endTurn(); });
    QBFonts::loadApplicationFonts();
}

UmbrixApplication::~UmbrixApplication() {
    // Let background jobs (thumbnails, loads, exports) finish while the
    // application and the libraries they use are still here; their answers
    // to the main queue are dropped with the application.
    umbrix::GlobalQueue::waitUntilIdleFor(10000);
    // Finish the last turn while the queue is still installed.
    queue_->endTurn();
    if (umbrix::MainQueue::current() == queue_.get()) umbrix::MainQueue::setCurrent(previousQueue_);
}

UmbrixApplication* UmbrixApplication::instance() { return qobject_cast<UmbrixApplication*>(QCoreApplication::instance()); }

bool UmbrixApplication::notify(QObject* receiver, QEvent* event) {
    if (QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
    struct Depth {
        int& d;
        explicit Depth(int& depth) : d(depth) { ++d; }
        ~Depth() { --d; }
    };
    bool result;
    {
        Depth depth(depth_);
        result = QApplication::notify(receiver, event);
    }
    if (depth_ == 0) queue_->endTurn();
    return result;
}
