import QtQuick
import QtQuick.Controls
import Zindle

// A plan's headline price: the first price it has in the period order, or "N/A" without any.
Label {
    // A number in currency units, or null.
    property var price: null

    CurrencyFormat {
        id: prices
    }

    text: price === null || price === undefined ? "N/A" : prices.format(price)
    textFormat: Text.PlainText
}
