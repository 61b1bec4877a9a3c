// The one symbol of the windows module: the executable finds it with dlsym and runs the
// windows through it.
#include <ostream>

#include "gui/GuiFrontEnd.h"

extern "C" __attribute__((visibility("default"))) int CorvaneRunWindows(
    const FrontEndRequest& request, std::ostream& out, std::ostream& err)
{
    return GuiFrontEnd(out, err).Run(request);
}
