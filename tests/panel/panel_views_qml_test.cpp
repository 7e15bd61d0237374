/*
 * Opens the panel client's pages, sheets and dialogs in windows on screen and checks that they
 * load without QML warnings, fit the window and react as expected. One app fixture, with its
 * provider container and stores, and one fake panel on the local host serve the whole run. A view
 * slot sets the theme, prepares what the panel will answer, loads QML through a fresh helper,
 * waits for items by objectName, measures them and then reads the helper's warnings. Because
 * container, panel and process-wide settings outlive a slot, slots put back what later ones would
 * notice: token, credentials, language, lists and shown messages.
 */
#include "core/async/task_helpers.h"
#include "core/http_client/remote_config_settings.h"
#include "core/localization/app_locale.h"
#include "core/localization/locale_preferences.h"
#include "core/notification/message_area.h"
#include "core/notification/notification_context.h"
#include "core/providers/provider_scope.h"
#include "core/theme/app_theme_mode.h"
#include "core/theme/theme_preferences.h"
#include "features/panel/data/http_service.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/data/panel_settings.h"
#include "features/panel/model/notice.h"
#include "features/panel/notifier/auth_provider.h"
#include "features/panel/notifier/guest_config_notifier.h"
#include "features/panel/notifier/invite_codes_provider.h"
#include "features/panel/views/components/dialog/payment_method_rules.h"
#include "features/panel/views/components/dialog/payment_methods_dialog.h"
#include "features/panel/views/components/dialog/payment_methods_view_model.h"
#include "features/panel/views/components/dialog/window_payment_surface.h"
#include "features/panel/views/forget_password/forget_password_view_model.h"
#include "features/panel/views/login/login_view_model.h"
#include "features/panel/views/payment_web/payment_web_openers.h"
#include "features/panel/views/payment_web/payment_web_view_page_state.h"
#include "features/panel/views/register/register_view_model.h"
#include "features/panel/views/user_info/user_info_view_model.h"
#include "fixtures/app_fixture.h"
#include "fixtures/await.h"
#include "fixtures/fake_panel.h"
#include "fixtures/fake_payment_web_view.h"
#include "fixtures/message_bar.h"
#include "fixtures/qml_test_helper.h"
#include "fixtures/test_http_server.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

using namespace zindle;
using namespace std::chrono_literals;

