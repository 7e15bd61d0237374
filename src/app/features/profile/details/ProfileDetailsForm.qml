pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zindle

// The scrolling form of the details page: the text fields, the auto-update and last-update rows, the
// subscription figures and the configuration editor. Made once the profile has loaded.
Flickable {
    id: form

    required property ProfileDetailsPageModel model
    // The editor takes 90% of the window's height.
    property real editorHeight: Window.height * 0.9

    function flushEditor() {
        const editor = editorRepeater.count > 0 ? editorRepeater.itemAt(0) as JsonEditor : null
        if (editor)
            editor.flush()
    }

    objectName: "form"
    contentWidth: width
    contentHeight: column.implicitHeight + 24
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.vertical: ScrollBar {}

    ColumnLayout {
        id: column
        width: form.width
        spacing: 0

        CustomTextFormField {
            objectName: "nameField"
            Layout.fillWidth: true
            Layout.topMargin: 28
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            label: Texts.t("profile.detailsForm.nameLabel")
            hint: Texts.t("profile.detailsForm.nameHint")
            initialValue: form.model.name
            onEdited: text => form.model.setName(text)
        }
        FieldError {
            objectName: "nameError"
            text: form.model.nameError
        }
        CustomTextFormField {
            objectName: "urlField"
            visible: form.model.isRemote
            Layout.fillWidth: true
            Layout.topMargin: 28
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            label: Texts.t("profile.detailsForm.urlLabel")
            hint: Texts.t("profile.detailsForm.urlHint")
            initialValue: form.model.url
            autocorrect: false
            onEdited: text => form.model.setUrl(text)
        }
        FieldError {
            objectName: "urlError"
            text: form.model.urlError
        }

        BrandListTile {
            objectName: "intervalRow"
            visible: form.model.isRemote
            Layout.fillWidth: true
            Layout.topMargin: 12
            iconName: "sync"
            title: Texts.t("profile.detailsForm.updateInterval")
            subtitle: form.model.intervalSubtitle
            onClicked: form.model.editInterval()
        }
        // A row to read, not to tap: the list row's look without its press and chevron.
        RowLayout {
            objectName: "lastUpdateRow"
            visible: form.model.isEditing
            Layout.fillWidth: true
            Layout.minimumHeight: 60
            Layout.leftMargin: Theme.listPaddingX
            Layout.rightMargin: Theme.listPaddingX
            spacing: 16
            BrandIconBadge { icon: "calendar" }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Label {
                    text: Texts.t("profile.detailsForm.lastUpdate")
                    color: Theme.textOnSurface
                    font.pixelSize: Theme.bodyLargeSize
                    font.weight: Theme.labelWeight
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                Label {
                    text: form.model.lastUpdateText
                    color: Theme.textOnSurfaceVariant
                    font.pixelSize: Theme.bodySmallSize
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
        }

        // The figures: upload, download and total on one line (wrapping when narrow), the expiry below.
        ColumnLayout {
            objectName: "figures"
            visible: form.model.hasFigures
            Layout.fillWidth: true
            Layout.leftMargin: Theme.listPaddingX
            Layout.rightMargin: Theme.listPaddingX
            Layout.topMargin: 4
            spacing: 10
            Flow {
                Layout.fillWidth: true
                spacing: 20
                Figure {
                    glyph: "\u2191"
                    label: Texts.t("profile.subscription.upload")
                    value: form.model.uploadText
                }
                Figure {
                    glyph: "\u2193"
                    label: Texts.t("profile.subscription.download")
                    value: form.model.downloadText
                }
                Figure {
                    glyph: "\u03a3"
                    label: Texts.t("profile.subscription.total")
                    value: form.model.totalText
                }
            }
            Figure {
                glyph: "\u23f1"
                label: Texts.t("profile.subscription.expireDate")
                value: form.model.expireText
            }
        }

        Repeater {
            id: editorRepeater
            // Made again on every reload, since the editor reads its text once.
            model: form.model.isEditing ? [form.model.editorRevision] : []
            delegate: JsonEditor {
                objectName: "configEditor"
                Layout.fillWidth: true
                Layout.topMargin: 16
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                Layout.preferredHeight: form.editorHeight
                jsonText: form.model.configContent
                expandedAtStart: ["outbounds"]
                onChangeReported: configText => form.model.setConfigContent(configText)
            }
        }
    }

    component FieldError: Label {
        visible: text.length > 0
        color: Theme.error
        font.pixelSize: Theme.bodySmallSize
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 2
    }

    component Figure: Row {
        id: figure
        property string glyph
        property string label
        property string value
        spacing: 6
        Label {
            text: figure.glyph
            color: Theme.primary
            font.pixelSize: Theme.bodyMediumSize
            font.weight: Font.Bold
            Accessible.name: figure.label
        }
        Label {
            text: figure.value
            color: Theme.textOnSurface
            font.pixelSize: Theme.bodyMediumSize
        }
    }
}
