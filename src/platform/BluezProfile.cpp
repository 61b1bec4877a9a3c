/*
 * Registers a profile object with BlueZ, then asks a device to connect and runs the bus by hand
 * until there is a result. Register must come first, and Connect then drives the rest: its
 * sd_bus_process calls run OnNewConnection, which stores the socket, and OnConnectReply, which
 * ends the wait. The handlers run inside that loop on the calling thread and share answered_,
 * devicePath_ and outcome_ with it, so one object serves one Connect at a time. The socket and the
 * reply are separate messages, and both are needed for success.
 */
#include "platform/BluezProfile.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <limits>
#include <system_error>
#include <utility>

#include "platform/CancelEventFd.h"

namespace {

constexpr const char* kService = "org.bluez";
constexpr const char* kProfileInterface = "org.bluez.Profile1";
constexpr const char* kObjectPath = "/com/quenneltek/corvane/profile";
constexpr const char* kRejected = "org.bluez.Error.Rejected";
constexpr std::uint64_t kUnregisterTimeoutUs = 1'000'000;
constexpr std::chrono::seconds kCallMargin{1};

std::uint64_t Microseconds(std::chrono::steady_clock::duration left)
{
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
    // Never returns 0, which sd-bus takes as a request for its default time-out; time already past
    // becomes 1 microsecond.
    return us > 0 ? static_cast<std::uint64_t>(us) : 1;
}

// The name and message of a D-Bus error, or of a negative errno result.
void Describe(const sd_bus_error& error, int result, std::string& name, std::string& message)
{
    name = error.name ? error.name : "";
    message = error.message ? error.message : SdBusErrorText(result);
}

// Waits until the bus has work, `cancelFd` is readable or `left` has passed; a negative errno
// when the bus cannot be waited on.
int WaitForBus(sd_bus* bus, int cancelFd, std::chrono::steady_clock::duration left)
{
    using namespace std::chrono;
    const int fd = sd_bus_get_fd(bus);
    if (fd < 0) {
        return fd;
    }
    const int events = sd_bus_get_events(bus);
    if (events < 0) {
        return events;
    }
    // The bus's own next deadline (a call's time-out), on the monotonic clock.
    std::uint64_t until = 0;
    if (sd_bus_get_timeout(bus, &until) >= 0 &&
        until != std::numeric_limits<std::uint64_t>::max()) {
        const auto now = duration_cast<microseconds>(steady_clock::now().time_since_epoch());
        // A deadline already past makes this negative, and the clamp below turns that into a poll
        // that returns at once.
        left = std::min<steady_clock::duration>(left, microseconds(until) - now);
    }
    // Rounded up, so 0.4 ms waits 1 ms; rounding down would give 0 and spin until the time is
    // over.
    const auto ms = std::clamp<std::int64_t>(ceil<milliseconds>(left).count(), 0,
                                             std::numeric_limits<int>::max());
    pollfd fds[] = {{fd, static_cast<short>(events), 0}, {cancelFd, POLLIN, 0}};
    // An interrupted poll counts as a normal wake-up, since the caller checks its conditions again
    // anyway.
    if (poll(fds, 2, static_cast<int>(ms)) < 0 && errno != EINTR) {
        return -errno;
    }
    return 0;
}

}  // namespace

const sd_bus_vtable BluezProfile::kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("NewConnection", "oha{sv}", "", &BluezProfile::OnNewConnection, 0),
    SD_BUS_METHOD("RequestDisconnection", "o", "", &BluezProfile::OnAcknowledge, 0),
    SD_BUS_METHOD("Release", "", "", &BluezProfile::OnAcknowledge, 0),
    SD_BUS_VTABLE_END,
};

BluezProfile::BluezProfile(SdBusPtr bus, std::string uuid)
    : bus_(std::move(bus)), uuid_(std::move(uuid))
{
}

std::unique_ptr<BluezProfile> BluezProfile::Register(SdBusPtr bus, const std::string& uuid,
                                                     int timeoutMs, std::string& error)
{
    // Owned from here on, so each early return destroys it; with registered_ still false the
    // destructor does not unregister.
    std::unique_ptr<BluezProfile> profile(new BluezProfile(std::move(bus), uuid));
    sd_bus* b = profile->bus_.get();
    sd_bus_slot* object = nullptr;
    // The object is exported before RegisterProfile, so it exists by the time BlueZ may call it.
    int result = sd_bus_add_object_vtable(b, &object, kObjectPath, kProfileInterface, kVtable,
                                          profile.get());
    profile->object_.reset(object);
    if (result < 0) {
        error = "the profile object: " + SdBusErrorText(result);
        return nullptr;
    }
    sd_bus_creds* creds = nullptr;
    const char* owner = nullptr;
    // The sender field of a message holds a unique name such as ":1.5", not "org.bluez", so that
    // name is looked up for OnNewConnection to compare.
    result = sd_bus_get_name_creds(b, kService, SD_BUS_CREDS_UNIQUE_NAME, &creds);
    if (result >= 0 && sd_bus_creds_get_unique_name(creds, &owner) >= 0 && owner) {
        profile->bluez_ = owner;
    }
    sd_bus_creds_unref(creds);
    if (profile->bluez_.empty()) {
        error = "BlueZ is not running";
        return nullptr;
    }
    sd_bus_set_method_call_timeout(b, Microseconds(std::chrono::milliseconds(timeoutMs)));
    sd_bus_error failure = SD_BUS_ERROR_NULL;
    // A client profile that BlueZ connects only when asked.
    result = sd_bus_call_method(b, kService, "/org/bluez", "org.bluez.ProfileManager1",
                                "RegisterProfile", &failure, nullptr, "osa{sv}", kObjectPath,
                                uuid.c_str(), 2, "Role", "s", "client", "AutoConnect", "b", 0);
    if (result < 0) {
        std::string name;
        Describe(failure, result, name, error);
        sd_bus_error_free(&failure);
        return nullptr;
    }
    profile->registered_ = true;
    return profile;
}

