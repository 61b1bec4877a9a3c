/*
 * Closes the connection it was given when the session ends.
 */
#include "USB/HidSession.h"

#include "USB/HidConnection.h"

HidSession::~HidSession()
{
    connection_.Close();
}
