/*
 * Defines the sd-bus functions the program uses as forwarders to libsystemd, which is loaded on
 * the first call. Most pass their name and arguments to Call, which finds the function through
 * SdBusLibrary::Function and calls it with a type derived from those arguments. If the library or
 * a function is missing, int results become -ELIBACC and pointer results null, so callers meet
 * this as an ordinary sd-bus failure. Variadic functions go to the library's va_list variants.
 */
#include "platform/SdBusLibrary.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>

// The definitions below stand in for libsystemd's own inside this program only: hidden, they
// are neither exported nor seen by a libsystemd that another library may load.
#pragma GCC visibility push(hidden)
#include <systemd/sd-bus.h>

void* SdBusLibrary::Function(const char* name)
{
    // Initialised once, even with several threads calling. A failed load is remembered as null and
    // not tried again, and the library is never closed, so the functions found stay callable.
    static void* const library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    return library ? dlsym(library, name) : nullptr;
}

namespace {

// Error of every call when the library cannot be had.
constexpr int kMissing = -ELIBACC;

// Calls the library's function `name` with `arguments` (of exactly its parameter types), or
// gives `missing`.
template <class Result, class... Arguments>
Result Call(const char* name, Result missing, Arguments... arguments)
{
    using Signature = Result(Arguments...);
    // The cast trusts the deduced types: the parameters of each forwarder must match the library's
    // function exactly, or the call has undefined behaviour. Result comes from `missing`, which is
    // why null results are cast to their pointer type.
    auto* const function = reinterpret_cast<Signature*>(SdBusLibrary::Function(name));
    return function ? function(arguments...) : missing;
}

}  // namespace

