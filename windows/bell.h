#pragma once

#include "app/form.h"

namespace kiv
{

// Placeholder until the window is built.
class BellWindow : public FormWidget
{
    Q_OBJECT
public:
    explicit BellWindow(App& app);
};

} // namespace kiv
