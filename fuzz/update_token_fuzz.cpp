// An update run driven by arbitrary card lines, pulls, plugs and waits. The
// input is cut into words at '\n'; a word starting with byte 1 waits its
// second byte times ten seconds, 2 pulls the card, 3 plugs it back, 4 is a
// removal notice while the card stays, 5 a line from a port no longer
// current; any other word is a line from the card.
//
// Held to the protocol's promises: the channel is used by its rules, a run
// ends at most once with one message and one close of the window, nothing
// moves after the end, the bars stay within 0-100, and a card that falls
// silent ends the run within the overall and final-check times. Every line
// is also checked against the token table: only its exact words are tokens.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kup/fake_diag_port.h"
#include "kup/update_protocol.h"
#include "platform/notices.h"
#include "platform/testing/recording_message_box.h"
#include "platform/testing/virtual_message_loop.h"

namespace {

using namespace vireo;
using namespace vireo::kup;

void Check(bool ok) {
  if (!ok) std::abort();
}

class RecordingWindow : public UpdateWindow {
 public:
  void ShowStep(const UpdateStep& row) override {
    Check(row.overall >= 0 && row.overall <= 100 && row.phase >= 0 && row.phase <= 100);
    ++shown;
  }
  void EndRun() override { ++ends; }
  WindowId Owner() const override { return 7; }
  int shown = 0;
  int ends = 0;
};

// A token is one of the table's words: capitals and digits, nothing else.
void CheckToken(std::string_view line) {
  const TokenResult token = ParseToken(line);
  const TokenResult none{false, kNoStep};
  if (token == none && line != "ERROR") return;
  Check(!line.empty() && line.size() <= 10);
  for (char c : line) Check((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
  Check(token.index >= 0 && token.index <= kNoStep);
  Check(!token.accepted || token.index <= 15 || token.index == kNoStep);
  Check(token.accepted || token.index >= 16);
}

struct Run {
  platform::VirtualMessageLoop loop;
  testing::FakeDiagPort port;
  RecordingMessageBox boxes;
  RecordingWindow view;
  platform::WindowHandle window = 0;
  std::unique_ptr<UpdateProtocol> protocol;
  int staleHandle = 999;

  Run() {
    window = loop.Register([this](platform::Message& m) -> std::intptr_t {
      protocol->HandleMessage(m);
      return 0;
    });
    protocol = std::make_unique<UpdateProtocol>(loop, window, port, boxes, view);
    port.OpenAtStart();
  }

  void Deliver(int handle, std::string_view line) {
    if (!port.readerRunning) return;
    platform::Message m{
        WM_CARD_LINE, static_cast<std::uintptr_t>(static_cast<std::intptr_t>(handle)), 0, {}};
    m.payload = CardLine{std::string(line)};
    loop.PostMessage(window, std::move(m));
  }

  void Play(std::string_view word) {
    const char kind = word.empty() ? 0 : word[0];
    if (kind == 1) {
      loop.Advance(word.size() > 1 ? static_cast<unsigned char>(word[1]) * 10000 : 1000);
    } else if (kind == 2) {
      if (port.Handle(PortKind::Diag) != kInvalidPort) staleHandle = port.Handle(PortKind::Diag);
      port.Pull();
      protocol->OnDeviceChange(platform::DBT_DEVICEREMOVECOMPLETE);
    } else if (kind == 3) {
      port.Plug();
      protocol->OnDeviceChange(platform::DBT_DEVICEARRIVAL);
    } else if (kind == 4) {
      protocol->OnDeviceChange(platform::DBT_DEVICEREMOVECOMPLETE);
    } else if (kind == 5) {
      Deliver(staleHandle, word.substr(1));
    } else {
      CheckToken(word);
      Deliver(port.Handle(PortKind::Diag), word);
    }
    loop.RunPending();
  }

  // What holds after every event.
  void CheckState(int shownAtEnd) {
    Check(port.misuse.empty());
    Check(boxes.calls.size() == (protocol->ended() ? 1u : 0u));
    Check(view.ends == (protocol->ended() ? 1 : 0));
    if (!protocol->ended()) return;
    Check(!port.readerRunning);
    Check(view.shown == shownAtEnd);
    const int status = ExitStatus(protocol->outcome());
    Check(status >= 0 && status <= 2);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Run run;
  if (!run.protocol->Start()) {
    Check(run.protocol->ended());
    return 0;
  }
  int shownAtEnd = -1;
  while (true) {
    const std::size_t end = input.find('\n');
    run.Play(input.substr(0, end));
    if (run.protocol->ended() && shownAtEnd < 0) shownAtEnd = run.view.shown;
    run.CheckState(shownAtEnd);
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  // The card falls silent: the run ends within the overall time and one
  // final check, with the arrival's settling pause to spare.
  run.loop.Advance(kOverallTimeoutMs + kFinalCheckTimeoutMs + kArrivalSettleMs + 1000);
  Check(run.protocol->ended());
  if (shownAtEnd < 0) shownAtEnd = run.view.shown;
  run.CheckState(shownAtEnd);
  return 0;
}
