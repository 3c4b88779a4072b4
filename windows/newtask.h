#pragma once

#include "app/form.h"

namespace kiv
{

// Placeholder until the window is built.
class NewTaskWindow : public FormWidget
{
    Q_OBJECT
public:
    explicit NewTaskWindow(App& app);
};

} // namespace kiv
