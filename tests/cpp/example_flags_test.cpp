// The example program's command line: every number is read whole and
// range-checked, and a bad one stops the program with status 2.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct ExampleRun {
    // Stays -1 when the program cannot be started, which matches neither the 0 nor the 2 the tests
    // expect.
    int status = -1;
    std::string output;  // stdout and stderr together
};

// Pastes the arguments unescaped into a shell command, so the quotes in the cases below are shell
// quoting: --seats ' 4' reaches the program as one argument with a leading space, and --seed '' as
// an empty one.
ExampleRun run_example(const std::string& args) {
    const std::string cmd = std::string(QUILLMAR_EXAMPLE_BIN) + " " + args + " 2>&1";
    ExampleRun r;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << cmd;
        return r;
    }
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.output.append(buf, n);
    // The loop above reads to end of file first, so the child cannot stall on a full pipe while
    // pclose waits for it.
    const int status = pclose(pipe);
    // An exit code exists only after a normal exit; death by a signal is reported as -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Two of the values sit one past a type's maximum: 18446744073709551616 is 2^64 and 4294967296 is
// 2^32. Messages are matched as substrings, so a case may give just the start of the expected
// text.
TEST(ExampleFlags, BadNumbersAreRefusedWithTheFlagAndTheReason) {
    struct Case {
        const char* args;
        const char* message;
    } cases[] = {
        {"--seed abc", "--seed: 'abc' is not a whole number"},
        {"--seed ''", "--seed: '' is not a whole number"},
        {"--seed 18446744073709551616", "--seed: '18446744073709551616' is out of range"},
        {"--seats 4x", "--seats: '4x' is not a whole number"},
        {"--seats ' 4'", "--seats: ' 4' is not a whole number"},
        {"--ticks -5", "--ticks: '-5' is out of range"},
        {"--ticks 4294967296", "--ticks: '4294967296' is out of range"},
        {"--ticks 1e3", "--ticks: '1e3' is not a whole number"},
        {"--resources -1", "--resources: '-1' is out of range (0 to 2147483647)"},
        {"--resources 10000000000", "--resources: '10000000000' is out of range"},
        {"--resources", "--resources needs a value"},
        {"--seed 3 --bogus", "unknown option '--bogus'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ExampleRun r = run_example(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("usage: quillmar_example"), std::string::npos) << r.output;
        // The seed line is part of a played match's output, so its absence shows that the program
        // stopped before playing.
        EXPECT_EQ(r.output.find("match seed"), std::string::npos) << "played anyway";
    }
}

// Seat counts are treated differently from malformed numbers: 12 becomes 8 and 0 becomes 2, with a
// note and status 0.
TEST(ExampleFlags, GoodNumbersAndClampedSeatCounts) {
    struct Case {
        const char* args;
        const char* expected;
        bool clamp_note;
    } cases[] = {
        {"--seed 18446744073709551615 --ticks 0", "match seed 18446744073709551615, 2 seats", false},
        {"--seats 12 --ticks 0", "match seed 1, 8 seats", true},
        {"--seats 0 --ticks 0", "match seed 1, 2 seats", true},
        {"--seats 3 --resources 2147483647 --ticks 0", "match seed 1, 3 seats", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ExampleRun r = run_example(c.args);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
        // Compares two booleans, so the note must appear for clamped counts and must be absent for
        // the others.
        EXPECT_EQ(r.output.find("is outside 2 to 8") != std::string::npos, c.clamp_note) << r.output;
        EXPECT_NE(r.output.find("result: still running after 0 ticks"), std::string::npos) << r.output;
    }
}

// Running zero ticks prints the starting amount before any income or spending can change it.
TEST(ExampleFlags, StartingResourcesReachTheMatch) {
    const ExampleRun r = run_example("--resources 1234 --ticks 0");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("1234 res"), std::string::npos) << r.output;
}

}  // namespace
