/*
 * Opens a serial connection to a paired device in three steps: find its BlueZ object from the
 * address, register a client profile, and ask for the connection. One deadline runs from the
 * start, so time spent on an early step is taken from the later ones. A failed step comes back as
 * an OpenResult with a status and a readable reason. The order matters, since the profile's
 * Connect needs both the object path and the registration.
 */
#include "platform/BluezSerialPort.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>

#include "Bluetooth/BTDevice.h"
#include "platform/BluezPairedDevices.h"
#include "platform/BluezProfile.h"
#include "platform/RfcommSocketStream.h"

namespace {

// Joins the reason from its parts after a common opening; each part need only be something that
// can be added to a string.
template <class... Parts>
OpenResult<RfcommStream> Refuse(OpenStatus status, std::uint64_t address, const Parts&... reason)
{
    OpenResult<RfcommStream> result;
    result.status = status;
    result.detail = "Cannot connect to " + BTDevice::AddressText(address) + ": ";
    ((result.detail += reason), ...);
    return result;
}

// Why BlueZ could not connect the service, from its answer.
OpenResult<RfcommStream> Refusal(std::uint64_t address, const BluezProfile::Outcome& outcome,
                                 int timeoutMs)
{
    const std::string_view name = outcome.errorName;
    const std::string& message = outcome.message;
    // Cancel and time-out carry no error name or message, so they must be sorted out before the
    // tests on those.
    if (outcome.cancelled) {
        return Refuse(OpenStatus::Failed, address, "the connect was cancelled");
    }
    if (outcome.timedOut) {
        char seconds[32];
        // %g drops trailing zeros: 10000 gives "10" and 2500 gives "2.5".
        std::snprintf(seconds, sizeof seconds, "%g", timeoutMs / 1000.0);
        return Refuse(OpenStatus::Failed, address, "no connection within ", seconds,
                      " s (is it switched on and in range?)");
    }
    if (name == "org.bluez.Error.NotAvailable") {
        return Refuse(OpenStatus::NotFound, address, "it lists no serial-port service");
    }
    if (name == "org.bluez.Error.NotReady") {
        return Refuse(OpenStatus::Failed, address, "the Bluetooth radio is off (", message, ")");
    }
    // Told by the message text, and placed ahead of the general case below, which would otherwise
    // take it.
    if (message.find("page-timeout") != std::string::npos ||
        message.find("Host is down") != std::string::npos) {
        return Refuse(OpenStatus::Failed, address,
                      "it does not answer (is it switched on and in range?): ", message);
    }
    if (name == "org.freedesktop.DBus.Error.AccessDenied") {
        return Refuse(OpenStatus::PermissionDenied, address, message);
    }
    if (!name.empty() || !message.empty()) {
        return Refuse(OpenStatus::Failed, address, message,
                      name.empty() ? "" : " (" + std::string(name) + ")");
    }
    // Reached when ConnectProfile succeeded but NewConnection stored no socket.
    return Refuse(OpenStatus::Failed, address, "BlueZ reported a connection but handed none over");
}

}  // namespace

BluezSerialPort::BluezSerialPort(std::string busAddress) : busAddress_(std::move(busAddress)) {}

OpenResult<RfcommStream> BluezSerialPort::Connect(std::uint64_t address, int timeoutMs,
                                                  std::stop_token cancel)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto left = [&] {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Never below 1 ms, even when the deadline is past. With 5000 ms given and 1200 ms used,
        // the next step gets 3800.
        return static_cast<int>(std::max<std::int64_t>(ms.count(), 1));
    };

    BluezPairedDevices paired(busAddress_);
    const std::string devicePath = paired.ObjectPath(address);
    if (devicePath.empty()) {
        // An empty LastError means BlueZ was asked and listed no such paired device; otherwise the
        // query itself failed.
        return paired.LastError().empty()
                   ? Refuse(OpenStatus::NotFound, address, "no paired device has this address")
                   : Refuse(OpenStatus::Failed, address, paired.LastError());
    }
    std::string error;
    SdBusPtr bus = OpenSdBus(busAddress_, error);
    if (!bus) {
        return Refuse(OpenStatus::Failed, address, error);
    }
    std::shared_ptr<BluezProfile> profile =
        BluezProfile::Register(std::move(bus), kServiceClass, left(), error);
    if (!profile) {
        return Refuse(OpenStatus::Failed, address, "BlueZ refused the serial-port profile: ",
                      error);
    }
    const BluezProfile::Outcome outcome = profile->Connect(devicePath, left(), std::move(cancel));
    if (outcome.fd < 0) {
        return Refusal(address, outcome, timeoutMs);
    }
    // The profile goes along with the socket, as letting it go here would unregister it from
    // BlueZ.
    return {RfcommSocketStream::Adopt(outcome.fd, std::move(profile)), OpenStatus::Ok, {}};
}
