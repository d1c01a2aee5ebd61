#pragma once
// Progress and cancellation shared by the long operations (loading, writing, uploading,
// scanning). Workers call the progress function from any thread; the receiver marshals
// to the window. A cancel flag is polled between units of work.
#include <atomic>
#include <functional>
#include <memory>

namespace dz
{

using ProgressFn = std::function<void(int percent)>;

class CancelFlag
{
  public:
    void cancel() noexcept { m_cancelled.store(true, std::memory_order_relaxed); }
    bool isCancelled() const noexcept { return m_cancelled.load(std::memory_order_relaxed); }
    void reset() noexcept { m_cancelled.store(false, std::memory_order_relaxed); }

  private:
    std::atomic<bool> m_cancelled{false};
};

} // namespace dz
