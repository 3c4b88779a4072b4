#include "windows/newtask.h"

namespace kiv
{

NewTaskWindow::NewTaskWindow(App& owner) : FormWidget(owner)
{
    setObjectName(QStringLiteral("newtask"));
    setClientSize(QSize(300, 150));
}

} // namespace kiv
