/*
 * Tests UpdatePageModel::OnStart against a virtual message loop, fake card ports, a recording
 * message box and a shell that records runs. The HandOver fixture logs the cancel message, the
 * hide and the run into one events list, so each test can check their order. The shell also notes
 * whether any port was still held at the moment VireoKup would start.
 */
#include "utility/update/update_page_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/language.h"
#include "common/text_table.h"
#include "platform/linux/posix_shell.h"
#include "platform/testing/recording_message_box.h"
#include "platform/testing/virtual_message_loop.h"
#include "utility/device/card_dialogue.h"
#include "utility/device/fake_card_ports.h"

namespace vireo::update {
namespace {

using device::testing::FakeCardPorts;

// Records each run asked for, with the card ports as they stood then.
class RecordingShell : public platform::PosixShell {
 public:
  RecordingShell(std::vector<std::string>& events, CardPorts& ports)
      : events_(events), ports_(ports) {}
  std::string ProgramDir() override { return programDir; }
  // Nothing is run: the request is logged and the starts field is returned.
  bool SpawnAndWait(const std::string& program, const std::string& argument) override {
    events_.push_back("run " + program + " [" + argument + "]");
    // Any valid handle or any set open flag counts as a port still held.
    portsOpenAtRun = ports_.Handle(PortKind::Diag) != kInvalidPort ||
                     ports_.Handle(PortKind::Modem) != kInvalidPort || ports_.OpenFlags() != 0;
    return starts;
  }
  std::string programDir = "/opt/vireo/bin";
  bool starts = true;
  // This stays true until a run checks, so a test that expects false also fails when no run
  // happened.
  bool portsOpenAtRun = true;

 private:
  std::vector<std::string>& events_;
  CardPorts& ports_;
};

// Members are built in declaration order. Loop, ports, boxes, events and shell already exist, and
// mainWindow is already 0, when model's initialiser calls Register().
struct HandOver {
  platform::VirtualMessageLoop loop;
  FakeCardPorts ports{&loop};
  RecordingMessageBox boxes;
  std::vector<std::string> events;
  RecordingShell shell{events, ports};
  platform::WindowHandle mainWindow = 0;
  UpdatePageModel model{UpdatePageServices{loop, ports, boxes, shell, Register(),
                                           [this] { events.push_back("hide"); }}};

  platform::WindowHandle Register() {
    mainWindow = loop.Register([this](platform::Message& m) -> std::intptr_t {
      if (m.id == device::WM_CANCEL_CARD_REPLIES) {
        // Sent, not posted: it is handled before the ports go.
        events.push_back(ports.OpenFlags() == (kDiagOpenBit | kModemOpenBit) ? "cancel, ports open"
                                                                             : "cancel");
      }
      return 0;
    });
    return mainWindow;
  }

