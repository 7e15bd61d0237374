/*
 * Keeps one process-wide count that each Scope raises when built and lowers when destroyed.
 */
#include "core/async/real_work.h"

#include <atomic>

namespace zindle {

namespace {

std::atomic<int> runningScopes{0};

} // namespace

RealWork::Scope::Scope()
{
    runningScopes.fetch_add(1, std::memory_order_relaxed);
}

RealWork::Scope::~Scope()
{
    runningScopes.fetch_sub(1, std::memory_order_relaxed);
}

int RealWork::running()
{
    // Relaxed order: reading zero does not by itself make other threads' writes visible.
    return runningScopes.load(std::memory_order_relaxed);
}

} // namespace zindle
