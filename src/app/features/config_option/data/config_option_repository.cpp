/*
 * Hands out the current options record as a result instead of an exception. The provider supplies
 * a reader over the container; getFullSingboxConfigOption runs it inside a coroutine, and the
 * exception handler turns a throw into a failure.
 */
#include "features/config_option/data/config_option_repository.h"

#include "core/model/exception_handler.h"
#include "core/preferences/preferences_provider.h"
#include "features/config_option/data/config_options.h"

namespace zindle {

namespace {
QCoro::Task<Result<SingboxConfigOption, ConfigOptionFailure>>
readOptions(std::function<SingboxConfigOption()> reader)
{
    // Calling the reader inside the coroutine makes its exception surface through the task.
    co_return reader();
}
} // namespace

DeferredResult<SingboxConfigOption, ConfigOptionFailure>
ConfigOptionRepository::getFullSingboxConfigOption() const
{
    // A copy, so the deferred work does not depend on this repository still existing.
    const std::function<SingboxConfigOption()> reader = optionsReader;
    return ExceptionHandler::exceptionHandler(
        [reader] { return readOptions(reader); },
        [](const ErrorInfo& e) { return ConfigOptionFailure::unexpected(e); });
}

const Provider<std::shared_ptr<ConfigOptionRepository>> configOptionRepositoryProvider{
    "configOptionRepositoryProvider", [](Ref& ref) {
        ref.read(sharedPreferencesProvider); // fails the value while the store is not loaded
        ProviderContainer* container = &ref.container();
        // Reads the provider on each call, so later option changes are seen without rebuilding the
        // repository.
        return std::make_shared<ConfigOptionRepository>(
            [container] { return container->read(ConfigOptions::singboxConfigOptions); });
    }};

} // namespace zindle
