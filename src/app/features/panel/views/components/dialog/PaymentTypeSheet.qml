pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// Asks which type of an aggregated method to pay with: a row finishes with its type, Cancel with none.
PaymentSheetPopup {
    id: popup
    objectName: "paymentTypeSheet"

    required property PaymentOptionList options
    required property string methodName

    implicitHeight: sheet.implicitHeight + 1

    contentChildren: [
        BrandSheet {
            id: sheet
            anchors.fill: parent
            anchors.topMargin: 1
            anchors.leftMargin: 1
            anchors.rightMargin: 1
            maxWidth: 640
            showDragHandle: true
            showCloseButton: false
            windowHeight: popup.parent ? popup.parent.height : 0

            bodyItem: ColumnLayout {
                spacing: 8

                RowLayout {
                    spacing: 12
                    Layout.fillWidth: true
                    Layout.bottomMargin: 8
                    Rectangle {
                        implicitWidth: 40
                        implicitHeight: 40
                        radius: 20
                        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
                        Text {
                            anchors.centerIn: parent
                            text: String.fromCodePoint(0xe8a1)
                            color: Theme.primary
                            font.family: BrandIcons.fontFamily
                            font.pixelSize: 22
                            Accessible.ignored: true
                        }
                    }
                    ColumnLayout {
                        spacing: 4
                        Layout.fillWidth: true
                        Label {
                            text: Texts.t("payments.secondary.title")
                            color: Theme.primary
                            font.pixelSize: Theme.titleLargeSize
                            font.weight: Theme.titleWeight
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        Label {
                            objectName: "secondarySubtitle"
                            text: Texts.t("payments.secondary.select") + " " + popup.methodName
                            textFormat: Text.PlainText
                            color: Theme.textOnSurfaceVariant
                            font.pixelSize: Theme.bodyMediumSize
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                    }
                }

                Repeater {
                    model: popup.options
                    delegate: ItemDelegate {
                        id: row

                        required property string name
                        required property string value
                        required property string iconKind
                        required property string asset
                        required property color tileColor
                        required property string glyph
                        required property int glyphSize

                        objectName: "paymentTypeRow"
                        Layout.fillWidth: true
                        padding: 12
                        background: Rectangle {
                            radius: Theme.cardRadius
                            color: row.hovered ? Theme.surfaceContainerHigh : Theme.surfaceContainerLow
                            border.width: 1
                            border.color: Theme.outlineVariant
                        }
                        onClicked: popup.finish(row.value)

                        contentItem: RowLayout {
                            spacing: 12
                            PaymentIcon {
                                iconKind: row.iconKind
                                asset: row.asset
                                tileColor: row.tileColor
                                glyph: row.glyph
                                glyphSize: row.glyphSize
                            }
                            Label {
                                text: row.name
                                textFormat: Text.PlainText
                                color: Theme.textOnSurface
                                font.pixelSize: Theme.bodyLargeSize
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                            Text {
                                text: BrandIcons.glyph("chevron", BrandIcons.rtl)
                                color: Theme.textOnSurfaceVariant
                                font.family: BrandIcons.fontFamily
                                font.pixelSize: 20
                                Accessible.ignored: true
                            }
                        }
                    }
                }
            }

            actionsItem: Button {
                objectName: "paymentTypeCancel"
                flat: true
                text: Texts.t("ensure.cancel")
                onClicked: popup.close()
            }
        }
    ]
}
