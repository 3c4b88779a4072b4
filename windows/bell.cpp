#include "windows/bell.h"

namespace kiv
{

BellWindow::BellWindow(App& owner) : FormWidget(owner)
{
    setObjectName(QStringLiteral("bell"));
    setClientSize(QSize(300, 150));
}

} // namespace kiv
