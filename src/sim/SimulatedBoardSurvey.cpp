/*
 * Checks for each numbered kind in the registry whether a driver recognises its simulator. Each
 * simulator is put alone on a temporary bus, which is installed as the device bus while the
 * scheduler surveys it.
 */
#include "sim/SimulatedBoardSurvey.h"

#include <algorithm>

#include "USB/USBScheduler.h"
#include "USB/framework/DeviceBus.h"
#include "sim/SimulatedBoardRegistry.h"

std::vector<SurveyedBoard> SimulatedBoardSurvey::Run()
{
    std::vector<SurveyedBoard> boards;
    for (const SimulatedBoardRegistry::Entry& entry : SimulatedBoardRegistry::Entries()) {
        if (entry.kind <= 0) {
            continue;
        }
        SurveyedBoard board;
        board.kind = entry.kind;
        board.simulator = entry.name;
        if (entry.factory) {
            board.simulated = true;
            const auto bus = SimulatedBoardRegistry::BuildBus(entry.name, {});
            board.transport = InterfaceClassTransport(bus->Boards().front()->Class());
            // The earlier bus is kept so that both ways out, normal and by exception, can put it
            // back; otherwise later device searches would still see the simulated one.
            const auto previous = InstallDeviceBus(bus);
            try {
                for (const auto& device : USBScheduler().Survey()) {
                    // Once a device of this kind was found, further devices cannot undo the
                    // result.
                    board.driver = board.driver || device->Info().kind == entry.kind;
                }
            } catch (...) {
                InstallDeviceBus(previous);
                throw;
            }
            InstallDeviceBus(previous);
        }
        boards.push_back(board);
    }
    std::stable_sort(
        boards.begin(), boards.end(),
        [](const SurveyedBoard& a, const SurveyedBoard& b) { return a.kind < b.kind; });
    return boards;
}
