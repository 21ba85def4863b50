/*
 * Keeps the driver double's call log and live-context count behind one mutex, so threads can
 * record calls while a test drains the log with TakeCalls.
 */
#include <mutex>
#include <utility>

#include "fake_icd.h"

namespace fake_icd {
namespace {

std::mutex g_lock;
Controls g_controls;
std::vector<Call> g_calls;
int g_live = 0;

}  // namespace

Controls& Control() { return g_controls; }

void Reset() {
  std::lock_guard<std::mutex> lock(g_lock);
  g_controls = Controls();
  g_calls.clear();
}

void Record(Call call) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_calls.push_back(std::move(call));
}

std::vector<Call> TakeCalls() {
  std::lock_guard<std::mutex> lock(g_lock);
  // Copying out and emptying happen under one lock, so no record is lost or returned twice.
  return std::exchange(g_calls, {});
}

int LiveContexts() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_live;
}

void CountContext(int delta) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_live += delta;
}

}  // namespace fake_icd
