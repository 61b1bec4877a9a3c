/*
 * Admits an image only if the block covering 0xFF00 starts with the signature text, and returns
 * that block to the caller; any other image ends in a message box and then an exception, so the
 * result is never null.
 */
#include "USB/drivers/USBKX210v9Bootloader.h"

#include <algorithm>

#include "ProgramBlock.h"
#include "USB/framework/CorvaneException.h"
#include "USB/framework/DeviceHost.h"
#include "UserProgram.h"

USBKX210v9Bootloader::USBKX210v9Bootloader() : USBDSPEDriver(kProductId, kKind) {}

std::unique_ptr<USBDevice> USBKX210v9Bootloader::CreateInstance() const
{
    return std::make_unique<USBKX210v9Bootloader>();
}

const ProgramBlock* USBKX210v9Bootloader::CheckImage(UserProgram& program, DeviceHost* host)
{
    const ProgramBlock* signature = nullptr;
    if (program.LowestAddress() <= kSignatureAddress &&
        kSignatureAddress <= program.HighestAddress()) {
        const auto& blocks = program.Blocks();
        const auto it = std::find_if(blocks.begin(), blocks.end(), [](const auto& block) {
            return block->Contains(kSignatureAddress);
        });
        // The length is tested first so that the comparison cannot run past a short block. The
        // text is compared with the block's first bytes, not with those at 0xFF00.
        if (it != blocks.end() && static_cast<std::size_t>((*it)->length) >= kSignature.size() &&
            std::equal(kSignature.begin(), kSignature.end(), (*it)->data())) {
            signature = it->get();
        }
    }
    if (!signature) {
        host->ShowMessageBox(kWrongFileText, MessageBoxButtons::Ok, MessageBoxIcon::None);
        CORVANE_FAIL(kWrongFileFailure, "USBDSPEDriver::WriteChip");
    }
    return signature;
}
