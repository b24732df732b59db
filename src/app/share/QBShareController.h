#pragma once
// The grid popover: two sections of buttons, "Share To:" and "Open In:",
// three to a row, each a plate with the item's disc; it reports the picked
// item's name to a callback. It is a component the window can use (the
// window's share button uses the share popover instead).
//
// showFromView puts it in the view's window, centred under the view, 5
// points below it, fading in. While it shows, a click outside it (in its
// window) answers "shareNone", closes it and is swallowed; any key or a menu
// opening answers "shareNone" and closes it (the key goes on). A button
// answers its name and closes it. Only one shows at a time.
//
// Main thread.
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QLabel;
class QBAbstractButton;

class QBShareController : public QWidget {
    Q_OBJECT
public:
    using NameCallback = std::function<void(const QString& name)>;
    using ValidationCallback = std::function<bool(const QString& name)>;

    static constexpr int kColumns = 3;
    static constexpr int kGap = 9;
    static constexpr int kTitleBand = 40;
    static constexpr int kDivider = 2;
    static constexpr int kWidth = 250;

    // Shows the popover under `view`; nothing when `view` is in no window or
    // one is showing already.
    static void showFromView(QWidget* view, NameCallback serviceNameCallback, ValidationCallback validationCallback);
    static void dismiss();
    // The one showing (null when none).
    static QBShareController* current();

    static const QStringList& shareItems();
    static const QStringList& exportItems();
    static const QHash<QString, QString>& shareItemToTitleMap();

    QWidget* shareView() const { return shareView_; }
    QWidget* exportView() const { return exportView_; }
    // The section title label of `section` (shareView or exportView).
    QLabel* titleLabel(QWidget* section) const;
    // The button of `name`; null when none.
    QBAbstractButton* buttonNamed(const QString& name) const;
    NameCallback shareSelectionCallback() const { return nameCallback_; }
    ValidationCallback validationCallback() const { return validationCallback_; }

    // Lays one section out in `view`: divider, title band, grid.
    void fillView(QWidget* view, const QStringList& buttonNames, const QString& title);
    void buttonPressed(QBAbstractButton* sender);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    explicit QBShareController(QWidget* parent);
    void loadView();
    void answerNoneAndDismiss();
    void remove();

    QWidget* shareView_ = nullptr;
    QWidget* exportView_ = nullptr;
    QHash<QWidget*, QLabel*> titles_;
    QHash<QWidget*, QString> baseTitles_;
    QHash<QString, QBAbstractButton*> buttons_;
    NameCallback nameCallback_;
    ValidationCallback validationCallback_;
    bool closing_ = false;
};
