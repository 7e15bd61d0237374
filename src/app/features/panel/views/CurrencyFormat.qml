import QtQml
import Zindle

// Prices as every screen shows them. A page holds one, `CurrencyFormat { id: prices }`, and binds
// `text: prices.format(plan.monthPrice)` in a Text with textFormat: Text.PlainText (the symbol comes from the
// panel). Every binding that calls format() reads the three properties, so it re-evaluates when the currency
// or the locale changes. (A singleton of the module may not import the module in Qt 6.4.)
QtObject {
    readonly property string code: CurrencyFormatSource.code
    readonly property string symbol: CurrencyFormatSource.symbol
    readonly property string locale: CurrencyFormatSource.locale

    function format(amount: real): string {
        return CurrencyFormatSource.text(code, symbol, locale, amount)
    }
}
