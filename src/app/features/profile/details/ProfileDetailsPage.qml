pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// The full-screen page of one profile ("new" for a remote profile to create). The router mounts it for
// "/profiles/new" and "/profiles/:id" and pops it on closeRequested. Rules live in ProfileDetailsPageModel;
// the plain controls here stand in for the shared page bar and text field until those land.
Page {
    id: page

    // The router gives the location: "/profiles/new" or "/profiles/<id>" (the id percent-encoded).
    property string location
    property string profileId: location.startsWith("/profiles/")
                               ? decodeURIComponent(location.substring(10).split(/[?#]/)[0]) : ""
    signal closeRequested()

    background: Rectangle { color: Theme.background }

    ProfileDetailsPageModel {
        id: vm
        profileId: page.profileId
        onCloseRequested: page.closeRequested()
    }

    function flushEditor() {
        const editor = editorRepeater.count > 0 ? editorRepeater.itemAt(0) as JsonEditor : null
        if (editor)
            editor.flush()
    }

    header: ToolBar {
        visible: !vm.loading
        Material.background: Theme.background
        Material.foreground: Theme.textOnBackground
        Material.elevation: 0
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "backButton"
                text: "\u2190"
                onClicked: page.closeRequested()
            }
            Label {
                text: Texts.t("profile.detailsPageTitle")
                font.pixelSize: Theme.appBarTitleSize
                font.weight: Theme.titleWeight
                elide: Label.ElideRight
                Layout.fillWidth: true
            }
            Button {
                objectName: "saveButton"
                visible: vm.hasValue
                flat: true
                text: Texts.t("profile.save.buttonText")
                onClicked: {
                    page.flushEditor()
                    vm.save()
                }
            }
            ToolButton {
                objectName: "overflowButton"
                visible: vm.hasValue && vm.isEditing
                text: "\u22ee"
                onClicked: overflowMenu.open()
                Menu {
                    id: overflowMenu
                    MenuItem {
                        objectName: "updateItem"
                        text: Texts.t("profile.update.buttonTxt")
                        enabled: vm.showUpdate
                        height: vm.showUpdate ? implicitHeight : 0
                        visible: vm.showUpdate
                        onTriggered: vm.update()
                    }
                    MenuItem {
                        objectName: "deleteItem"
                        text: Texts.t("profile.delete.buttonTxt")
                        onTriggered: vm.requestDelete()
                    }
                }
            }
        }
    }

    // The error placeholder.
    ColumnLayout {
        objectName: "errorPlaceholder"
        visible: vm.loadError.length > 0
        anchors.centerIn: parent
        spacing: 12
        Label {
            text: "\u26a0"
            color: Theme.error
            font.pixelSize: 40
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: "errorText"
            text: vm.loadError
            color: Theme.textOnSurface
            Layout.alignment: Qt.AlignHCenter
        }
    }

    Flickable {
        id: scroller
        objectName: "form"
        visible: vm.hasValue
        anchors.fill: parent
        contentHeight: form.implicitHeight + 48
        clip: true
        ScrollBar.vertical: ScrollBar { }

        ColumnLayout {
            id: form
            x: 16
            y: 24
            width: scroller.width - 32
            spacing: 8

            TextField {
                objectName: "nameField"
                Layout.fillWidth: true
                text: vm.name
                placeholderText: Texts.t("profile.detailsForm.nameHint")
                onTextEdited: vm.setName(text)
                Label {
                    text: Texts.t("profile.detailsForm.nameLabel")
                    font.pixelSize: Theme.bodySmallSize
                    color: Theme.textOnSurfaceVariant
                    anchors.bottom: parent.top
                    visible: parent.text.length > 0
                }
            }
            Label {
                objectName: "nameError"
                visible: text.length > 0
                text: vm.nameError
                color: Theme.error
                font.pixelSize: Theme.bodySmallSize
            }
            TextField {
                objectName: "urlField"
                visible: vm.isRemote
                Layout.fillWidth: true
                Layout.topMargin: 8
                text: vm.url
                placeholderText: Texts.t("profile.detailsForm.urlHint")
                onTextEdited: vm.setUrl(text)
                Label {
                    text: Texts.t("profile.detailsForm.urlLabel")
                    font.pixelSize: Theme.bodySmallSize
                    color: Theme.textOnSurfaceVariant
                    anchors.bottom: parent.top
                    visible: parent.text.length > 0
                }
            }
            Label {
                objectName: "urlError"
                visible: text.length > 0
                text: vm.urlError
                color: Theme.error
                font.pixelSize: Theme.bodySmallSize
            }
            ItemDelegate {
                objectName: "intervalRow"
                visible: vm.isRemote
                Layout.fillWidth: true
                onClicked: vm.editInterval()
                contentItem: ColumnLayout {
                    spacing: 2
                    Label { text: Texts.t("profile.detailsForm.updateInterval"); font.pixelSize: Theme.bodyLargeSize }
                    Label {
                        objectName: "intervalSubtitle"
                        text: vm.intervalSubtitle
                        color: Theme.textOnSurfaceVariant
                    }
                }
            }
            ItemDelegate {
                objectName: "lastUpdateRow"
                visible: vm.isEditing
                Layout.fillWidth: true
                topPadding: 4
                bottomPadding: 4
                contentItem: ColumnLayout {
                    spacing: 2
                    Label { text: Texts.t("profile.detailsForm.lastUpdate") }
                    Label { text: vm.lastUpdateText; color: Theme.textOnSurfaceVariant }
                }
            }
            ColumnLayout {
                objectName: "figures"
                visible: vm.hasFigures
                Layout.leftMargin: 16
                spacing: 8
                RowLayout {
                    spacing: 4
                    Figure { glyph: "\u2191"; label: Texts.t("profile.subscription.upload"); value: vm.uploadText }
                    Item { implicitWidth: 20 }
                    Figure { glyph: "\u2193"; label: Texts.t("profile.subscription.download"); value: vm.downloadText }
                    Item { implicitWidth: 20 }
                    Figure { glyph: "\u03a3"; label: Texts.t("profile.subscription.total"); value: vm.totalText }
                }
                Figure { glyph: "\u23f1"; label: Texts.t("profile.subscription.expireDate"); value: vm.expireText }
            }
            Repeater {
                id: editorRepeater
                // Made again on every reload, since the editor reads its text once.
                model: vm.isEditing ? [vm.editorRevision] : []
                delegate: JsonEditor {
                    objectName: "configEditor"
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    Layout.preferredHeight: page.height * 0.9
                    jsonText: vm.configContent
                    expandedAtStart: ["outbounds"]
                    onChangeReported: (configText) => vm.setConfigContent(configText)
                }
            }
        }
    }

    // The progress overlay while an action runs.
    Rectangle {
        objectName: "progressOverlay"
        anchors.fill: parent
        visible: vm.busy
        color: Qt.rgba(0, 0, 0, 0.54)
        MouseArea { anchors.fill: parent }
        ProgressBar {
            indeterminate: true
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 36
            anchors.rightMargin: 36
        }
    }

    component Figure: RowLayout {
        property string glyph
        property string label
        property string value
        spacing: 4
        Label {
            text: parent.glyph
            color: Theme.primary
            Accessible.name: parent.label
        }
        Label { text: parent.value }
    }
}
