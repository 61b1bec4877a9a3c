/*
 * Maps names and kind numbers to simulator factories and builds a simulated bus from a --simulate
 * list. BuildBus parses the list, has Create make each board, settles duplicate names and only
 * then fills the bus. Create looks through the table from Entries, calls the matching factory and
 * afterwards checks that the board consumed every key it was given. Errors are thrown as
 * exceptions whose text is meant for the command line.
 */
#include "sim/SimulatedBoardRegistry.h"

#include <map>
#include <stdexcept>

#include "sim/boards/SimulatedArmBoard.h"
#include "sim/boards/SimulatedArmHidBoard.h"
#include "sim/boards/SimulatedBlockBootloaderBoard.h"
#include "sim/boards/SimulatedBluetoothRobot.h"
#include "sim/boards/SimulatedDspicBoard.h"
#include "sim/boards/SimulatedPicBoard.h"
#include "sim/boards/SimulatedProgrammerBoard.h"
#include "sim/boards/SimulatedProtoBoard.h"
#include "sim/boards/SimulatedTestBoard.h"
#include "sim/boards/SimulatedTilecoresBoard.h"
#include "sim/bus/SimBoardOptions.h"

namespace {

// Each instantiation is a plain function with the signature of Factory, so its address can stand
// in the table although the board classes differ.
template <class Board>
std::shared_ptr<SimulatedBoard> Make(SimBoardOptions& options)
{
    return std::make_shared<Board>(options);
}

// For simulators that play several kinds.
template <class Board, int Kind>
std::shared_ptr<SimulatedBoard> MakeKind(SimBoardOptions& options)
{
    // The kind is a template argument because a Factory pointer has no room for extra data; this
    // is how it reaches the constructor.
    return std::make_shared<Board>(options, Kind);
}

}  // namespace

// The table is built on the first call and lives until the program ends, so references to it stay
// valid. In MakeKind lines the number stands twice: the field is matched against the command line,
// the template argument goes to the board. The two must agree.
const std::vector<SimulatedBoardRegistry::Entry>& SimulatedBoardRegistry::Entries()
{
    // One line per kind; a kind's simulator replaces the null factory when it arrives.
    static const std::vector<Entry> entries = {
        {"test", -1, &Make<SimulatedTestBoard>},
        {"pc", 1, &MakeKind<SimulatedPicBoard, 1>},
        {"volc", 2, &MakeKind<SimulatedPicBoard, 2>},
        {"hlpic", 3, &MakeKind<SimulatedPicBoard, 3>},
        {"tiko28", 4, &MakeKind<SimulatedPicBoard, 4>},
        {"tiko40", 5, &MakeKind<SimulatedPicBoard, 5>},
        {"dspic", 6, &MakeKind<SimulatedDspicBoard, 6>},
        {"armhid", 7, &Make<SimulatedArmHidBoard>},
        {"armboot", 8, &Make<SimulatedArmBoard>},
        {"kx210", 9, &MakeKind<SimulatedProgrammerBoard, 9>},
        {"kx210v9", 10, &MakeKind<SimulatedProgrammerBoard, 10>},
        {"stproto", 11, &MakeKind<SimulatedProtoBoard, 11>},
        {"stproject", 12, &MakeKind<SimulatedProtoBoard, 12>},
        {"tikodsp16", 13, &MakeKind<SimulatedBlockBootloaderBoard, 13>},
        {"pv", 14, &MakeKind<SimulatedBlockBootloaderBoard, 14>},
        {"volcdsp16", 15, &MakeKind<SimulatedBlockBootloaderBoard, 15>},
        {"kx330", 16, &MakeKind<SimulatedDspicBoard, 16>},
        {"kx210v9BL", 17, &MakeKind<SimulatedBlockBootloaderBoard, 17>},
        {"tb5201", 18, &MakeKind<SimulatedProgrammerBoard, 18>},
        {"tb5205", 19, &MakeKind<SimulatedProgrammerBoard, 19>},
        {"tb5203", 20, &MakeKind<SimulatedDspicBoard, 20>},
        {"tb5206", 21, &MakeKind<SimulatedDspicBoard, 21>},
        {"tb5202", 22, &MakeKind<SimulatedDspicBoard, 22>},
        {"tb5204", 23, &MakeKind<SimulatedDspicBoard, 23>},
        {"tilecores", 24, &Make<SimulatedTilecoresBoard>},
        // The robot reached over Bluetooth only (a paired device, no USB interface).
        {"pvbt", -1, &Make<SimulatedBluetoothRobot>},
    };
    return entries;
}

std::shared_ptr<SimulatedBoard> SimulatedBoardRegistry::Create(SimBoardOptions& options)
{
    const std::string& name = options.Name();
    for (const Entry& entry : Entries()) {
        // A kind number names a board kind; the test board (-1) has none.
        const bool kindNumber = entry.kind > 0 && name == std::to_string(entry.kind);
        // "armboot" and "8" pick the same entry. Numbers are compared as text, so "08" matches
        // nothing, and "-1" cannot pick an entry without a kind.
        if (name != entry.name && !kindNumber) {
            continue;
        }
        if (!entry.factory) {
            throw std::invalid_argument("--simulate: there is no simulated \"" +
                                        std::string(entry.name) +
                                        "\" board yet (available: " + AvailableNames() + ")");
        }
        auto board = entry.factory(options);
        // This must follow the factory call, since a key counts as used only once the board's
        // constructor has taken it. What is left is misspelt or belongs to another board, and the
        // new board is dropped with the exception.
        if (const auto unused = options.UnusedKeys(); !unused.empty()) {
            throw std::invalid_argument("--simulate: unknown key \"" + unused.front() +
                                        "\" for board \"" + options.Text() + "\"");
        }
        return board;
    }
    // Reached only when no entry matched by name or number.
    throw std::invalid_argument("--simulate: unknown board \"" + name +
                                "\" (available: " + AvailableNames() + ")");
}

std::shared_ptr<SimulatedBus> SimulatedBoardRegistry::BuildBus(const std::string& boardList,
                                                               SimulatedBusOptions options)
{
    // The list is not const because making a board marks keys as used in its options.
    std::vector<SimBoardOptions> list = SimBoardOptions::ParseList(boardList);
    std::vector<std::shared_ptr<SimulatedBoard>> boards;
    std::map<std::string, int> seen;
    for (SimBoardOptions& boardOptions : list) {
        auto board = Create(boardOptions);
        // A name not seen before starts at 0 in the map, so the first board counts 1 and keeps its
        // name. Three boards called X end up as X, X-2 and X-3.
        if (const int count = ++seen[board->Name()]; count > 1) {
            board->SetName(board->Name() + "-" + std::to_string(count));
        }
        boards.push_back(std::move(board));
    }
    // The bus is made after every board was built, so one bad item in the list throws before any
    // bus exists.
    auto bus = std::make_shared<SimulatedBus>(std::move(options));
    for (auto& board : boards) {
        bus->AddBoard(std::move(board));
    }
    return bus;
}

std::string SimulatedBoardRegistry::AvailableNames()
{
    std::string names;
    for (const Entry& entry : Entries()) {
        if (entry.factory) {
            // The separator goes before each name but the first, which leaves none at the end.
            names += (names.empty() ? "" : ", ") + std::string(entry.name);
        }
    }
    return names;
}
