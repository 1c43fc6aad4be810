/*
 * Drives UpdateProtocol through whole runs in virtual time against FakeDiagPort, a recording
 * message box and a recording window. UpdateRun wires these together and plays scripts of words
 * (card lines, time advances and device events), running the loop's pending messages after each
 * word. The table-driven tests then check the single message box, the last row shown, the end
 * time, that no timer or reader is left running, and that the fake port saw no misuse. The token
 * and step tables, start failures, removal and arrival handling, and every fault at every step are
 * covered separately.
 */
#include "kup/update_protocol.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "common/language.h"
#include "common/text_table.h"
#include "kup/fake_diag_port.h"
#include "platform/notices.h"
#include "platform/testing/recording_message_box.h"
#include "platform/testing/virtual_message_loop.h"

namespace vireo::kup {
namespace {

using testing::FakeDiagPort;

// Pins the token table, the edges of the step table and the exit statuses. 31 is kNoStep, so the
// finishing tokens give {true, 31}, and both "ERROR" and unknown lines give {false, 31}.
TEST(UpdateTokens, EveryTokenAndItsStepRow) {
  EXPECT_EQ(ParseToken("OK"), (TokenResult{true, 31}));
  EXPECT_EQ(ParseToken("100"), (TokenResult{true, 31}));
  EXPECT_EQ(ParseToken("FDLSTART"), (TokenResult{true, 2}));
  EXPECT_EQ(ParseToken("110"), ParseToken("RSTNOTISTR"));
  EXPECT_EQ(ParseToken("111"), ParseToken("RSTNOTICPL"));
  EXPECT_EQ(ParseToken("ERROR"), (TokenResult{false, 31}));
  EXPECT_EQ(ParseToken("FNO"), (TokenResult{false, 29}));
  // Whole line, case counting.
  for (const char* line : {"ok", "OK ", "FDL", "FDL200", "", "ATE0V1Q0"}) {
    // The lines tried are lower case, one with a trailing space, a prefix, a longer token, the
    // empty line, and the check command without its line end.
    EXPECT_EQ(ParseToken(line), (TokenResult{false, 31})) << line;
  }
  // Row 12 belongs to FPL80 and row 26 to NOCARRIER; 30 is the no-update row; 31 and -1 fall
  // outside the table and give the failure text.
  EXPECT_EQ(StepRow(12), (UpdateStep{75, 80, 110}));
  EXPECT_EQ(StepRow(26), (UpdateStep{0, 0, 127}));
  EXPECT_EQ(StepRow(30), (UpdateStep{100, 100, 98}));
  EXPECT_EQ(StepRow(31), (UpdateStep{0, 0, 114}));
  EXPECT_EQ(StepRow(-1), (UpdateStep{0, 0, 114}));
  // Only texts 99 and 128 give 0 and 2; text 114 gives 1 whatever the icon.
  EXPECT_EQ(ExitStatus(Outcome{99, MB_ICONINFORMATION}), 0);
  EXPECT_EQ(ExitStatus(Outcome{128, MB_ICONINFORMATION}), 2);
  EXPECT_EQ(ExitStatus(Outcome{114, MB_ICONINFORMATION}), 1);
  EXPECT_EQ(ExitStatus(std::nullopt), 1);
}

// Records each row shown and counts closes; its owner 7 is what every box call must carry.
class RecordingWindow : public UpdateWindow {
 public:
  void ShowStep(const UpdateStep& row) override { shown.push_back(row); }
  void EndRun() override { ++ends; }
  WindowId Owner() const override { return 7; }
  std::vector<UpdateStep> shown;
  int ends = 0;
};

// One update run in virtual time against the fake port. Script words:
//   "+MS"    advance virtual time
//   "pull"   the card's ports vanish, with the removal notice
//   "plug"   they come back, with the arrival notice
//   "gone"   a removal notice while the port is still listed
//   "stale:LINE"  a line from a port handle that is no longer current
//   anything else: a line from the card, delivered while the reader runs
struct UpdateRun {
  platform::VirtualMessageLoop loop;
  FakeDiagPort port;
  RecordingMessageBox boxes;
  RecordingWindow view;
  platform::WindowHandle window = 0;
  std::unique_ptr<UpdateProtocol> protocol;
  // Handles that were current before each pull, used by "stale:" words.
  std::vector<int> oldHandles;

