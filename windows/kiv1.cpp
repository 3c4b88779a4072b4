#include "windows/kiv1.h"

namespace kiv
{

Kiv1Window::Kiv1Window(App& owner) : FormWidget(owner)
{
    setObjectName(QStringLiteral("kiv1"));
    setClientSize(QSize(300, 150));
}

} // namespace kiv
