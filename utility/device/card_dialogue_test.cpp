/*
 * Tests drive CardDialogue through the fixture's message loop, ports and window, ticking a
 * dialogue, feeding reply lines or advancing time past the 70 s reply time-out. Each case then
 * checks the commands written to each port, which ports are open, which reply timers still run,
 * the dialogue's getters and what the window was told. Cases that loop over a table call Reset at
 * the top of each pass. Many cases end by checking that ports.misuse is empty.
 */
#include "utility/device/card_dialogue.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "utility/device/card_test_support.h"
#include "utility/device/signal_image.h"

namespace vireo::device::testing {
namespace {

using Texts = std::vector<std::string>;
// The five reply time-out timers that HandleMessage routes to OnReplyTimeout; the tick timers 0
// and 1 are left out, so a running tick timer does not count as a pending reply.
constexpr unsigned kReplyTimers[] = {kSignalReplyTimer, kLedReplyTimer, kNumberReplyTimer,
                                     kDiagInitReplyTimer, kModemInitReplyTimer};

class CardDialogueTest : public CardFixture {
 protected:
  // True while any exchange on either port still waits for a reply, so ExpectClosed on one port
  // also needs the other dialogue to have no reply pending.
  bool AnyReplyTimerRunning() const {
    for (unsigned t : kReplyTimers) {
      if (Running(t)) return true;
    }
    return false;
  }
  // A closed port with no reader, no flag and no reply pending.
  void ExpectClosed(PortKind kind) {
    EXPECT_FALSE(Open(kind));
    EXPECT_EQ(ports.OpenFlags() & Bit(kind), 0u);
    EXPECT_FALSE(ports.port(kind).readerRunning);
    EXPECT_FALSE(AnyReplyTimerRunning());
  }
  // Drives the diagnostic dialogue of a silent card to its signal query.
  void DiagToSignalQuery() {
    Tick(kDiagTickTimer);
    Feed(PortKind::Diag, "OK");  // init -> LED
    Feed(PortKind::Diag, "OK");  // LED -> reopen, init
    Feed(PortKind::Diag, "OK");  // init -> signal query
    // The third OK finds ledSent_ set by the LED reply, so OnDiagLine moves to STEP_SIGNAL rather
    // than back to the LED step.
    ASSERT_EQ(ports.Texts(PortKind::Diag).back(), kSignalCommand);
  }
};

TEST_F(CardDialogueTest, FirstCycleSetsLedOnAFreshPortAndLaterCyclesOnlyPoll) {
  struct Case {
    std::function<int()> readLedOn;
    std::string ledCommand;
  };
  // DiagStep sends the on command for any non-zero reading, so 2 gives LEDSET=1, and with no
  // reader it takes 1.
  const Case cases[] = {
      {{}, "AT@LEDSET=1\r\n"},  // LED_ON absent: default on
      {[] { return 1; }, "AT@LEDSET=1\r\n"},
      {[] { return 0; }, "AT@LEDSET=0\r\n"},
      {[] { return 2; }, "AT@LEDSET=1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ledCommand);
    Reset(kLanguageJapanese, c.readLedOn);
    ports.AnswerEverything("3,0,1");
    loop.SetTimer(mainWindow, kDiagTickTimer, kCardTickMs);

    // The assertions below expect the whole first cycle, four writes over two port openings, to
    // have run by the end of this one second.
    loop.Advance(1000);
    const auto& w = ports.diag().writes;
    ASSERT_EQ(ports.Texts(PortKind::Diag),
              (Texts{"ATE0V1Q0\r\n", c.ledCommand, "ATE0V1Q0\r\n", "AT@HYBRRSSI?\r\n"}));
    // Init and LED share the first port; after the LED's OK, EndExchange closes it and DiagStep
    // opens a fresh one for the second init and the signal query.
    EXPECT_EQ(w[0].handle, w[1].handle);
    EXPECT_EQ(w[2].handle, w[3].handle);
    EXPECT_NE(w[0].handle, w[2].handle);  // closed after the LED, opened afresh
    EXPECT_EQ(ports.diag().openCount, 2);
    ExpectClosed(PortKind::Diag);
    EXPECT_FALSE(dialogue->DiagBusy());
    EXPECT_TRUE(dialogue->LedSent());
    EXPECT_EQ(dialogue->StatusImage(), 130);
    EXPECT_EQ(dialogue->TrayIcon(), 149);
    EXPECT_EQ(window.images.back(), 130);
    EXPECT_EQ(window.icons.back(), 149);

    // ledSent_ is now set, so the second cycle's init OK goes straight to the signal query: two
    // writes and no LED command.
    loop.Advance(1000);
    EXPECT_EQ(ports.Texts(PortKind::Diag),
              (Texts{"ATE0V1Q0\r\n", c.ledCommand, "ATE0V1Q0\r\n", "AT@HYBRRSSI?\r\n",
                     "ATE0V1Q0\r\n", "AT@HYBRRSSI?\r\n"}));
    ExpectClosed(PortKind::Diag);
    // The streamed message is evaluated only when the expectation fails, so front() is read only
    // when misuse holds an entry.
    EXPECT_TRUE(ports.misuse.empty()) << ports.misuse.front();
  }
}

TEST_F(CardDialogueTest, EchoBeforeOkDoesNotAdvanceEitherDialogue) {
  MakeDialogue();
  Tick(kDiagTickTimer);
  Tick(kModemTickTimer);
  // An echoed command trims to neither "OK" nor "ERROR", so both STEP_INIT handlers ignore it and
  // their init reply timers keep running.
  Feed(PortKind::Diag, "ATE0V1Q0");
  Feed(PortKind::Modem, "ATE0V1Q0");
  EXPECT_EQ(ports.Texts(PortKind::Diag), Texts{"ATE0V1Q0\r\n"});
  EXPECT_EQ(ports.Texts(PortKind::Modem), Texts{"ATE0V1Q0\r\n"});
  EXPECT_TRUE(Running(kDiagInitReplyTimer));
  EXPECT_TRUE(Running(kModemInitReplyTimer));

  Feed(PortKind::Diag, "OK");
  Feed(PortKind::Modem, " OK\r");  // final results compare trimmed
  EXPECT_EQ(ports.Texts(PortKind::Diag), (Texts{"ATE0V1Q0\r\n", "AT@LEDSET=1\r\n"}));
  EXPECT_EQ(ports.Texts(PortKind::Modem), (Texts{"ATE0V1Q0\r\n", "ATI6\r\n"}));
  EXPECT_FALSE(Running(kDiagInitReplyTimer));
  EXPECT_FALSE(Running(kModemInitReplyTimer));
  EXPECT_TRUE(Running(kLedReplyTimer));
  EXPECT_TRUE(Running(kNumberReplyTimer));
  EXPECT_TRUE(ports.misuse.empty());
}

TEST_F(CardDialogueTest, ErrorClosesThePortAndEndsTheCycleAtEveryStep) {
  struct Case {
    const char* step;
    PortKind kind;
    std::function<void()> driveToStep;
  };
  const Case cases[] = {
      {"diag init", PortKind::Diag, [this] { Tick(kDiagTickTimer); }},
      {"diag LED", PortKind::Diag,
       [this] {
         Tick(kDiagTickTimer);
         Feed(PortKind::Diag, "OK");
       }},
      {"diag signal", PortKind::Diag, [this] { DiagToSignalQuery(); }},
      {"modem init", PortKind::Modem, [this] { Tick(kModemTickTimer); }},
      {"modem number", PortKind::Modem,
       [this] {
         Tick(kModemTickTimer);
         Feed(PortKind::Modem, "OK");
         // This line becomes phoneNumber_; the ERROR that follows replaces it with "-" through
         // ForgetPhoneNumber.
         Feed(PortKind::Modem, "09012345678");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    Reset();
    c.driveToStep();
    ASSERT_TRUE(Open(c.kind));
    ASSERT_TRUE(AnyReplyTimerRunning());
    Feed(c.kind, "ERROR");
    ExpectClosed(c.kind);
    // The other dialogue was never ticked in this pass, so both flags are expected false.
    EXPECT_FALSE(dialogue->DiagBusy());
    EXPECT_FALSE(dialogue->ModemBusy());
    // Only a refused number query forgets the number.
    EXPECT_EQ(dialogue->PhoneNumber(), std::string(c.step) == "modem number" ? "-" : "");
    EXPECT_TRUE(ports.misuse.empty());
  }
}

TEST_F(CardDialogueTest, LedErrorIsRetriedByTheNextCycle) {
  MakeDialogue();
  Tick(kDiagTickTimer);
  Feed(PortKind::Diag, "OK");
  Feed(PortKind::Diag, "ERROR");
  ExpectClosed(PortKind::Diag);
  EXPECT_FALSE(dialogue->LedSent());

  // The ERROR left ledSent_ false, so this init OK picks STEP_LED again and the LED command is
  // sent a second time.
  Tick(kDiagTickTimer);
  Feed(PortKind::Diag, "OK");
  EXPECT_EQ(ports.Texts(PortKind::Diag),
            (Texts{"ATE0V1Q0\r\n", "AT@LEDSET=1\r\n", "ATE0V1Q0\r\n", "AT@LEDSET=1\r\n"}));
}

TEST_F(CardDialogueTest, SilentDiagPortIsClosedAfter70sAndTheNextTickStartsAfresh) {
  struct Case {
    const char* stall;
    Texts answered;  // commands the card still answers with "OK"
    std::string lastSent;
  };
  const Case cases[] = {
      {"init", {}, "ATE0V1Q0\r\n"},
      {"LED", {"ATE0V1Q0\r\n"}, "AT@LEDSET=1\r\n"},
      {"signal", {"ATE0V1Q0\r\n", "AT@LEDSET=1\r\n"}, "AT@HYBRRSSI?\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stall);
    Reset();
    // Only the listed commands get "OK", so the first unanswered command is the last one written
    // and its reply timer is left running.
    for (const std::string& command : c.answered) ports.diag().replies[command] = {"OK"};
    loop.SetTimer(mainWindow, kDiagTickTimer, kCardTickMs);
    loop.Advance(1000);
    ASSERT_EQ(ports.Texts(PortKind::Diag).back(), c.lastSent);
    const std::size_t sent = ports.diag().writes.size();

    // One millisecond short of the time-out the silent port is still open.
    loop.Advance(kReplyTimeoutMs - 1);
    EXPECT_TRUE(Open(PortKind::Diag));
    const int silent = ports.diag().handle;
    const int opens = ports.diag().openCount;
    // By the end of this second the time-out has ended the exchange and cleared diagBusy_, and a
    // tick has opened a new port and sent the init.
    loop.Advance(1000);
    // Closed at the time-out; the next tick opened a port afresh.
    EXPECT_EQ(ports.diag().openCount, opens + 1);
    EXPECT_NE(ports.diag().handle, silent);
    ASSERT_GT(ports.diag().writes.size(), sent);
    EXPECT_EQ(ports.Texts(PortKind::Diag)[sent], "ATE0V1Q0\r\n");
    EXPECT_TRUE(ports.misuse.empty());
  }
}

TEST_F(CardDialogueTest, SilentModemPortIsClosedAfter70sAndRetriedOnTheNextTick) {
  struct Case {
    const char* stall;
    bool answersInit;
  };
  for (const Case c : {Case{"init", false}, Case{"number", true}}) {
    SCOPED_TRACE(c.stall);
    Reset();
    Tick(kModemTickTimer);
    if (c.answersInit) Feed(PortKind::Modem, "OK");
    // ModemStep clears the flag right after sending the init, and the number query that follows an
    // init OK leaves it unchanged.
    EXPECT_FALSE(dialogue->ModemBusy());

    loop.Advance(kReplyTimeoutMs);
    ExpectClosed(PortKind::Modem);
    Tick(kModemTickTimer);
    // The number is still empty, so the next tick's ModemStep opens the port again and sends a new
    // init.
    EXPECT_EQ(ports.modem().openCount, 2);
    EXPECT_EQ(ports.Texts(PortKind::Modem).back(), "ATE0V1Q0\r\n");
    EXPECT_TRUE(ports.misuse.empty());
  }
}

// A tick while the number is awaited sends ATI6 again and holds the busy
// flag; a card that never answers must not stop the modem dialogue for good.
TEST_F(CardDialogueTest, ModemDialogueResumesAfterAMissedNumberReply) {
  Reset();
  ports.modem().replies["ATE0V1Q0\r\n"] = {"OK"};
  loop.SetTimer(mainWindow, kModemTickTimer, kCardTickMs);
  loop.Advance(2000);
  ASSERT_EQ(ports.Texts(PortKind::Modem).back(), "ATI6\r\n");
  // The second tick found the port still open and sent ATI6 again; ModemStep's open-port branch
  // never clears the flag, so only a reply or the time-out can.
  EXPECT_TRUE(dialogue->ModemBusy());

  loop.Advance(kReplyTimeoutMs);
  // OnReplyTimeout ends the exchange and clears modemBusy_ for the modem's timer.
  EXPECT_FALSE(dialogue->ModemBusy());
  const int opens = ports.modem().openCount;
  loop.Advance(1000);
  EXPECT_EQ(ports.modem().openCount, opens + 1);
  EXPECT_EQ(ports.Texts(PortKind::Modem).back(), "ATI6\r\n");
  EXPECT_TRUE(ports.misuse.empty());
}

// The window thread pauses only for readers that ran: one per reply taken,
// none for the stop before each command on a freshly opened or answered port.
TEST_F(CardDialogueTest, ASignalCycleHoldsTheWindowThreadOnlyForItsTwoReaders) {
  Reset();
  ports.AnswerEverything();
  Tick(kDiagTickTimer);
  // The first cycle leaves ledSent_ set, so the measured cycle below is just init and signal query
  // on one port.
  loop.Advance(1000);  // the first cycle, with its LED command
  ASSERT_FALSE(dialogue->DiagBusy());
  const platform::Millis slept = loop.SleptMs();
  Tick(kDiagTickTimer);
  loop.RunPending();
  ASSERT_FALSE(dialogue->DiagBusy());
  EXPECT_EQ(ports.Texts(PortKind::Diag).back(), "AT@HYBRRSSI?\r\n");
  EXPECT_EQ(loop.SleptMs() - slept, 2 * FakeCardPorts::kStopReaderPauseMs);
}

TEST_F(CardDialogueTest, PhoneNumberIsTheLastLineBeforeOkAndIsReadOnce) {
  MakeDialogue();
  Tick(kModemTickTimer);
  Feed(PortKind::Modem, "OK");
  Feed(PortKind::Modem, "09011112222");
  Feed(PortKind::Modem, "09033334444");
  // Number lines only overwrite phoneNumber_; the buttons are updated on the final OK.
  EXPECT_EQ(window.connectButtonUpdates, 0);
  Feed(PortKind::Modem, "OK");
  EXPECT_EQ(dialogue->PhoneNumber(), "09033334444");
  ExpectClosed(PortKind::Modem);
  EXPECT_FALSE(dialogue->ModemBusy());
  // The OK path redraws once; ForgetPhoneNumber, the other redraw, was not called.
  EXPECT_EQ(window.toolRedraws, 1);
  EXPECT_EQ(window.connectButtonUpdates, 1);

  // The number is known: later ticks leave the port alone.
  Tick(kModemTickTimer);
  // modemStep_ is reset to STEP_INIT on each tick, and with a known number and a closed port
  // ModemStep opens nothing and clears the flag.
  Tick(kModemTickTimer);
  EXPECT_EQ(ports.modem().openAttempts, 1);
  EXPECT_FALSE(dialogue->ModemBusy());
}

TEST_F(CardDialogueTest, LateInitOkAsksForTheNumberTwice) {
  MakeDialogue();
  Tick(kModemTickTimer);  // open, init; busy cleared
  Tick(kModemTickTimer);  // the init is unanswered: the open port is asked at once
  EXPECT_EQ(ports.Texts(PortKind::Modem), (Texts{"ATE0V1Q0\r\n", "ATI6\r\n"}));
  EXPECT_TRUE(dialogue->ModemBusy());
  Tick(kModemTickTimer);  // busy: nothing
  const int firstHandle = ports.modem().handle;

  // The second tick had reset modemStep_ to STEP_INIT, so this late OK counts as the init answer
  // and ModemStep asks for the number once more on the open port.
  Feed(PortKind::Modem, "OK");  // the late answer to the init
  EXPECT_EQ(ports.Texts(PortKind::Modem), (Texts{"ATE0V1Q0\r\n", "ATI6\r\n", "ATI6\r\n"}));
  Feed(PortKind::Modem, "09012345678");
  Feed(PortKind::Modem, "OK");
  ExpectClosed(PortKind::Modem);
  EXPECT_FALSE(dialogue->ModemBusy());

  // The answer to the second query arrives from the closed port: dropped.
  loop.PostMessage(mainWindow, FakeCardPorts::LineFromHandle(firstHandle, "09099999999"));
  loop.PostMessage(mainWindow, FakeCardPorts::LineFromHandle(firstHandle, "OK"));
  // OnCardLine matches the handle against the current ports only; the closed port's handle matches
  // neither, so neither line reaches OnModemLine.
  loop.RunPending();
  EXPECT_EQ(dialogue->PhoneNumber(), "09012345678");
  EXPECT_EQ(window.connectButtonUpdates, 1);
  EXPECT_TRUE(ports.misuse.empty());
}

TEST_F(CardDialogueTest, WithoutCardShowsNoCardAndRetriesEveryTick) {
  for (const int language : {kLanguageJapanese, kLanguageEnglish}) {
    SCOPED_TRACE(language);
    Reset(language);
    const SignalPicture noCard = NoCardPicture(language);
    EXPECT_EQ(dialogue->StatusImage(), noCard.image);  // before any tick
    EXPECT_EQ(dialogue->TrayIcon(), noCard.icon);
    EXPECT_EQ(dialogue->PhoneNumber(), "");

    ports.PlugCard(false);
    loop.SetTimer(mainWindow, kDiagTickTimer, kCardTickMs);
    loop.SetTimer(mainWindow, kModemTickTimer, kCardTickMs);
    loop.Advance(3000);
    // A failed open clears each busy flag at once, so every tick tries to open again.
    EXPECT_EQ(ports.diag().openAttempts, 3);
    EXPECT_EQ(ports.modem().openAttempts, 3);
    EXPECT_EQ(window.images, std::vector<int>(3, noCard.image));
    EXPECT_EQ(window.icons, std::vector<int>(3, noCard.icon));
    // Each failed modem open calls ForgetPhoneNumber, which sets "-" and redraws the Tool page,
    // giving three redraws.
    EXPECT_EQ(dialogue->PhoneNumber(), "-");
    EXPECT_EQ(window.toolRedraws, 3);
    EXPECT_FALSE(dialogue->DiagBusy());
    EXPECT_FALSE(dialogue->ModemBusy());

    // The card comes back: the next ticks find it.
    ports.PlugCard(true);
    // "-" counts as unknown in ModemStep just as empty does, so the next modem tick opens the port
    // again.
    ports.AnswerEverything("0,4,4", "09012345678");
    loop.Advance(1000);
    EXPECT_EQ(dialogue->StatusImage(), 138);
    EXPECT_EQ(dialogue->PhoneNumber(), "09012345678");
  }
}

TEST_F(CardDialogueTest, CancelStopsThePendingReplyTimerAndLeavesPortsOpen) {
  struct Case {
    const char* step;
    PortKind kind;
    unsigned timer;
    std::function<void()> driveToStep;
  };
  const Case cases[] = {
      {"diag init", PortKind::Diag, kDiagInitReplyTimer, [this] { Tick(kDiagTickTimer); }},
      {"diag LED", PortKind::Diag, kLedReplyTimer,
       [this] {
         Tick(kDiagTickTimer);
         Feed(PortKind::Diag, "OK");
       }},
      {"diag signal", PortKind::Diag, kSignalReplyTimer, [this] { DiagToSignalQuery(); }},
      {"modem init", PortKind::Modem, kModemInitReplyTimer, [this] { Tick(kModemTickTimer); }},
      {"modem number", PortKind::Modem, kNumberReplyTimer,
       [this] {
         Tick(kModemTickTimer);
         Feed(PortKind::Modem, "OK");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    Reset();
    c.driveToStep();
    ASSERT_TRUE(Running(c.timer));
    // CancelCardReplies stops the timer matching each dialogue's step and clears both busy flags
    // without touching the ports.
    loop.PostMessage(mainWindow, Msg(WM_CANCEL_CARD_REPLIES));
    loop.RunPending();
    EXPECT_FALSE(Running(c.timer));
    EXPECT_FALSE(dialogue->DiagBusy());
    EXPECT_FALSE(dialogue->ModemBusy());
    // No reply timer is left to fire, so nothing closes the port.
    loop.Advance(kReplyTimeoutMs);
    EXPECT_TRUE(Open(c.kind));  // closing is the caller's business
    EXPECT_TRUE(ports.misuse.empty());
  }
  EXPECT_TRUE(otherMessages.empty());
}

TEST_F(CardDialogueTest, LinesFromPortsThatAreNotCurrentAreDropped) {
  MakeDialogue();
  Tick(kDiagTickTimer);
  const int firstHandle = ports.diag().handle;
  Feed(PortKind::Diag, "OK");  // -> LED
  Feed(PortKind::Diag, "OK");  // -> closed, reopened with a new handle, init
  ASSERT_NE(ports.diag().handle, firstHandle);
  ASSERT_EQ(ports.diag().writes.size(), 3u);

  // The first handle was closed after the LED reply, kInvalidPort is dropped at once, and 4242
  // matches neither port.
  for (const int handle : {firstHandle, kInvalidPort, 4242}) {
    loop.PostMessage(mainWindow, FakeCardPorts::LineFromHandle(handle, "OK"));
  }
  loop.RunPending();
  EXPECT_EQ(ports.diag().writes.size(), 3u);
  // The dialogue still waits for the fresh port's init answer.
  EXPECT_EQ(dialogue->DiagStepValue(), STEP_INIT);
  // Nor taken for the closed modem port, whose handle is invalid too.
  EXPECT_EQ(window.toolRedraws, 0);
  EXPECT_EQ(window.connectButtonUpdates, 0);

  Feed(PortKind::Diag, "OK");
  EXPECT_EQ(ports.Texts(PortKind::Diag).back(), "AT@HYBRRSSI?\r\n");
  EXPECT_TRUE(otherMessages.empty());  // every line was taken by the dialogue
}

TEST_F(CardDialogueTest, ReplyTimeoutOfATimerNoLongerRunningDoesNothing) {
  MakeDialogue();
  Tick(kDiagTickTimer);  // reply timer 107 runs, 101 does not
  // Timer 101 is not running, and OnReplyTimeout goes past KillTimer only when it succeeds, so the
  // port and timer 107 are left alone.
  dialogue->OnReplyTimeout(kSignalReplyTimer);
  EXPECT_TRUE(Open(PortKind::Diag));
  EXPECT_TRUE(Running(kDiagInitReplyTimer));
  dialogue->OnReplyTimeout(kDiagInitReplyTimer);
  ExpectClosed(PortKind::Diag);
}

TEST_F(CardDialogueTest, FailedWriteClosesThePort) {
  MakeDialogue();
  ports.diag().writesFail = true;
  ports.modem().writesFail = true;
  Tick(kDiagTickTimer);
  Tick(kModemTickTimer);
  ExpectClosed(PortKind::Diag);
  ExpectClosed(PortKind::Modem);
  // Only the modem dialogue tries again on its next tick; the diagnostic one
  // waits for a reset, as after a time-out.
  EXPECT_TRUE(dialogue->DiagBusy());
  EXPECT_FALSE(dialogue->ModemBusy());
  Tick(kDiagTickTimer);
  Tick(kModemTickTimer);
  EXPECT_EQ(ports.diag().openAttempts, 1);
  EXPECT_EQ(ports.modem().openAttempts, 2);
  EXPECT_TRUE(ports.misuse.empty());
}

TEST_F(CardDialogueTest, LanguageChangeSwapsWordedPicturesAndResendsLed) {
  MakeDialogue(kLanguageJapanese);
  ports.AnswerEverything("0,0,1");
  Tick(kDiagTickTimer);
  loop.RunPending();
  // The first cycle ran with every command answered, leaving ledSent_ set.
  ASSERT_EQ(dialogue->StatusImage(), 126);
  ASSERT_TRUE(dialogue->LedSent());

  dialogue->ShowInLanguage(kLanguageEnglish);
  dialogue->ClearLedSent();
  // ShowInLanguage maps the current image and icon through StatusImageInLanguage and
  // TrayIconInLanguage and passes both to the window.
  EXPECT_EQ(dialogue->StatusImage(), 132);
  EXPECT_EQ(dialogue->TrayIcon(), 139);
  EXPECT_EQ(window.images.back(), 132);
  EXPECT_EQ(window.icons.back(), 139);
  Tick(kDiagTickTimer);
  loop.RunPending();
  // Writes 0 to 3 are the first cycle and 4 the second init; ClearLedSent with the dialogue idle
  // left ledClearedInFlight_ false and ledSent_ false, so write 5 is the LED command again.
  EXPECT_EQ(ports.Texts(PortKind::Diag)[5], "AT@LEDSET=1\r\n");
}

// The LED setting changes while the old setting's command awaits its reply:
// the card gets the new setting in the same cycle, not never.
TEST_F(CardDialogueTest, LedChangedWhileItsCommandAwaitsTheReplyIsSentAgain) {
  int ledOn = 1;
  Reset(kLanguageJapanese, [&] { return ledOn; });
  Tick(kDiagTickTimer);
  Feed(PortKind::Diag, "OK");  // init -> LED
  ASSERT_EQ(ports.Texts(PortKind::Diag).back(), kLedOnCommand);
  ledOn = 0;
  // The dialogue is busy at STEP_LED with ledSent_ false, so ClearLedSent sets
  // ledClearedInFlight_.
  dialogue->ClearLedSent();
  Feed(PortKind::Diag, "OK");  // the old command's reply -> reopen, init
  // The OK sets ledSent_ to the negation of ledClearedInFlight_, so it stays false and the
  // reopened port's init leads to the LED step.
  EXPECT_FALSE(dialogue->LedSent());
  Feed(PortKind::Diag, "OK");  // init -> LED again
  // DiagStep reads the LED setting again when it sends, so the new value 0 gives the off command.
  EXPECT_EQ(ports.Texts(PortKind::Diag).back(), kLedOffCommand);
  Feed(PortKind::Diag, "OK");
  EXPECT_TRUE(dialogue->LedSent());
  Feed(PortKind::Diag, "OK");  // init -> signal query
  EXPECT_EQ(ports.Texts(PortKind::Diag).back(), kSignalCommand);
}

TEST_F(CardDialogueTest, OtherMessagesAreLeftToTheWindow) {
  MakeDialogue();
  // HandleMessage's timer switch returns false in its default case, so timers 2 and 3 are left to
  // the window.
  for (platform::Message m : {Msg(platform::WM_TIMER, kConnectionWatchTimer),
                              Msg(platform::WM_TIMER, 3), Msg(0x1406), Msg(0x8001)}) {
    EXPECT_FALSE(dialogue->HandleMessage(m)) << m.id << "/" << m.wParam;
  }
}

}  // namespace
}  // namespace vireo::device::testing
