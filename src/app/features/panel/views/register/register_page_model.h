#pragma once

#include "core/viewmodel/view_model.h"
#include "features/panel/views/register/register_view_model.h"

#include <memory>

class QQuickItem;

namespace zindle {

// The registration page over the process's RegisterViewModel; its flows end quietly once the page is gone.
class RegisterPageModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(zindle::RegisterViewModel* form READ form CONSTANT)
public:
    explicit RegisterPageModel(QObject* parent = nullptr);
    explicit RegisterPageModel(ProviderContainer& container, QObject* parent = nullptr);
    ~RegisterPageModel() override;

    [[nodiscard]] RegisterViewModel* form() const { return m_form.get(); }

    // Register: on success, and while the page is shown, signs the new account in and enters the app; the
    // short "Entering application..." overlay covers context's window.
    Q_INVOKABLE void submit(QQuickItem* context = nullptr);
    Q_INVOKABLE void sendCode();
    // Loads the guest configuration again.
    Q_INVOKABLE void retry();
    Q_INVOKABLE void back();

private:
    std::shared_ptr<RegisterViewModel> m_form;
};

} // namespace zindle
