#pragma once

#include "app/form.h"

namespace kiv
{

// Placeholder until the window is built.
class BellSetupWindow : public FormWidget
{
    Q_OBJECT
public:
    explicit BellSetupWindow(App& app);
};

} // namespace kiv