  explicit UpdateRun(bool cardPresent = true) {
    // The handler captures this and reads protocol when it is called; protocol is assigned right
    // after the window is registered.
    window = loop.Register([this](platform::Message& m) -> std::intptr_t {
      protocol->HandleMessage(m);
      return 0;
    });
    protocol = std::make_unique<UpdateProtocol>(loop, window, port, boxes, view);
    // Plug comes first so each run starts listed and openable. Without a card, the Pull makes
    // OpenAtStart fail, so Start's first write goes to kInvalidPort.
    port.Plug();
    if (!cardPresent) port.Pull();
    port.OpenAtStart();
  }

  void Play(const std::vector<std::string>& script) {
    for (const std::string& word : script) {
      // Only a '+' followed by a digit advances time; "+NOISE" falls through and is delivered as a
      // card line.
      if (word.size() > 1 && word[0] == '+' && std::isdigit(static_cast<unsigned char>(word[1]))) {
        loop.Advance(std::stoll(word.substr(1)));
      } else if (word == "pull") {
        // The handle is saved before the pull so a later "stale:" word can send from it.
        oldHandles.push_back(port.Handle(PortKind::Diag));
        port.Pull();
        protocol->OnDeviceChange(platform::DBT_DEVICEREMOVECOMPLETE);
      } else if (word == "plug") {
        port.Plug();
        protocol->OnDeviceChange(platform::DBT_DEVICEARRIVAL);
      } else if (word == "gone") {
        protocol->OnDeviceChange(platform::DBT_DEVICEREMOVECOMPLETE);
      } else if (word.starts_with("stale:")) {
        // With no earlier pull, a fixed handle 999 is used instead of the current one.
        Deliver(oldHandles.empty() ? 999 : oldHandles.back(), word.substr(6));
      } else {
        Deliver(port.Handle(PortKind::Diag), word);
      }
      // Pending messages are run after every word, so a delivered line is handled before the next
      // word plays.
      loop.RunPending();
    }
  }

  void Deliver(int handle, const std::string& line) {
    // Lines are dropped while the fake reader is stopped, so after End or a removal the card's
    // lines never reach the protocol.
    if (!port.readerRunning) return;
    platform::Message m{
        WM_CARD_LINE, static_cast<std::uintptr_t>(static_cast<std::intptr_t>(handle)), 0, {}};
    m.payload = CardLine{line};
    loop.PostMessage(window, std::move(m));
  }

