import QtQuick
import Velkorand.Launcher

// The large PLAY button: the filled play triangle beside "PLAY", with under it the play caption
// or, while Play waits, why it waits, and the launch options the next start passes. Shown while
// signed in; enabled while Play may start.
PlayButton {
    id: button

    required property MainViewModel main
    // Free space under the button in its column (the window's code sets it per layout).
    property real bottomMargin: 0

    command: button.main.Install?.Play ?? null
    enabled: button.main.CanPlay
    visible: button.main.ShowsGameColumn
    topPadding: 14
    bottomPadding: 14
    leftPadding: 18
    rightPadding: 18
    Accessible.name: "PLAY"

    contentItem: PlayButtonContent {
        main: button.main
        foreground: button.foreground
    }
}
