/*
 * Wraps a RegistryTree behind one mutex, so each call runs whole against the tree, and lets the
 * read-only flag refuse every change while reads still go through.
 */
#include "platform/testing/memory_registry.h"

namespace vireo::platform {

bool MemoryRegistry::KeyExists(std::string_view keyPath) {
  std::lock_guard lock(mutex_);
  return tree_.KeyExists(keyPath);
}

bool MemoryRegistry::CreateKey(std::string_view keyPath) {
  std::lock_guard lock(mutex_);
  // When read-only, creating reports success only for a key that is already there, and never adds
  // one.
  if (readOnly_) return tree_.KeyExists(keyPath);
  return tree_.CreateKey(keyPath);
}

std::optional<RegValue> MemoryRegistry::ReadValue(std::string_view keyPath, std::string_view name) {
  std::lock_guard lock(mutex_);
  const RegValue* value = tree_.FindValue(keyPath, name);
  if (!value) return std::nullopt;
  return *value;
}

bool MemoryRegistry::WriteValue(std::string_view keyPath, std::string_view name,
                                const RegValue& value) {
  std::lock_guard lock(mutex_);
  // The && short-circuits, so a read-only store never reaches the tree.
  return !readOnly_ && tree_.SetValue(keyPath, name, value);
}

bool MemoryRegistry::DeleteValue(std::string_view keyPath, std::string_view name) {
  std::lock_guard lock(mutex_);
  return !readOnly_ && tree_.DeleteValue(keyPath, name);
}

void MemoryRegistry::SetReadOnly(bool readOnly) {
  std::lock_guard lock(mutex_);
  readOnly_ = readOnly;
}

}  // namespace vireo::platform
