#include "bootstrap/fatal_error_window.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

namespace zindle {

void FatalErrorWindow::show(const QString& errorText)
{
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Zindle"),
                                QStringLiteral("Zindle could not start."), QMessageBox::NoButton);
    box->setObjectName(QStringLiteral("fatalErrorWindow"));
    box->setInformativeText(errorText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto* quit = box->addButton(QStringLiteral("Quit"), QMessageBox::RejectRole);
    quit->setObjectName(QStringLiteral("quitButton"));
    // Any way of closing the window quits: without it the process would have no window and no way out.
    QObject::connect(box, &QMessageBox::finished, qApp, [] { QCoreApplication::exit(exitCode); });
    box->open();
}

} // namespace zindle
