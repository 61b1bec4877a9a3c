#pragma once

#include <string>

#include "USB/framework/BusStatus.h"

// What an errno from opening (or checking access to) a device node means for the caller.
OpenStatus OpenStatusForErrno(int error);

// The reason shown for a refused open of `node`; a permission problem names the udev rule that
// grants access.
std::string OpenErrorText(const std::string& node, int error);

// 0 when this process may read and write `node`, else the errno of the check (EACCES when the
// permission is missing, ENOENT when the node is not there). Opens nothing.
int NodeAccessError(const std::string& node);

// A refused open of `node` with the status and reason `error` gives.
template <class Handle>
OpenResult<Handle> RefusedOpen(const std::string& node, int error)
{
    OpenResult<Handle> result;
    result.status = OpenStatusForErrno(error);
    result.detail = OpenErrorText(node, error);
    return result;
}
