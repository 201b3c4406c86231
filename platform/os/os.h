// Every desktop OS service stand-in in one include.
#pragma once

#include "platform/os/critical_region.h"
#include "platform/os/fixmath.h"
#include "platform/os/memory.h"
#include "platform/os/types.h"