  // Both ports open with their readers running, as in the middle of a cycle.
  void OpenPorts() {
    // Both flags and both readers are set, so each ReleasePort has a reader to stop and a handle
    // to close.
    for (PortKind kind : {PortKind::Diag, PortKind::Modem}) {
      ASSERT_TRUE(ports.FindAndOpenPort(kind));
      ports.SetOpenFlag(kind, true);
      ports.StartReader(mainWindow, kind);
    }
  }
};

TEST(UpdatePage, YesHandsTheCardOverBeforeVireoKupRuns) {
  SetLanguage(kLanguageEnglish);
  HandOver h;
  h.OpenPorts();
  h.boxes.answers = {IDYES};
  EXPECT_EQ(h.model.OnStart(), StartOutcome::Ran);
  // On success only the question box is shown.
  ASSERT_EQ(h.boxes.calls.size(), 1u);
  EXPECT_EQ(h.boxes.calls[0].text,
            "Please connect the AC power supply of PC.\nPlease do not detach the terminal while "
            "updating it. \nAfter it begins, it is not possible to discontinue it until "
            "completing it. ");
  EXPECT_EQ(h.boxes.calls[0].caption, "Vireo Utility");
  EXPECT_EQ(h.boxes.calls[0].style, MB_YESNO | MB_ICONQUESTION);
  // The run gets an empty argument, which the shell logs as [].
  EXPECT_EQ(h.events, (std::vector<std::string>{"cancel, ports open", "hide",
                                                "run /opt/vireo/bin/VireoKup []"}));
  EXPECT_FALSE(h.shell.portsOpenAtRun);
  EXPECT_FALSE(h.ports.modem().readerRunning);
  EXPECT_FALSE(h.ports.diag().readerRunning);
  // The message after << is built only on failure, when misuse holds an entry.
  EXPECT_TRUE(h.ports.misuse.empty()) << h.ports.misuse.front();
  // The hand-over's pause, and one for each port's running reader stopped.
  EXPECT_EQ(h.loop.SleptMs(), 500 + 2 * FakeCardPorts::kStopReaderPauseMs);
  // Nothing reopens them: the main window's own card handling does, later.
  EXPECT_EQ(h.ports.diag().openCount, 1);
}

TEST(UpdatePage, AnythingButYesChangesNothing) {
  // Each answer gets a fresh HandOver; 0 covers an answer that is neither button.
  for (int answer : {IDNO, IDCANCEL, 0}) {
    HandOver h;
    h.OpenPorts();
    h.boxes.answers = {answer};
    EXPECT_EQ(h.model.OnStart(), StartOutcome::Declined);
    // No cancel, hide or run was logged. The ports keep both flags and readers, and nothing slept.
    EXPECT_TRUE(h.events.empty());
    EXPECT_EQ(h.ports.OpenFlags(), kDiagOpenBit | kModemOpenBit);
    EXPECT_TRUE(h.ports.diag().readerRunning);
    EXPECT_EQ(h.loop.SleptMs(), 0);
  }
}

TEST(UpdatePage, VireoKupThatCannotStartGivesText114WithTheWindowPutAway) {
  SetLanguage(kLanguageJapanese);
  struct Case {
    const char* name;
    std::string programDir;
    bool starts;
    std::vector<std::string> events;
  };
  // The first case reaches the shell and fails. The second stops at the empty path, so no run is
  // logged, yet the window is still hidden.
  const Case cases[] = {
      {"missing program",
       "/opt/vireo/bin",
       false,
       {"cancel, ports open", "hide", "run /opt/vireo/bin/VireoKup []"}},
      {"own path unknown", "", true, {"cancel, ports open", "hide"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandOver h;
    h.OpenPorts();
    h.shell.programDir = c.programDir;
    h.shell.starts = c.starts;
    h.boxes.answers = {IDYES};
    EXPECT_EQ(h.model.OnStart(), StartOutcome::CouldNotStart);
    EXPECT_EQ(h.events, c.events);
    // Two boxes are shown: the question, then text 114 in the current language.
    ASSERT_EQ(h.boxes.calls.size(), 2u);
    EXPECT_EQ(h.boxes.calls[1].text, "ケータイアップデートに失敗しました。");
    EXPECT_EQ(h.boxes.calls[1].caption, "Vireo ユーティリティ");
    EXPECT_EQ(h.boxes.calls[1].style, MB_OK | MB_ICONERROR);
    // The ports stay released after a failure; OnStart does not reopen them.
    EXPECT_EQ(h.ports.Handle(PortKind::Diag), kInvalidPort);
    EXPECT_EQ(h.ports.Handle(PortKind::Modem), kInvalidPort);
    EXPECT_EQ(h.ports.OpenFlags(), 0u);
  }
}

// A port held without its open flag is released too: VireoKup could not
// have it otherwise.
TEST(UpdatePage, APortOpenWithoutItsFlagIsReleasedToo) {
  HandOver h;
  // Diag is opened with no flag and no reader, so only its handle makes ReleasePort act.
  ASSERT_TRUE(h.ports.FindAndOpenPort(PortKind::Diag));
  h.boxes.answers = {IDYES};
  EXPECT_EQ(h.model.OnStart(), StartOutcome::Ran);
  EXPECT_FALSE(h.shell.portsOpenAtRun);
}

TEST(UpdatePage, Layout) {
  // 567 - 20 = 547 and 567 - 100 = 467.
  EXPECT_EQ(GroupBoxRect(567), (Rect{10, 10, 547, 60}));
  EXPECT_EQ(StartButtonRect(567), (Rect{467, 30, 80, 20}));
}

}  // namespace
}  // namespace vireo::update
