// The ini file's rules over arbitrary text, and the user list kept in it.
// The bytes pick a section, a key, a value and a user name, the rest is the
// file. Held to the promises:
// - reading and writing back without a change gives the same bytes;
// - a write changes one line (or adds the key, or the section and the key)
//   and keeps every other line, and the key then reads as the value trimmed;
//   a write refused changes nothing;
// - appending a user keeps every user that was listed, under the same index,
//   and lists the new one under the old count.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii_text.h"
#include "common/user_list.h"
#include "platform/ini_document.h"
#include "platform/ini_file.h"

namespace {

using vireo::platform::IniDocument;
using vireo::platform::IniFile;

void Check(bool ok) {
  if (!ok) std::abort();
}

// `after` is `before` with lines replaced or added in one place only: the
// lines in front of and behind that place are the same.
bool OneChange(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  if (after.size() < before.size() || after.size() > before.size() + 2) return false;
  std::size_t front = 0;
  while (front < before.size() && before[front] == after[front]) ++front;
  std::size_t back = 0;
  while (back < before.size() - front &&
         before[before.size() - 1 - back] == after[after.size() - 1 - back]) {
    ++back;
  }
  return before.size() - front - back <= 1;  // at most one line differs
}

std::map<long long, std::string> Listed(IniFile::Edit& edit) {
  using namespace vireo;
  const auto section = edit.GetSection(kUserListSection);
  return ListedUsers(UserCount(section), section);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string section = in.ConsumeRandomLengthString(16);
  const std::string key = in.ConsumeRandomLengthString(16);
  const std::string value = in.ConsumeRandomLengthString(32);
  const std::string user = in.ConsumeRandomLengthString(16);
  const std::string text = in.ConsumeRemainingBytesAsString();

  IniDocument doc = IniDocument::Parse(text);
  Check(doc.Text() == text);

  IniDocument written = doc;
  if (written.Write(section, key, value)) {
    Check(OneChange(doc.lines, written.lines));
    const IniDocument reread = IniDocument::Parse(written.Text());
    const auto read = reread.Value(section, key);
    Check(read && *read == vireo::base::TrimBlanks(value));
  } else {
    Check(written.lines == doc.lines && written.Text() == text);
  }

  IniDocument list = doc;
  IniFile::Edit edit(list);
  const auto before = Listed(edit);
  const long long count = vireo::UserCount(edit.GetSection(vireo::kUserListSection));
  if (!vireo::AppendUser(edit, user)) return 0;
  IniDocument reread = IniDocument::Parse(list.Text());
  IniFile::Edit readBack(reread);
  const auto after = Listed(readBack);
  for (const auto& [index, name] : before) {
    const auto it = after.find(index);
    Check(it != after.end() && it->second == name);
  }
  const auto added = after.find(count);
  Check(added != after.end() && added->second == vireo::base::TrimBlanks(user));
  return 0;
}
