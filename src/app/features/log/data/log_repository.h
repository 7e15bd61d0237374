#pragma once

#include "features/log/data/log_path_resolver.h"
#include "features/log/model/log_failure.h"
#include "singbox/service/singbox_service.h"

#include <QCoroTask>
#include <expected>
#include <memory>

namespace zindle {

class LogRepository
{
public:
    virtual ~LogRepository() = default;
    // Prepares both log files for this run. Never throws.
    virtual QCoro::Task<std::expected<void, LogFailure>> init() = 0;
};

class LogRepositoryImpl final : public LogRepository
{
public:
    LogRepositoryImpl(std::shared_ptr<SingboxService> singbox, LogPathResolver paths)
        : m_singbox(std::move(singbox))
        , m_paths(std::move(paths))
    { }

    // Creates the working folder when missing and leaves "box.log" and "app.log" in it empty.
    QCoro::Task<std::expected<void, LogFailure>> init() override;

private:
    std::shared_ptr<SingboxService> m_singbox;
    LogPathResolver m_paths;
};

} // namespace zindle
