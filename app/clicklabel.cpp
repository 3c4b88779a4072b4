#include "app/clicklabel.h"
