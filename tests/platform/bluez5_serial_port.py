'''python-dbusmock's bluez5 template, with serial-port connections.

A client profile registered through ProfileManager1.RegisterProfile is remembered with its owner.
A device set up with the mock method SetSerialPort(device path, answer) answers ConnectProfile
as `answer` says:
  "connect"            hands one end of a socket pair to the profile (Profile1.NewConnection),
                       writes b"hello" into the other end and keeps it open
  "impostor"           as "connect", but the socket comes from another bus connection than
                       BlueZ's (the profile must refuse it; the call then fails with its error)
  "silent"             never answers
  "unanswered"         hands a socket over at once (as "connect") but never answers
  "late"               never answers, and hands a socket over only when HandOver(device path)
                       is called (to the profile registered when the connect was asked for)
  "<error name> <msg>" fails with that D-Bus error
RegisteredProfiles() lists the UUIDs registered now; ConnectRequests() counts the ConnectProfile
calls; HandOverResult(device path) tells how the last "unanswered" or "late" handover went (""
while under way, "accepted" or the error name) and whether the other end of its socket is closed
now (nobody holds it any more). The mock methods are called on /org/bluez.
'''

import os
import socket

import dbus

from dbusmock import mockobject
from dbusmock.templates import bluez5
from dbusmock.templates.bluez5 import *  # noqa: F401,F403  the template's names and mock methods

PROFILE_IFACE = 'org.bluez.Profile1'


def hand_over(device, owner, path, connection=None, handed=None, refused=None):
    """Hands one end of a new socket pair to the profile `path` of `owner` (over `connection`,
    BlueZ's own by default) and keeps the other end; `handed` or `refused(error)` follows."""
    ours, theirs = socket.socketpair()
    device.serial_peer = ours
    device.handover_result = ''

    def accepted():
        device.handover_result = 'accepted'
        if handed:
            handed()

    def failed(error):
        device.handover_result = error.get_dbus_name()
        if refused:
            refused(error)

    (connection or device.connection).call_async(
        owner, path, PROFILE_IFACE, 'NewConnection', 'oha{sv}',
        (dbus.ObjectPath(device.path), dbus.types.UnixFd(theirs), {}), accepted, failed)
    theirs.close()


def load(mock, parameters):
    bluez5.load(mock, parameters)
    manager = mockobject.objects['/org/bluez']
    manager.profiles = {}
    manager.connect_requests = 0

    @dbus.service.method(PROFILE_MANAGER_IFACE, in_signature='osa{sv}', out_signature='',
                         sender_keyword='sender')
    def register_profile(manager, path, uuid, options, sender=None):
        manager.profiles[str(uuid).lower()] = (sender, path, dict(options))

    @dbus.service.method(PROFILE_MANAGER_IFACE, in_signature='o', out_signature='',
                         sender_keyword='sender')
    def unregister_profile(manager, path, sender=None):
        for uuid, (owner, registered, _) in list(manager.profiles.items()):
            if owner == sender and registered == path:
                del manager.profiles[uuid]

    @dbus.service.method(DEVICE_IFACE, in_signature='s', out_signature='',
                         async_callbacks=('ok', 'fail'))
    def connect_profile(device, uuid, ok, fail):
        manager.connect_requests += 1
        answer = device.serial_port_answer
        if answer == 'silent':
            return
        if answer in ('unanswered', 'late'):
            owner, path, _ = manager.profiles[str(uuid).lower()]
            device.late_handover = (owner, path)
            if answer == 'unanswered':
                hand_over(device, owner, path)
            return
        if answer not in ('connect', 'impostor'):
            name, _, message = answer.partition(' ')
            fail(dbus.exceptions.DBusException(message, name=name))
            return
        owner, path, _ = manager.profiles[str(uuid).lower()]

        def handed():
            device.serial_peer.sendall(b'hello')
            ok()

        def refused(error):
            device.serial_peer.close()
            fail(error)

        connection = None
        if answer == 'impostor':
            connection = dbus.bus.BusConnection(os.environ['DBUS_SYSTEM_BUS_ADDRESS'])
            device.impostor = connection  # kept until the answer comes
        hand_over(device, owner, path, connection, handed, refused)

    manager.methods[PROFILE_MANAGER_IFACE]['RegisterProfile'] = (
        'osa{sv}', '', '', register_profile)
    manager.methods[PROFILE_MANAGER_IFACE]['UnregisterProfile'] = (
        'o', '', '', unregister_profile)
    manager.connect_profile = connect_profile


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='ss', out_signature='')
def SetSerialPort(self, device_path, answer):
    device = mockobject.objects[device_path]
    device.serial_port_answer = str(answer)
    device.methods[DEVICE_IFACE]['ConnectProfile'] = ('s', '', '', self.connect_profile)


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='', out_signature='as')
def RegisteredProfiles(self):
    return sorted(self.profiles)


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='', out_signature='u')
def ConnectRequests(self):
    return self.connect_requests


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='s', out_signature='')
def HandOver(self, device_path):
    device = mockobject.objects[device_path]
    hand_over(device, *device.late_handover)


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='s', out_signature='sb')
def HandOverResult(self, device_path):
    device = mockobject.objects[device_path]
    try:
        closed = device.serial_peer.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b''
    except BlockingIOError:
        closed = False
    return (device.handover_result, closed)
