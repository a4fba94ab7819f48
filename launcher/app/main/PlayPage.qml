import QtQuick
import Velkorand.Launcher

// The Play page: the left column with the account card (the sign-in, sign-up and reset screens
// while nobody is signed in) or the game panel (the install panel, or the chosen server's news
// when the panel has nothing to report) and the signed-in notice; the right column with the PLAY
// button over the server card; and an empty row under both. Every element exists for the
// window's whole life and shows by its bindings; the window's code moves the named cards between
// the columns for narrow windows (PlayButton, ServerCard, AccountCard, GameColumn, SignedInNotice).
Item {
    id: page

    required property MainViewModel main
    // What the sign-up wizard copies and saves with.
    property CodesActions codes: null
    property bool narrow: false

    readonly property real leftWidth: page.narrow ? page.width : (page.width - 20) * 1.45 / 2.45
    readonly property real rightWidth: page.narrow ? 0 : (page.width - 20) / 2.45
    readonly property real row0: Math.max(playLeft.implicitHeight, page.narrow ? 0 : playRight.implicitHeight)

    objectName: "PlayColumns"
    visible: page.main.IsPlay
    implicitHeight: page.row0 + playUnder.implicitHeight

    Column {
        id: playLeft
        objectName: "PlayLeft"
        x: 0
        y: 0
        width: page.leftWidth
        spacing: 18

        Item {
            id: accountCard
            objectName: "AccountCard"
            visible: page.main.ShowsAccountCard
            width: parent ? parent.width : 0
            height: page.narrow ? 550 : 490

            SignInView {
                objectName: "SignInView"
                anchors.fill: parent
                model: page.main.Account
                visible: page.main.Account?.ShowsSignIn ?? false
            }
            Item {
                objectName: "SignUpHost"
                anchors.fill: parent
                visible: page.main.Account?.IsSigningUp ?? false
                SignUpView {
                    anchors.fill: parent
                    model: page.main.Account?.SignUp ?? null
                    codes: page.codes
                }
            }
            Item {
                objectName: "ResetHost"
                anchors.fill: parent
                visible: page.main.Account?.IsResetting ?? false
                ResetView {
                    anchors.fill: parent
                    model: page.main.Account?.Reset ?? null
                }
            }
        }

        GivenWidth {
            id: gameColumn
            objectName: "GameColumn"
            visible: page.main.ShowsGameColumn
            width: parent ? parent.width : 0

            GamePanelView {
                objectName: "GamePanel"
                main: page.main
                narrow: page.narrow
            }
        }

        SignedInNotice {
            objectName: "SignedInNotice"
            width: parent ? parent.width : 0
            account: page.main.Account
        }
    }

    PlateColumn {
        id: playRight
        objectName: "PlayRight"
        x: page.leftWidth + 20
        y: 0
        width: page.rightWidth
        height: page.row0

        ServerCardView {
            objectName: "ServerCard"
            main: page.main
            width: parent ? parent.width : 0
        }

        PlayButtonView {
            objectName: "PlayButton"
            main: page.main
            width: parent ? parent.width : 0
        }
    }

    Column {
        id: playUnder
        objectName: "PlayUnder"
        x: 0
        y: page.row0
        width: page.width
    }
}
