/*
 * Turns an errno from a device node into the status and the text a caller reports.
 * OpenStatusForErrno alone sorts the errors and OpenErrorText builds on it, so status and text
 * agree.
 */
#include "platform/NodeOpenError.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "USB/framework/DeviceBus.h"

OpenStatus OpenStatusForErrno(int error)
{
    switch (error) {
        case EACCES:
        case EPERM:
            return OpenStatus::PermissionDenied;
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return OpenStatus::NotFound;
        case EBUSY:
            return OpenStatus::Busy;
        default:
            return OpenStatus::Failed;
    }
}

std::string OpenErrorText(const std::string& node, int error)
{
    switch (OpenStatusForErrno(error)) {
        case OpenStatus::PermissionDenied:
            return DeviceBus::PermissionText(node);
        case OpenStatus::NotFound:
            return "No device at " + node;
        case OpenStatus::Busy:
            return DeviceBus::BusyText(node);
        // Only an errno without a category of its own shows the system's text, as the other cases
        // have a clearer message.
        default:
            return "Cannot open " + node + ": " + std::strerror(error);
    }
}

int NodeAccessError(const std::string& node)
{
    // The effective (file-system) ids decide, as they do for the open that follows.
    return faccessat(AT_FDCWD, node.c_str(), R_OK | W_OK, AT_EACCESS) == 0 ? 0 : errno;
}
