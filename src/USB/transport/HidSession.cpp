/*
 * The destructor closes the referenced connection, which must outlive the session.
 */
#include "USB/transport/HidSession.h"

#include "USB/transport/HidConnection.h"

HidSession::~HidSession()
{
    connection_.Close();
}
