// Everything of the effect-plug-in interface in one include.
#pragma once

#include "platform/sdk/aefx_suites.h"
#include "platform/sdk/drawbot_helpers.h"
#include "platform/sdk/pf_callbacks.h"
#include "platform/sdk/pf_extras.h"
#include "platform/sdk/pf_params.h"
#include "platform/sdk/pf_suites.h"
#include "platform/sdk/pf_types.h"
