// A settings store held in memory, for tests of the logic. Same semantics as
// the file-backed store, including the Run key that always exists.
#pragma once

#include <mutex>

#include "platform/registry.h"
#include "platform/registry_tree.h"

namespace vireo::platform {

class MemoryRegistry : public Registry {
 public:
  bool KeyExists(std::string_view keyPath) override;
  bool CreateKey(std::string_view keyPath) override;
  std::optional<RegValue> ReadValue(std::string_view keyPath, std::string_view name) override;
  bool WriteValue(std::string_view keyPath, std::string_view name, const RegValue& value) override;
  bool DeleteValue(std::string_view keyPath, std::string_view name) override;

  // When set, every mutation fails (a store that cannot be written).
  void SetReadOnly(bool readOnly);

 private:
  std::mutex mutex_;
  RegistryTree tree_;
  bool readOnly_ = false;
};

}  // namespace vireo::platform