BluezProfile::~BluezProfile()
{
    // Connect hands its outcome on and leaves -1 behind, so a socket given to the caller is not
    // closed here.
    if (outcome_.fd >= 0) {
        close(outcome_.fd);
    }
    if (registered_) {
        // Limits the goodbye to one second so that destruction does not wait long on a silent
        // BlueZ.
        sd_bus_set_method_call_timeout(bus_.get(), kUnregisterTimeoutUs);
        sd_bus_call_method(bus_.get(), kService, "/org/bluez", "org.bluez.ProfileManager1",
                           "UnregisterProfile", nullptr, nullptr, "o", kObjectPath);
    }
    // Drops the handlers, which hold a pointer to this object, while the bus is still there.
    object_.reset();
}

BluezProfile::Outcome BluezProfile::Connect(const std::string& devicePath, int timeoutMs,
                                            std::stop_token cancel)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Must be reset before the request goes out: the handlers judge incoming calls by these three
    // fields.
    devicePath_ = devicePath;
    answered_ = false;
    outcome_ = {};
    // Readable once the caller gives up: the wait below watches it beside the bus.
    const CancelEventFd cancelled(cancel);
    if (cancelled.Fd() < 0) {
        outcome_.message = "no descriptor to wait on: " + std::generic_category().message(errno);
        return std::exchange(outcome_, {});
    }
    if (cancel.stop_requested()) {
        outcome_.cancelled = true;  // nothing asked of BlueZ yet
        return std::exchange(outcome_, {});
    }
    sd_bus* b = bus_.get();
    // The call's own time-out comes after the deadline, which ends the wait first.
    sd_bus_set_method_call_timeout(
        b, Microseconds(deadline - std::chrono::steady_clock::now() + kCallMargin));
    sd_bus_slot* pending = nullptr;
    int result = sd_bus_call_method_async(b, &pending, kService, devicePath.c_str(),
                                          "org.bluez.Device1", "ConnectProfile",
                                          &BluezProfile::OnConnectReply, this, "s", uuid_.c_str());
    // Holding the slot keeps the call alive; leaving this function releases it, so a late reply
    // cannot reach OnConnectReply.
    const SdBusSlotPtr call(pending);
    if (result < 0) {
        outcome_.message = "D-Bus: " + SdBusErrorText(result);
        return std::exchange(outcome_, {});
    }
    while (!answered_) {
        if (cancel.stop_requested()) {
            outcome_.cancelled = true;
            break;
        }
        // Handles at most one message; a positive result means there may be more, so the loop
        // comes back without waiting.
        result = sd_bus_process(b, nullptr);
        if (result < 0) {
            outcome_.message = "D-Bus: " + SdBusErrorText(result);
            break;
        }
        // Checked before the deadline, so an answer just processed wins over a time-out.
        if (answered_) {
            break;
        }
        // The deadline holds however busy the bus is.
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            outcome_.timedOut = true;
            break;
        }
        if (result == 0 && (result = WaitForBus(b, cancelled.Fd(), left)) < 0) {
            outcome_.message = "D-Bus: " + SdBusErrorText(result);
            break;
        }
    }
    // A socket counts only when BlueZ also reports the connection made. Leaving drops the call
    // still pending (its slot).
    if (!answered_ || !outcome_.errorName.empty() || !outcome_.message.empty()) {
        // The socket may have arrived before the call failed or was given up; the caller gets none
        // then.
        if (outcome_.fd >= 0) {
            close(outcome_.fd);
            outcome_.fd = -1;
        }
    }
    return std::exchange(outcome_, {});
}

int BluezProfile::OnConnectReply(sd_bus_message* reply, void* self, sd_bus_error*)
{
    auto* profile = static_cast<BluezProfile*>(self);
    profile->answered_ = true;
    if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
        // sd-bus gives a positive errno here, while Describe expects a negative one.
        Describe(*error, -sd_bus_message_get_errno(reply), profile->outcome_.errorName,
                 profile->outcome_.message);
    }
    return 0;
}

int BluezProfile::OnNewConnection(sd_bus_message* call, void* self, sd_bus_error* error)
{
    auto* profile = static_cast<BluezProfile*>(self);
    const char* sender = sd_bus_message_get_sender(call);
    if (!sender || profile->bluez_ != sender) {
        return sd_bus_error_set(error, kRejected, "only BlueZ hands over connections");
    }
    const char* device = nullptr;
    int fd = -1;
    const int result = sd_bus_message_read(call, "oh", &device, &fd);
    if (result < 0) {
        return result;
    }
    // Refuses a socket after the reply, a second one, and one for another device.
    if (profile->answered_ || profile->outcome_.fd >= 0 || profile->devicePath_ != device) {
        return sd_bus_error_set(error, kRejected, "no connection to that device was asked for");
    }
    // The message owns its descriptor; keep a copy of our own.
    profile->outcome_.fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (profile->outcome_.fd < 0) {
        return -errno;
    }
    return sd_bus_reply_method_return(call, "");
}

int BluezProfile::OnAcknowledge(sd_bus_message* call, void*, sd_bus_error*)
{
    // Serves the two methods of kVtable that need just an empty reply; no state changes, so
    // registered_ stays true even after Release.
    return sd_bus_reply_method_return(call, "");
}
