// The --json events of real runs against the schema the README documents: its examples give each
// event's members and their JSON types; a member in every example of an event is required.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "RecordText.h"
#include "TestFiles.h"
#include "console/CorvaneProcess.h"

namespace {

struct EventSchema {
    std::map<std::string, nlohmann::json::value_t> members;  // every member any example has
    std::set<std::string> required;                          // those every example has
};

// The example lines of the README's --json section: indented JSON objects with an "event".
std::map<std::string, EventSchema> DocumentedSchema()
{
    const std::string readme = ReadFile(std::string(CORVANE_SOURCE_DIR) + "/README.md");
    const auto start = readme.find("## Machine-readable output (`--json`)");
    const auto end = readme.find("\n## ", start + 1);
    std::istringstream lines(readme.substr(start, end - start));
    std::map<std::string, EventSchema> schema;
    std::map<std::string, int> examples;
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("    {\"event\":")) {
            continue;
        }
        const nlohmann::json example = nlohmann::json::parse(line);
        EventSchema& event = schema[example.at("event").get<std::string>()];
        std::set<std::string> names;
        for (const auto& [name, value] : example.items()) {
            // Integers are documented as numbers; JSON keeps no difference of sign.
            event.members[name] = value.is_number() ? nlohmann::json::value_t::number_integer
                                                    : value.type();
            names.insert(name);
        }
        if (examples[example.at("event").get<std::string>()]++ == 0) {
            event.required = names;
        } else {
            std::erase_if(event.required, [&](const std::string& n) { return !names.contains(n); });
        }
    }
    return schema;
}

// Checks every line of a run's standard output against the schema; returns the events.
std::vector<nlohmann::json> CheckedEvents(const CorvaneRun& run,
                                          const std::map<std::string, EventSchema>& schema)
{
    std::vector<nlohmann::json> events;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
        EXPECT_TRUE(event.is_object() && event.contains("event")) << line;
        if (!event.is_object() || !event.contains("event")) {
            continue;
        }
        const auto documented = schema.find(event.at("event").get<std::string>());
        EXPECT_NE(documented, schema.end()) << "undocumented event: " << line;
        if (documented == schema.end()) {
            continue;
        }
        for (const auto& [name, value] : event.items()) {
            const auto member = documented->second.members.find(name);
            EXPECT_NE(member, documented->second.members.end())
                << "undocumented member " << name << ": " << line;
            if (member != documented->second.members.end()) {
                const auto type = value.is_number() ? nlohmann::json::value_t::number_integer
                                                    : value.type();
                EXPECT_EQ(type, member->second) << name << ": " << line;
            }
        }
        for (const std::string& name : documented->second.required) {
            EXPECT_TRUE(event.contains(name)) << "missing " << name << ": " << line;
        }
        events.push_back(event);
    }
    return events;
}

std::vector<nlohmann::json> OfEvent(const std::vector<nlohmann::json>& events, const char* name)
{
    std::vector<nlohmann::json> found;
    for (const auto& event : events) {
        if (event.at("event") == name) {
            found.push_back(event);
        }
    }
    return found;
}

}  // namespace

TEST(JsonSchema, TheReadmeDocumentsEveryEventWithAnExample)
{
    const auto schema = DocumentedSchema();
    for (const char* event :
         {"start", "progress", "log", "message", "hint", "warning", "failure", "result"}) {
        EXPECT_TRUE(schema.contains(event)) << event;
    }
    EXPECT_TRUE(schema.at("start").required.contains("schema"));
    EXPECT_FALSE(schema.at("warning").required.contains("code"));
    EXPECT_FALSE(schema.at("result").required.contains("bytes_read"));
}