extern "C" {

// Marks the form of the vtables this program hands to sd_bus_add_object_vtable, as the
// library's own symbol of that name does (the form of systemd 242 and later).
const unsigned sd_bus_object_vtable_format = 242;

// Without the library *bus is left untouched; OpenSdBus starts it at null, so it then owns nothing
// and reports the text for ELIBACC.
int sd_bus_open_system(sd_bus** bus)
{
    return Call("sd_bus_open_system", kMissing, bus);
}

int sd_bus_new(sd_bus** bus)
{
    return Call("sd_bus_new", kMissing, bus);
}

int sd_bus_set_address(sd_bus* bus, const char* address)
{
    return Call("sd_bus_set_address", kMissing, bus, address);
}

int sd_bus_set_bus_client(sd_bus* bus, int client)
{
    return Call("sd_bus_set_bus_client", kMissing, bus, client);
}

int sd_bus_start(sd_bus* bus)
{
    return Call("sd_bus_start", kMissing, bus);
}

int sd_bus_set_method_call_timeout(sd_bus* bus, uint64_t usec)
{
    return Call("sd_bus_set_method_call_timeout", kMissing, bus, usec);
}

int sd_bus_process(sd_bus* bus, sd_bus_message** message)
{
    return Call("sd_bus_process", kMissing, bus, message);
}

// A missing library gives a negative number here, which must not be used as a descriptor.
int sd_bus_get_fd(sd_bus* bus)
{
    return Call("sd_bus_get_fd", kMissing, bus);
}

// The result is an event mask only when it is not negative, so test the sign before handing it to
// poll.
int sd_bus_get_events(sd_bus* bus)
{
    return Call("sd_bus_get_events", kMissing, bus);
}

// *timeoutUsec is not written when the library is missing.
int sd_bus_get_timeout(sd_bus* bus, uint64_t* timeoutUsec)
{
    return Call("sd_bus_get_timeout", kMissing, bus, timeoutUsec);
}

// Null is also what the library returns after releasing, so callers see no difference.
sd_bus* sd_bus_flush_close_unref(sd_bus* bus)
{
    return Call("sd_bus_flush_close_unref", static_cast<sd_bus*>(nullptr), bus);
}

// On success the caller owns *creds and releases it with sd_bus_creds_unref.
int sd_bus_get_name_creds(sd_bus* bus, const char* name, uint64_t mask, sd_bus_creds** creds)
{
    return Call("sd_bus_get_name_creds", kMissing, bus, name, mask, creds);
}

// The name belongs to creds, so copy it before creds is released.
int sd_bus_creds_get_unique_name(sd_bus_creds* creds, const char** name)
{
    return Call("sd_bus_creds_get_unique_name", kMissing, creds, name);
}

sd_bus_creds* sd_bus_creds_unref(sd_bus_creds* creds)
{
    return Call("sd_bus_creds_unref", static_cast<sd_bus_creds*>(nullptr), creds);
}

// The library keeps the vtable and userdata pointers, so both must outlive the registration.
int sd_bus_add_object_vtable(sd_bus* bus, sd_bus_slot** slot, const char* path,
                             const char* interface, const sd_bus_vtable* vtable, void* userdata)
{
    return Call("sd_bus_add_object_vtable", kMissing, bus, slot, path, interface, vtable,
                userdata);
}

sd_bus_slot* sd_bus_slot_unref(sd_bus_slot* slot)
{
    return Call("sd_bus_slot_unref", static_cast<sd_bus_slot*>(nullptr), slot);
}

// C++ cannot pass an ellipsis on, so the arguments are gathered in a va_list for the "v" variant.
// The result is held in a variable so that va_end runs before the return.
int sd_bus_call_method(sd_bus* bus, const char* destination, const char* path,
                       const char* interface, const char* member, sd_bus_error* error,
                       sd_bus_message** reply, const char* types, ...)
{
    va_list arguments;
    va_start(arguments, types);
    const int result = Call("sd_bus_call_methodv", kMissing, bus, destination, path, interface,
                            member, error, reply, types, arguments);
    va_end(arguments);
    return result;
}

// The callback runs later, from bus processing, so userdata must still be valid then; the variadic
// arguments are needed only during this call.
int sd_bus_call_method_async(sd_bus* bus, sd_bus_slot** slot, const char* destination,
                             const char* path, const char* interface, const char* member,
                             sd_bus_message_handler_t callback, void* userdata, const char* types,
                             ...)
{
    va_list arguments;
    va_start(arguments, types);
    const int result = Call("sd_bus_call_method_asyncv", kMissing, bus, slot, destination, path,
                            interface, member, callback, userdata, types, arguments);
    va_end(arguments);
    return result;
}

int sd_bus_reply_method_return(sd_bus_message* call, const char* types, ...)
{
    va_list arguments;
    va_start(arguments, types);
    const int result = Call("sd_bus_reply_method_returnv", kMissing, call, types, arguments);
    va_end(arguments);
    return result;
}

// The variadic arguments are output pointers here. A missing library leaves them unwritten, so
// check the result before using the values.
int sd_bus_message_read(sd_bus_message* message, const char* types, ...)
{
    va_list arguments;
    va_start(arguments, types);
    const int result = Call("sd_bus_message_readv", kMissing, message, types, arguments);
    va_end(arguments);
    return result;
}

int sd_bus_message_skip(sd_bus_message* message, const char* types)
{
    return Call("sd_bus_message_skip", kMissing, message, types);
}

int sd_bus_message_enter_container(sd_bus_message* message, char type, const char* contents)
{
    return Call("sd_bus_message_enter_container", kMissing, message, type, contents);
}

int sd_bus_message_exit_container(sd_bus_message* message)
{
    return Call("sd_bus_message_exit_container", kMissing, message);
}

// The string belongs to the message and lasts only as long as it does. Null can mean that there is
// no sender or no library.
const char* sd_bus_message_get_sender(sd_bus_message* message)
{
    return Call("sd_bus_message_get_sender", static_cast<const char*>(nullptr), message);
}

const sd_bus_error* sd_bus_message_get_error(sd_bus_message* message)
{
    return Call("sd_bus_message_get_error", static_cast<const sd_bus_error*>(nullptr), message);
}

int sd_bus_message_get_errno(sd_bus_message* message)
{
    return Call("sd_bus_message_get_errno", kMissing, message);
}

sd_bus_message* sd_bus_message_unref(sd_bus_message* message)
{
    return Call("sd_bus_message_unref", static_cast<sd_bus_message*>(nullptr), message);
}

int sd_bus_error_set(sd_bus_error* error, const char* name, const char* message)
{
    return Call("sd_bus_error_set", kMissing, error, name, message);
}

// Does not use Call, which needs a value to return when the function is missing. Without the
// library this does nothing.
void sd_bus_error_free(sd_bus_error* error)
{
    if (auto* const function =
            reinterpret_cast<void (*)(sd_bus_error*)>(SdBusLibrary::Function("sd_bus_error_free"))) {
        function(error);
    }
}

}  // extern "C"

#pragma GCC visibility pop
