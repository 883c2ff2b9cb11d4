/*
 * Creates the settings record lazily without a lock. Racing callers each build one,
 * compare-exchange publishes only one, and the losers delete theirs; DestroyInstance detaches the
 * published record and deletes it.
 */
#include "core/support/process_settings.h"

#include <atomic>

namespace tavrin {
namespace {

std::atomic<ProcessSettings*> g_instance{nullptr};

}  // namespace

ProcessSettings& ProcessSettings::Instance() {
  ProcessSettings* current = g_instance.load();
  if (current)
    return *current;
  auto* created = new ProcessSettings();
  if (g_instance.compare_exchange_strong(current, created))
    return *created;
  delete created;  // another thread won the race
  return *current;
}

void ProcessSettings::DestroyInstance() {
  delete g_instance.exchange(nullptr);
}

}  // namespace tavrin
