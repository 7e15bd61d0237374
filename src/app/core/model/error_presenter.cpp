/*
 * Maps errors to a title and an optional message by rethrowing them and choosing by type. An
 * unexpected failure that wraps a cause sends that cause through the same functions again, so
 * nested wrappers unwind down to the innermost one. presentError() then adds the caller's action
 * on top of the finished pair.
 */
#include "core/model/error_presenter.h"

#include "core/http_client/http_failure.h"
#include "core/localization/text_lookup.h"

namespace zindle {

namespace {

PresentedError unexpectedPair(const QString& text)
{
    return {textByKey(QStringLiteral("failure.unexpected")), text};
}

} // namespace

PresentedError ErrorPresenter::errorToPair(const Failure& failure)
{
    const Failure& member = failure.memberFailure();
    // The cause must hold a real exception; otherwise the failure presents itself.
    if (const auto* unexpected = dynamic_cast<const UnexpectedFailure*>(&member);
        unexpected && unexpected->unexpectedError() && unexpected->unexpectedError()->error)
        return errorToPair(*unexpected->unexpectedError());
    return member.present();
}

PresentedError ErrorPresenter::errorToPair(const std::exception_ptr& error)
{
    // Rethrowing a null pointer is undefined, so this case must leave before the try.
    if (!error)
        return unexpectedPair(errorText(error));
    try {
        std::rethrow_exception(error);
    } catch (const Failure& failure) {
        // Handlers are tried in order, so an object that is also a Failure stops here and the next
        // handler sees only the rest.
        return errorToPair(failure);
    } catch (const UnexpectedFailure& unexpected) {
        if (unexpected.unexpectedError() && unexpected.unexpectedError()->error)
            return errorToPair(*unexpected.unexpectedError());
        return unexpectedPair(errorText(error));
    } catch (const HttpFailure& failure) {
        return HttpExceptionPresenter::present(failure);
    } catch (...) {
        return unexpectedPair(errorText(error));
    }
}

PresentedError ErrorPresenter::withAction(PresentedError pair, const std::optional<QString>& action)
{
    if (!action)
        return pair;
    // The old title moves into the body: action "Save" with the pair "Timeout" and "10 s" gives
    // the title "Save" and the body "Timeout", a line break, "10 s".
    QString message = pair.type;
    if (pair.message)
        message += u'\n' + *pair.message;
    return {*action, message};
}

PresentedError ErrorPresenter::presentError(const std::exception_ptr& error,
                                            const std::optional<QString>& action)
{
    return withAction(errorToPair(error), action);
}

PresentedError ErrorPresenter::presentError(const Failure& failure, const std::optional<QString>& action)
{
    return withAction(errorToPair(failure), action);
}

PresentedError HttpExceptionPresenter::present(const HttpFailure& failure)
{
    switch (failure.kind()) {
    case HttpFailure::Kind::connectionTimeout:
    case HttpFailure::Kind::sendTimeout:
    // The three timeouts share one title and carry no message.
    case HttpFailure::Kind::receiveTimeout:
        return {textByKey(QStringLiteral("failure.connection.timeout")), std::nullopt};
    case HttpFailure::Kind::badResponse:
        return {textByKey(QStringLiteral("failure.connection.badResponse")), failure.message()};
    case HttpFailure::Kind::connectionError:
        return {textByKey(QStringLiteral("failure.connection.connectionError")), failure.message()};
    // Shares its title with other, but keeps the failure's message.
    case HttpFailure::Kind::cancelled:
        return {textByKey(QStringLiteral("failure.connection.unexpected")), failure.message()};
    case HttpFailure::Kind::other:
        return {textByKey(QStringLiteral("failure.connection.unexpected")), std::nullopt};
    }
    return {textByKey(QStringLiteral("failure.connection.unexpected")), std::nullopt};
}

} // namespace zindle
