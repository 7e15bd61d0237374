#pragma once

#include "fake_panel.h"
#include "socks5_server.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <utility>

namespace zindle::demo {

// The server behind the demo's "Shadowsocks" node: by default one nobody runs, so the node fails; `make run`
// starts an ss-server on loopback when one is installed and names it here.
struct ShadowsocksServer
{
    quint16 port = 8388;
    QString password = QStringLiteral("demo-only");
    QString method = QStringLiteral("aes-128-gcm");
};

// The panel behind `make run`: the fake panel on 127.0.0.1 with one demo account, its shop and support data
// and its subscription, whose nodes the stand-in core can route (one of them through the SOCKS5 server the
// demo runs beside it). It gives no guest device sessions, so a new installation starts signed out.
class DemoPanel : public QObject
{
    Q_OBJECT
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    static inline const QString demoEmail = QStringLiteral("demo@zindle.test");
    static inline const QByteArray profileTitle = "Zindle Demo";
    static constexpr qint64 gib = 1024LL * 1024 * 1024;
    static constexpr qint64 totalBytes = 100 * gib;
    static constexpr qint64 uploadBytes = 2 * gib;
    static constexpr qint64 downloadBytes = 13 * gib;
    static constexpr int updateIntervalHours = 12;

    using ShadowsocksServer = demo::ShadowsocksServer;

    // password empty: a fresh random one.
    explicit DemoPanel(QString password = {}, QObject* parent = nullptr);

    void setShadowsocksServer(ShadowsocksServer server) { m_shadowsocks = std::move(server); }
    [[nodiscard]] const ShadowsocksServer& shadowsocksServer() const { return m_shadowsocks; }

    // Listens on the panel port (0: a free one) and a free SOCKS5 port; false with a reason when one fails.
    bool start(quint16 panelPort, QString* error);

    [[nodiscard]] QString baseUrl() const { return m_panel.baseUrl(); }
    [[nodiscard]] QString email() const { return demoEmail; }
    [[nodiscard]] QString password() const { return m_password; }
    [[nodiscard]] QString subscriptionUrl() const { return m_panel.subscribeUrl.value_or(QString()); }
    [[nodiscard]] quint16 socksPort() const { return m_socks.port(); }
    [[nodiscard]] test::FakePanel& panel() { return m_panel; }
    [[nodiscard]] Socks5Server& socks() { return m_socks; }

    // The subscription: a sing-box configuration with "Direct", "Local SOCKS" (to socksPort), "Blocked",
    // "Shadowsocks" (to the given server), the url-test group "Auto" and the selector "Select" over them.
    static QByteArray subscriptionBody(quint16 socksPort, const QString& testUrl,
                                       const ShadowsocksServer& shadowsocks = {});
    // The subscription headers: traffic used of total, expiry a month after now, update interval and title.
    static Headers subscriptionHeaders(const QDateTime& now);

private:
    void fillAccount(const QDateTime& now);

    test::FakePanel m_panel;
    Socks5Server m_socks;
    QString m_password;
    ShadowsocksServer m_shadowsocks;
};

} // namespace zindle::demo
