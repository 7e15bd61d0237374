import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// The full-screen page of one profile ("new" for a remote profile to create). The router mounts it for
// "/profiles/new" and "/profiles/:id" and pops it on closeRequested. Rules live in ProfileDetailsPageModel.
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
        const form = formLoader.item as ProfileDetailsForm
        if (form)
            form.flushEditor()
    }

    // Empty while loading; the bar over the error placeholder or the form afterwards. A bar of its own, not
    // the shell's: this page covers the shell and always leaves by its back control, drawer or not.
    header: ToolBar {
        objectName: "detailsBar"
        visible: !vm.loading
        implicitHeight: Theme.appBarHeight
        background: Rectangle {
            color: Theme.background
            Rectangle {
                visible: formLoader.item !== null && (formLoader.item as ProfileDetailsForm).contentY > 0
                anchors.top: parent.bottom
                width: parent.width
                height: 3
                gradient: Gradient {
                    GradientStop { position: 0; color: Theme.cardShadow }
                    GradientStop { position: 1; color: "transparent" }
                }
            }
        }

        RowLayout {
            anchors.fill: parent
            spacing: 0

            ToolButton {
                objectName: "backButton"
                ToolTip.text: qsTranslate("QShortcut", "Back")
                ToolTip.visible: hovered
                Accessible.name: ToolTip.text
                contentItem: ShellIcon {
                    name: "back"
                    color: Theme.primary
                }
                onClicked: page.closeRequested()
            }
            Label {
                objectName: "barTitle"
                text: Texts.t("profile.detailsPageTitle")
                color: Theme.primary
                font.pixelSize: Theme.appBarTitleSize
                font.weight: Font.ExtraBold
                elide: Text.ElideRight
                leftPadding: 4
                Layout.fillWidth: true
            }
            Button {
                objectName: "saveButton"
                visible: vm.hasValue
                flat: true
                text: Texts.t("profile.save.buttonText")
                Material.foreground: Theme.primary
                onClicked: {
                    page.flushEditor()
                    vm.save()
                }
            }
            ToolButton {
                objectName: "overflowButton"
                Layout.rightMargin: 4
                visible: vm.hasValue && vm.isEditing
                contentItem: Label {
                    text: "\u22EE"
                    color: Theme.textOnSurface
                    font.pixelSize: 20
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: overflowMenu.open()
                ThemedMenu {
                    id: overflowMenu
                    objectName: "overflowMenu"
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

    SliverErrorBodyPlaceholder {
        objectName: "errorPlaceholder"
        visible: vm.loadError.length > 0
        anchors.fill: parent
        message: vm.loadError
    }

    // Made once the profile is there: the fields read their first value when they are made.
    Loader {
        id: formLoader
        anchors.fill: parent
        visible: vm.hasValue
    }
    function makeForm() {
        if (vm.hasValue && formLoader.status === Loader.Null)
            formLoader.setSource("ProfileDetailsForm.qml", { model: vm })
    }
    Connections {
        target: vm
        function onStateChanged() { page.makeForm() }
    }
    Component.onCompleted: makeForm()

    // The progress overlay while an action runs, over the bar too.
    Rectangle {
        objectName: "progressOverlay"
        parent: page
        z: 10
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
}
