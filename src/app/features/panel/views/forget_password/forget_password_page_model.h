/*
 * Gives QML the form to bind to and three actions, while the form itself is shared and can outlive
 * the page.
 */
#pragma once

#include "core/viewmodel/view_model.h"
#include "features/panel/views/forget_password/forget_password_view_model.h"

#include <memory>

namespace zindle {

// The password-reset page over the process's ForgetPasswordViewModel.
class ForgetPasswordPageModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(zindle::ForgetPasswordViewModel* form READ form CONSTANT)
public:
    explicit ForgetPasswordPageModel(QObject* parent = nullptr);
    explicit ForgetPasswordPageModel(ProviderContainer& container, QObject* parent = nullptr);
    ~ForgetPasswordPageModel() override;

    // A borrowed pointer, null when the page was built without a container; m_form keeps the
    // ownership.
    [[nodiscard]] ForgetPasswordViewModel* form() const { return m_form.get(); }

    Q_INVOKABLE void sendCode();
    Q_INVOKABLE void reset();
    Q_INVOKABLE void back();

private:
    std::shared_ptr<ForgetPasswordViewModel> m_form;
};

} // namespace zindle