  // Checks the same five timers that End kills.
  bool AnyTimerRunning() const {
    for (unsigned id :
         {TIMER_STEP, TIMER_OVERALL, TIMER_FINAL_CHECK, TIMER_FIRST_REPLY, TIMER_REOPEN}) {
      if (loop.IsTimerRunning(window, id)) return true;
    }
    return false;
  }
};

// Every progress token from the first check's OK through FPLEND, in order; the restart notices and
// the final OK are left to each case.
const std::vector<std::string> kToRewriteEnd = {
    "OK",     "VERCFSTR", "VERCFCPL", "FDLSTART", "FDL20", "FDL40", "FDL60", "FDL80",
    "FDLEND", "FPLSTART", "FPL20",    "FPL40",    "FPL60", "FPL80", "FPLEND"};

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The prefix of kToRewriteEnd up to and including last; a word not in it yields the whole list.
std::vector<std::string> UpTo(const std::string& last) {
  std::vector<std::string> script;
  for (const std::string& word : kToRewriteEnd) {
    script.push_back(word);
    if (word == last) break;
  }
  return script;
}

struct Case {
  const char* name;
  std::vector<std::string> script;
  int text;
  unsigned icon;
  UpdateStep lastShown;         // the bars and the status text at the end
  int checks = 1;               // "ATE0V1Q0" written
  platform::Millis endsBy = 0;  // the run has ended by this virtual time (0: at once)
};

// Each case plays a fresh run after Start. It then checks one box with the case's text and icon,
// step 0 shown first and the case's row last, the end time, the number of checks written, and that
// nothing is left running.
TEST(UpdateProtocolRuns, EachRunEndsWithItsMessageAndLeavesNothingRunning) {
  SetLanguage(kLanguageEnglish);
  const UpdateStep full{100, 100, 113};
  const UpdateStep rewrite40{65, 40, 108};
  const UpdateStep start{0, 0, 97};
  // Some traces: "110 and 111" leaves step 15, so the step timer's expiry completes the run. In
  // "port vanishes", the second pull and second plug are ignored through removed_ and
  // reconnected_. In "a late line", the stale OK and FSTOP carry the old handle and are dropped.
  // In "ERROR and unknown lines", the step timer armed at VERCFSTR at time 0 expires at 70 s. In
  // "card gone for good", the ten-minute expiry at step 9 cannot write its check, so the run fails
  // with one check. "OK mid-run" and "100 mid-run" end without showing a further row.
  const std::vector<Case> cases = {
      {"normal, ended by OK", Concat(kToRewriteEnd, {"RSTNOTISTR", "RSTNOTICPL", "OK"}), 99,
       MB_ICONINFORMATION, full},
      {"110 and 111, then the step timer", Concat(kToRewriteEnd, {"110", "111", "+70000"}), 99,
       MB_ICONINFORMATION, full, 1, 70000},
      {"port vanishes and returns in the rewrite",
       Concat(UpTo("FPL40"), {"pull", "pull", "+5000", "plug", "plug", "FPL60", "FPL80", "FPLEND",
                              "RSTNOTISTR", "RSTNOTICPL", "100"}),
       99, MB_ICONINFORMATION, full, 1, 10000},
      {"a late line of the old port is dropped",
       Concat(UpTo("FPL40"), {"pull", "plug", "stale:OK", "stale:FSTOP", "FPL60", "OK"}),
       99,
       MB_ICONINFORMATION,
       {70, 60, 109}},
      {"no update needed", {"OK", "VERCFSTR", "FNO"}, 128, MB_ICONINFORMATION, {100, 100, 98}},
      {"OK mid-run", Concat(UpTo("FDL40"), {"OK"}), 99, MB_ICONINFORMATION, {30, 40, 102}},
      {"100 mid-run", {"OK", "100"}, 99, MB_ICONINFORMATION, start},
      {"ERROR and unknown lines change nothing; the step timer runs on",
       {"OK", "VERCFSTR", "+60000", "ERROR", "FDL", "ATE0V1Q0", "+10000"},
       114,
       MB_ICONERROR,
       start,
       1,
       70000},
      {"a download silent past 70 s is no error",
       Concat(UpTo("FDL60"), {"+140000", "FDL80", "FDLEND", "FPLSTART", "OK"}),
       99,
       MB_ICONINFORMATION,
       {55, 0, 106},
       1,
       140000},
      {"a download silent for ten minutes",
       Concat(UpTo("FDL20"), {"+600000"}),
       114,
       MB_ICONERROR,
       {25, 20, 101},
       1,
       600000},
      {"silent after FPL40, final check answered", Concat(UpTo("FPL40"), {"+70000", "OK"}), 99,
       MB_ICONINFORMATION, rewrite40, 2, 70000},
      {"silent after FPL40, final check unanswered", Concat(UpTo("FPL40"), {"+140000"}), 114,
       MB_ICONERROR, rewrite40, 2, 140000},
      {"silent after FDLEND, final check refused",
       Concat(UpTo("FDLEND"), {"+70000", "ERROR"}),
       114,
       MB_ICONINFORMATION,
       {45, 100, 105},
       2,
       70000},
      {"silent after FPLEND",
       Concat(kToRewriteEnd, {"+70000"}),
       99,
       MB_ICONINFORMATION,
       {80, 100, 111},
       1,
       70000},
      {"silent after VERCFCPL",
       {"OK", "VERCFSTR", "VERCFCPL", "+70000"},
       114,
       MB_ICONERROR,
       {10, 100, 98},
       1,
       70000},
      {"first check echoed", {"ATE0V1Q0", "OK"}, 114, MB_ICONINFORMATION, start},
      {"first check refused", {"FNO"}, 114, MB_ICONINFORMATION, start},
      {"first check unanswered", {"+70000"}, 114, MB_ICONERROR, start, 1, 70000},
      {"card gone for good in the rewrite",
       Concat(UpTo("FPL20"), {"pull", "+600000"}),
       114,
       MB_ICONERROR,
       {60, 20, 107},
       1,
       600000},
      {"card gone during the final check",
       Concat(UpTo("FPL80"), {"+70000", "pull", "+70000"}),
       114,
       MB_ICONERROR,
       {75, 80, 110},
       2,
       140000},
      {"ten minutes end a run that keeps reporting",
       {"OK",     "VERCFSTR", "+60000", "VERCFCPL",   "+60000", "FPLSTART",   "+60000",
        "FPL20",  "+60000",   "FPL40",  "+60000",     "FPL60",  "+60000",     "FPL80",
        "+60000", "FPLEND",   "+60000", "RSTNOTISTR", "+60000", "RSTNOTICPL", "+60000"},
       99,
       MB_ICONINFORMATION,
       full,
       1,
       600000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateRun run;
    // Start must succeed because the card is present; its step 0 row is the one that shown.front()
    // is checked against.
    ASSERT_TRUE(run.protocol->Start());
    run.Play(c.script);
    ASSERT_TRUE(run.protocol->ended());
    EXPECT_EQ(*run.protocol->outcome(), (Outcome{c.text, c.icon}));
    ASSERT_EQ(run.boxes.calls.size(), 1u);
    EXPECT_EQ(run.boxes.calls[0].text, LookupText(c.text));
    // The caption is the title text in English, the language set at the top of the test.
    EXPECT_EQ(run.boxes.calls[0].caption, "Vireo Utility");
    EXPECT_EQ(run.boxes.calls[0].style, MB_OK | c.icon);
    // 7 is RecordingWindow's Owner().
    EXPECT_EQ(run.boxes.calls[0].owner, 7u);
    EXPECT_EQ(run.view.ends, 1);
    ASSERT_FALSE(run.view.shown.empty());
    EXPECT_EQ(run.view.shown.front(), start);
    EXPECT_EQ(run.view.shown.back(), c.lastShown);
    // The run must end no later than endsBy, plus the virtual time slept in removal and arrival
    // handling, plus 70 s of slack.
    EXPECT_LE(run.loop.TickCount(), c.endsBy + run.loop.SleptMs() + 70000);
    EXPECT_FALSE(run.AnyTimerRunning());
    EXPECT_FALSE(run.port.readerRunning);
    // The streamed front() is reached only when misuse is non-empty, since gtest builds the
    // message only on failure.
    EXPECT_TRUE(run.port.misuse.empty()) << run.port.misuse.front();
    int checks = 0;
    // Counts check commands written; the count is 2 only when silence at steps 7..12 sent the
    // final check.
    for (const auto& w : run.port.writes) checks += w == kCheckCommand;
    EXPECT_EQ(checks, c.checks);
    // Nothing after the end reaches the card or the screen.
    const auto shown = run.view.shown.size();
    // A plug, a card line and ten minutes after the end must not bring another box or another row.
    run.Play({"plug", "OK", "+600000"});
    EXPECT_EQ(run.boxes.calls.size(), 1u);
    EXPECT_EQ(run.view.shown.size(), shown);
  }
}

// Each card error after FDL40 ends the run at once with the error icon and its own text in
// Japanese. The bars keep FDL40's row because End shows no step.
TEST(UpdateProtocolRuns, EveryCardErrorEndsAtOnceWithItsText) {
  SetLanguage(kLanguageJapanese);
  // The text ids follow kSteps rows 16..28, which is why NOCARRIER's 127 comes before KUPRUNNING's
  // 125 and FCHSTOP's 126.
  const std::vector<std::pair<std::string, int>> errors = {
      {"FSTOP", 115},     {"FSZOV", 116},      {"FCFHHO", 117}, {"FCFTO", 118},   {"FCSTOP", 119},
      {"FDLHHO", 120},    {"FDLNG", 121},      {"FDLTO", 122},  {"FDLSTOP", 123}, {"FUPSTOP", 124},
      {"NOCARRIER", 127}, {"KUPRUNNING", 125}, {"FCHSTOP", 126}};
  for (const auto& [token, text] : errors) {
    SCOPED_TRACE(token);
    UpdateRun run;
    ASSERT_TRUE(run.protocol->Start());
    run.Play(Concat(UpTo("FDL40"), {token}));
    ASSERT_EQ(run.boxes.calls.size(), 1u);
    EXPECT_EQ(run.boxes.calls[0].text, LookupText(text, kLanguageJapanese));
    EXPECT_EQ(run.boxes.calls[0].caption, "Vireo ユーティリティ");
    EXPECT_EQ(run.boxes.calls[0].style, MB_OK | MB_ICONERROR);
    EXPECT_EQ(run.view.shown.back(), (UpdateStep{30, 40, 102}));  // the bars stay
    EXPECT_FALSE(run.AnyTimerRunning());
  }
}

// Without a card the fake opens nothing, so the first write fails, Start returns false, and only
// step 0 has been shown.
TEST(UpdateProtocolStart, NoCardEndsAtOnceWithTheErrorIcon) {
  SetLanguage(kLanguageEnglish);
  UpdateRun run(/*cardPresent=*/false);
  EXPECT_FALSE(run.protocol->Start());
  ASSERT_EQ(run.boxes.calls.size(), 1u);
  EXPECT_EQ(run.boxes.calls[0].text, "It failed in the update.");
  EXPECT_EQ(run.boxes.calls[0].style, MB_OK | MB_ICONERROR);
  EXPECT_EQ(run.view.shown, (std::vector<UpdateStep>{{0, 0, 97}}));
  EXPECT_FALSE(run.AnyTimerRunning());
  EXPECT_FALSE(run.port.readerRunning);
}

// The check is written while writes still succeed. writesFail then makes the start command's write
// fail after it is recorded, so both commands appear in writes. With the first-reply timer gone
// and the phase left at PHASE_FIRST_CHECK, only the overall timer remains, and it fires at exactly
// 600000 ms.
TEST(UpdateProtocolStart, AStartCommandThatCannotBeSentLeavesTheTenMinuteTimer) {
  UpdateRun run;
  ASSERT_TRUE(run.protocol->Start());
  EXPECT_EQ(run.protocol->phase(), PHASE_FIRST_CHECK);
  run.port.writesFail = true;
  // The advance stops one millisecond short of the overall timeout.
  run.Play({"OK", "+599999"});
  EXPECT_EQ(run.protocol->phase(), PHASE_FIRST_CHECK);
  EXPECT_FALSE(run.port.readerRunning);
  EXPECT_TRUE(run.boxes.calls.empty());
  run.Play({"+1"});
  ASSERT_EQ(run.boxes.calls.size(), 1u);
  EXPECT_EQ(run.boxes.calls[0].style, MB_OK | MB_ICONERROR);
  EXPECT_EQ(run.port.writes, (std::vector<std::string>{"ATE0V1Q0\r\n", "AT@KUPSTART\r\n"}));
}

TEST(UpdateProtocolDevice, RemovalLooksThreeTimesAndArrivalWaitsBeforeTheReopen) {
  UpdateRun run;
  ASSERT_TRUE(run.protocol->Start());
  run.Play(UpTo("FPL20"));
  EXPECT_EQ(run.port.writes.back(), kUpdateStartCommand);

  // A removal notice for another entry: the port is still listed after
  // three looks 500 ms apart, so it is reopened at once.
  const auto slept = run.loop.SleptMs();
  // A removal notice while the port is still listed sleeps twice (two 500 ms pauses between three
  // looks), then closes and reopens the port, so opens goes from 1 to 2.
  run.Play({"gone"});
  EXPECT_EQ(run.loop.SleptMs() - slept, 1000);
  EXPECT_EQ(run.port.opens, 2);
  EXPECT_TRUE(run.port.readerRunning);
  EXPECT_FALSE(run.protocol->removed());
  // TIMER_STEP stays stopped until the next step; the ten-minute timer holds.
  EXPECT_FALSE(run.loop.IsTimerRunning(run.window, TIMER_STEP));
  EXPECT_TRUE(run.loop.IsTimerRunning(run.window, TIMER_OVERALL));

  // Really gone, and the reopen fails until the card is back.
  run.Play({"pull"});
  // The pull closed the handle and cleared the open flag.
  EXPECT_TRUE(run.protocol->removed());
  EXPECT_EQ(run.port.Handle(PortKind::Diag), kInvalidPort);
  EXPECT_EQ(run.port.OpenFlags(), 0u);
  run.port.listed = true;  // listed before it can be opened
  const auto beforeArrival = run.loop.SleptMs();
  // Called directly rather than through "plug", so the card is listed yet still not openable. The
  // arrival sleeps 3000 ms, and the failed open arms TIMER_REOPEN.
  run.protocol->OnDeviceChange(platform::DBT_DEVICEARRIVAL);
  EXPECT_EQ(run.loop.SleptMs() - beforeArrival, 3000);
  EXPECT_TRUE(run.protocol->reconnected());
  EXPECT_TRUE(run.loop.IsTimerRunning(run.window, TIMER_REOPEN));
  // Three retries at one second each still fail, so opens stays 2.
  run.Play({"+3000"});
  EXPECT_EQ(run.port.opens, 2);
  run.port.openable = true;
  // The next retry opens the port: opens becomes 3, the flag is set, and the retry timer is not
  // armed again.
  run.Play({"+1000"});
  EXPECT_EQ(run.port.opens, 3);
  EXPECT_EQ(run.port.OpenFlags(), kDiagOpenBit);
  EXPECT_FALSE(run.loop.IsTimerRunning(run.window, TIMER_REOPEN));
  // A second arrival is ignored until the next removal.
  run.Play({"plug"});
  EXPECT_EQ(run.port.opens, 3);
  // FPL40 and then OK complete the run on the reopened handle.
  run.Play({"FPL40", "OK"});
  EXPECT_EQ(run.boxes.calls.at(0).text, LookupText(99));
  EXPECT_TRUE(run.port.misuse.empty());
}

// Every step of the run meets every way the card can misbehave: silent from
// there on, pulled (and back 5 s later, then reporting on), or one ERROR, an
// echo of the last command, a flood of noise lines or a line of garbage
// before it reports on. The run never outlives its time limits, and ends
// with the message that fault means.
TEST(UpdateProtocolFaults, EveryStepOutlivesEveryFaultWithItsMessage) {
  SetLanguage(kLanguageEnglish);
  const Outcome completed{kTextCompleted, MB_ICONINFORMATION};
  const Outcome failed{kTextFailed, MB_ICONERROR};
  // A rejected first-check reply fails with the information icon, unlike a timeout.
  const Outcome refused{kTextFailed, MB_ICONINFORMATION};
  // The progress tokens in order, without FPLEND; each run's remainder ends with the card's final
  // OK.
  const std::vector<std::string> reports = {
      "VERCFSTR", "VERCFCPL", "FDLSTART", "FDL20", "FDL40", "FDL60",      "FDL80",     "FDLEND",
      "FPLSTART", "FPL20",    "FPL40",    "FPL60", "FPL80", "RSTNOTISTR", "RSTNOTICPL"};
  struct Row {
    std::string step;     // the card's last word before the fault
    Outcome silent;       // when the card says nothing more
    platform::Millis at;  // ... at this virtual time from the start
  };
  // Before the step timer ends it: 70 s after the last report; during the
  // download only the ten-minute timer; in the rewrite the final check,
  // unanswered; once the rewrite is over, done.
  const std::vector<Row> rows = {
      {"", failed, 70000},  // the first check
      {"OK", failed, 70000},
      {"VERCFSTR", failed, 70000},
      {"VERCFCPL", failed, 70000},
      {"FDLSTART", failed, 600000},
      {"FDL20", failed, 600000},
      {"FDL40", failed, 600000},
      {"FDL60", failed, 600000},
      {"FDL80", failed, 600000},
      {"FDLEND", failed, 140000},
      {"FPLSTART", failed, 140000},
      {"FPL20", failed, 140000},
      {"FPL40", failed, 140000},
      {"FPL60", failed, 140000},
      {"FPL80", failed, 140000},
      {"FPLEND", completed, 70000},
      {"RSTNOTISTR", completed, 70000},
      {"RSTNOTICPL", completed, 70000},
  };
  // The rows add the first check, OK and FPLEND to the 15 reports, giving 18.
  ASSERT_EQ(rows.size(), reports.size() + 3);
  const std::vector<std::string> faults = {"silent", "pull", "error", "echo", "flood", "garbage"};
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Row& row = rows[r];
    const bool firstCheck = r == 0;
    // What the card has said, and what it would say after the fault.
    std::vector<std::string> before, after;
    // The first-check row plays nothing before the fault; every other row starts with the reply
    // OK.
    if (!firstCheck) before.push_back("OK");
    // Row r plays the first r - 1 reports before the fault and the rest after. For r = 5, that is
    // VERCFSTR through FDL20 (indices 0..3) before, and FDL40 onwards after.
    for (std::size_t i = 0; i < reports.size(); ++i) {
      (i + 2 <= r ? before : after).push_back(reports[i]);
    }
    // The remainder always ends with OK, which completes the run from whatever step it reached.
    after.push_back("OK");
    for (const std::string& fault : faults) {
      SCOPED_TRACE(row.step.empty() ? "first check, " + fault : row.step + ", " + fault);
      UpdateRun run;
      ASSERT_TRUE(run.protocol->Start());
      run.Play(before);
      ASSERT_FALSE(run.protocol->ended());
      Outcome expected = completed;
      // Silence, or a pull during the first check, is judged by when the run ends, not by lines
      // after it.
      if (fault == "silent" || (fault == "pull" && firstCheck)) {
        // Pulled during the first check, the card never hears it again.
        if (fault == "pull") run.Play({"pull", "+5000", "plug"});
        expected = fault == "silent" ? row.silent : failed;
        // A pull during the first check kills the first-reply timer and nothing more is sent, so
        // only the ten-minute timer can end the run.
        const platform::Millis at = fault == "silent" ? row.at : kOverallTimeoutMs;
        // Advances to one millisecond before the expected end, then one more, so the end time is
        // pinned exactly; subtracting TickCount accounts for the time already passed.
        run.Play({"+" + std::to_string(at - 1 - run.loop.TickCount())});
        EXPECT_FALSE(run.protocol->ended());
        run.Play({"+1"});
        ASSERT_TRUE(run.protocol->ended());
      } else {
        if (fault == "pull") {
          run.Play({"pull", "+5000", "plug", "+4000"});
        } else if (fault == "error") {
          run.Play({"ERROR"});
        } else if (fault == "echo") {
          // The echo is the command without its trailing \r\n: 8 characters of the check, 11 of
          // the start command.
          run.Play({std::string(firstCheck ? kCheckCommand : kUpdateStartCommand)
                        .substr(0, firstCheck ? 8 : 11)});
        } else if (fault == "flood") {
          // 600 lines that start with '+' but no digit, so Play delivers them as card lines. While
          // updating, each is ignored; during the first check, the first one ends the run and the
          // stopped reader drops the rest.
          run.Play(std::vector<std::string>(600, "+NOISE"));
        } else {
          // A 600-character run of x followed by printable punctuation; it matches no token.
          run.Play({std::string(600, 'x') + "!#$%&()*+,-./09:;<=>?@AZ[]^_`az{|}~"});
        }
        // During the first check, an ERROR, an echo, noise or garbage each end the run at once
        // with the failure text and the information icon.
        if (firstCheck) {
          // Only an accepted token answers the first check.
          expected = refused;
          EXPECT_TRUE(run.protocol->ended());
        } else {
          // After the first check the fault changes nothing, and the remaining reports then run on
          // to OK and complete.
          EXPECT_FALSE(run.protocol->ended());
          run.Play(after);
        }
        ASSERT_TRUE(run.protocol->ended());
      }
      EXPECT_EQ(*run.protocol->outcome(), expected);
      ASSERT_EQ(run.boxes.calls.size(), 1u);
      EXPECT_EQ(run.boxes.calls[0].text, LookupText(expected.text));
      EXPECT_EQ(run.view.ends, 1);
      // Every ending, however it is reached, leaves no timer, no reader and no misuse.
      EXPECT_FALSE(run.AnyTimerRunning());
      EXPECT_FALSE(run.port.readerRunning);
      EXPECT_TRUE(run.port.misuse.empty()) << run.port.misuse.front();
    }
  }
}

}  // namespace
}  // namespace vireo::kup
