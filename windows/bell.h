#pragma once

#include "app/form.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace kiv
{

// The alarm window: the ringing task's description in green on black above a red bar that
// blinks once a second, and "S n o o z e".
class BellWindow : public FormWidget
{
    Q_OBJECT
public:
    explicit BellWindow(App& app);

    // Controls, by their designer names.
    QLineEdit* Text1 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* Command1 = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;

    void Form_Load() override;
    void Timer1_Timer();
    void Timer2_Timer();
    void Command1_Click();

    // Shows the description of the task bellTaskId names, and remembers that task.
    void loadDescription();
    // The task whose description Text1 shows.
    const QString& shownTaskId() const { return shownTaskId_; }

protected:
    // The window manager's close is "S n o o z e".
    void closeEvent(QCloseEvent* event) override;

private:
    QString shownTaskId_;
};

} // namespace kiv
