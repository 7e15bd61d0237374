import QtQuick
import QtQuick.Window
import QtWebEngine
import QtWebChannel

// The payment page's web view: an off-the-record profile, the PaymentSchemeHandler channel, and every event
// handed to the bridge, which decides navigations with the app's rules.
Window {
    id: root

    required property QtObject bridge
    required property QtObject schemeHandler

    width: 368
    height: 512
    flags: Qt.FramelessWindowHint
    title: qsTranslate("QWebEngineView", "Payment")
    color: "white"

    WebEngineProfile {
        id: privateProfile
        offTheRecord: true
    }

    WebChannel {
        id: channel
    }

    WebEngineView {
        id: view
        anchors.fill: parent
        profile: privateProfile
        webChannel: channel
        settings.javascriptEnabled: true
        settings.javascriptCanOpenWindows: true
        settings.unknownUrlSchemePolicy: WebEngineSettings.DisallowUnknownUrlSchemes
        settings.localContentCanAccessFileUrls: false

        Component.onCompleted: {
            channel.registerObject("PaymentSchemeHandler", root.schemeHandler)
            const script = WebEngine.script()
            script.name = "paymentSchemeChannel"
            script.sourceCode = root.bridge.channelScript()
            script.injectionPoint = WebEngineScript.DocumentCreation
            script.worldId = WebEngineScript.MainWorld
            script.runsOnSubFrames = false
            view.userScripts.insert(script)
        }

        onNavigationRequested: request => {
            if (!root.bridge.navigationRequested(request.url.toString(), request.isMainFrame))
                request.reject()
        }
        onNewWindowRequested: request => {
            const target = root.bridge.newWindowRequested(request.requestedUrl.toString())
            if (target.length > 0)
                view.url = target
        }
        onLoadingChanged: info => {
            const url = info.url.toString()
            if (info.status === WebEngineView.LoadStartedStatus)
                root.bridge.loadStarted(url)
            else if (info.status === WebEngineView.LoadSucceededStatus)
                root.bridge.loadSucceeded(url)
            else if (info.status === WebEngineView.LoadFailedStatus)
                root.bridge.loadFailed(url, info.errorCode, info.errorString)
        }
    }

    Connections {
        target: root.bridge
        function onLoadRequested(url) { view.url = url }
        function onScriptRequested(script) { view.runJavaScript(script) }
    }
}
