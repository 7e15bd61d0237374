#pragma once

#include "core/model/failure.h"

#include <QCoroTask>
#include <functional>
#include <utility>

namespace zindle {

// A lazy task: creating it runs nothing; each run() runs the work again and yields a Result.
template <typename T, typename F> class DeferredResult
{
public:
    using Value = T;
    using FailureType = F;
    using Work = std::function<QCoro::Task<Result<T, F>>()>;

    explicit DeferredResult(Work work)
        : m_work(std::move(work))
    { }

    [[nodiscard]] QCoro::Task<Result<T, F>> run() const { return m_work(); }

private:
    Work m_work;
};

} // namespace zindle
