#pragma once

#include <string>
#include <vector>

#include "Bluetooth/BTDeviceEntry.h"

// What the Bluetooth link (and the send dialog's device search) tell their owner window. They
// are posted from worker threads and handled on the owner's thread.
struct LinkMessage {
    enum class Kind {
        ProgressStep,   // one step of the progress bar
        LinkEvent,      // `event` with its `flag` (see BTVettle)
        LinkError,      // the stream failed with system error `code`
        DevicesFound,   // a device search ended with `devices`
        LogText,        // a line for the owner's log, logged off the owner's thread: `text`
        SequenceEnded,  // a BTLinkSequence ended with outcome `event` (BTLinkSequence::Outcome)
    };
    Kind kind = Kind::LinkEvent;
    int event = 0;
    int flag = 0;
    int code = 0;
    std::string text;
    std::vector<BTDeviceEntry> devices;
};
