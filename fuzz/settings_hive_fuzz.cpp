// The settings hive's text over arbitrary bytes, both ways.
// - As a file: what parses, written out and parsed again, is the same tree,
//   and writing that tree gives the same text again.
// - As changes: the bytes also pick keys, names and values (any bytes, any
//   type) set on a fresh tree; the tree written out and parsed back is the
//   very same, so no name or value a program stores is lost or changed by a
//   rewrite of the file.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/linux/file_registry.h"
#include "platform/registry_tree.h"

namespace {

using namespace vireo::platform;

void Check(bool ok) {
  if (!ok) std::abort();
}

bool SameTree(const RegistryTree& a, const RegistryTree& b) {
  if (a.Keys().size() != b.Keys().size()) return false;
  for (auto ia = a.Keys().begin(), ib = b.Keys().begin(); ia != a.Keys().end(); ++ia, ++ib) {
    const RegistryTree::Key& ka = ia->second;
    const RegistryTree::Key& kb = ib->second;
    if (ia->first != ib->first || ka.path != kb.path || ka.subkeys != kb.subkeys ||
        ka.values.size() != kb.values.size()) {
      return false;
    }
    for (auto va = ka.values.begin(), vb = kb.values.begin(); va != ka.values.end(); ++va, ++vb) {
      if (va->first != vb->first || va->second.name != vb->second.name ||
          va->second.value != vb->second.value) {
        return false;
      }
    }
  }
  return true;
}

// Written out and read back into a fresh tree.
RegistryTree Reread(const RegistryTree& tree, std::string& text) {
  text = FormatHive(tree);
  RegistryTree again;
  ParseHive(text, again);
  return again;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  RegistryTree parsed;
  ParseHive(file, parsed);
  std::string written;
  const RegistryTree again = Reread(parsed, written);
  Check(SameTree(parsed, again));
  Check(FormatHive(again) == written);

  FuzzedDataProvider in(data, size);
  RegistryTree changed;
  while (in.remaining_bytes() > 0) {
    const std::string path = in.ConsumeRandomLengthString(64);
    if (in.ConsumeBool()) {
      changed.CreateKey(path);
      continue;
    }
    const std::string name = in.ConsumeRandomLengthString(32);
    RegValue value;
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0:
        value = RegValue::Dword(in.ConsumeIntegral<std::uint32_t>());
        break;
      case 1:
        value = RegValue::String(in.ConsumeRandomLengthString(64));
        break;
      case 2:
        value.data = in.ConsumeRandomLengthString(64);
        break;
      default:
        value.type = static_cast<RegType>(in.ConsumeIntegral<std::uint32_t>());
        value.data = in.ConsumeRandomLengthString(64);
    }
    if (changed.CreateKey(path)) Check(changed.SetValue(path, name, value));
  }
  Check(SameTree(changed, Reread(changed, written)));
  return 0;
}
