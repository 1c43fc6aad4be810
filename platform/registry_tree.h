// The key tree behind both settings stores (MemoryRegistry, FileRegistry):
// path and name normalisation, key creation, value lookup. Not thread-safe;
// its owners serialise access.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace vireo::platform {

// The components of a key path with trailing backslashes dropped; nullopt
// when the path names no key (empty, or an empty component).
std::optional<std::vector<std::string_view>> SplitKeyPath(std::string_view keyPath);

// ASCII lower case: the form under which names are compared.
std::string FoldName(std::string_view name);

class RegistryTree {
 public:
  struct Value {
    std::string name;  // as first written
    RegValue value;
  };
  struct Key {
    std::string path;                     // as first created, no trailing backslash
    std::map<std::string, Value> values;  // by folded name
    int subkeys = 0;
  };

  // A tree holding only the Run key (and the levels above it).
  RegistryTree();

  bool KeyExists(std::string_view keyPath) const;
  bool CreateKey(std::string_view keyPath);
  const RegValue* FindValue(std::string_view keyPath, std::string_view name) const;
  bool SetValue(std::string_view keyPath, std::string_view name, const RegValue& value);
  bool DeleteValue(std::string_view keyPath, std::string_view name);

  // Every key by folded path, for writing the tree out.
  const std::map<std::string, Key>& Keys() const { return keys_; }

 private:
  Key* FindKey(std::string_view keyPath);
  const Key* FindKey(std::string_view keyPath) const;

  std::map<std::string, Key> keys_;
};

}  // namespace vireo::platform
