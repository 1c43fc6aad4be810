/*
 * Tests the card simulator's update runs in three layers. ParseUpdateScript turns script text into
 * delayed steps. BuiltInUpdateRun names the canned runs and refuses bad names. A live CardSim has
 * a control command choose the run, and an AT@KUPSTART written to the diagnostic pty plays it. The
 * live test installs dial support as well, because RunUpdateControlCommand takes both. It follows
 * the run through the UpdateSimStatus counters (starts, played, done) instead of sleeping for
 * fixed times.
 */
#include "tools/cardsim/card_sim_update.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "tools/cardsim/card_sim_test_support.h"

namespace vireo::cardsim {
namespace {

using namespace std::chrono_literals;
using test_support::TempDir;
using Kind = UpdateScriptStep::Kind;

TEST(UpdateScript, ParsesStepsAndRefusesMalformedLinesWithTheirNumber) {
  std::string error;
  // The text mixes a comment line, a blank line, an echo directive with its own comment, a tab and
  // stray spaces; comments and blanks give no step, pull/plug/flood/garbage get their own kinds,
  // and any other text after the delay stays one Line step verbatim, inner spaces included.
  const auto script = ParseUpdateScript(
      "# a run\n\necho  # first check echoed\n100 VERCFSTR\t# the first report\n  0 pull \n2500 "
      "plug\n75000 FDL40\n10 It is not a token\n5 flood\n5 garbage\n",
      &error);
  ASSERT_TRUE(script) << error;
  EXPECT_TRUE(script->echoFirstCheck);
  // Delays are read as milliseconds, so "75000 FDL40" becomes a 75000ms Line step.
  const std::vector<UpdateScriptStep> expected = {{100ms, Kind::Line, "VERCFSTR"},
                                                  {0ms, Kind::Pull, ""},
                                                  {2500ms, Kind::Plug, ""},
                                                  {75000ms, Kind::Line, "FDL40"},
                                                  {10ms, Kind::Line, "It is not a token"},
                                                  {5ms, Kind::Flood, ""},
                                                  {5ms, Kind::Garbage, ""}};
  EXPECT_EQ(script->steps, expected);

  for (const char* bad : {"100\n", "FDL40\n", "-5 FDL40\n", "1.5 FDL40\n", "x100 OK\n"}) {
    const std::string text = std::string("100 OK\n") + bad;
    EXPECT_FALSE(ParseUpdateScript(text, &error)) << bad;
    EXPECT_EQ(error.substr(0, 7), "line 2:") << bad;
  }
}

TEST(UpdateScript, BuiltInRuns) {
  std::string error;
  // A name may carry one argument after a space, a report token or a number; each run keeps the
  // whole name as given and has at least one step.
  for (const char* name : {"normal", "fno", "error FSTOP", "error NOCARRIER", "silent FPL40",
                           "mid OK", "mid 100", "download-pause", "echo"}) {
    const auto run = BuiltInUpdateRun(name, &error);
    ASSERT_TRUE(run) << name << ": " << error;
    EXPECT_EQ(run->name, name);
    EXPECT_FALSE(run->steps.empty());
  }
  const auto normal = *BuiltInUpdateRun("normal", nullptr);
  // The normal run must pull and plug the card exactly once and end on the OK report.
  int pulls = 0, plugs = 0;
  for (const auto& step : normal.steps) {
    pulls += step.kind == Kind::Pull;
    plugs += step.kind == Kind::Plug;
  }
  EXPECT_EQ(pulls, 1);
  EXPECT_EQ(plugs, 1);
  EXPECT_EQ(normal.steps.back().line, "OK");
  EXPECT_EQ(BuiltInUpdateRun("silent FPL40", nullptr)->steps.back().line, "FPL40");
  EXPECT_EQ(BuiltInUpdateRun("fno", nullptr)->steps.back().line, "FNO");
  EXPECT_TRUE(BuiltInUpdateRun("echo", nullptr)->echoFirstCheck);
  const auto pause = *BuiltInUpdateRun("download-pause", nullptr);
  bool longPause = false;
  // download-pause must hold at least one step whose delay exceeds 70 seconds.
  for (const auto& step : pause.steps) longPause = longPause || step.delay > 70s;
  EXPECT_TRUE(longPause);
  // Refused: empty and unknown names, a missing or unaccepted argument, and any trailing word.
  for (const char* bad : {"", "abnormal", "error OK", "error", "silent NOPE", "mid FDL20",
                          "normal extra", "error FSTOP more"}) {
    EXPECT_FALSE(BuiltInUpdateRun(bad, &error)) << bad;
  }
}

// The card plays the chosen run once "AT@KUPSTART" arrives: it sends the
// reports (and never an "OK" of its own to the command), pulls and plugs
// itself, and ends; the run is chosen by a control command.
TEST(UpdateSimulation, KupStartPlaysTheChosenRun) {
  TempDir dir;
  CardSim sim({.deviceMap = dir.path()});
  ASSERT_TRUE(sim.Start());
  const auto dial = InstallDialSupport(sim);
  const auto update = InstallUpdateSupport(sim);
  const std::string script = dir.path() + "/short.run";
  // Five steps: two reports at once, pull after 30 ms, plug 30 ms later, FNO after 400 ms more;
  // the final status counts them as played=5.
  std::ofstream(script) << "# quick\n0 VERCFSTR\n20 FDLSTART\n30 pull\n30 plug\n400 FNO\n";
  bool quit = false;
  EXPECT_EQ(RunUpdateControlCommand(sim, *dial, *update, "update file " + script, &quit), "ok");
  // A bad subcommand or an unreadable file leaves the chosen run unchanged, as the status line
  // below still names the script.
  EXPECT_EQ(RunUpdateControlCommand(sim, *dial, *update, "update nonsense", &quit).substr(0, 6),
            "error:");
  EXPECT_EQ(RunUpdateControlCommand(sim, *dial, *update, "update file /nonexistent", &quit),
            "error: cannot read /nonexistent");
  EXPECT_EQ(RunUpdateControlCommand(sim, *dial, *update, "update", &quit),
            "run=" + script + " starts=0 played=0");
  EXPECT_NE(RunUpdateControlCommand(sim, *dial, *update, "help", &quit).find("update file PATH"),
            std::string::npos);
  EXPECT_FALSE(sim.Echo(SimPort::Diag));  // the run asks for no echo

  const int fd = ::open(sim.LinkPath(SimPort::Diag).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  // The command ends in CR LF followed by a NUL byte.
  const std::string command = std::string("AT@KUPSTART\r\n") + '\0';
  ASSERT_EQ(::write(fd, command.data(), command.size()), static_cast<ssize_t>(command.size()));
  const std::string before = test_support::ReadWhile(
      fd, [](const std::string& got) { return got.find("FDLSTART") == std::string::npos; }, 5s);
  // Nothing is echoed and no OK answers the command: only the two reports, each framed by CR LF.
  EXPECT_EQ(before, "\r\nVERCFSTR\r\n\r\nFDLSTART\r\n");
  // played >= 3 means the pull step has run, so the first descriptor is closed only after the port
  // went away.
  ASSERT_TRUE(update->WaitFor([](const UpdateSimStatus& s) { return s.played >= 3; }, 5s));
  ::close(fd);
  // Pulled, then back, then the last report on the new port.
  ASSERT_TRUE(update->WaitFor([](const UpdateSimStatus& s) { return s.played >= 4; }, 5s));
  ASSERT_TRUE(sim.Plugged());
  // Opened again through the same link path, which after the plug names the new port.
  const int again = ::open(sim.LinkPath(SimPort::Diag).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(again, 0);
  const std::string after = test_support::ReadWhile(
      again, [](const std::string& got) { return got.find("FNO") == std::string::npos; }, 5s);
  EXPECT_EQ(after, "\r\nFNO\r\n");
  ASSERT_TRUE(update->WaitFor([](const UpdateSimStatus& s) { return s.done; }, 5s));
  ::close(again);
  // starts=1 played=5 done: one run began and all five of its steps were played.
  EXPECT_EQ(RunUpdateControlCommand(sim, *dial, *update, "update", &quit),
            "run=" + script + " starts=1 played=5 done");
  sim.Stop();
}

}  // namespace
}  // namespace vireo::cardsim