// Runs that give every kind of event: each line fits the documented schema, the start event is
// first and the result last, and each run's events carry what a tool needs.
TEST(JsonSchema, RunsGiveDocumentedEventsOnly)
{
    const auto schema = DocumentedSchema();
    TempDir dir;
    const std::string program = dir.File("blink.hex");
    // Program memory and a PIC18 configuration byte, which is left out without -config.
    WriteFile(program, HexRecord(0, 0x800, {0x00, 0x0E, 0x92, 0x6E}) + "\n" +
                           ":020000040030CA\n" + HexRecord(0, 0, {0x24}) + "\n" +
                           HexRecord(1, 0) + "\n");
    const std::string readBack = dir.File("readback.hex");
    const std::string state = dir.File("state");
    const std::vector<std::string> tiko40 = {"--json", "--simulate", "tiko40", "--sim-fast",
                                             "--sim-state", state, "-tiko40"};
    const auto with = [](std::vector<std::string> first, const std::vector<std::string>& rest) {
        first.insert(first.end(), rest.begin(), rest.end());
        return first;
    };

    const struct {
        const char* what;
        std::vector<std::string> arguments;
        int exitCode;
    } runs[] = {
        {"write", with(tiko40, {program}), 0},
        {"read", with(tiko40, {"--read", readBack}), 0},
        {"erase", with(tiko40, {"--erase"}), 0},
        {"time-out",
         {"--json", "--simulate", "test,attach=999999", "--sim-fast", "--wait-timeout", "1",
          "-tiko4O", program},
         1},
        {"unaccepted board",
         {"--json", "--simulate", "pc", "--sim-fast", "--wait-timeout", "2", program},
         50},
    };
    std::map<std::string, std::vector<nlohmann::json>> eventsOf;
    for (const auto& run : runs) {
        const CorvaneRun done = RunCorvane(run.arguments, {.limitMs = 30000});
        EXPECT_EQ(done.exitCode, run.exitCode) << run.what << ": " << done.err;
        const auto events = CheckedEvents(done, schema);
        ASSERT_GE(events.size(), 2u) << run.what << ": " << done.out;
        EXPECT_EQ(events.front().at("event"), "start") << run.what;
        EXPECT_EQ(events.front().at("schema"), 1) << run.what;
        EXPECT_EQ(events.back().at("event"), "result") << run.what;
        EXPECT_EQ(events.back().at("exit_code"), run.exitCode) << run.what;
        eventsOf[run.what] = events;
    }

    EXPECT_EQ(eventsOf["write"].front().at("command"), "write");
    const auto written = OfEvent(eventsOf["write"], "warning");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].at("id"), "not-written");
    EXPECT_EQ(written[0].at("code"), 20);

    EXPECT_EQ(eventsOf["read"].front().at("command"), "read");
    const auto& read = eventsOf["read"].back();
    EXPECT_EQ(read.at("file"), readBack);
    EXPECT_GT(read.at("bytes_read").get<long long>(), 0);
    EXPECT_EQ(eventsOf["erase"].front().at("command"), "erase");

    // The time-out is a failure event, after the mistyped switch's warning.
    const auto& timeOut = eventsOf["time-out"];
    ASSERT_EQ(OfEvent(timeOut, "warning").size(), 1u);
    EXPECT_EQ(OfEvent(timeOut, "warning")[0].at("id"), "no-switch");
    const auto failures = OfEvent(timeOut, "failure");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].at("code"), 1);
    EXPECT_EQ(failures[0].at("detail"), "no suitable board within 1 s; giving up");

    // The time-out ends the run with the refusal's code, as without --json.
    const auto refused = OfEvent(eventsOf["unaccepted board"], "failure");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].at("code"), 50);
    const auto hints = OfEvent(eventsOf["unaccepted board"], "hint");
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_EQ(hints[0].at("id"), "board-switch");
    EXPECT_EQ(hints[0].at("board"), "Pacer Cirrenta");
    EXPECT_EQ(hints[0].at("switch"), "-pc");
}

// On boards whose drivers start their progress range again within a phase (the KX330 family's
// program memory, then configuration; erase and verify in parts), the progress events of a phase
// never go back and end at the total.
TEST(JsonSchema, ProgressOnlyGrowsWithinAPhase)
{
    TempDir dir;
    const struct {
        const char* board;
        std::vector<std::string> switches;
        std::uint32_t address;
    } cases[] = {
        {"kx330", {"-kx330", "-config"}, 0x400},
        {"tb5206", {"-kx330", "-chip", "33EP256MU806", "-config"}, 0x400},
        {"dspic", {"-chip", "33EP256MU806"}, 0x400},
        {"tiko40", {"-tiko40", "-config"}, 0x800},
        {"armboot", {}, 0x2000},
    };
    for (const auto& c : cases) {
        const std::string program = dir.File(std::string(c.board) + ".hex");
        std::string text = HexRecord(4, 0, {0, static_cast<std::uint8_t>(c.address >> 16)}) + "\n";
        for (std::uint32_t offset = 0; offset < 4096; offset += 16) {
            text += HexRecord(0, static_cast<std::uint16_t>(c.address + offset),
                              std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(offset))) +
                    "\n";
        }
        WriteFile(program, text + HexRecord(1, 0) + "\n");
        std::vector<std::string> arguments = {"--json", "--simulate", c.board, "--sim-fast",
                                              "--verify"};
        arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
        arguments.push_back(program);
        const CorvaneRun run = RunCorvane(arguments, {.limitMs = 120000});
        EXPECT_EQ(run.exitCode, 0) << c.board << ": " << run.err << run.out;
        // A phase ends at its total; the next event of that name begins a phase again.
        std::string phase;
        long long done = 0;
        bool ended = true;
        int shown = 0;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            const auto event = nlohmann::json::parse(line, nullptr, false);
            if (!event.is_object() || event.value("event", "") != "progress") {
                continue;
            }
            ++shown;
            const long long now = event.at("done").get<long long>();
            EXPECT_LE(now, event.at("total").get<long long>()) << c.board << ": " << line;
            if (event.at("phase") == phase && !ended) {
                EXPECT_GE(now, done) << c.board << ": " << line;
            }
            phase = event.at("phase");
            done = now;
            ended = now == event.at("total").get<long long>();
        }
        EXPECT_GT(shown, 2) << c.board;
    }
}
