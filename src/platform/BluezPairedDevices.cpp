#include "platform/BluezPairedDevices.h"

#include <QtCore/QMap>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>
#include <atomic>

using BluezInterfaces = QMap<QString, QVariantMap>;
using BluezObjects = QMap<QDBusObjectPath, BluezInterfaces>;
Q_DECLARE_METATYPE(BluezInterfaces)
Q_DECLARE_METATYPE(BluezObjects)

namespace {

constexpr const char* kService = "org.bluez";
constexpr const char* kDeviceInterface = "org.bluez.Device1";
constexpr int kCallTimeoutMs = 3000;

QDBusConnection Connection(const std::string& address)
{
    if (address.empty()) {
        return QDBusConnection::systemBus();
    }
    // One named connection per address; QtDBus keeps it for the process.
    const QString name = "corvane-bluez-" + QString::fromStdString(address);
    QDBusConnection connection(name);
    if (connection.isConnected()) {
        return connection;
    }
    return QDBusConnection::connectToBus(QString::fromStdString(address), name);
}

}  // namespace

BluezPairedDevices::BluezPairedDevices(std::string busAddress) : busAddress_(std::move(busAddress))
{
}

std::optional<std::uint64_t> BluezPairedDevices::ParseAddress(const std::string& text)
{
    if (text.size() != 17) {
        return std::nullopt;
    }
    std::uint64_t address = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        if (i > 0 && text[3 * i - 1] != ':') {
            return std::nullopt;
        }
        std::uint64_t byte = 0;
        for (std::size_t j = 0; j < 2; ++j) {
            const char c = text[3 * i + j];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                     : -1;
            if (digit < 0) {
                return std::nullopt;
            }
            byte = byte * 16 + static_cast<std::uint64_t>(digit);
        }
        address = (address << 8) | byte;
    }
    return address;
}

std::vector<PairedDevice> BluezPairedDevices::List()
{
    static std::atomic<bool> registered{false};
    if (!registered.exchange(true)) {
        qDBusRegisterMetaType<BluezInterfaces>();
        qDBusRegisterMetaType<BluezObjects>();
    }
    lastError_.clear();
    std::vector<PairedDevice> devices;
    QDBusConnection connection = Connection(busAddress_);
    if (!connection.isConnected()) {
        lastError_ = "no D-Bus system bus: " + connection.lastError().message().toStdString();
        return devices;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        kService, "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects");
    const QDBusMessage reply = connection.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        lastError_ = "BlueZ does not answer: " + reply.errorMessage().toStdString();
        return devices;
    }
    BluezObjects objects;
    reply.arguments().at(0).value<QDBusArgument>() >> objects;
    for (auto object = objects.cbegin(); object != objects.cend(); ++object) {
        const auto device = object.value().find(kDeviceInterface);
        if (device == object.value().cend() || !device.value().value("Paired").toBool()) {
            continue;
        }
        const auto address = ParseAddress(device.value().value("Address").toString().toStdString());
        if (!address) {
            continue;
        }
        QString name = device.value().value("Name").toString();
        if (name.isEmpty()) {
            name = device.value().value("Alias").toString();
        }
        devices.push_back({name.toStdString(), *address});
    }
    return devices;
}