// The sign-in page, the logout dialog, the support screens and the account centre load without a warning,
// light and dark, narrow and wide.
class PanelViewsQmlTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Made in initTestCase and dropped in cleanupTestCase, so every slot and data row works on the
    // same container. View models read from it keep their state between rows: a countdown started
    // in one row may still run in the next, which is why some steps first ask whether they are
    // needed.
    std::unique_ptr<test::AppFixture> m_app;
    // Lives as long as the test object, so its base URL is there when initTestCase wires the
    // client to it. Users, tickets, orders and invite codes set on it stay until a slot replaces
    // them, hence the hasUser checks and the clearing at the end of slots.
    test::FakePanel m_panel;
    // What the panel answers to the guest configuration.
    test::PanelAnswer m_configAnswer = test::PanelAnswer::data(nlohmann::ordered_json{
        {"is_email_verify", 1}, {"is_invite_force", 0}, {"email_whitelist_suffix", 0}});

    // Loads the guest configuration again, answered with answer.
    void reloadConfig(test::PanelAnswer answer)
    {
        // The route made in initTestCase returns this member as it is when a request comes in, so
        // the new answer has to be in place before the reload starts. The reload is not awaited:
        // the caller wants to watch the views in between and waits for them itself.
        m_configAnswer = std::move(answer);
        detached(m_app->container.notifier(guestConfigProvider).retryLoadConfig());
    }
    // The themed host that the root view gives a page or dialog, with the window's message area.
    static QByteArray themedHost(AppThemeMode mode, const QByteArray& body)
    {
        // Gives a complete QML document: body goes inside the Rectangle, the message area follows
        // it and so lies on top, and the last brace closes the document. Body must end with a line
        // break, because the next line of QML is joined straight on, and it can refer to the
        // Rectangle as host.
        return "import QtQuick\n"
               "import QtQuick.Controls.Material\n"
               "import Zindle\n"
               "Rectangle {\n"
               "    id: host\n"
               "    color: Theme.background\n"
               "    Material.theme: Theme.dark ? Material.Dark : Material.Light\n"
               "    Component.onCompleted: Theme.mode = \""
            + themeModeName(mode).toUtf8() + "\"\n" + body
            + "    MessageAreaHost { anchors.fill: parent }\n}";
    }
    // Every shown item lies inside the window horizontally: nothing is cut off at the sides.
    static void verifyInside(QQuickItem* root, QSize size)
    {
        // Layouts settle on the next polish.
        QTest::qWait(100);
        // Walks the visual tree breadth first by appending children to the list being read. The
        // index loop matters: appending may move the list's storage, which would break a
        // range-based for. Starting at the window's content item rather than at root takes in
        // popups as well, since they are drawn in the overlay.
        QList<QQuickItem*> items{root->window()->contentItem()};
        for (qsizetype i = 0; i < items.size(); ++i)
            items += items[i]->childItems();
        // Of everything found, just visible text items with some width are measured. Frames of
        // buttons and input fields are not, so callers check those with inside(). Height is left
        // out too, because a page that scrolls may rightly have text below the window's edge.
        for (QQuickItem* item : items) {
            if (!item->isVisible() || item->width() <= 0 || !item->inherits("QQuickText"))
                continue;
            // Half a pixel of slack allows for fractional layout positions: in a window 368 wide a
            // right edge at 368.4 passes and one at 368.6 fails, with the cut text as the message.
            // A failure returns from this helper alone; the calling slot runs on but is still
            // recorded as failed.
            const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            QVERIFY2(r.left() >= -0.5 && r.right() <= size.width() + 0.5,
                     qPrintable(item->property("text").toString()));
        }
    }

    // Saves a picture of the window when a folder is named in the environment and does nothing
    // otherwise, so an ordinary run pays neither for the wait nor for the file. Callers therefore
    // can't rely on the wait in here to settle their layout and have waits of their own.
    void shoot(test::QmlTestHelper& qml, const QString& name, AppThemeMode mode, QSize size)
    {
        const QString folder = qEnvironmentVariable("ZINDLE_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        // Creates missing parent folders too, and an existing folder is no error. The file name is
        // made of the view's name, the theme mode and the window width, for example "login", the
        // mode's name and 360, which keeps the four rows of a data table from overwriting one
        // another.
        QDir().mkpath(folder);
        QTest::qWait(300);
        QVERIFY(qml.window()->grabWindow().save(
            QStringLiteral("%1/%2-%3-%4.png")
                .arg(folder, name, themeModeName(mode), QString::number(size.width()))));
    }

    // The sign-in page alone, in a window on screen; null when it does not load or show.
    static QQuickItem* showLoginPage(test::QmlTestHelper& qml)
    {
        // Loads the page without the themed host and without a message area, for the slots that
        // test behaviour rather than looks. The fixed 800 by 600 item gives the page a size to
        // fill.
        auto* root = qobject_cast<QQuickItem*>(qml.loadData("import QtQuick\nimport Zindle\n"
                                                            "Item { width: 800; height: 600\n"
                                                            "    LoginPage { anchors.fill: parent } }"));
        // Waiting for exposure matters to callers that send real mouse and key events to the
        // window. When loading failed, root is null and the wait is not tried; callers then print
        // the collected QML warnings as the reason.
        return root && QTest::qWaitForWindowExposed(qml.window()) ? root : nullptr;
    }

    // The themed host every view is loaded in, as the root view shows pages.
    static QByteArray themedHost(AppThemeMode mode)
    {
        // Unlike the overload that takes a body, this one leaves the Rectangle open: the caller
        // has to add the content and the closing brace itself. Without that brace the document
        // does not parse and the load gives null.
        return "import QtQuick\n"
               "import QtQuick.Controls.Material\n"
               "import Zindle\n"
               "Rectangle {\n"
               "    id: host\n"
               "    color: Theme.background\n"
               "    Material.theme: Theme.dark ? Material.Dark : Material.Light\n"
               "    Component.onCompleted: Theme.mode = \""
            + themeModeName(mode).toUtf8() + "\"\n";
    }

    // A view of the support screens over the message area, at size; null when it does not load.
    QQuickItem* showTicketView(test::QmlTestHelper& qml, AppThemeMode mode, QSize size,
                               const QByteArray& view)
    {
        // The view text is placed in the open host, followed by the message area and the closing
        // brace. Nothing here is tied to tickets: the account, order and notice slots load their
        // pages through it as well.
        QObject* root = qml.loadData(themedHost(mode) + "    " + view
                                     + "\n    MessageAreaHost { anchors.fill: parent }\n}");
        auto* item = qobject_cast<QQuickItem*>(root);
        if (!item)
            return nullptr;
        // Both the item and the window get the size: the page fills the item, while the position
        // checks compare against the window's edges. If the two differed, a page could pass or
        // fail for the wrong reason.
        item->setSize(size);
        qml.window()->resize(size);
        return QTest::qWaitForWindowExposed(qml.window()) ? item : nullptr;
    }

    // Signs one fixed user in at the fake panel and stores the token as the client's own. It runs
    // once per data row, so the user is added the first time and found again after that. Slots
    // that call it delete the token at their end.
    void signInForTickets()
    {
        const QString user = QStringLiteral("tickets@example.com");
        if (!m_panel.hasUser(user))
            m_panel.addUser(user, QStringLiteral("pw"));
        // The token is stored to the end before HttpService's process-wide state is reset, so
        // nothing it held from before the sign-in is carried into the requests that follow.
        test::await(storeToken(m_panel.signIn(user)));
        HttpService::reset();
    }

    // Inside the window, horizontally and vertically.
    static bool inside(QQuickItem* item, QSize size)
    {
        // Tests the item's own rectangle in scene coordinates on all four sides, with the same
        // half pixel of slack as verifyInside, and leaves the verdict to the caller. Children that
        // stick out of the item are not noticed. The item must not be null, so callers test the
        // pointer first.
        const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return r.left() >= -0.5 && r.top() >= -0.5 && r.right() <= size.width() + 0.5
            && r.bottom() <= size.height() + 0.5;
    }

private Q_SLOTS:
    // Builds the fixture, then points the panel client's process-wide settings at it and at the
    // fake panel. The container is handed to the QML side last, when stores, base URL and routes
    // are ready, and before any slot loads a page that reads from it.
    void initTestCase()
    {
        m_app = std::make_unique<test::AppFixture>(m_dir.filePath(QStringLiteral("prefs.json")), false);
        // Loaded to its end before the panel settings receive it, so the first read of a token or
        // saved credentials does not meet a store that is still being filled.
        test::await(m_app->secure->load());
        PanelSettings::replaceSecureStore(m_app->secure);
        PanelSettings::replacePreferences(m_app->store);
        // The panel is ours on 127.0.0.1; no mirror is asked.
        RemoteConfigSettings::replace(
            RemoteConfigSettings{{}, QStringLiteral("qwerty"), QStringLiteral("3141592653589793")});
        // Sends the client to the fake panel's own address. The reset comes after it and after the
        // stores are replaced, so no client state from before this setup remains in use.
        PanelSettings::replaceOverride(m_panel.baseUrl());
        HttpService::reset();
        // The handler looks up the member on every request instead of keeping a copy, which lets
        // reloadConfig change the answer without adding the route again. It captures this, so it
        // is usable for as long as the test object lives.
        m_panel.addRoute("GET", QStringLiteral("/api/v1/guest/comm/config"),
                         [this](const test::PanelRequest&) { return m_configAnswer; });
        ProviderScope::setContainer(&m_app->container);
    }
    void cleanupTestCase()
    {
        // Everything that points into the fixture is withdrawn before the fixture itself goes.
        // ProviderScope was given the plain address of the fixture's container, so destroying the
        // fixture first would leave it pointing at freed memory.
        ProviderScope::setContainer(nullptr);
        PanelSettings::replaceSecureStore(nullptr);
        PanelSettings::replacePreferences(nullptr);
        PanelSettings::replaceOverride(std::nullopt);
        RemoteConfigSettings::replace(std::nullopt);
        HttpService::reset();
        m_app.reset();
    }

    // Two modes times two sizes make four rows, and the row's name carries the mode and the width.
    // 360 by 600 tries the narrow layout and 1024 by 700 the wide one.
    void views_data()
    {
        QTest::addColumn<AppThemeMode>("mode");
        QTest::addColumn<QSize>("size");
        for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark})
            for (const QSize size : {QSize(360, 600), QSize(1024, 700)})
                QTest::addRow("%s %d", qPrintable(themeModeName(mode)), size.width()) << mode << size;
    }
    void views()
    {
        QFETCH(AppThemeMode, mode);
        QFETCH(QSize, size);
        // The change is awaited, so the preference in the shared container is settled before any
        // QML is loaded. The loaded host then sets the QML theme to the same mode by itself once
        // it is complete.
        test::await(m_app->container.notifier(themePreferencesProvider).changeThemeMode(mode));
        // As the root view shows pages: the theme's mode and the Material theme of the window.
        const QByteArray themed = themedHost(mode);
        {
            // The helper belongs to this block, so its window and its list of warnings end with
            // it. The logout dialog further down gets a new window and is not blamed for a warning
            // of the sign-in page.
            test::QmlTestHelper qml;
            QObject* root = qml.loadData(themed
                                         + "    LoginPage { objectName: \"page\"; anchors.fill: parent }\n"
                                           "    MessageAreaHost { anchors.fill: parent }\n}");
            // When the document does not load, the collected warnings hold the QML errors, so they
            // are printed in place of a bare failure.
            QVERIFY2(root, qPrintable(qml.warnings().join('\n')));
            qobject_cast<QQuickItem*>(root)->setSize(size);
            qml.window()->resize(size);
            // The Login button turns on once the reachability check has run.
            QObject* button = root->findChild<QObject*>(QStringLiteral("loginButton"));
            QVERIFY(button);
            QTRY_VERIFY(button->property("enabled").toBool());
            // A refusal's bar over the page, as the window's message area shows it.
            const auto area = m_app->container.read(messageAreaProvider);
            // Thirty seconds is far longer than the checks below take, so the bar can't time out
            // while it is being measured or pictured. It is removed by hand afterwards.
            area->show(QStringLiteral("Invalid password"), MessageArea::red(), std::chrono::seconds(30));
            QQuickItem* bar = nullptr;
            // The assignment inside the condition is repeated with every retry, so once the check
            // passes, bar holds the item just found. The inner parentheses mark the assignment as
            // meant.
            QTRY_VERIFY((bar = test::visibleMessageBar(qml.window())));
            QVERIFY(bar->y() + bar->height() <= size.height());
            // At least 32 pixels of the width stay free beside the bar: in the 360 wide window it
            // may be 328 wide at most.
            QVERIFY(bar->width() <= size.width() - 32);
            shoot(qml, QStringLiteral("login"), mode, size);
            // The message area lives in the shared container, not in this window. A bar left in it
            // would still be there when the next window with a message area opens.
            area->clear();
            QTRY_VERIFY(!test::visibleMessageBar(qml.window()));
            QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
        }
        {
            test::QmlTestHelper qml;
            // Opened the way the scaffold opens it: made from a component over a shown item.
            QObject* root = qml.loadData(themed
                                         + "    property Component dialog: Component { LogoutDialog {} }\n"
                                           "    function openDialog() {\n"
                                           "        const d = dialog.createObject(host)\n"
                                           "        d.open()\n"
                                           "        return d\n"
                                           "    }\n"
                                           "}");
            QVERIFY2(root, qPrintable(qml.warnings().join('\n')));
            qobject_cast<QQuickItem*>(root)->setSize(size);
            qml.window()->resize(size);
            QVariant made;
            // A QML function without type annotations hands its result back as a QVariant, so the
            // return slot has to be one. The dialog object is then taken out of it.
            QVERIFY(QMetaObject::invokeMethod(root, "openDialog", Q_RETURN_ARG(QVariant, made)));
            QObject* dialog = made.value<QObject*>();
            QVERIFY(dialog);
            // A popup reports opened when its enter transition is over. Waiting for that, rather
            // than for visible, keeps the picture from catching a half-faded dialog.
            QTRY_VERIFY(dialog->property("opened").toBool());
            shoot(qml, QStringLiteral("logout"), mode, size);
            QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
        }
    }

    // The registration page in its three views, the reset page with a countdown running, and both account
    // dialogs: no warning, nothing outside the window, light and dark, at the smallest and a wide size.
    // The payment-methods sheet (with methods and without), the secondary sheet and the payment flow's two
    // dialogs over the window's dialog layer: no warning, every card, Pay and both buttons inside the window.
    void paymentViews_data()
    {
        QTest::addColumn<AppThemeMode>("mode");
        QTest::addColumn<QSize>("size");
        for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark})
            for (const QSize size : {QSize(368, 568), QSize(868, 668)})
                QTest::addRow("%s %d", qPrintable(themeModeName(mode)), size.width()) << mode << size;
    }
    void paymentViews()
    {
        using Json = nlohmann::ordered_json;
        QFETCH(AppThemeMode, mode);
        QFETCH(QSize, size);
        // The same first step as in the other view slots: the theme preference is settled in the
        // shared container before the window is made.
        test::await(m_app->container.notifier(themePreferencesProvider).changeThemeMode(mode));
        test::QmlTestHelper qml;
        // The host under test carries a NotificationHost marked as root. The sheets and flow
        // dialogs below open in that layer rather than in a page, and the later check on the
        // scaffold's current context fails if no such layer is there.
        QObject* root
            = qml.loadData(themedHost(mode, "    NotificationHost { anchors.fill: parent; root: true }\n"));
        QVERIFY2(root, qPrintable(qml.warnings().join('\n')));
        auto* host = qobject_cast<QQuickItem*>(root);
        host->setSize(size);
        qml.window()->resize(size);
        QVERIFY(QTest::qWaitForWindowExposed(qml.window()));
        // Searches the object tree rather than the item tree, because a popup is a QObject but not
        // an item. A popup that is still opening or already closing has opened at false and is not
        // returned, so the same lambda serves to wait for both opening and closing.
        const auto popupNamed = [&](const QString& name) -> QObject* {
            for (QObject* o : host->findChildren<QObject*>())
                if (o->objectName() == name && o->property("opened").toBool())
                    return o;
            return nullptr;
        };
        // The shown items of that name, popups included (they sit in the window's overlay).
        const auto shownNamed = [&](const QString& name) {
            // Returns every visible item with the name, not just the first, since rows made by a
            // repeater share one name. That allows the payment cards to be counted.
            QList<QQuickItem*> found;
            QList<QQuickItem*> items{qml.window()->contentItem()};
            for (qsizetype i = 0; i < items.size(); ++i) {
                items += items[i]->childItems();
                if (items[i]->objectName() == name && items[i]->isVisible())
                    found << items[i];
            }
            return found;
        };
        // True when at least one item of that name is shown and each of them lies inside the
        // window on all four sides. An empty result counts as failure, so a button that never
        // appeared can't pass as fitting.
        const auto fits = [&](const QString& name) {
            const QList<QQuickItem*> items = shownNamed(name);
            for (QQuickItem* item : items)
                if (!inside(item, size))
                    return false;
            return !items.isEmpty();
        };

        PaymentMethodsRequest request;
        request.tradeNo = QStringLiteral("2024000001");
        // Six methods of different kinds, one of them with several payment types of its own. None
        // is expected to be left out, so the sheet has to show six cards for them.
        request.paymentMethods = Json::array({Json{{"id", 1}, {"name", "Alipay"}, {"payment", "alipay"}},
                                              Json{{"id", 2}, {"name", "WeChat Pay"}, {"payment", "wechat"}},
                                              Json{{"id", 3}, {"name", "Card"}, {"payment", "stripe"}},
                                              Json{{"id", 4},
                                                   {"name", "Alipay & WeChat"},
                                                   {"payment", "epay"},
                                                   {"payment_types", {"alipay", "wxpay"}}},
                                              Json{{"id", 5}, {"name", "PayPal"}, {"payment", "paypal"}},
                                              Json{{"id", 6}, {"name", "USDT"}, {"payment", "crypto"}}});
        showPaymentMethodsDialog(host, m_app->container, request);
        QObject* sheet = nullptr;
        // The sheet is found by name once it is fully open, since the call that shows it gives
        // this slot nothing to hold on to.
        QTRY_VERIFY((sheet = popupNamed(QStringLiteral("paymentMethodsDialog"))));
        auto* vm = sheet->property("viewModel").value<PaymentMethodsViewModel*>();
        QVERIFY(vm);
        // Calls the sheet's own view model instead of clicking a card, so that the Pay button is
        // measured and pictured with a method selected.
        vm->selectPaymentMethod(0);
        QTest::qWait(300);
        QCOMPARE(shownNamed(QStringLiteral("paymentMethodCard")).size(), 6);
        QVERIFY(fits(QStringLiteral("payButton")));
        shoot(qml, QStringLiteral("payment-methods"), mode, size);
        QMetaObject::invokeMethod(sheet, "close");
        // The next sheet carries the same object name. Without waiting for this one to leave the
        // opened state, the next search could return the old sheet.
        QTRY_VERIFY(!popupNamed(QStringLiteral("paymentMethodsDialog")));

        // The request is not empty, yet its one method is of a kind the sheet does not offer here,
        // so the view for no payments is expected. This tries the filtering as well as the empty
        // view.
        PaymentMethodsRequest none;
        none.tradeNo = QStringLiteral("2024000002");
        none.paymentMethods
            = Json::array({Json{{"id", 1}, {"name", "Google Play"}, {"payment", "googleplayiap"}}});
        showPaymentMethodsDialog(host, m_app->container, none);
        QTRY_VERIFY((sheet = popupNamed(QStringLiteral("paymentMethodsDialog"))));
        QTest::qWait(300);
        QVERIFY(fits(QStringLiteral("noPayments")));
        shoot(qml, QStringLiteral("payment-methods-none"), mode, size);
        QMetaObject::invokeMethod(sheet, "close");
        QTRY_VERIFY(!popupNamed(QStringLiteral("paymentMethodsDialog")));

        // The secondary sheet as Pay opens it.
        auto* types = new PaymentOptionList;
        QList<PaymentOption> rows;
        // Name and icon come from the same rules for each type, so the rows are built from the
        // type strings alone and no display text is fixed in the test.
        for (const QString& type :
             {QStringLiteral("alipay"), QStringLiteral("wxpay"), QStringLiteral("usdc")})
            rows << PaymentOption{payment_methods::paymentTypeDisplayName(type), type,
                                  payment_methods::paymentTypeIcon(type)};
        types->setOptions(rows);
        auto* layer = RootScaffold::stateKey().currentContext();
        QVERIFY(layer);
        // Opened by its resource path with its starting properties, so the sheet has its options
        // from the first evaluation of its bindings. A null result means the file did not load,
        // and the warnings say why.
        QObject* secondary = layer->openPopup(
            QUrl(QStringLiteral("qrc:/Zindle/features/panel/views/components/dialog/PaymentTypeSheet.qml")),
            {{QStringLiteral("options"), QVariant::fromValue(types)},
             {QStringLiteral("methodName"), QStringLiteral("Alipay & WeChat")}});
        QVERIFY2(secondary, qPrintable(qml.warnings().join('\n')));
        // From here the sheet owns the list and deletes it with itself. The QML reads the list for
        // as long as the sheet exists, so it must not go earlier, and without a parent nobody
        // would delete it.
        types->setParent(secondary);
        QTRY_VERIFY(secondary->property("opened").toBool());
        QTest::qWait(300);
        QVERIFY(fits(QStringLiteral("paymentTypeCancel")));
        shoot(qml, QStringLiteral("payment-types"), mode, size);
        QMetaObject::invokeMethod(secondary, "close");

        WindowPaymentSurface surface(m_app->container);
        // Counts calls of the callback that reports a choice. Here the dialogs are closed by the
        // program and never by a button, so the count has to be zero at the end; a close that
        // reported itself as a choice would raise it.
        int choices = 0;
        // Both dialogs carry the same object name, so each pass waits until its own dialog is no
        // longer open before the other one is shown. Otherwise the second pass could measure the
        // first dialog.
        for (const auto dialog : {PaymentSurface::Dialog::processing, PaymentSurface::Dialog::incomplete}) {
            QVERIFY(surface.openDialog(dialog, [&](bool) { ++choices; }));
            QTRY_VERIFY(popupNamed(QStringLiteral("paymentFlowDialog")));
            QTest::qWait(300);
            QVERIFY(fits(QStringLiteral("continueWaitingButton")));
            QVERIFY(fits(QStringLiteral("cancelPaymentButton")));
            shoot(qml,
                  dialog == PaymentSurface::Dialog::processing ? QStringLiteral("payment-processing")
                                                               : QStringLiteral("payment-incomplete"),
                  mode, size);
            surface.closeDialog(dialog);
            QTRY_VERIFY(!popupNamed(QStringLiteral("paymentFlowDialog")));
        }
        QCOMPARE(choices, 0);
        QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
    }

    void accountViews_data()
    {
        // The two widths matter for the dialogs' width rule. At 368 the window less its margin is
        // 368 - 32 = 336, below both 340 and 420, so both dialogs shrink; at 868 the limit is 836
        // and both keep their own width.
        QTest::addColumn<AppThemeMode>("mode");
        QTest::addColumn<QSize>("size");
        for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark})
            for (const QSize size : {QSize(368, 568), QSize(868, 668)})
                QTest::addRow("%s %d", qPrintable(themeModeName(mode)), size.width()) << mode << size;
    }
    void accountViews()
    {
        QFETCH(AppThemeMode, mode);
        QFETCH(QSize, size);
        test::await(m_app->container.notifier(themePreferencesProvider).changeThemeMode(mode));
        // The page reads the same view model from the shared container, so values set here appear
        // in its fields. It also outlives the window, and so carries its state from one data row
        // to the next.
        const auto form = m_app->container.read(registerViewModelProvider);
        {
            test::QmlTestHelper qml;
            QObject* root = qml.loadData(themedHost(mode, "    RegisterPage { anchors.fill: parent }\n"));
            QVERIFY2(root, qPrintable(qml.warnings().join('\n')));
            qobject_cast<QQuickItem*>(root)->setSize(size);
            qml.window()->resize(size);
            QVERIFY(QTest::qWaitForWindowExposed(qml.window()));
            auto* item = qobject_cast<QQuickItem*>(root);

            // A refused configuration brings up the error view. The wait may take 10 seconds,
            // longer than the usual 5, which leaves the client time for retries before it gives
            // up.
            reloadConfig(test::PanelAnswer::refusal(500, QStringLiteral("down")));
            QTRY_VERIFY_WITH_TIMEOUT(test::findShownItem(item, QStringLiteral("registerError")), 10000);
            verifyInside(item, size);
            shoot(qml, QStringLiteral("register-error"), mode, size);

            // A configuration on its way: the loading view until it is there, then the form.
            reloadConfig(
                test::PanelAnswer::data(nlohmann::ordered_json{{"is_email_verify", 1}}).after(1500ms));
            // The answer is held back for 1.5 seconds so that the loading view stays up long
            // enough to be seen and pictured. With an immediate answer the form could replace it
            // between two polls.
            QTRY_VERIFY(test::findShownItem(item, QStringLiteral("registerLoading")));
            shoot(qml, QStringLiteral("register-loading"), mode, size);
            QTRY_VERIFY_WITH_TIMEOUT(test::findShownItem(item, QStringLiteral("registerForm")), 10000);
            // The configuration just loaded asks for e-mail verification, so the form must offer
            // the code field. The send button and the countdown used below belong to that case.
            QTRY_VERIFY(test::findShownItem(item, QStringLiteral("registerCode")));
            // An address much longer than usual tries the layout at the narrow width, where a
            // field or a text that grows with its content would push past the window's edge.
            form->setEmail(QStringLiteral("a.rather.long.address.for.testing@example-company.com"));
            form->setPassword(QStringLiteral("short"));
            // A countdown from an earlier row may still run in the shared view model. The send
            // button is then replaced by the countdown, so searching for it would fail; the slot
            // clicks it when no countdown runs and expects the countdown in either case.
            if (!form->counting()) {
                auto* send = test::findShownItem(item, QStringLiteral("registerSendCode"));
                QVERIFY(send);
                // Emits the button's signal by name, which runs its QML handler without a mouse
                // position. The step thus does not depend on where the button lies or on what
                // covers it.
                QVERIFY(QMetaObject::invokeMethod(send, "clicked"));
            }
            QTRY_VERIFY(test::findShownItem(item, QStringLiteral("registerCountdown")));
            form->validate();
            verifyInside(item, size);
            shoot(qml, QStringLiteral("register-form"), mode, size);
            // Sending the code may have left a message in the shared message area. It is cleared
            // so that it does not show in the window opened next.
            m_app->container.read(messageAreaProvider)->clear();
            QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
        }
        {
            test::QmlTestHelper qml;
            QObject* root
                = qml.loadData(themedHost(mode, "    ForgetPasswordPage { anchors.fill: parent }\n"));
            QVERIFY2(root, qPrintable(qml.warnings().join('\n')));
            qobject_cast<QQuickItem*>(root)->setSize(size);
            qml.window()->resize(size);
            auto* item = qobject_cast<QQuickItem*>(root);
            // The reset page keeps its own view model with its own countdown, handled like the one
            // of the registration form: a new code is asked for just when none is on its way from
            // an earlier row.
            const auto reset = m_app->container.read(forgetPasswordViewModelProvider);
            reset->setEmail(QStringLiteral("a.rather.long.address.for.testing@example-company.com"));
            if (!reset->isSendingCode()) {
                auto* send = test::findShownItem(item, QStringLiteral("resetSendCode"));
                QVERIFY(send);
                QVERIFY(QMetaObject::invokeMethod(send, "clicked"));
            }
            QTRY_VERIFY(test::findShownItem(item, QStringLiteral("resetCountdown")));
            reset->validate();
            verifyInside(item, size);
            shoot(qml, QStringLiteral("reset"), mode, size);
            m_app->container.read(messageAreaProvider)->clear();
            QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
        }
        // The type's name is put into the QML text, so both dialogs go through the same opening
        // code. Each pass has its own helper and with it its own window and warnings.
        for (const QByteArray& type :
             {QByteArray("ChangePasswordDialog"), QByteArray("UpdateSubscriptionDialog")}) {
            test::QmlTestHelper qml;
            QObject* root = qml.loadData(themedHost(mode,
                                                    "    property Component dialog: Component { " + type
                                                        + " {} }\n"
                                                          "    function openDialog() {\n"
                                                          "        const d = dialog.createObject(host)\n"
                                                          "        d.open()\n"
                                                          "        return d\n"
                                                          "    }\n"));
            QVERIFY2(root, qPrintable(qml.warnings().join('\n')));
            qobject_cast<QQuickItem*>(root)->setSize(size);
            qml.window()->resize(size);
            QVariant made;
            QVERIFY(QMetaObject::invokeMethod(root, "openDialog", Q_RETURN_ARG(QVariant, made)));
            QObject* dialog = made.value<QObject*>();
            QVERIFY(dialog);
            QTRY_VERIFY(dialog->property("opened").toBool());
            // Its own width, or the window's less a margin on a narrow window.
            QCOMPARE(dialog->property("width").toReal(),
                     std::min(type == "ChangePasswordDialog" ? 420.0 : 340.0, size.width() - 32.0));
            if (type == "ChangePasswordDialog") {
                // The rules' texts under the fields, as after a Confirm with a short new password.
                auto* confirm = dialog->findChild<QQuickItem*>(QStringLiteral("dialogConfirm"));
                QVERIFY(confirm);
                auto* newField = dialog->findChild<QQuickItem*>(QStringLiteral("newPasswordInput"));
                QVERIFY(newField);
                // Setting the property from code does not emit textEdited, which a text field
                // sends for a user's typing alone. The signal is therefore emitted by hand, so the
                // dialog learns of the text as if it had been typed. Five characters are one fewer
                // than the rule's six.
                newField->setProperty("text", QStringLiteral("12345"));
                QVERIFY(QMetaObject::invokeMethod(newField, "textEdited"));
                QVERIFY(QMetaObject::invokeMethod(confirm, "clicked"));
                auto* error = dialog->findChild<QQuickItem*>(QStringLiteral("newPasswordError"));
                QVERIFY(error);
                QTRY_COMPARE(error->property("text").toString(),
                             QStringLiteral("Password must be at least 6 characters"));
            }
            // Measured after the error text has appeared under the field, when the password dialog
            // is at its tallest. Both values are in the host's coordinates, and the host starts at
            // the window's top.
            const double bottom = dialog->property("y").toReal() + dialog->property("height").toReal();
            QVERIFY(bottom <= size.height());
            shoot(qml,
                  type == "ChangePasswordDialog" ? QStringLiteral("change-password")
                                                 : QStringLiteral("update-subscription"),
                  mode, size);
            QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
        }
    }

    // With saved credentials the page signs in by itself once it has been drawn.
    void pageSignsInWithSavedCredentials()
    {
        // This slot has no data table and runs once, so the user can be added without first asking
        // whether it exists.
        m_panel.addUser(QStringLiteral("saved@example.com"), QStringLiteral("secret-1"));
        // The credentials have to be in the store before the page loads, since the page reads them
        // itself. Nothing in this slot clicks the Login button.
        test::await(
            storeSavedCredentials(QStringLiteral("saved@example.com"), QStringLiteral("secret-1"), true));
        // Set back to signed out, because an earlier slot may have changed it. The wait below then
        // proves a sign-in made by this page and not an old state.
        m_app->container.setState(authProvider, false);
        test::QmlTestHelper qml;
        QObject* root = qml.loadData("import QtQuick\n"
                                     "import Zindle\n"
                                     "Item { LoginPage { anchors.fill: parent } }");
        QVERIFY2(root, qPrintable(qml.warnings().join('\n')));
        QTRY_VERIFY_WITH_TIMEOUT(m_app->container.read(authProvider), 10000);
        // Saved credentials would make the sign-in pages of later slots sign in by themselves and
        // disturb their checks, so they are removed again.
        test::await(deleteSavedCredentials(true));
    }

    // Remember Me's box and the stored preference agree however the box changes: a click, Space, or an
    // assistive tool's toggle action (which sets the box without a toggled signal). The sign-in stores what
    // the box shows.
    void rememberMeFollowsTheBox_data()
    {
        // Three ways times two end states give six rows. ticked is the state the box should end
        // in: the row "click on" starts with an empty box and expects a tick.
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("ticked");
        for (const char* way : {"click", "space", "accessibility toggle"})
            for (const bool ticked : {true, false})
                QTest::addRow("%s %s", way, ticked ? "on" : "off") << QString::fromLatin1(way) << ticked;
    }
    void rememberMeFollowsTheBox()
    {
        QFETCH(QString, way);
        QFETCH(bool, ticked);
        const QString email = QStringLiteral("box@example.com");
        const QString password = QStringLiteral("secret-2");
        if (!m_panel.hasUser(email))
            m_panel.addUser(email, password);
        // This is the same view model the page uses, so the slot can prepare the form before the
        // page exists and compare its value with the box afterwards.
        const auto form = m_app->container.read(loginViewModelProvider);
        // The form's reading of the saved credentials, when it was just made, ends first.
        QTest::qWait(20);
        QTRY_VERIFY(!form->loading());
        // Starts from the opposite of the wanted state, so the row passes when the action really
        // changes the box. The page is loaded after that and must show this starting state, which
        // is checked before acting.
        form->toggleRememberMe(!ticked);
        form->setUsername(email);
        form->setPassword(password);
        test::QmlTestHelper qml;
        QQuickItem* root = showLoginPage(qml);
        QVERIFY2(root, qPrintable(qml.warnings().join('\n')));
        auto* box = test::findShownItem(root, QStringLiteral("rememberMeBox"));
        QVERIFY(box);
        QCOMPARE(box->property("checked").toBool(), !ticked);

        if (way == u"click") {
            // A real click at the middle of the box: its centre is mapped from item to scene
            // coordinates, which are the window's own, and rounded to whole pixels.
            QTest::mouseClick(qml.window(), Qt::LeftButton, {},
                              box->mapToScene(QPointF(box->width() / 2, box->height() / 2)).toPoint());
        } else if (way == u"space") {
            // Key events go to the item with active focus, so the box must have it before Space is
            // sent to the window.
            box->forceActiveFocus();
            QTest::keyClick(qml.window(), Qt::Key_Space);
        } else {
            // As when an assistive tool connects: the controls made before take their roles now.
            QAccessible::setActive(true);
            // Goes through the accessibility interface as an assistive tool would. The checks in
            // between make sure that the box has an action interface at all and offers the toggle
            // action, so a lost role fails here with the role's number and not as an unchanged
            // box.
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
            QVERIFY(accessible);
            QVERIFY2(accessible->actionInterface(), qPrintable(QString::number(accessible->role())));
            QVERIFY(accessible->actionInterface()->actionNames().contains(
                QAccessibleActionInterface::toggleAction()));
            accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        }
        QTRY_COMPARE(box->property("checked").toBool(), ticked);
        // Compared without a further wait: once the box has changed, the view model has to hold
        // the same value already. A handler bound to the toggled signal alone would fail here in
        // the accessibility rows.
        QCOMPARE(form->rememberMe(), ticked);

        auto* login = test::findShownItem(root, QStringLiteral("loginButton"));
        QVERIFY(login);
        // The Login button stays off until the check whether the panel can be reached is over, so
        // it is waited for before its signal is emitted.
        QTRY_VERIFY(login->isEnabled());
        QVERIFY(QMetaObject::invokeMethod(login, "clicked"));
        QTRY_VERIFY_WITH_TIMEOUT(m_app->container.read(authProvider), 10000);
        // The sign-in state can change before the form has finished its work. The stores are read
        // once the form is no longer loading, so a write still under way is not taken for a
        // missing one.
        QTRY_VERIFY(!form->loading());
        // The comparison is with a filled optional: for an unticked box the key has to be present
        // with the value false, and a missing key fails. The credentials in the next check follow
        // the other rule and are absent when the box was off.
        QCOMPARE(m_app->store->getBool(isRememberMeKey), std::optional(ticked));
        QCOMPARE(test::await(getSavedCredentials()).has_value(), ticked);
        // The next row uses the same container and secure store, so it has to begin signed out and
        // without saved credentials.
        m_app->container.setState(authProvider, false);
        test::await(deleteSavedCredentials(true));
        QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
    }

    // The language dialog is made on the first tap of the globe: one row per offered language, and a row
    // changes the stored language.
    void languageDialogIsMadeWhenAskedFor()
    {
        test::QmlTestHelper qml;
        QQuickItem* root = showLoginPage(qml);
        QVERIFY2(root, qPrintable(qml.warnings().join('\n')));
        // Holds the page to making the dialog late: it must not exist before the first tap. After
        // the tap it is looked up at once, without a wait, so it has to be created within the
        // button's handler.
        QVERIFY(!root->findChild<QObject*>(QStringLiteral("languageDialog")));
        QObject* button = root->findChild<QObject*>(QStringLiteral("languageButton"));
        QVERIFY(button);
        QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
        QObject* dialog = root->findChild<QObject*>(QStringLiteral("languageDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());

        QQuickItem* chinese = nullptr;
        int rows = 0;
        // The rows, drawn in the window's overlay.
        QList<QQuickItem*> items{qml.window()->contentItem()};
        // The rows are children of the popup in the window's overlay and not of the page's item,
        // so the walk starts at the window's content item.
        for (qsizetype i = 0; i < items.size(); ++i)
            items += items[i]->childItems();
        for (QQuickItem* item : items) {
            // Matches by the class behind ItemDelegate, whatever type a style derives from it. Any
            // other delegate in this window would be counted as a row too, so adding one to the
            // sign-in page upsets the count below.
            if (!item->inherits("QQuickItemDelegate"))
                continue;
            ++rows;
            if (item->property("text").toString() == localeName(AppLocale::zhCn))
                chinese = item;
        }
        // One row for each selectable language, no more and no fewer. The list comes from the
        // app's own constant, so a new language needs no change here.
        QCOMPARE(rows, int(selectableAppLocales.size()));
        QVERIFY(chinese);
        QVERIFY(QMetaObject::invokeMethod(chinese, "clicked"));
        // The change reaches the provider some time after the click, so it is waited for before
        // the language is set back. Reversing it earlier could let the click's change win.
        QTRY_COMPARE(m_app->container.read(localePreferencesProvider), AppLocale::zhCn);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // Other slots compare English texts such as "No Tickets" and share this container, so the
        // language must be English again when this slot ends.
        test::await(m_app->container.notifier(localePreferencesProvider).changeLocale(AppLocale::en));
        QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
    }

    // The payment web page over a stand-in view: loading, shown, the error view and both dialogs fit at the
    // smallest size, light and dark, without a warning.
    void paymentWebViews_data()
    {
        QTest::addColumn<AppThemeMode>("mode");
        QTest::addColumn<QSize>("size");
        for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark})
            for (const QSize size : {QSize(368, 568), QSize(868, 668)})
                QTest::addRow("%s %d", qPrintable(themeModeName(mode)), size.width()) << mode << size;
    }
    void paymentWebViews()
    {
        QFETCH(AppThemeMode, mode);
        QFETCH(QSize, size);
        test::await(m_app->container.notifier(themePreferencesProvider).changeThemeMode(mode));
        // The page the openers push is the one loaded here.
        QVERIFY(QFile::exists(QString::fromUtf8(PaymentWebOpeners::pageSource).mid(3)));
        // The fake view is moved into the page state below and is out of reach after that. The
        // shared log is the link that stays: it lists the calls made to the view and carries the
        // event callbacks the test fires.
        auto log = std::make_shared<test::FakePaymentWebView::Log>();
        QStringList outcomes;
        PaymentWebViewPageState::Inputs inputs;
        inputs.paymentUrl = QStringLiteral("https://pay.example.com/c");
        inputs.onPaymentCancelled = [&](const QString& text) { outcomes << text; };
        // Declared after outcomes, which its cancel callback writes to, and before the helper,
        // whose QML holds a plain pointer to it. Locals are destroyed in reverse order, so the
        // page goes first, then the state, then the list.
        PaymentWebViewPageState state(std::move(inputs), std::make_unique<test::FakePaymentWebView>(log));

        test::QmlTestHelper qml;
        // The state is passed as a starting property, so the page's bindings find it at their
        // first evaluation. Set after the load, the page would have begun with a null state.
        QObject* root = qml.loadData(
            themedHost(mode)
                + "    property PaymentWebViewPageState pageState\n"
                  "    PaymentWebViewPage { anchors.fill: parent; pageState: host.pageState }\n}",
            {{QStringLiteral("pageState"), QVariant::fromValue<QObject*>(&state)}});
        auto* item = qobject_cast<QQuickItem*>(root);
        QVERIFY2(item, qPrintable(qml.warnings().join('\n')));
        item->setSize(size);
        qml.window()->resize(size);
        QVERIFY(QTest::qWaitForWindowExposed(qml.window()));
        QCOMPARE(log->calls.first(), QStringLiteral("start"));
        // Looks for a visible item under the page and gives null when there is none, so it serves
        // both to fetch an item and to prove that one is not shown.
        const auto shown
            = [&](const char* name) { return test::findShownItem(item, QString::fromUtf8(name)); };

        // No event has been fired yet, so both the cover and the progress bar belong to the time
        // before the first page event.
        QVERIFY(shown("paymentLoadingCover") && shown("paymentBarProgress"));
        QVERIFY(shown("paymentCloseButton") && inside(shown("paymentCloseButton"), size));
        shoot(qml, QStringLiteral("payment-web-loading"), mode, size);

        // Here the test plays the web view's part and reports a page that starts and finishes. The
        // cover and the progress bar have to go in answer to these events and not after some time.
        log->events->onPageStarted(QStringLiteral("https://pay.example.com/c"));
        log->events->onPageFinished(QStringLiteral("https://pay.example.com/c"));
        QTRY_VERIFY(!shown("paymentLoadingCover"));
        QVERIFY(!shown("paymentBarProgress"));

        // The error text is long enough to need wrapping at the narrow width, and it holds
        // mark-up, which must appear letter by letter and not as bold text.
        const QString markup
            = QStringLiteral("<b>net::ERR_CONNECTION_REFUSED</b> while loading the payment page "
                             "of the provider at https://pay.example.com/c");
        log->events->onResourceError(-102, markup);
        QQuickItem* retry = nullptr;
        QTRY_VERIFY((retry = shown("paymentRetryButton")));
        QVERIFY(inside(retry, size));
        QQuickItem* error = shown("paymentErrorText");
        QVERIFY(error && inside(error, size));
        // The helper gives back an empty string when the text is shown as it was written; anything
        // else is printed as the difference found. The fixed prefix is part of the text compared.
        QCOMPARE(test::shownAsWritten(error, QStringLiteral("Failed to load: ") + markup), QString());
        verifyInside(item, size);
        shoot(qml, QStringLiteral("payment-web-error"), mode, size);
        QMetaObject::invokeMethod(retry, "clicked");
        QTRY_VERIFY(!shown("paymentRetryButton"));
        // Retry must do two things: take the error view away and ask the view for the original
        // payment address again. The last entry of the log proves the second.
        QCOMPARE(log->calls.last(), QStringLiteral("load https://pay.example.com/c"));

        // The first pass shows the dialog for an app that is not installed, the second the one for
        // a failed launch. Both hang on the same page, so each is closed before the next opens.
        for (const bool installed : {false, true}) {
            if (installed)
                state._showPaymentLaunchFailedDialog();
            else
                state._showPaymentAppNotInstalledDialog(QStringLiteral("支付宝"));
            const char* name = installed ? "paymentLaunchFailedDialog" : "appNotInstalledDialog";
            QObject* dialog = root->findChild<QObject*>(QString::fromUtf8(name));
            QVERIFY(dialog);
            QTRY_VERIFY(dialog->property("opened").toBool());
            // A popup is not an item and can't be mapped to the scene, so its content item is
            // measured in its place.
            auto* content = qvariant_cast<QQuickItem*>(dialog->property("contentItem"));
            QVERIFY(content && inside(content, size));
            if (!installed) {
                // The app's name must have been put into the message. A brace left over would mean
                // that a placeholder of the translated text was not filled in.
                const QString message = dialog->property("message").toString();
                QVERIFY2(message.contains(QStringLiteral("支付宝")) && !message.contains(u'{'),
                         qPrintable(message));
            }
            shoot(qml,
                  installed ? QStringLiteral("payment-web-launch-failed")
                            : QStringLiteral("payment-web-not-installed"),
                  mode, size);
            // Searched for within this dialog's content, because both dialogs use the same name
            // for their OK button.
            QQuickItem* ok = test::findShownItem(content, QStringLiteral("paymentDialogOk"));
            QVERIFY(ok);
            QMetaObject::invokeMethod(ok, "clicked");
            QTRY_VERIFY(!dialog->property("visible").toBool());
        }

        QMetaObject::invokeMethod(shown("paymentCloseButton"), "clicked");
        // Exactly one cancellation over the whole slot: neither the error, the retry nor the two
        // dialogs may have reported one before. It is compared without a wait, so closing has to
        // report it within the click.
        QCOMPARE(outcomes, QStringList{QStringLiteral("用户取消支付")});
        QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
    }

    void accountCentreViews_data()
    {
        QTest::addColumn<AppThemeMode>("mode");
        QTest::addColumn<QSize>("size");
        for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark})
            for (const QSize size : {QSize(368, 568), QSize(868, 668)})
                QTest::addRow("%s %d", qPrintable(themeModeName(mode)), size.width()) << mode << size;
    }
    // The account centre with and without a plan and without a user, and the rewards page with its codes
    // and the Transfer dialog: each inside the window, with nothing offering a withdrawal.
    void accountCentreViews()
    {
        QFETCH(AppThemeMode, mode);
        QFETCH(QSize, size);
        using Json = nlohmann::ordered_json;
        test::await(m_app->container.notifier(themePreferencesProvider).changeThemeMode(mode));
        const QString user
            = QStringLiteral("a.rather.long.address.for.the.account.centre@example-company.com");
        const Json plan{{"id", 1}, {"name", "Premium annual plan with a long name"}};
        // Thirty days from now, 30 * 86400 = 2592000 seconds, counted from the running clock, so
        // the plan has not expired whenever the test is run.
        const qint64 month = QDateTime::currentSecsSinceEpoch() + 30 * 86400;
        // Amounts are in hundredths, so the balance of 1999 stands for 19.99. The avatar points at
        // a local file, and the page is expected to show the letter avatar in its place. The long
        // address and the long plan name try the narrow layout.
        m_panel.addUser(user, QStringLiteral("pw"),
                        Json{{"plan", plan},
                             {"expired_at", month},
                             {"balance", 1999},
                             {"avatar_url", "file:///etc/hosts"}});
        test::await(storeToken(m_panel.signIn(user)));
        HttpService::reset();
        // Collects the text property of each visible item in the window, including those in
        // popups. An item without such a property adds an empty string, which does no harm to a
        // search for a word.
        const auto shownTexts = [](QQuickItem* root) {
            QStringList texts;
            QList<QQuickItem*> items{root->window()->contentItem()};
            for (qsizetype i = 0; i < items.size(); ++i)
                items += items[i]->childItems();
            for (QQuickItem* item : items)
                if (item->isVisible())
                    texts.append(item->property("text").toString());
            return texts;
        };
        // In the first pass the panel answers with the user added above. The other two script the
        // user info answer before the page loads: an e-mail alone, which means no plan, and a
        // refusal, which leaves the page without a user.
        for (const QString& look :
             {QStringLiteral("plan"), QStringLiteral("no-plan"), QStringLiteral("no-user")}) {
            if (look == u"no-plan")
                m_panel.script("GET", QStringLiteral("/api/v1/user/info"),
                               test::PanelAnswer::data(Json{{"email", "short@example.com"}}));
            if (look == u"no-user")
                m_panel.script("GET", QStringLiteral("/api/v1/user/info"),
                               test::PanelAnswer::refusal(500, QStringLiteral("down")));
            test::QmlTestHelper qml;
            QQuickItem* root = showTicketView(qml, mode, size, "UserInfoPage { anchors.fill: parent }");
            QVERIFY2(root, qPrintable(qml.warnings().join('\n')));
            // Each look has an item that shows when the load is over. Waiting for that one keeps
            // the checks below from running on a page that is still loading.
            const QString shown
                = look == u"no-user" ? QStringLiteral("noUserInfo") : QStringLiteral("userEmail");
            QTRY_VERIFY_WITH_TIMEOUT(test::findShownItem(root, shown), 10000);
            if (look != u"no-user") {
                QTRY_VERIFY(test::findShownItem(root, QStringLiteral("accountActions")));
                QQuickItem* logout = test::findShownItem(root, QStringLiteral("logoutRow"));
                QVERIFY(logout);
                QVERIFY(!test::findShownItem(root, QStringLiteral("restorePurchasesRow")));
                QVERIFY(test::findShownItem(root, QStringLiteral("avatarLetter")));
            }
            // Uses findItem, which also finds hidden items: the row has to exist in every look and
            // be visible just when there is a plan. findShownItem would give null in the other
            // two.
            QCOMPARE(test::findItem(root, QStringLiteral("planRow"))->isVisible(), look == u"plan");
            verifyInside(root, size);
            shoot(qml, QStringLiteral("account-") + look, mode, size);
            QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
        }
        {
            // One long code and one short one, so the rows and their copy button are tried at both
            // extremes of length.
            m_panel.inviteCodes
                = {QStringLiteral("WELCOME-2025-LONG-INVITE-CODE-XYZ"), QStringLiteral("AB12CD")};
            m_panel.commissionBalance = 1050;
            // The provider may still hold the codes of an earlier row. Dropping its value makes
            // the page ask the panel for the ones just set.
            m_app->container.invalidate(inviteCodesProvider);
            // The user was last loaded before the commission balance was set, so the view model is
            // loaded again, to its end, before the page shows its figures.
            test::await(
                m_app->container.notifier<UserInfoViewModel>(userInfoViewModelProvider).fetchUserInfo());
            test::QmlTestHelper qml;
            QQuickItem* root = showTicketView(qml, mode, size, "RewardsPage { anchors.fill: parent }");
            QVERIFY2(root, qPrintable(qml.warnings().join('\n')));
            QTRY_VERIFY_WITH_TIMEOUT(test::findShownItem(root, QStringLiteral("codeRows")), 10000);
            QTRY_VERIFY(test::findShownItem(root, QStringLiteral("balanceFigures")));
            QTRY_VERIFY(test::findShownItem(root, QStringLiteral("copyLinkButton")));
            QTest::qWait(100);
            // Each control has to be shown and to lie within the window's width. The height is
            // left out, since at 568 pixels the lower ones may need scrolling.
            for (const char* name : {"copyCodeButton", "copyLinkButton", "balanceAmount", "commissionAmount",
                                     "transferButton", "generateButton"}) {
                QQuickItem* item = test::findShownItem(root, QString::fromLatin1(name));
                QVERIFY2(item, name);
                const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
                QVERIFY2(r.left() >= -0.5 && r.right() <= size.width() + 0.5, name);
            }
            // The panel's 1050 must appear as 10.50: the amount is in hundredths. Searching for
            // the figure within the text leaves the currency sign open.
            QVERIFY(test::findShownItem(root, QStringLiteral("commissionAmount"))
                        ->property("text")
                        .toString()
                        .contains(QStringLiteral("10.50")));
            verifyInside(root, size);
            shoot(qml, QStringLiteral("rewards"), mode, size);

            QVERIFY(QMetaObject::invokeMethod(test::findShownItem(root, QStringLiteral("transferButton")),
                                              "clicked"));
            QQuickItem* amount = nullptr;
            // The Transfer dialog is drawn in the window's overlay and is not a child of the page,
            // so the search starts at the window's content item.
            QTRY_VERIFY((
                amount = test::findShownItem(qml.window()->contentItem(), QStringLiteral("transferAmount"))));
            // Gives the opening transition time to end. Measured during it, the field might still
            // be moving or scaled.
            QTest::qWait(300);
            QVERIFY(inside(amount, size));
            QVERIFY(test::findShownItem(qml.window()->contentItem(), QStringLiteral("transferCurrentBalance"))
                        ->property("text")
                        .toString()
                        .contains(QStringLiteral("10.50")));
            // No Withdraw action: the rules text may still say commission "can be withdrawn".
            for (const QString& text : shownTexts(root))
                QVERIFY2(!text.contains(QStringLiteral("Withdraw")), qPrintable(text));
            shoot(qml, QStringLiteral("rewards-transfer"), mode, size);
            QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
        }
        // The panel and the stored token are shared, so the codes and the sign-in end with this
        // slot.
        m_panel.inviteCodes.clear();
        test::await(deleteToken());
    }

    void ticketViews_data()
    {
        QTest::addColumn<AppThemeMode>("mode");
        QTest::addColumn<QSize>("size");
        for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark})
            for (const QSize size : {QSize(368, 568), QSize(868, 668)})
                QTest::addRow("%s %d", qPrintable(themeModeName(mode)), size.width()) << mode << size;
    }
    void ticketViews()
    {
        QFETCH(AppThemeMode, mode);
        QFETCH(QSize, size);
        using Json = nlohmann::ordered_json;
        test::await(m_app->container.notifier(themePreferencesProvider).changeThemeMode(mode));
        signInForTickets();
        // A message whose mark-up would fetch a picture from here, if it were read as rich text.
        test::TestHttpServer pictures;
        // The picture's address leads to a server of the test's own that counts its requests. If
        // some view read the text as rich text, the fetch would show in that count, which is
        // checked when the views have been through.
        const QString markup = QStringLiteral("<img src=\"%1\"> <b>bold</b>").arg(pictures.url("/pixel.png"));
        // Builds one message as the panel sends it. The time grows by a minute with the id, so
        // message 1 is at 1700000060 and message 2 at 1700000120, and id order and time order
        // agree.
        const auto message = [](int id, int user, const QString& text, bool mine) {
            return Json{{"id", id},
                        {"user_id", user},
                        {"message", text.toStdString()},
                        {"created_at", 1700000000 + id * 60},
                        {"is_me", mine}};
        };
        // Status 0 marks a ticket that is still open. Its four messages, in this order, become
        // bubble0 to bubble3: the user's own, a reply, the user's own with mark-up, and one from
        // somebody else.
        const Json open{
            {"id", 1},
            {"subject", "Connection drops every few minutes on the office Wi-Fi, even after a restart"},
            {"level", 2},
            {"status", 0},
            {"created_at", 1700000000},
            {"updated_at", 1700000000},
            {"message",
             Json::array({message(1, 7,
                                  QStringLiteral("It drops every few minutes on the office Wi-Fi, "
                                                 "even after a restart of the app."),
                                  true),
                          message(2, 1, QStringLiteral("Thanks! Which node do you use?"), false),
                          message(3, 7, markup, true), message(4, 9, QStringLiteral("Same here."), false)})}};
        // Status 1 marks a closed ticket. It has no message list at all, which the last block uses
        // for the page without messages, and a subject with mark-up for the list's card.
        const Json closed{{"id", 2},     {"subject", "<i>Refund</i>"}, {"level", 0},
                          {"status", 1}, {"created_at", 1690000000},   {"updated_at", 1690000000}};

        {
            // The button: badge while a ticket is open, none once all are closed.
            for (const bool badge : {true, false}) {
                // In the first pass one open ticket among two is enough for the badge; in the
                // second just the closed one is left.
                m_panel.tickets = badge ? Json::array({open, closed}) : Json::array({closed});
                test::QmlTestHelper qml;
                QQuickItem* root
                    = showTicketView(qml, mode, size,
                                     "TicketFloatingButton { anchors.right: parent.right; anchors.bottom: "
                                     "parent.bottom; anchors.margins: 24 }");
                QVERIFY2(root, qPrintable(qml.warnings().join('\n')));
                // Found whether visible or not, because in the second pass the badge is expected
                // to exist and to stay hidden.
                QQuickItem* badgeItem = test::findItem(root, QStringLiteral("ticketBadge"));
                QVERIFY(badgeItem);
                // A badge that should stay away can't be waited for. The second pass waits instead
                // until the tickets have been asked for; without that the check would pass before
                // the button knew of any ticket.
                if (badge)
                    QTRY_VERIFY(badgeItem->isVisible());
                else
                    QTRY_COMPARE(m_panel.countOf("GET", QStringLiteral("/api/v1/user/ticket/fetch")) > 0,
                                 true);
                // The count rises when the request arrives at the panel, not when the button has
                // handled the answer. The short wait covers the rest of the way.
                QTest::qWait(100);
                QCOMPARE(badgeItem->isVisible(), badge);
                // The pulse runs only while the badge shows: a hidden one would keep the window drawing.
                QObject* pulse = root->findChild<QObject*>(QStringLiteral("ticketPulse"));
                QVERIFY(pulse);
                QCOMPARE(pulse->property("running").toBool(), badge);
                shoot(qml, badge ? QStringLiteral("ticket-button-badge") : QStringLiteral("ticket-button"),
                      mode, size);
                QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
                // The second pass waits for a fetch count above zero. Were the first pass's
                // requests still in the log, that wait would end at once.
                m_panel.clearLog();
            }
        }
        {
            // The list with cards, then the new-ticket sheet over it.
            m_panel.tickets = Json::array({open, closed});
            test::QmlTestHelper qml;
            QQuickItem* root
                = showTicketView(qml, mode, size, "TicketListPage { id: page; anchors.fill: parent }");
            QVERIFY2(root, qPrintable(qml.warnings().join('\n')));
            QQuickItem* card = nullptr;
            // Cards are numbered from zero in the panel's order, so this is the closed ticket with
            // the mark-up in its subject.
            QTRY_VERIFY((card = test::findShownItem(root, QStringLiteral("ticketCard1"))));
            QVERIFY(inside(card, size));
            // The card stops growing at 640 pixels. In the 368 window the limit changes nothing;
            // at 868 the card would otherwise follow the window.
            QVERIFY(card->width() <= 640);
            QQuickItem* subject = test::findShownItem(card, QStringLiteral("ticketSubject"));
            QCOMPARE(test::shownAsWritten(subject, QStringLiteral("<i>Refund</i>")), QString());
            QQuickItem* create = test::findShownItem(root, QStringLiteral("createTicketButton"));
            QVERIFY(create && inside(create, size));
            shoot(qml, QStringLiteral("ticket-list"), mode, size);

            QQuickItem* page = test::findItem(root, QStringLiteral("ticketListPage"));
            // Calls the page's function directly. The sheet opens in the overlay, so its button
            // and field are searched for from the window's content item.
            QVERIFY(QMetaObject::invokeMethod(page, "showCreateTicketDialog"));
            QQuickItem* submit = nullptr;
            QTRY_VERIFY((submit = test::findShownItem(qml.window()->contentItem(),
                                                      QStringLiteral("submitTicketButton"))));
            QTest::qWait(300);
            QVERIFY(inside(submit, size));
            QQuickItem* subjectField
                = test::findShownItem(qml.window()->contentItem(), QStringLiteral("subjectField"));
            QVERIFY(subjectField && inside(subjectField, size));
            shoot(qml, QStringLiteral("ticket-create"), mode, size);
            QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
        }
        // Both passes have no tickets to show and use the same message view; they differ in its
        // title and in the retry button, which belongs to the failed load alone.
        for (const bool failing : {false, true}) {
            // Empty and error views.
            m_panel.tickets = Json::array();
            if (failing)
                m_panel.script("GET", QStringLiteral("/api/v1/user/ticket/fetch"),
                               test::PanelAnswer::refusal(500, QStringLiteral("Server busy")));
            test::QmlTestHelper qml;
            QQuickItem* root = showTicketView(qml, mode, size, "TicketListPage { anchors.fill: parent }");
            QVERIFY2(root, qPrintable(qml.warnings().join('\n')));
            QQuickItem* view = nullptr;
            QTRY_VERIFY((view = test::findShownItem(root, QStringLiteral("ticketListMessage"))));
            QVERIFY(inside(view, size));
            // Searched for with hidden items included, since in the pass without failure the
            // button exists but must not be visible.
            QQuickItem* retry = test::findItem(root, QStringLiteral("ticketListRetry"));
            QCOMPARE(retry->isVisible(), failing);
            const QString title
                = test::findItem(root, QStringLiteral("ticketListMessageTitle"))->property("text").toString();
            QCOMPARE(title,
                     failing ? QStringLiteral("Failed to load tickets") : QStringLiteral("No Tickets"));
            shoot(qml, failing ? QStringLiteral("ticket-error") : QStringLiteral("ticket-empty"), mode, size);
            QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
        }
        {
            // The conversation with both sides, then the close confirmation.
            m_panel.tickets = Json::array({open});
            test::QmlTestHelper qml;
            // The page gets a short form of the ticket without messages; the bubbles come from the
            // panel's answer for the same id. The parentheses around the braces make QML read them
            // as an object and not as a block of code.
            QQuickItem* root = showTicketView(qml, mode, size,
                                              "TicketDetailPage { anchors.fill: parent; ticket: ({id: 1, "
                                              "subject: \"Connection drops\", status: 0, level: 2}) }");
            QVERIFY2(root, qPrintable(qml.warnings().join('\n')));
            QQuickItem* last = nullptr;
            QTRY_VERIFY((last = test::findShownItem(root, QStringLiteral("bubble3"))));
            // After the load the conversation scrolls to its end.
            QQuickItem* conversation = test::findItem(root, QStringLiteral("conversation"));
            // The end is where the last line touches the lower edge: with a content height of 900
            // in a view of 400, contentY must be within a pixel of 500. When the content fits the
            // view there is nothing to scroll and the answer is true.
            const auto atEnd = [conversation] {
                const qreal end = conversation->property("contentHeight").toReal() - conversation->height();
                return end <= 0 || qAbs(conversation->property("contentY").toReal() - end) < 1;
            };
            QTRY_VERIFY2(atEnd(),
                         qPrintable(QStringLiteral("%1 of %2 in %3")
                                        .arg(conversation->property("contentY").toReal())
                                        .arg(conversation->property("contentHeight").toReal())
                                        .arg(conversation->height())));
            // bubble2 holds the user's own message with the mark-up, so one bubble serves to check
            // the plain text, the selection by mouse and the author "You".
            QQuickItem* mine = test::findItem(root, QStringLiteral("bubble2"));
            QQuickItem* text = test::findItem(mine, QStringLiteral("bubbleText"));
            QCOMPARE(test::shownAsWritten(text, markup), QString());
            QVERIFY(text->property("selectByMouse").toBool());
            QCOMPARE(test::findItem(mine, QStringLiteral("bubbleAuthor"))->property("text").toString(),
                     QStringLiteral("You"));
            // The last message comes from a user id other than the signed-in user's and is not
            // marked as mine, so its author is given as "User".
            QCOMPARE(test::findItem(last, QStringLiteral("bubbleAuthor"))->property("text").toString(),
                     QStringLiteral("User"));
            // 36 px stay free on the far side of each bubble, once the layout has settled.
            for (const char* name : {"bubble0", "bubble1", "bubble2", "bubble3"}) {
                QQuickItem* bubble = test::findItem(root, QString::fromLatin1(name));
                // The text's parent is the coloured box, while bubble is the full row around it.
                // The distance is measured between these two.
                QQuickItem* box = test::findItem(bubble, QStringLiteral("bubbleText"))->parentItem();
                const auto boxRect = [bubble, box] {
                    return box->mapRectToItem(bubble, QRectF(0, 0, box->width(), box->height()));
                };
                // One side is enough, because own and foreign messages sit on opposite sides. The
                // demand is 36 + 16 = 52 pixels less the slack: in a row 336 wide the box has to
                // begin at 51.5 or later, or end at 284.5 or earlier. The rectangle is worked out
                // anew with every retry.
                QTRY_VERIFY2(boxRect().left() >= 36 + 16 - 0.5
                                 || bubble->width() - boxRect().right() >= 36 + 16 - 0.5,
                             name);
                QTRY_VERIFY2(boxRect().right() <= bubble->width() + 0.5, name);
            }
            QQuickItem* send = test::findShownItem(root, QStringLiteral("sendButton"));
            QVERIFY(send && inside(send, size));
            QCOMPARE(send->width(), 48.0);
            QCOMPARE(send->height(), 48.0);
            shoot(qml, QStringLiteral("ticket-conversation"), mode, size);

            QQuickItem* page = test::findItem(root, QStringLiteral("ticketDetailPage"));
            QVERIFY(QMetaObject::invokeMethod(page, "confirmClose"));
            QQuickItem* confirm = nullptr;
            QTRY_VERIFY((confirm = test::findShownItem(qml.window()->contentItem(),
                                                       QStringLiteral("confirmCloseButton"))));
            QTest::qWait(300);
            QVERIFY(inside(confirm, size));
            shoot(qml, QStringLiteral("ticket-close"), mode, size);
            QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
        }
        {
            // A ticket without messages.
            m_panel.tickets = Json::array({closed});
            test::QmlTestHelper qml;
            QQuickItem* root = showTicketView(
                qml, mode, size, "TicketDetailPage { anchors.fill: parent; ticket: ({id: 2, status: 1}) }");
            QVERIFY2(root, qPrintable(qml.warnings().join('\n')));
            // Gives the load time to end before the picture is taken. The check that follows has
            // its own wait and does not depend on this one.
            QTest::qWait(500);
            shoot(qml, QStringLiteral("ticket-no-messages"), mode, size);
            QTRY_VERIFY(test::findShownItem(root, QStringLiteral("noMessages")));
            // A closed ticket can neither be answered nor closed again, so both controls exist but
            // stay hidden.
            QVERIFY(!test::findItem(root, QStringLiteral("replyBar"))->isVisible());
            QVERIFY(!test::findItem(root, QStringLiteral("closeTicketButton"))->isVisible());
            QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
        }
        // Checked after the views are through, since the mark-up was on show in the conversation
        // by then. A single request would mean that a text was read as rich text.
        QCOMPARE(pictures.requestCount(), 0);
        // Empties the shared panel and signs out, so later slots meet neither these tickets nor
        // this user.
        m_panel.tickets = Json::array();
        test::await(deleteToken());
    }
    void orderViews_data()
    {
        QTest::addColumn<AppThemeMode>("mode");
        QTest::addColumn<QSize>("size");
        for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark})
            for (const QSize size : {QSize(368, 568), QSize(868, 668)})
                QTest::addRow("%s %d", qPrintable(themeModeName(mode)), size.width()) << mode << size;
    }
    void orderViews()
    {
        QFETCH(AppThemeMode, mode);
        QFETCH(QSize, size);
        using Json = nlohmann::ordered_json;
        test::await(m_app->container.notifier(themePreferencesProvider).changeThemeMode(mode));
        signInForTickets();
        // A null status leaves the key out instead of sending null, which gives the page an order
        // whose status is unknown to it.
        const auto order = [](const char* tradeNo, Json status, const char* plan, const char* period) {
            Json o{{"plan_id", 1},     {"trade_no", tradeNo},      {"total_amount", 1990},
                   {"period", period}, {"created_at", 1709629620}, {"plan", Json{{"id", 1}, {"name", plan}}}};
            if (!status.is_null())
                o["status"] = status;
            return o;
        };
        // Made with an empty number and then stripped of the key, so the page gets an order where
        // the trade number is missing altogether.
        Json noTradeNo = order("", 0, "Basic", "month_price");
        noTradeNo.erase("trade_no");
        // The position in this list is the number in the card's name: card 0 is unpaid, with a
        // long plan name and a long number, card 1 has the mark-up, and card 5 is unpaid without a
        // trade number. The others try an empty plan name, a further status and a missing one.
        m_panel.orders
            = Json::array({order("2024030509070012345678901234", 0,
                                 "Premium Unlimited Family Plan with Priority Support", "quarter_price"),
                           order("2024030500000002", 3, "<b>Pro</b>", "year_price"),
                           order("2024030500000003", 2, "", "onetime_price"),
                           order("2024030500000004", 1, "Basic", "month_price"),
                           order("2024030500000005", Json(), "Basic", "custom"), noTradeNo});
        {
            test::QmlTestHelper qml;
            QQuickItem* root = showTicketView(
                qml, mode, size, "OrderPage { objectName: \"orderPage\"; anchors.fill: parent }");
            QVERIFY2(root, qPrintable(qml.warnings().join('\n')));
            QQuickItem* card = nullptr;
            QTRY_VERIFY((card = test::findShownItem(root, QStringLiteral("orderCard0"))));
            QTest::qWait(200);
            QVERIFY(inside(card, size));
            QQuickItem* number = test::findShownItem(card, QStringLiteral("orderNumber"));
            // The number of 28 digits has to stay on one line even at 368 pixels; a wrapped one
            // would count two.
            QCOMPARE(number->property("lineCount").toInt(), 1);
            // Cancel and Pay side by side, uncut.
            QQuickItem* cancel = test::findShownItem(card, QStringLiteral("cancelOrderButton"));
            QQuickItem* pay = test::findShownItem(card, QStringLiteral("payOrderButton"));
            QVERIFY(cancel && pay);
            QVERIFY(inside(cancel, size) && inside(pay, size));
            // The same height in the scene and the same width mean that the two buttons stand in
            // one row and share it evenly, rather than being stacked when space is short.
            QCOMPARE(cancel->mapToScene(QPointF()).y(), pay->mapToScene(QPointF()).y());
            QCOMPARE(cancel->width(), pay->width());
            QVERIFY(pay->isEnabled());
            verifyInside(root, size);
            shoot(qml, QStringLiteral("orders"), mode, size);
            // Paid and others carry no actions; an unpaid order without a trade number cannot be paid.
            QQuickItem* list = test::findItem(root, QStringLiteral("orderList"));
            // A list view makes its cards as they come near the visible part, so the last card may
            // not exist until the list has been scrolled to its end.
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
            QQuickItem* last = nullptr;
            QTRY_VERIFY((last = test::findShownItem(root, QStringLiteral("orderCard5"))));
            QVERIFY(!test::findShownItem(last, QStringLiteral("payOrderButton"))->isEnabled());
            // After the scroll the list may have let go of this card, above all in the low window.
            // Its checks therefore run just when it still exists, and a missing card is no
            // failure.
            QQuickItem* paidCard = test::findItem(root, QStringLiteral("orderCard1"));
            if (paidCard) {
                QVERIFY(!test::findShownItem(paidCard, QStringLiteral("payOrderButton")));
                QCOMPARE(test::shownAsWritten(test::findItem(paidCard, QStringLiteral("orderTitle")),
                                              QStringLiteral("<b>Pro</b>")),
                         QString());
            }
            QTest::qWait(200);
            shoot(qml, QStringLiteral("orders-end"), mode, size);

            // The details sheet of the first order.
            QMetaObject::invokeMethod(list, "positionViewAtBeginning");
            // The card is looked up again, since scrolling away may have destroyed the first one
            // and the old pointer would then lead nowhere.
            QTRY_VERIFY((card = test::findShownItem(root, QStringLiteral("orderCard0"))));
            QQuickItem* page = test::findItem(root, QStringLiteral("orderPage"));
            QVariant made;
            // Arguments for a QML function without type annotations have to be passed as QVariant
            // too: the order's index and the card. The sheet comes back the same way, and its
            // height is read from it below.
            QVERIFY(QMetaObject::invokeMethod(page, "showOrderDetails", Q_RETURN_ARG(QVariant, made),
                                              Q_ARG(QVariant, 0),
                                              Q_ARG(QVariant, QVariant::fromValue(card))));
            QQuickItem* copy = nullptr;
            QTRY_VERIFY(
                (copy = test::findShownItem(qml.window()->contentItem(), QStringLiteral("copyButton"))));
            QTest::qWait(300);
            QVERIFY(inside(copy, size));
            QObject* sheet = made.value<QObject*>();
            QVERIFY(sheet);
            // The sheet may take nine tenths of the window's height: 511.2 of 568 pixels in the
            // small window and 601.2 of 668 in the large one, plus the slack.
            QVERIFY(sheet->property("height").toReal() <= size.height() * 0.9 + 0.5);
            shoot(qml, QStringLiteral("order-details"), mode, size);
            QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
        }
        // The list is empty both times. The title and the retry button tell a failed load from a
        // user without orders.
        for (const bool failing : {false, true}) {
            // Empty and error views.
            m_panel.orders = Json::array();
            if (failing)
                m_panel.script("GET", QStringLiteral("/api/v1/user/order/fetch"),
                               test::PanelAnswer::refusal(500, QStringLiteral("Server busy")));
            test::QmlTestHelper qml;
            QQuickItem* root = showTicketView(qml, mode, size, "OrderPage { anchors.fill: parent }");
            QVERIFY2(root, qPrintable(qml.warnings().join('\n')));
            QQuickItem* view = nullptr;
            QTRY_VERIFY((view = test::findShownItem(root, QStringLiteral("orderListMessage"))));
            QVERIFY(inside(view, size));
            QCOMPARE(test::findItem(root, QStringLiteral("orderListRetry"))->isVisible(), failing);
            QCOMPARE(
                test::findItem(root, QStringLiteral("orderListMessageTitle"))->property("text").toString(),
                failing ? QStringLiteral("Failed to load") : QStringLiteral("No Orders"));
            shoot(qml, failing ? QStringLiteral("orders-error") : QStringLiteral("orders-empty"), mode, size);
            QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
        }
        // Leaves the shared panel without orders and the client signed out for the slots that
        // follow.
        m_panel.orders = Json::array();
        test::await(deleteToken());
    }

    void noticeViews_data()
    {
        QTest::addColumn<AppThemeMode>("mode");
        QTest::addColumn<QSize>("size");
        for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark})
            for (const QSize size : {QSize(368, 568), QSize(868, 668)})
                QTest::addRow("%s %d", qPrintable(themeModeName(mode)), size.width()) << mode << size;
    }
    void noticeViews()
    {
        QFETCH(AppThemeMode, mode);
        QFETCH(QSize, size);
        test::await(m_app->container.notifier(themePreferencesProvider).changeThemeMode(mode));
        // Mark-up that would fetch a picture from here, if it were read as rich text.
        test::TestHttpServer pictures;
        const QString markup = QStringLiteral("<img src=\"%1\"> <b>x</b>").arg(pictures.url("/pixel.png"));
        // Built from local date and time, as the page shows it, so the expected "2024-03-05 09:07"
        // holds in whatever time zone the test runs.
        const qint64 at = QDateTime(QDate(2024, 3, 5), QTime(9, 7)).toSecsSinceEpoch();
        const QString longTitle = QStringLiteral(
            "Scheduled maintenance of every node in the Asia-Pacific region this weekend, please plan ahead");
        QString longContent;
        // Twelve sentences give a text that runs over many lines on the card. It has to be shown
        // in full, which the checks on truncated confirm below.
        for (int i = 0; i < 12; ++i)
            longContent
                += QStringLiteral("Line %1 of a long announcement that wraps across the card. ").arg(i);
        // The first notice tries length and the second mark-up in both title and content. They are
        // handed to the page as its extra value and not fetched from the panel.
        const QList<Notice> notices{Notice{.id = 1,
                                           .title = longTitle,
                                           .content = longContent,
                                           .imgUrl = {},
                                           .createdAt = at,
                                           .updatedAt = 0},
                                    Notice{.id = 2,
                                           .title = QStringLiteral("<b>x</b>"),
                                           .content = markup,
                                           .imgUrl = {},
                                           .createdAt = at,
                                           .updatedAt = 0}};
        {
            test::QmlTestHelper qml;
            QQuickItem* root = showTicketView(qml, mode, size,
                                              "NoticeDetailPage { objectName: \"noticePage\"; anchors.fill: "
                                              "parent; routeName: \"NoticeList\" }");
            QVERIFY2(root, qPrintable(qml.warnings().join('\n')));
            QQuickItem* page = test::findItem(root, QStringLiteral("noticePage"));
            // Set after the page has been loaded, so the page has to follow a change of the
            // property and can't rely on its value at creation.
            page->setProperty("extra", QVariant::fromValue(notices));
            QQuickItem* card = nullptr;
            QTRY_VERIFY((card = test::findShownItem(root, QStringLiteral("noticeCard0"))));
            QTest::qWait(200);
            QQuickItem* title = test::findShownItem(card, QStringLiteral("noticeTitle"));
            // In the 368 window the title is too long for one line and must wrap to two or more.
            // At 868 one line is enough, so there the check asks for no more than a line; that
            // nothing is cut off is checked next.
            QVERIFY(title->property("lineCount").toInt() >= (size.width() < 400 ? 2 : 1));
            QVERIFY(!title->property("truncated").toBool());
            QVERIFY(
                !test::findShownItem(card, QStringLiteral("noticeContent"))->property("truncated").toBool());
            QCOMPARE(test::findShownItem(card, QStringLiteral("noticeDate"))->property("text").toString(),
                     QStringLiteral("2024-03-05 09:07"));
            verifyInside(root, size);
            shoot(qml, QStringLiteral("notices"), mode, size);
            // The long first card can fill the whole window, so the list is scrolled to its end to
            // have the second card made and shown.
            QMetaObject::invokeMethod(test::findItem(root, QStringLiteral("noticeList")),
                                      "positionViewAtEnd");
            QQuickItem* second = nullptr;
            QTRY_VERIFY((second = test::findShownItem(root, QStringLiteral("noticeCard1"))));
            QCOMPARE(test::shownAsWritten(test::findItem(second, QStringLiteral("noticeContent")), markup),
                     QString());
            QCOMPARE(test::shownAsWritten(test::findItem(second, QStringLiteral("noticeTitle")),
                                          QStringLiteral("<b>x</b>")),
                     QString());
            QTest::qWait(200);
            shoot(qml, QStringLiteral("notices-markup"), mode, size);
            QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
        }
        {
            // "/notice": never a list, whatever its extra.
            test::QmlTestHelper qml;
            QQuickItem* root = showTicketView(qml, mode, size,
                                              "NoticeDetailPage { objectName: \"noticePage\"; anchors.fill: "
                                              "parent; routeName: \"Notice\" }");
            QVERIFY2(root, qPrintable(qml.warnings().join('\n')));
            // The same two notices as before, so the differing result comes from the route name
            // alone.
            test::findItem(root, QStringLiteral("noticePage"))
                ->setProperty("extra", QVariant::fromValue(notices));
            QQuickItem* missing = nullptr;
            QTRY_VERIFY((missing = test::findShownItem(root, QStringLiteral("noticeNotFound"))));
            QCOMPARE(missing->property("text").toString(), QStringLiteral("Notice not found"));
            QVERIFY(inside(missing, size));
            shoot(qml, QStringLiteral("notice-not-found"), mode, size);
            QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
        }
        // Both notices have been shown by now, in the card list above. A request here would mean
        // that the picture in the mark-up was loaded.
        QCOMPARE(pictures.requestCount(), 0);
    }
};

// Makes the main function with a Qt application and runs the slots in the order of their
// declaration, between initTestCase and cleanupTestCase. The class is declared in this source
// file, so the generated meta-object code has to be included below it.
QTEST_MAIN(PanelViewsQmlTest)
#include "panel_views_qml_test.moc"
