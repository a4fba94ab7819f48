import QtQuick
import Velkorand.Launcher

// A text box as the account screens draw it: at least 32 high, 10 by 4 padding, a bottom rule
// instead of a border.
HudTextField {
    implicitHeight: Math.max(contentHeight + topPadding + bottomPadding, 32)
    topPadding: 4
    bottomPadding: 4
    ruled: true
}
