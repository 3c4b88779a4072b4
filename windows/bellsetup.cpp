#include "windows/bellsetup.h"

namespace kiv
{

BellSetupWindow::BellSetupWindow(App& owner) : FormWidget(owner)
{
    setObjectName(QStringLiteral("bellsetup"));
    setClientSize(QSize(300, 150));
}

} // namespace kiv
