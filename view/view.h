// The view layer's umbrella header: its whole public part in one include, for the editor.
#pragma once

#include "view/aeffguieditor.h"
#include "view/cbitmap.h"
#include "view/cdrawcontext.h"
#include "view/cframe.h"
#include "view/control_rules.h"
#include "view/controls.h"
#include "view/cview.h"
#include "view/view_types.h"
