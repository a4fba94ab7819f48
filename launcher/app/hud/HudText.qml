import QtQuick
import Velkorand.Launcher

// A text in the launcher's styles. The style classes are flags; where two set the same thing,
// the later of mono, dim, strip, barlabel, wordmark, nx, label wins. Outside data never turns
// into markup: the text is always plain.
Text {
    id: text

    property bool mono: false
    property bool dim: false
    property bool strip: false
    property bool barlabel: false
    property bool wordmark: false
    property bool nx: false
    property bool label: false
    // The colour of a text no class colours: the dark look's bright default (#FFFFFF).
    property color foreground: "#FFFFFF"

    textFormat: Text.PlainText
    font.family: text.mono || text.nx ? Theme.monoFamily : Theme.fontFamily
    font.pixelSize: text.nx ? 44 : text.wordmark ? 32 : (text.strip || text.barlabel) ? 13 : 16
    font.weight: text.label ? Font.Bold : text.wordmark ? Font.Medium : text.strip ? Font.Bold : Font.Normal
    font.letterSpacing: text.wordmark ? 12 : (text.strip || text.barlabel) ? 2.2 : 0
    color: (text.label || text.nx || text.wordmark) ? Theme.Lit
         : (text.barlabel || text.strip || text.dim) ? Theme.Dim
         : text.foreground
    verticalAlignment: (text.strip || text.wordmark) ? Text.AlignVCenter : Text.AlignTop
}
