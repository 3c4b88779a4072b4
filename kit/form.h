// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QAbstractButton;

namespace kiv
{

class FormHost;
class Form;

// 15 twips to the pixel: turns a layout's left, top, width and height into pixels.
QRect twips(int left, int top, int width, int height);

// A window of size centred in area, moved inside it where it would stand out (a large
// window at a large scale): its top left corner, with the title and the first controls, is
// always on the screen.
QRect centredInside(const QSize& size, const QRect& area);

// The text boxes' look: yellow text on black.
void blackAndYellow(QWidget* box);

// A font the layout was drawn for, followed by its free stand-ins with the same metrics
// (Liberation Sans for Arial and MS Sans Serif, Comic Neue for Comic Sans MS), so that the
// fixed geometry fits; the desktop's own font comes last.
QFont designFont(const QString& family, qreal points);

// Names a control, gives it the name a screen reader speaks (none when spoken is empty) and
// places it in its window.
void nameAndPlace(QWidget* control, const QString& name, const QString& spoken, const QRect& place);

// A control of window, made from args with window as its parent (last argument), named,
// spoken and placed: the designer's properties every control has.
template <class Control, class... Args>
Control* makeControl(QWidget* window, const QString& name, const QString& spoken,
                     const QRect& place, Args&&... args)
{
    auto* control = new Control(std::forward<Args>(args)..., window);
    nameAndPlace(control, name, spoken, place);
    return control;
}

// A control made from its caption, which is also the name a screen reader speaks.
template <class Control>
Control* makeCaptioned(QWidget* window, const QString& name, const QString& caption,
                       const QRect& place)
{
    return makeControl<Control>(window, name, caption, place, caption);
}

// A multi-line box's text as the user typed it: a new line is LF, and nothing else is
// converted (a no-break space or a line separator stays what it is).
QString typedText(const QPlainTextEdit* box);

// Base of every window: Form_Load runs when the window is loaded, Form_Unload before it is
// destroyed.
class FormWidget : public QWidget
{
    Q_OBJECT
public:
    explicit FormWidget(FormHost& app);
    virtual void Form_Load() {}
    virtual void Form_Unload() {}

    // The button Esc presses: the one marked so, else the window's "Close" (none: Esc does
    // nothing). Enter presses the focused button, as Space does.
    QAbstractButton* escapeButton() const;
    void setEscapeButton(QAbstractButton* button) { escapeButton_ = button; }

    // While the window loads, showing and hiding it only decide the state it ends the load
    // in: the window system then sees one map instead of a show, hide and show in a row,
    // which a window manager can lose (the window left unmapped or at the wrong place).
    void setVisible(bool visible) override;

protected:
    // "Unload Me": the window's own form unloads it.
    void unloadSelf();
    // Fixed size from the layout, centred on the primary screen's available area.
    void setClientSize(const QSize& size);
    // A timer of the window, by name, that runs handler on every interval; not started.
    template <class Window>
    QTimer* addTimer(const char* name, int intervalMs, void (Window::*handler)())
    {
        QTimer* timer = newTimer(name, intervalMs);
        connect(timer, &QTimer::timeout, static_cast<Window*>(this), handler);
        return timer;
    }
    FormHost& app;

private:
    friend class Form;
    Form* form_ = nullptr;
    QTimer* newTimer(const char* name, int intervalMs);
    void beginLoad();
    void endLoad();
    bool loading_ = false;
    std::optional<bool> visibleAfterLoad_;
    QAbstractButton* escapeButton_ = nullptr;
};

// One window class: a single instance, loaded on first use, shown, unloaded.
class Form
{
public:
    using Factory = std::function<FormWidget*()>;
    Form(FormHost& host, Factory factory);
    ~Form();

    // Creates the window and runs its Form_Load; does nothing while loaded or loading.
    // A failure in Form_Load ends the program (FormHost::fatal).
    void load();
    // Loads first if needed, then makes the window visible.
    void show();
    void hide();
    // Runs Form_Unload, then destroys the window with its controls and timers.
    void unload();

    bool isLoaded() const { return state_ != State::Unloaded; }
    bool isLoading() const { return state_ == State::Loading; }
    FormWidget* widget() const { return widget_; }
    template <class T> T* get() const { return static_cast<T*>(widget_.data()); }

private:
    enum class State { Unloaded, Loading, Loaded };
    FormHost& host_;
    Factory factory_;
    QPointer<FormWidget> widget_;
    State state_ = State::Unloaded;
};

} // namespace kiv
