import QtQuick

// An image of the app's assets by path ("assets/images/logo.png"); resources load at once, so the
// previous picture never gives way to an empty frame.
Image {
    property string path
    source: path.length > 0 ? "qrc:/Zindle/" + path : ""
    asynchronous: false
    fillMode: Image.PreserveAspectFit
    smooth: true
    mipmap: true
}
