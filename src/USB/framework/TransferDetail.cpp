/*
 * Turns a transfer's status and byte count into one line of failure text, worded for a reply or
 * for sent data by direction; only an Ok transfer that moved everything gives an empty string.
 */
#include "USB/framework/TransferDetail.h"

std::string TransferDetail(const TransferResult& result, bool read, std::size_t asked,
                           int timeoutMs)
{
    const std::string moved = std::to_string(result.transferred);
    const std::string expected = std::to_string(asked);
    switch (result.status) {
        case TransferStatus::Ok:
            if (result.transferred >= asked) {
                return {};
            }
            return read ? "reply of " + moved + " bytes, expected " + expected
                        : "board took " + moved + " of " + expected + " bytes";
        case TransferStatus::Timeout:
            // Part of the data came before the time ran out: 3 of 64 bytes read gives "reply of 3
            // of 64 bytes within 5000 ms".
            if (result.transferred > 0) {
                return (read ? "reply of " : "board took ") + moved + " of " + expected +
                       " bytes within " + std::to_string(timeoutMs) + " ms";
            }
            return (read ? "no reply within " : "board took no data within ") +
                   std::to_string(timeoutMs) + " ms";
        case TransferStatus::Gone:
            return "board removed";
        case TransferStatus::AccessDenied:
            return "the system refused the transfer";
        // Leaves the switch for the general text below.
        case TransferStatus::Failed:
            break;
    }
    return read ? "reading from the board failed" : "writing to the board failed";
}
