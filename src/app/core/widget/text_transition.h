#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zindle {

// The state behind AnimatedText: the text shown and the one leaving. A new text starts one cross-over;
// the same text again starts none.
class TextTransition : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString leavingText READ leavingText NOTIFY textChanged)
    // How many cross-overs have started.
    Q_PROPERTY(int transitions READ transitions NOTIFY textChanged)
public:
    using QObject::QObject;

    [[nodiscard]] QString text() const { return m_text; }
    [[nodiscard]] QString leavingText() const { return m_leaving; }
    [[nodiscard]] int transitions() const { return m_transitions; }
    void setText(const QString& text);

signals:
    void textChanged();
    // A cross-over from leavingText to text starts (not for the first text).
    void crossOver();

private:
    QString m_text;
    QString m_leaving;
    int m_transitions = 0;
    bool m_hasText = false;
};

} // namespace zindle
