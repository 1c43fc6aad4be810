/*
 * Keeps the settings tree as a flat map from each key's case-folded full path to the key, so a
 * lookup folds the requested path and finds it in one map search. SplitKeyPath and FoldName give
 * that normal form. CreateKey inserts every missing level from the top down, keeping each level's
 * first spelling and counting new children on the parent. Values hang from keys by folded name,
 * keeping the spelling under which they were first written.
 */
#include "platform/registry_tree.h"

namespace vireo::platform {
namespace {

std::optional<std::string> FoldedPath(std::string_view keyPath) {
  auto parts = SplitKeyPath(keyPath);
  if (!parts) return std::nullopt;
  std::string folded;
  for (std::string_view part : *parts) {
    if (!folded.empty()) folded += '\\';
    folded += FoldName(part);
  }
  return folded;
}

}  // namespace

std::optional<std::vector<std::string_view>> SplitKeyPath(std::string_view keyPath) {
  while (!keyPath.empty() && keyPath.back() == '\\') keyPath.remove_suffix(1);
  if (keyPath.empty()) return std::nullopt;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = keyPath.find('\\', start);
    // When no backslash remains, end is npos and end - start exceeds the rest, so substr takes the
    // last component whole; "A\B" gives "A", then "B".
    std::string_view part = keyPath.substr(start, end - start);
    // An empty component, from a doubled or leading backslash, makes the whole path name no key.
    if (part.empty()) return std::nullopt;
    parts.push_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

std::string FoldName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// SplitKeyPath drops kRunKey's trailing backslash, and every level above the Run key is created
// with it.
RegistryTree::RegistryTree() { CreateKey(kRunKey); }

bool RegistryTree::KeyExists(std::string_view keyPath) const { return FindKey(keyPath) != nullptr; }

bool RegistryTree::CreateKey(std::string_view keyPath) {
  auto parts = SplitKeyPath(keyPath);
  if (!parts) return false;
  std::string folded;
  Key* parent = nullptr;
  for (std::string_view part : *parts) {
    if (!folded.empty()) folded += '\\';
    folded += FoldName(part);
    // try_emplace leaves an existing level as it is, so creating it again under other case keeps
    // the first spelling and does not count it again on the parent.
    auto [it, inserted] = keys_.try_emplace(folded);
    if (inserted) {
      it->second.path = parent ? parent->path + '\\' + std::string(part) : std::string(part);
      if (parent) ++parent->subkeys;
    }
    parent = &it->second;
  }
  return true;
}

const RegValue* RegistryTree::FindValue(std::string_view keyPath, std::string_view name) const {
  const Key* key = FindKey(keyPath);
  if (!key) return nullptr;
  auto it = key->values.find(FoldName(name));
  return it == key->values.end() ? nullptr : &it->second.value;
}

bool RegistryTree::SetValue(std::string_view keyPath, std::string_view name,
                            const RegValue& value) {
  Key* key = FindKey(keyPath);
  if (!key) return false;
  auto [it, inserted] = key->values.try_emplace(FoldName(name));
  // Only a new value takes the given spelling; rewriting it under other case replaces the bytes
  // but keeps the first name.
  if (inserted) it->second.name = std::string(name);
  it->second.value = value;
  return true;
}

bool RegistryTree::DeleteValue(std::string_view keyPath, std::string_view name) {
  Key* key = FindKey(keyPath);
  return key && key->values.erase(FoldName(name)) > 0;
}

RegistryTree::Key* RegistryTree::FindKey(std::string_view keyPath) {
  auto folded = FoldedPath(keyPath);
  if (!folded) return nullptr;
  auto it = keys_.find(*folded);
  return it == keys_.end() ? nullptr : &it->second;
}

const RegistryTree::Key* RegistryTree::FindKey(std::string_view keyPath) const {
  // The const lookup reuses the non-const one, which only reads keys_.
  return const_cast<RegistryTree*>(this)->FindKey(keyPath);
}

}  // namespace vireo::platform
