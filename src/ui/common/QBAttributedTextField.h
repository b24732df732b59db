#pragma once
// A label that draws its text with a soft drop shadow (black at half alpha,
// one point right and down) unless `noNeedShadow`, and underlined in the text
// colour when `underlineText`. Every text set later gets the same treatment.
// A double click goes to the delegate when there is one, and no further.
#include <QWidget>
#include <functional>

#include "ui/common/QBAttributedString.h"

class QBAttributedTextField : public QWidget {
    Q_OBJECT
public:
    using DoubleClickHandler = std::function<void(QBAttributedTextField*)>;

    // A field made with a text, as a layout file would make it: the text is
    // translated and decorated once the flags are set (`awakeFromNib`).
    explicit QBAttributedTextField(const QString& text = QString(), QWidget* parent = nullptr);

    bool noNeedShadow() const { return noNeedShadow_; }
    void setNoNeedShadow(bool on) { noNeedShadow_ = on; }
    bool underlineText() const { return underlineText_; }
    void setUnderlineText(bool on) { underlineText_ = on; }
    bool initialized() const { return initialized_; }
    void setTextFieldDelegate(DoubleClickHandler handler) { doubleClick_ = std::move(handler); }

    // Finishes the set-up after the flags are set: decorates the text and
    // translates the placeholder.
    void awakeFromNib();
    void customInitialization();
    void localizePlaceholder();

    void setStringValue(const QString& value);
    QString stringValue() const { return value_.text; }
    void setAttributedStringValue(const QBAttributedString& value);
    const QBAttributedString& attributedStringValue() const { return value_; }
    void setTextColor(const QColor& color);
    QColor textColor() const { return textColor_; }
    void setPlaceholderString(const QString& text) { placeholder_ = text; }
    QString placeholderString() const { return placeholder_; }
    void setAlignment(Qt::Alignment a) { alignment_ = a; update(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    QBAttributedString value_;
    QColor textColor_;
    QString placeholder_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    bool noNeedShadow_ = false;
    bool underlineText_ = false;
    bool initialized_ = false;
    bool swallowRelease_ = false;
    DoubleClickHandler doubleClick_;
};
