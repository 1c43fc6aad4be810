// The card's phone number as the modem-port dialogue reads it from the reply
// to "ATI6": the reply bytes (cut into reads at every occurrence of the first
// byte) go through the port's line cutting into the dialogue. Held to the
// dialogue's rules, written plainly below: the last line that is neither "OK"
// nor "ERROR" is the number, "OK" ends the exchange keeping it, "ERROR" ends
// it with no number ("-"); lines after the end, from a closed port, change
// nothing. The number never holds a line feed, the channel is used by its
// rules, and a known number is not asked for again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/line_cutter.h"
#include "platform/testing/virtual_message_loop.h"
#include "utility/device/card_dialogue.h"
#include "utility/device/fake_card_ports.h"

namespace {

using namespace vireo;
using namespace vireo::device;

void Check(bool ok) {
  if (!ok) std::abort();
}

class QuietWindow : public CardWindow {
 public:
  void SetStatusImage(int) override {}
  void SetTrayIcon(int) override {}
  void RedrawToolPageIfActive() override {}
  void SetConnectButtonsForDefaultProfile() override {}
};

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsLineSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsLineSpace(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char split = static_cast<char>(data[0]);
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);

  platform::VirtualMessageLoop loop;
  const platform::WindowHandle window = loop.Register([](platform::Message&) { return 0; });
  testing::FakeCardPorts ports;
  QuietWindow view;
  CardDialogue dialogue(loop, window, ports, view);

  dialogue.OnModemTick();
  const int handle = ports.Handle(PortKind::Modem);
  Check(handle != kInvalidPort);
  dialogue.OnCardLine(handle, "OK");  // the initialisation's answer: "ATI6" follows
  Check(dialogue.ModemStepValue() == STEP_NUMBER && ports.modem().readerRunning);

  const std::string none = "-";
  std::string expected = dialogue.PhoneNumber();
  bool open = true;
  LineCutter cutter;
  while (true) {
    const std::size_t end = rest.find(split);
    cutter.Append(rest.substr(0, end));
    for (std::string& line : cutter.Cut()) {
      if (open) {
        const std::string_view word = Trimmed(line);
        if (word == "OK" || word == "ERROR") {
          open = false;
          if (word == "ERROR") expected = none;
        } else {
          expected = line;
        }
      }
      dialogue.OnCardLine(handle, std::move(line));
      Check(dialogue.PhoneNumber() == expected);
      Check(dialogue.PhoneNumber().find('\n') == std::string::npos);
      Check(open == (ports.Handle(PortKind::Modem) == handle));
      Check(ports.misuse.empty());
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (open) return 0;

  Check(!dialogue.ModemBusy() && !ports.modem().readerRunning);
  Check(!loop.IsTimerRunning(window, kNumberReplyTimer));
  // The next tick opens the port again only when no number is known.
  const int attempts = ports.modem().openAttempts;
  dialogue.OnModemTick();
  const bool known = !expected.empty() && expected != none;
  Check(ports.modem().openAttempts == attempts + (known ? 0 : 1));
  Check(ports.misuse.empty());
  return 0;
}
