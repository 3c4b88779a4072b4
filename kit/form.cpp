// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/form.h"

#include "kit/hosts.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>
#include <utility>

namespace kiv
{

QRect twips(int left, int top, int width, int height)
{
    const auto px = [](int t) { return (t + 7) / 15; };
    return QRect(px(left), px(top), px(width), px(height));
}

QRect centredInside(const QSize& size, const QRect& area)
{
    QPoint at = area.center() - QPoint(size.width() / 2, size.height() / 2);
    at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - size.width())));
    at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - size.height())));
    return QRect(at, size);
}

void blackAndYellow(QWidget* box)
{
    QPalette pal = box->palette();
    pal.setColor(QPalette::Base, QColor(0, 0, 0));
    pal.setColor(QPalette::Text, QColor(255, 255, 0));
    box->setPalette(pal);
}

void nameAndPlace(QWidget* control, const QString& name, const QString& spoken, const QRect& place)
{
    control->setObjectName(name);
    if (!spoken.isEmpty())
        control->setAccessibleName(spoken);
    control->setGeometry(place);
}

QFont designFont(const QString& family, qreal points)
{
    QStringList families{family};
    if (family.startsWith(QLatin1String("Comic")))
        families << QStringLiteral("Comic Neue") << QStringLiteral("Comic Relief");
    else
        families << QStringLiteral("Arial") << QStringLiteral("Liberation Sans")
                 << QStringLiteral("Arimo");
    QFont font;
    font.setFamilies(families);
    font.setPointSizeF(points);
    return font;
}

QString typedText(const QPlainTextEdit* box)
{
    // toPlainText would turn no-break spaces into spaces and line separators into LF.
    QString text = box->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

namespace
{

// Enter and Esc in the program's windows, for every control of them at once.
class FormKeys : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        auto* form = widget ? qobject_cast<FormWidget*>(widget->window()) : nullptr;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!form || (key->modifiers() & ~Qt::KeypadModifier))
            return false;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            auto* button = qobject_cast<QPushButton*>(widget);
            if (!button || !button->hasFocus())
                return false;
            // As Space: the button's own handling (and a window's guard over it) decides.
            if (!key->isAutoRepeat()) {
                QKeyEvent space(event->type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
                QCoreApplication::sendEvent(button, &space);
            }
            return true;
        }
        if (key->key() == Qt::Key_Escape && event->type() == QEvent::KeyPress) {
            QAbstractButton* close = form->escapeButton();
            if (!close || !close->isEnabled() || !close->isVisible())
                return false;
            close->click();
            return true;
        }
        return false;
    }
};

// A window without a title bar is moved by dragging its background or a label on it, as
// users of such windows expect: the window manager moves it (startSystemMove). A drag that
// moved the window is no click of the label it began on.
class WindowDrag : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                pressedAt_ = mouse->globalPosition().toPoint();
                pressed_ = true;
                moved_ = false;
            }
            return false;
        }
        case QEvent::MouseMove: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (!pressed_ || moved_ || !(mouse->buttons() & Qt::LeftButton))
                return false;
            if ((mouse->globalPosition().toPoint() - pressedAt_).manhattanLength() <
                QApplication::startDragDistance())
                return false;
            QWindow* window = widget->window()->windowHandle();
            moved_ = window && window->startSystemMove();
            return moved_;
        }
        case QEvent::MouseButtonRelease: {
            pressed_ = false;
            return std::exchange(moved_, false);
        }
        default:
            return false;
        }
    }

private:
    QPoint pressedAt_;
    bool pressed_ = false;
    bool moved_ = false;
};

} // namespace

QAbstractButton* FormWidget::escapeButton() const
{
    if (escapeButton_)
        return escapeButton_;
    for (auto* button : findChildren<QPushButton*>()) {
        if (button->text() == QLatin1String("Close"))
            return button;
    }
    return nullptr;
}

FormWidget::FormWidget(FormHost& owner) : QWidget(nullptr), app(owner)
{
    static FormKeys* keys = [] {
        auto* filter = new FormKeys(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(filter);
        return filter;
    }();
    Q_UNUSED(keys);
    // No title bar, no close box, no taskbar button.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    // The windows' own font, as the layouts were drawn for it.
    setFont(designFont(QStringLiteral("MS Sans Serif"), 8.25));
}

void FormWidget::setClientSize(const QSize& size)
{
    setFixedSize(size);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(centredInside(size, screen->availableGeometry()).topLeft());
    if (windowFlags() & Qt::FramelessWindowHint) {
        auto* drag = new WindowDrag(this);
        installEventFilter(drag);
        for (QLabel* label : findChildren<QLabel*>())
            label->installEventFilter(drag);
    }
}

QTimer* FormWidget::newTimer(const char* name, int intervalMs)
{
    auto* timer = new QTimer(this);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(intervalMs);
    return timer;
}

void FormWidget::setVisible(bool visible)
{
    if (loading_) {
        visibleAfterLoad_ = visible;
        return;
    }
    QWidget::setVisible(visible);
}

void FormWidget::unloadSelf()
{
    if (form_)
        form_->unload();
}

void FormWidget::beginLoad()
{
    loading_ = true;
    visibleAfterLoad_.reset();
}

void FormWidget::endLoad()
{
    loading_ = false;
    if (visibleAfterLoad_)
        QWidget::setVisible(*visibleAfterLoad_);
    visibleAfterLoad_.reset();
}

Form::Form(FormHost& host, Factory factory) : host_(host), factory_(std::move(factory)) {}

Form::~Form()
{
    delete widget_.data();
}

void Form::load()
{
    if (state_ != State::Unloaded)
        return;
    state_ = State::Loading;
    widget_ = factory_();
    widget_->form_ = this;
    try {
        widget_->beginLoad();
        widget_->Form_Load();
        widget_->endLoad();
    } catch (const Error& error) {
        // A window whose load failed is never shown.
        widget_->visibleAfterLoad_.reset();
        widget_->endLoad();
        // The exit never returns; when it ends the handler by unwinding instead, the
        // half-loaded window goes with it.
        const auto drop = qScopeGuard([this] {
            state_ = State::Loaded;
            unload();
        });
        host_.fatal(error);
    }
    if (state_ == State::Loading)
        state_ = State::Loaded;
}

void Form::show()
{
    load();
    if (!widget_)
        return;
    // show() leaves a window that is showing already where it is, perhaps behind another.
    const bool showing = widget_->isVisible();
    widget_->show();
    if (showing) {
        widget_->raise();
        widget_->activateWindow();
    }
}

void Form::hide()
{
    if (widget_)
        widget_->hide();
}

void Form::unload()
{
    if (state_ == State::Unloaded || !widget_)
        return;
    FormWidget* widget = widget_;
    widget->Form_Unload();
    state_ = State::Unloaded;
    widget_.clear();
    // The window may be unloading from one of its own handlers: stop everything now and
    // free it once that handler has returned.
    for (QTimer* timer : widget->findChildren<QTimer*>())
        timer->stop();
    widget->hide();
    widget->setEnabled(false);
    widget->deleteLater();
}

} // namespace kiv
