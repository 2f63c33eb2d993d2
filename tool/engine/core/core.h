// core/: the engine's base. It owns loading the built deliverables through the
// host stand-ins (deliverables.h), the plain values every part shares (a named
// value as the user gives it, which deliverables draw: setting.h), setting
// node attributes and shader parameters by name (values.h), the error
// vocabulary and exit codes (errors.h), the limits on work (workLimits.h),
// files written whole or not at all (output.h), the reading of regular files
// only (fileInput.h) and the one JSON reading path (jsonInput.h). All eight
// are public; this header gathers five (values.h brings setting.h), the
// readers are included where input is read.
// It may include the host stand-ins' headers (mayaHost.h, mrHost.h,
// declaration.h) and nlohmann-json; no other part of the engine.
// May include: "mayaHost.h" "mrHost.h" "declaration.h" <nlohmann/
#ifndef COOLWARM_TOOL_CORE_H
#define COOLWARM_TOOL_CORE_H

#include "deliverables.h"
#include "errors.h"
#include "output.h"
#include "values.h"
#include "workLimits.h"

#endif
