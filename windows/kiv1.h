#pragma once

#include "app/form.h"

namespace kiv
{

// Placeholder until the window is built.
class Kiv1Window : public FormWidget
{
    Q_OBJECT
public:
    explicit Kiv1Window(App& app);
};

} // namespace kiv
