#pragma once

#include <QCoroTask>
#include <exception>
#include <memory>
#include <optional>

namespace zindle::test {

// A task started now and watched by the test: done() once it ended, then value() or error().
template <typename T> class TestRun
{
public:
    explicit TestRun(QCoro::Task<T> task)
        : m_state(std::make_shared<State>())
    {
        collect(std::move(task), m_state);
    }

    [[nodiscard]] bool done() const { return m_state->done; }
    [[nodiscard]] bool failed() const { return m_state->error != nullptr; }
    [[nodiscard]] const T& value() const { return *m_state->value; }
    [[nodiscard]] bool hasValue() const { return m_state->value.has_value(); }
    // The error as E, or null when it ended otherwise.
    template <typename E> [[nodiscard]] std::optional<E> errorAs() const
    {
        if (!m_state->error)
            return std::nullopt;
        try {
            std::rethrow_exception(m_state->error);
        } catch (const E& e) {
            return e;
        } catch (...) {
            return std::nullopt;
        }
    }

private:
    struct State
    {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
    };
    static QCoro::Task<> collect(QCoro::Task<T> task, std::shared_ptr<State> state)
    {
        try {
            state->value = co_await std::move(task);
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
    }
    std::shared_ptr<State> m_state;
};

} // namespace zindle::test
